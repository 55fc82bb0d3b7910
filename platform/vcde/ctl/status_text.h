// How vcdectl prints an engine status: "status=<n>", and for a failure the meaning from
// the engine's status list, "status=35 (directory not found)". Success stays a bare
// "status=0", the form scripts match. A plain function: thread-safe, never blocks.
#pragma once

#include <cstdint>
#include <string>

#include "platform/vcde/store/store_status.h"

namespace vcde::ctl {

inline std::string statusText(uint16_t status) {
  std::string text = "status=" + std::to_string(status);
  const char* meaning = store::statusMeaning(status);
  if (status != store::kStatusSuccess && meaning) text += std::string(" (") + meaning + ")";
  return text;
}

}  // namespace vcde::ctl

// vq::log::ILevelLogger: logs a text at a given level.
//
// A pure virtual interface used inside a module (no interface id: reached by a
// language-level cast), slot order is declaration order after the three IVQUnknown
// operations, no virtual destructor. Thread safety and blocking are the implementing
// logger's.
#pragma once

#include <cstdint>

#include "classlib/string.h"
#include "classlib/unknown.h"
#include "classlib/vqcl_api.h"

namespace vq::log {

struct VQCL_API ILevelLogger : IVQUnknown {
  virtual void log(int32_t level, const String& text) = 0;

 protected:
  ~ILevelLogger() = default;
};

}  // namespace vq::log

// HookSettings: the engine's test switches for its hooks, read from the environment.
//
// VCDE_HANDSHAKE_VERSION and VCDE_HANDSHAKE_KIND change what the hand-shake sends
// (a module must then refuse it); VCDE_HOOK_OMIT=0x8106[,...] leaves service items out
// of the table; VCDE_STARTUP_QUERY_RESULT=<n> makes HOOK_STARTUP_QUERY answer n.
// Numbers are decimal or 0x-hexadecimal; an entry that is no number is ignored. A
// plain value: read once at engine start.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/vcde/hook_abi.h"

namespace vcde::hook {

struct HookSettings {
  uint32_t handshakeVersion = kHookInitVersion;
  int16_t handshakeKind = kHookInitKind;
  std::vector<uint32_t> omittedItems;
  std::optional<int32_t> startupQueryResult;

  static HookSettings fromEnvironment();
};

}  // namespace vcde::hook

// Registry root codes to the predefined key and the registry-view flag that the
// core's registry calls add to their access masks. Pure functions; thread-safe.
#pragma once

#include <cstdint>

#include "platform/win32/registry.h"

namespace vq::core {

// The key a root code names that names no predefined key: every call on it fails.
inline HKEY const kInvalidRegistryKey = reinterpret_cast<HKEY>(static_cast<intptr_t>(-1));

struct RegistryRoot {
  HKEY key;
  REGSAM view;  // KEY_WOW64_32KEY, KEY_WOW64_64KEY or 0
};

// The mapping for a process whose WOW64 flag is `wow64` (set only in a 32-bit process
// on a 64-bit system): only then do codes 0 and 1 add the 32-bit view and 3 and 4 the
// 64-bit view.
RegistryRoot map_registry_root(uint32_t code, bool wow64);

// The mapping for this process (its WOW64 flag as read at core start-up).
RegistryRoot registry_root(uint32_t code);

}  // namespace vq::core

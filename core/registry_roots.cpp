/*
 * Turns a root code into a predefined key and a view flag, with the WOW64 state passed in so that
 * either mapping can be computed in one process.
 */
#include "core/registry_roots.h"

#include "core/core_state.h"

namespace vq::core {

RegistryRoot map_registry_root(uint32_t code, bool wow64) {
  // Without WOW64 both flags are 0, so codes 0 and 3 give the same result, as do 1 and 4.
  const REGSAM view32 = wow64 ? KEY_WOW64_32KEY : 0;
  const REGSAM view64 = wow64 ? KEY_WOW64_64KEY : 0;
  switch (code) {
    case 0:
      return {HKEY_CLASSES_ROOT, view32};
    case 1:
      return {HKEY_LOCAL_MACHINE, view32};
    case 2:
      return {HKEY_CURRENT_USER, 0};
    case 3:
      return {HKEY_CLASSES_ROOT, view64};
    case 4:
      return {HKEY_LOCAL_MACHINE, view64};
    case 0x80000000u:
      return {HKEY_CLASSES_ROOT, 0};
    case 0x80000001u:
      return {HKEY_CURRENT_USER, 0};
    case 0x80000002u:
      return {HKEY_LOCAL_MACHINE, 0};
    default:
      return {kInvalidRegistryKey, 0};
  }
}

RegistryRoot registry_root(uint32_t code) { return map_registry_root(code, wow64() != 0); }

}  // namespace vq::core

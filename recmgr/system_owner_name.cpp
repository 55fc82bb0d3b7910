#include "recmgr/system_owner_name.h"

#include <cstring>

#include "recmgr/registry_read.h"

void RecmgrSystemOwnerName(char (&name)[kSystemOwnerNameSize]) {
  // One byte more than a valid name, so that a longer value shows as too long.
  char value[kSystemOwnerNameSize + 1] = {};
  const uint32_t stored =
      RecmgrRegistryRead("HKEY_LOCAL_MACHINE\\Software\\Velqor Software\\Database Names\\Settings", nullptr,
                         "SystemOwnerName", nullptr, value, sizeof value);
  const size_t length = std::strlen(value);
  if (stored == 0 || length == 0 || length >= kSystemOwnerNameSize) {
    std::strcpy(name, kDefaultSystemOwnerName);
    return;
  }
  std::memcpy(name, value, length + 1);
}

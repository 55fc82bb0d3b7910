// The system owner name: the owner name that marks a database's dictionary files (and
// the database-names registry file) as not secured. A setting read afresh on each use:
// the text value "SystemOwnerName" under HKEY_LOCAL_MACHINE "Software\Velqor
// Software\Database Names\Settings", taken when it has 1 to 8 characters; any other
// value, or none, reads as "__NS____". A fixed name, not a secret.
//
// Thread-safe; blocks on the registry store.
#pragma once

#include <cstddef>

inline constexpr size_t kSystemOwnerNameSize = 9;  // 8 characters and a terminator
inline constexpr const char* kDefaultSystemOwnerName = "__NS____";

void RecmgrSystemOwnerName(char (&name)[kSystemOwnerNameSize]);

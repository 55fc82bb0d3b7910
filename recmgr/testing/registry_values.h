// Registry values for the record-access library's tests: sets texts under the current
// user's or the machine's hive of the running TempRoot. Not thread-safe (one test thread).
#pragma once

#include <string>

namespace recmgr::testing {

// Sets the REG_SZ `name` of the key `path` (below HKEY_CURRENT_USER, "\" separated,
// made when missing) to `text`, which may hold NUL bytes; its terminator is added.
void setRegistryText(const std::string& path, const std::string& name, const std::string& text);
// As setRegistryText, below HKEY_LOCAL_MACHINE.
void setMachineRegistryText(const std::string& path, const std::string& name, const std::string& text);

// The library's system owner name setting, below HKEY_LOCAL_MACHINE.
inline const std::string kDatabaseNamesSettingsKey = "Software\\Velqor Software\\Database Names\\Settings";

// The key of the trace switches below HKEY_CURRENT_USER, and its sections.
inline const std::string kOdbcKey = "Software\\Odbc\\odbc.ini";
inline const std::string kOdbcSection = kOdbcKey + "\\Odbc";
inline const std::string kTraceSection = kOdbcKey + "\\Trace";

}  // namespace recmgr::testing

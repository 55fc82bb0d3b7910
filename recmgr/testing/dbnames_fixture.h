// DbnamesFixture: the database-names registry against the engine stand-in. Names are
// registered through the library's exports; dbnames.cfg is read raw through bare
// vcdeID; helpers set the machine registry values that choose the registry directory.
// Export calls and raw reads run on the fixture's worker (onWorker).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recmgr/testing/recmgr_engine_fixture.h"

namespace recmgr::testing {

inline const std::string kDefaultRegistryFile = "C:\\KORDB\\dbnames\\dbnames.cfg";
inline const std::string kNtServerInstallKey = "Software\\Velqor Software\\Products\\Velqor.SQL NT Server\\InstallInfo";
inline const std::string kWorkgroupInstallKey = "Software\\Velqor Software\\Products\\Velqor.SQL Workgroup\\InstallInfo";

class DbnamesFixture : public RecmgrEngineFixture {
 protected:
  // SQLAddDatabaseName with the texts' own lengths; its answer.
  static int32_t addName(const std::string& name, const std::string& dictionary, const std::string& data);
  static int32_t dropName(const std::string& name);

  // The 799-byte record of `name` (upper case) in the registry file `file`, read with
  // get equal on key 0 under an identity of its own; empty when it cannot be read.
  static std::vector<uint8_t> rawRecord(const std::string& name, const std::string& file = kDefaultRegistryFile);

  // "VersionLevel" under the product key, and "DBNamesDirectory" under the settings of
  // database-names version `version` (below the machine's hive).
  static void setVersionLevel(const std::string& productKey, const std::string& level);
  static void setNamesDirectory(int version, const std::string& directory);

  // The trace's op-0 lines for `file`.
  size_t opens(const std::string& file);
};

}  // namespace recmgr::testing

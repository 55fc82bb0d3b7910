// The data sources of one server: what a data source holds, the open modes of the
// management interface and of the registry, and the stores that the local machine's
// registry and a simulated server's memory fill.
//
// Local data sources are the keys that the ODBC driver manager reads: HKLM
// "SOFTWARE\ODBC\ODBC.INI\<name>" (sections of the system data-source file) with
// "Driver" "Velqor ODBC Engine Interface", "DBQ", "Description" and "OpenMode"; the
// list is the sections that name a driver. Names are compared without regard to case. Plain value types; a store is used under
// its owner's lock (the registry's own store is safe across processes).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vcde::zmi {

struct DataSourceEntry {
  std::string description;
  std::string database;
  // The management interface's open mode (0 normal, 1 accelerated, 2 read-only,
  // 3 exclusive); none when the registry holds a mode that maps to none of them.
  std::optional<uint32_t> mode;
  bool engine = true;  // false: a client data source (it names a "ServerName")
};

// 0, 1, 2, 3 as the registry's "OpenMode" 0, -1, 1, -4; none for other modes.
std::optional<int32_t> registryOpenMode(uint32_t mode);
std::optional<uint32_t> managementOpenMode(int32_t registryMode);

// Not empty, at most 255 bytes of UTF-8, and neither ";" (the list separator) nor "\"
// (the registry's key separator).
bool validDataSourceName(std::string_view name);

// Statuses: 0, 7019 a name that is there already, 7020 a name that is not, 7004 the
// store failed.
class DataSourceStore {
 public:
  virtual uint16_t find(const std::string& name, DataSourceEntry* entry) = 0;
  virtual uint16_t create(const std::string& name, const DataSourceEntry& entry) = 0;
  virtual uint16_t modify(const std::string& name, const DataSourceEntry& entry) = 0;
  virtual uint16_t erase(const std::string& name) = 0;
  // The names, engine data sources only when `engineOnly`.
  virtual uint16_t list(bool engineOnly, std::vector<std::string>* names) = 0;

 protected:
  ~DataSourceStore() = default;
};

class MemoryDataSources final : public DataSourceStore {
 public:
  uint16_t find(const std::string& name, DataSourceEntry* entry) override;
  uint16_t create(const std::string& name, const DataSourceEntry& entry) override;
  uint16_t modify(const std::string& name, const DataSourceEntry& entry) override;
  uint16_t erase(const std::string& name) override;
  uint16_t list(bool engineOnly, std::vector<std::string>* names) override;

 private:
  struct Source {
    std::string name;  // as created
    DataSourceEntry entry;
  };
  std::map<std::string, Source> sources_;  // by the lower-case name
};

class RegistryDataSources final : public DataSourceStore {
 public:
  uint16_t find(const std::string& name, DataSourceEntry* entry) override;
  uint16_t create(const std::string& name, const DataSourceEntry& entry) override;
  uint16_t modify(const std::string& name, const DataSourceEntry& entry) override;
  uint16_t erase(const std::string& name) override;
  uint16_t list(bool engineOnly, std::vector<std::string>* names) override;
};

}  // namespace vcde::zmi

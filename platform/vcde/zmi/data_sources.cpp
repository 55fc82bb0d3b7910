/*
 * Stores data-source entries by name and converts open modes between the management numbering and
 * the registry's. One store keeps a map in memory, the other a registry key per source, and both
 * answer with the same status codes. The registry store takes every value from the registry on
 * each call and holds no state, so list() calls find() for each candidate name to learn whether it
 * is an engine source.
 */
#include "platform/vcde/zmi/data_sources.h"

#include <charconv>

#include "platform/vcde/zmi/registry_text.h"
#include "platform/vcde/zmi/zmi_protocol.h"
#include "platform/win32/odbc_ini_file.h"
#include "platform/win32/utf.h"

namespace vcde::zmi {
namespace {

// The index is the management mode and the element the registry value, so mode 3 is stored as -4.
// Both conversions use this table, which keeps them inverse to each other.
constexpr int32_t kRegistryModes[] = {0, -1, 1, -4};
constexpr size_t kMaxNameBytes = 255;

constexpr char kOdbcIniKey[] = "SOFTWARE\\ODBC\\ODBC.INI";
constexpr char kOdbcIni[] = "SOFTWARE\\ODBC\\ODBC.INI\\";
constexpr char kEngineDriver[] = "Velqor ODBC Engine Interface";

std::string sourceKey(const std::string& name) { return kOdbcIni + name; }

// The entry must carry a mode from 0 to 3, because both optionals are dereferenced without a test.
// The writes run in order and stop at the first that fails.
bool writeValues(const std::string& name, const DataSourceEntry& entry) {
  std::string key = sourceKey(name);
  return writeRegistryText(key, "DBQ", entry.database) && writeRegistryText(key, "Description", entry.description) &&
         writeRegistryText(key, "OpenMode", std::to_string(*registryOpenMode(*entry.mode)));
}

}  // namespace

std::optional<int32_t> registryOpenMode(uint32_t mode) {
  if (mode >= std::size(kRegistryModes)) return std::nullopt;
  return kRegistryModes[mode];
}

std::optional<uint32_t> managementOpenMode(int32_t registryMode) {
  for (uint32_t mode = 0; mode < std::size(kRegistryModes); ++mode) {
    if (kRegistryModes[mode] == registryMode) return mode;
  }
  return std::nullopt;
}

bool validDataSourceName(std::string_view name) {
  // The limit counts bytes, not characters, so a name with multi-byte letters reaches it sooner.
  return !name.empty() && name.size() <= kMaxNameBytes && vqwin::is_valid_utf8(name) &&
         name.find_first_of(";\\") == std::string_view::npos;
}

uint16_t MemoryDataSources::find(const std::string& name, DataSourceEntry* entry) {
  // Each method of this store lowers the name the same way before it touches the map; a lookup
  // with the raw name would miss entries created in mixed case.
  auto it = sources_.find(vqwin::lower_ascii(name));
  if (it == sources_.end()) return kDsnMissing;
  *entry = it->second.entry;
  return kSuccess;
}

uint16_t MemoryDataSources::create(const std::string& name, const DataSourceEntry& entry) {
  // emplace() leaves an existing entry as it is, so a duplicate changes nothing. The name is also
  // kept as spelled, for list().
  return sources_.emplace(vqwin::lower_ascii(name), Source{name, entry}).second ? kSuccess : kDsnExists;
}

uint16_t MemoryDataSources::modify(const std::string& name, const DataSourceEntry& entry) {
  auto it = sources_.find(vqwin::lower_ascii(name));
  if (it == sources_.end()) return kDsnMissing;
  // Only the entry is replaced; the spelling given at creation stays, even when the caller now
  // writes the name in another case.
  it->second.entry = entry;
  return kSuccess;
}

uint16_t MemoryDataSources::erase(const std::string& name) {
  return sources_.erase(vqwin::lower_ascii(name)) ? kSuccess : kDsnMissing;
}

uint16_t MemoryDataSources::list(bool engineOnly, std::vector<std::string>* names) {
  names->clear();
  for (const auto& [key, source] : sources_) {
    if (!engineOnly || source.entry.engine) names->push_back(source.name);
  }
  return kSuccess;
}

uint16_t RegistryDataSources::find(const std::string& name, DataSourceEntry* entry) {
  std::string key = sourceKey(name);
  if (!registryKeyExists(key)) return kDsnMissing;
  DataSourceEntry found;
  found.description = readRegistryText(key, "Description").value_or("");
  found.database = readRegistryText(key, "DBQ").value_or("");
  // A missing "ServerName" and an empty one both count as an engine source.
  found.engine = readRegistryText(key, "ServerName").value_or("").empty();
  // A key without "OpenMode" reads as 0, the normal mode.
  std::string mode = readRegistryText(key, "OpenMode").value_or("0");
  int32_t registryMode = 0;
  auto [end, error] = std::from_chars(mode.data(), mode.data() + mode.size(), registryMode);
  // The whole text must be a number: "-4" gives mode 3, while "1x" or an unmapped number such as 7
  // leaves the mode empty and find() still succeeds.
  if (error == std::errc() && end == mode.data() + mode.size()) found.mode = managementOpenMode(registryMode);
  *entry = found;
  return kSuccess;
}

uint16_t RegistryDataSources::create(const std::string& name, const DataSourceEntry& entry) {
  // The data-source file cannot hold every name the registry could.
  if (!vqwin::odbc_ini_name_ok(name, false)) return kInvalidName;
  if (registryKeyExists(sourceKey(name))) return kDsnExists;
  // "Driver" is written here and not by modify(); list() passes over a key without it.
  bool written = writeRegistryText(sourceKey(name), "Driver", kEngineDriver) && writeValues(name, entry);
  return written ? kSuccess : kFail;
}

uint16_t RegistryDataSources::modify(const std::string& name, const DataSourceEntry& entry) {
  // Without this test modify() could not tell a missing source from a failed write.
  if (!registryKeyExists(sourceKey(name))) return kDsnMissing;
  return writeValues(name, entry) ? kSuccess : kFail;
}

uint16_t RegistryDataSources::erase(const std::string& name) {
  if (!registryKeyExists(sourceKey(name))) return kDsnMissing;
  return deleteRegistryKey(sourceKey(name)) ? kSuccess : kFail;
}

uint16_t RegistryDataSources::list(bool engineOnly, std::vector<std::string>* names) {
  names->clear();
  for (const std::string& name : registrySubkeyNames(kOdbcIniKey)) {
    // unixODBC's own sections, and those without a driver, are no data sources.
    if (vqwin::iequals_ascii(name, "ODBC") || vqwin::iequals_ascii(name, "ODBC Data Sources")) continue;
    if (readRegistryText(sourceKey(name), "Driver").value_or("").empty()) continue;
    DataSourceEntry entry;
    // A key that has gone since the names were read is skipped, not reported as an error.
    if (find(name, &entry) != kSuccess) continue;
    if (!engineOnly || entry.engine) names->push_back(name);
  }
  return kSuccess;
}

}  // namespace vcde::zmi

// The database names of one server: what a name entry holds, the checks every store
// makes before it changes, the 799-byte record that dbnames.cfg keeps per database, and
// the store interface that the engine's file and a simulated server's memory fill.
//
// Record layout: the name upper-cased and blank-padded @0 (20), zero @20 (2), the bound
// flag @22 (flags bit 0), 1 @23 for flags bit 1, zero @24 (8), the dictionary
// directory @32 (255, zero-filled, terminated unless it fills the field) and the data
// directories @287 (512, always terminated). Plain functions and value types; a store
// is used under its owner's lock.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vcde::zmi {

inline constexpr size_t kDatabaseRecordLength = 799;
inline constexpr size_t kDatabaseNameBytes = 20;
inline constexpr size_t kDictionaryOffset = 32;
inline constexpr size_t kDictionaryBytes = 255;
inline constexpr size_t kDataOffset = 287;
inline constexpr size_t kDataBytes = 512;

// Flags of an entry: bit 0 bound, bit 1 the second flag byte. Others are not kept.
inline constexpr uint32_t kDatabaseBound = 0x1;
inline constexpr uint32_t kDatabaseSecondFlag = 0x2;

struct DatabaseEntry {
  std::string name;  // upper case, no padding
  std::string dictionary;
  std::string dataDirectories;
  uint32_t flags = 0;
};

// The name as stored (ASCII letters upper-cased, trailing blanks dropped), or none when
// it is empty, over 20 bytes or not UTF-8 (7018 for the caller).
std::optional<std::string> normaliseDatabaseName(std::string_view given);
// The 20-byte key of a normalised name: blank-padded.
std::string databaseKey(std::string_view name);
// An entry made of the caller's texts, or none when any of them is refused (7018).
std::optional<DatabaseEntry> makeDatabaseEntry(std::string_view name, std::string_view dictionary,
                                               std::string_view dataDirectories, uint32_t flags);

std::vector<uint8_t> encodeDatabaseRecord(const DatabaseEntry& entry);
// The entry a record holds; none for a record that is short, whose data directories
// lack their terminator or whose texts are not UTF-8 (a damaged file).
std::optional<DatabaseEntry> decodeDatabaseRecord(std::span<const uint8_t> record);

// One server's names. Statuses: 0, 7012 a name that is there already, 7013 a name that
// is not, 7004 the store failed.
class DatabaseNameStore {
 public:
  virtual uint16_t find(const std::string& name, DatabaseEntry* entry) = 0;
  virtual uint16_t insert(const DatabaseEntry& entry) = 0;
  // Replaces the entry of `oldName` (which the new entry may rename).
  virtual uint16_t replace(const std::string& oldName, const DatabaseEntry& entry) = 0;
  virtual uint16_t erase(const std::string& name) = 0;
  // Every name in key order.
  virtual uint16_t list(std::vector<std::string>* names) = 0;

 protected:
  ~DatabaseNameStore() = default;
};

// A simulated server's names, in memory.
class MemoryDatabaseNames final : public DatabaseNameStore {
 public:
  uint16_t find(const std::string& name, DatabaseEntry* entry) override;
  uint16_t insert(const DatabaseEntry& entry) override;
  uint16_t replace(const std::string& oldName, const DatabaseEntry& entry) override;
  uint16_t erase(const std::string& name) override;
  uint16_t list(std::vector<std::string>* names) override;

 private:
  std::map<std::string, DatabaseEntry> entries_;
};

}  // namespace vcde::zmi

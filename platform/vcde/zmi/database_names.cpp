/*
 * Checks and normalises database names, converts entries to and from the fixed 799-byte record,
 * and keeps entries in a map for the in-memory store. Caller texts pass through
 * makeDatabaseEntry(), whose limits are what lets encodeDatabaseRecord() copy them without testing
 * sizes. The map compares names exactly, so its callers must pass names already normalised.
 */
#include "platform/vcde/zmi/database_names.h"

#include <algorithm>
#include <cstring>

#include "platform/vcde/zmi/zmi_protocol.h"
#include "platform/win32/utf.h"

namespace vcde::zmi {
namespace {

// The limit is exclusive: it counts the terminating zero, so a 512-byte field takes at most 511
// bytes of text.
bool acceptable(std::string_view text, size_t limit) { return text.size() < limit && vqwin::is_valid_utf8(text); }

// Text ends at the first zero, or fills the field when there is none.
std::string textField(std::span<const uint8_t> field) {
  auto end = std::find(field.begin(), field.end(), 0);
  return std::string(field.begin(), end);
}

}  // namespace

std::optional<std::string> normaliseDatabaseName(std::string_view given) {
  while (!given.empty() && given.back() == ' ') given.remove_suffix(1);
  // Length is tested after the trailing blanks are gone, so 20 letters followed by blanks still
  // pass, and a name of blanks alone is refused as empty.
  if (given.empty() || given.size() > kDatabaseNameBytes || !vqwin::is_valid_utf8(given)) return std::nullopt;
  std::string name(given);
  for (char& c : name) {
    // Only ASCII letters change; the bytes of multi-byte characters lie outside this range, so the
    // text stays valid UTF-8 and keeps its length.
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  }
  return name;
}

std::string databaseKey(std::string_view name) {
  std::string key(name);
  // "SALES" gets 15 blanks. A longer name would be cut here, so it must have been normalised
  // before.
  key.resize(kDatabaseNameBytes, ' ');
  return key;
}

std::optional<DatabaseEntry> makeDatabaseEntry(std::string_view name, std::string_view dictionary,
                                               std::string_view dataDirectories, uint32_t flags) {
  std::optional<std::string> normal = normaliseDatabaseName(name);
  // The dictionary may fill its field; the data directories need their terminator.
  if (!normal || !acceptable(dictionary, kDictionaryBytes + 1) || !acceptable(dataDirectories, kDataBytes)) {
    return std::nullopt;
  }
  // Unknown flag bits are dropped: flags 7 are kept as 3.
  return DatabaseEntry{*normal, std::string(dictionary), std::string(dataDirectories),
                       flags & (kDatabaseBound | kDatabaseSecondFlag)};
}

std::vector<uint8_t> encodeDatabaseRecord(const DatabaseEntry& entry) {
  // The zero fill supplies the text terminators and the unused bytes, so only the used parts are
  // written below. The two directory texts must fit their fields, as makeDatabaseEntry() ensures.
  std::vector<uint8_t> record(kDatabaseRecordLength, 0);
  std::string key = databaseKey(entry.name);
  std::memcpy(record.data(), key.data(), kDatabaseNameBytes);
  record[22] = (entry.flags & kDatabaseBound) ? 1 : 0;
  record[23] = (entry.flags & kDatabaseSecondFlag) ? 1 : 0;
  std::memcpy(record.data() + kDictionaryOffset, entry.dictionary.data(), entry.dictionary.size());
  std::memcpy(record.data() + kDataOffset, entry.dataDirectories.data(), entry.dataDirectories.size());
  return record;
}

std::optional<DatabaseEntry> decodeDatabaseRecord(std::span<const uint8_t> record) {
  if (record.size() < kDatabaseRecordLength) return std::nullopt;
  std::span<const uint8_t> data = record.subspan(kDataOffset, kDataBytes);
  // A data field without a zero marks the record as damaged, whereas the dictionary may fill all
  // its 255 bytes.
  if (std::find(data.begin(), data.end(), 0) == data.end()) return std::nullopt;
  std::string name(reinterpret_cast<const char*>(record.data()), kDatabaseNameBytes);
  std::optional<std::string> normal = normaliseDatabaseName(name);
  if (!normal) return std::nullopt;
  // The two flag bytes are read differently: byte 22 counts as bound only when it is exactly 1,
  // byte 23 counts when it is anything but 0.
  DatabaseEntry entry{*normal, textField(record.subspan(kDictionaryOffset, kDictionaryBytes)), textField(data),
                      uint32_t((record[22] == 1 ? kDatabaseBound : 0) | (record[23] != 0 ? kDatabaseSecondFlag : 0))};
  if (!vqwin::is_valid_utf8(entry.dictionary) || !vqwin::is_valid_utf8(entry.dataDirectories)) return std::nullopt;
  return entry;
}

uint16_t MemoryDatabaseNames::find(const std::string& name, DatabaseEntry* entry) {
  auto it = entries_.find(name);
  if (it == entries_.end()) return kNotExist;
  *entry = it->second;
  return kSuccess;
}

uint16_t MemoryDatabaseNames::insert(const DatabaseEntry& entry) {
  return entries_.emplace(entry.name, entry).second ? kSuccess : kDuplicateName;
}

uint16_t MemoryDatabaseNames::replace(const std::string& oldName, const DatabaseEntry& entry) {
  auto it = entries_.find(oldName);
  if (it == entries_.end()) return kNotExist;
  // An entry that keeps its name must not collide with itself. The test comes before the erase, so
  // a refused rename leaves the old entry in place.
  if (entry.name != oldName && entries_.count(entry.name)) return kDuplicateName;
  // A map key cannot be changed in place, so the old element is removed and the new one added.
  entries_.erase(it);
  entries_.emplace(entry.name, entry);
  return kSuccess;
}

uint16_t MemoryDatabaseNames::erase(const std::string& name) { return entries_.erase(name) ? kSuccess : kNotExist; }

uint16_t MemoryDatabaseNames::list(std::vector<std::string>* names) {
  names->clear();
  for (const auto& [name, entry] : entries_) names->push_back(name);
  return kSuccess;
}

}  // namespace vcde::zmi

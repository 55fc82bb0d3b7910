/*
 * Keeps the binding record in a table's data file in step with its constraints and triggers.
 * CTableInfo::UpdateBindingRecord builds the padded names, opens the file through the transaction
 * session and reads the record into a local buffer. RecmgrApplyBindingOperation then edits that
 * buffer in memory and answers with a status, whether to write and how many bytes. The method
 * carries out that answer and closes the file, so the rule itself does no file access.
 */
#include "recmgr/dict/binding_record.h"

#include <strings.h>

#include <cstring>

#include "recmgr/dict/table_info.h"
#include "recmgr/recmgr_allocated.h"
#include "recmgr/recmgr_database.h"
#include "recmgr/session.h"
#include "recmgr/status_codes.h"
#include "recmgr/tvrn_file.h"

namespace {

constexpr size_t kNamesAt = 4;
constexpr size_t kReferringAt = 44;
constexpr size_t kForeignKeysAt = 46;
constexpr size_t kFlagsAt = 48;
constexpr uint8_t kOldestBindingVersion = 0x5F;

uint16_t get16(const uint8_t* at) { return uint16_t(at[0] | at[1] << 8); }
uint32_t get32(const uint8_t* at) { return uint32_t(get16(at)) | uint32_t(get16(at + 2)) << 16; }
void put16(uint8_t* at, uint16_t value) {
  at[0] = uint8_t(value);
  at[1] = uint8_t(value >> 8);
}
void put32(uint8_t* at, uint32_t value) {
  put16(at, uint16_t(value));
  put16(at + 2, uint16_t(value >> 16));
}

// The trigger-event flag of operations 3 to 6; 0 for the others.
uint32_t flagOf(int32_t operation) {
  switch (operation) {
    case 3: return 0x2;
    case 4: return 0x4;
    case 5: return 0x8;
    case 6: return 0x1;
    default: return 0;
  }
}

RecmgrBindingChange writes(uint16_t length) { return {0, true, length}; }

}  // namespace

RecmgrBindingChange RecmgrApplyBindingOperation(uint8_t* record, size_t length, const uint8_t* names,
                                                int32_t operation, int16_t value) {
  const uint32_t flag = flagOf(operation);
  // With no record yet, tidying with value 0 and operation 6 are refused as missing, and clearing
  // through operations 3 to 5 as an unknown kind. What remains builds a fresh record; operation 0
  // with another value creates one with zero counts.
  if (length == 0) {
    if ((operation == 0 && value == 0) || operation == 6) return {kRecmgrBindingRecordMissing};
    if (flag && value == 0) return {kRecmgrBindingKindUnknown};
    std::memset(record, 0, kBindingRecordSize);
    put32(record, kBindingKind);
    std::memcpy(record + kNamesAt, names, 2 * kBindingNameChars);
    if (operation == 1) put16(record + kReferringAt, uint16_t(value));
    if (operation == 2) put16(record + kForeignKeysAt, uint16_t(value));
    if (flag && value != 0) put32(record + kFlagsAt, flag);
    return writes(kBindingRecordSize);
  }
  // A record too short for its fields reads as one of no known kind.
  const uint32_t kind = length >= kBindingRecordSize ? get32(record) : 0;
  if (kind != kBindingKind && kind != kOldBindingKind) return {kRecmgrBindingKindUnknown};
  // The two 20-byte names lie side by side, so one comparison of up to 40 bytes covers both;
  // letter case is ignored.
  if (strncasecmp(reinterpret_cast<const char*>(record + kNamesAt), reinterpret_cast<const char*>(names),
                  2 * kBindingNameChars) != 0)
    return {kRecmgrBindingNamesDiffer};
  const bool old = kind == kOldBindingKind;
  const uint32_t flags = get32(record + kFlagsAt);
  if (operation == 1 || operation == 2) {
    const size_t at = operation == 1 ? kReferringAt : kForeignKeysAt;
    put16(record + at, uint16_t(get16(record + at) + value));
    // The length read is kept, so a kind-600 record stays one while its count moves. The value is
    // signed: a count of 3 with -1 becomes 2.
    return writes(uint16_t(length));
  }
  if (flag) {
    const bool on = value != 0;
    // A flag already in the wanted state causes no write. Setting one in a kind-600 record goes on
    // regardless, since that also makes the record current; clearing one there stops here.
    if (on ? (!old && (flags & flag)) : (old || !(flags & flag))) return {};
    put32(record, kBindingKind);
    put32(record + kFlagsAt, on ? flags | flag : flags & ~flag);
    return writes(kBindingRecordSize);
  }
  if (operation != 0) return {};
  if (value != 0) {
    if (!old) return {};
    put32(record, kBindingKind);
    return writes(kBindingRecordSize);
  }
  // Length 0 with the write mark set asks for an empty record to be stored, unlike the default
  // answer, which leaves the file alone.
  const bool empty = !old && get16(record + kReferringAt) == 0 && get16(record + kForeignKeysAt) == 0 && flags == 0;
  return empty ? writes(0) : RecmgrBindingChange{};
}

int32_t CTableInfo::UpdateBindingRecord(int32_t operation, int16_t value) {
  if (m_database == nullptr) return RecmgrMapStatus(kEngineNotOpen);
  uint8_t names[2 * kBindingNameChars];
  const char* database = m_database->GetName();
  RecmgrPadField(names, database ? database : "", kBindingNameChars);
  RecmgrPadField(names + kBindingNameChars, m_name, kBindingNameChars);
  char* path = m_database->MakeDataPath(m_location);
  if (path == nullptr) return kRecmgrNoMemory;
  CTvrnFile& file = m_database->transactionSession()->file();
  // Opened as the engine names files: by URI where it takes them, else by path.
  int32_t status = RecmgrFileStatus(file.Open(nullptr, path, "", "", "", "", 0, nullptr));
  // Released before the status is examined, so a failed open does not leak the path.
  RecmgrRelease(path);
  if (status != 0) return status;
  uint8_t* statistics = nullptr;
  status = RecmgrFileStatus(file.Stat(&statistics));
  // The statistics are looked at only after Stat succeeded. Version 0x5F itself is refused; 0x60
  // is the first accepted.
  if (status == 0 && statistics[5] <= kOldestBindingVersion) status = kRecmgrBindingFileTooOld;
  uint8_t record[kOldBindingRecordSize] = {};
  if (status == 0) status = RecmgrFileStatus(file.ReadSecurityRecord(record, sizeof record));
  if (status == 0) {
    const size_t length = file.dataLength() < sizeof record ? file.dataLength() : sizeof record;
    const RecmgrBindingChange change = RecmgrApplyBindingOperation(record, length, names, operation, value);
    status = change.status;
    if (status == 0 && change.write) status = RecmgrFileStatus(file.WriteSecurityRecord(record, change.length));
  }
  file.Close();
  return status;
}

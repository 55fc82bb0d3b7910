/*
 * Builds table entries from X$File rows and keeps the in-memory properties that later become rows
 * and data files. FromRow decodes a fixed-layout row, the setters check or cut what callers pass,
 * and FileSpecification packs the current state into the 18-byte record that SetFileSpecification
 * unpacks. File properties live in the engine flags, which the getters read; some switches are
 * mirrored in the table flags. Apart from FullPath, which asks the database for a path, and
 * CreateIndex, which passes its work to the indexes collection, the methods here touch only the
 * entry's own state.
 */
#include "recmgr/dict/table_info.h"

#include <cstring>

#include "platform/win32/text.h"
#include "recmgr/dict/attributes.h"
#include "recmgr/dict/column_info.h"
#include "recmgr/dict/columns.h"
#include "recmgr/dict/indexes.h"
#include "recmgr/recmgr_database.h"
#include "recmgr/recmgr_array.h"
#include "recmgr/status_codes.h"
#include "recmgr/tvrn_file.h"

// Blanks fill the whole field before the text goes over them, so "AB" at width 4 gives "AB" and
// two blanks.
void RecmgrPadField(uint8_t* out, const char* text, size_t width) {
  size_t length = std::strlen(text);
  if (length > width) length = width;
  std::memset(out, ' ', width);
  std::memcpy(out, text, length);
}

CTableInfo::CTableInfo(CRecmgrDatabase* database, const char* name) : m_database(database) {
  setName(name, std::strlen(name));
}

CTableInfo::~CTableInfo() { ReleaseCollections(); }

void CTableInfo::setAttributes(CAttrib* attributes) {
  // Setting the pointer already held must do nothing, or the object would be released and then
  // kept. The three setters below guard the same way.
  if (attributes == m_attributes) return;
  if (m_attributes) m_attributes->Release();
  m_attributes = attributes;
}

void CTableInfo::setColumnsCollection(CColumns* columns) {
  if (columns == m_columnsCollection) return;
  if (m_columnsCollection) m_columnsCollection->Close();
  m_columnsCollection = columns;
}

void CTableInfo::setBookmarkSegment(CIndexInfo* segment) {
  if (segment == m_bookmarkSegment) return;
  delete m_bookmarkSegment;
  m_bookmarkSegment = segment;
}

void CTableInfo::setBookmarkColumn(CColumnInfo* column) {
  if (column == m_bookmark) return;
  delete m_bookmark;
  m_bookmark = column;
}

// Cuts silently, unlike the public SetName, which refuses a long name. FromRow passes the full
// 20-byte field, so its padding is trimmed here.
void CTableInfo::setName(const char* name, size_t length) {
  if (length > kNameChars) length = kNameChars;
  std::memcpy(m_name, name, length);
  m_name[length] = '\0';
  CTvrnFile::TrimRight(m_name, length);
  const size_t trimmed = std::strlen(m_name);
  // Clearing first supplies the terminator, since a conversion with an explicit length writes
  // none, and removes the tail of a longer earlier name.
  std::memset(m_wideName, 0, sizeof m_wideName);
  // MultiByteToWideChar fails on a length of 0, so an empty name just leaves the cleared buffer.
  if (trimmed > 0)
    MultiByteToWideChar(CP_ACP, 0, m_name, int(trimmed), reinterpret_cast<LPWSTR>(m_wideName), int(kNameChars));
}

void CTableInfo::setLocation(const char* location) {
  size_t length = std::strlen(location);
  if (length > kLocationChars) length = kLocationChars;
  std::memcpy(m_location, location, length);
  m_location[length] = '\0';
}

// Returns a new entry that the caller takes over. Row layout: id at 0, name at 2, location at 22,
// flags at 86, change counter at 95, low bytes first.
CTableInfo* CTableInfo::FromRow(CRecmgrDatabase* database, const uint8_t* row, size_t length) {
  // A short row is read from a zeroed copy, so a 90-byte row yields a change counter of 0 instead
  // of a read past its end.
  uint8_t whole[kXFileRowSize] = {};
  std::memcpy(whole, row, length < sizeof whole ? length : sizeof whole);
  auto* entry = new CTableInfo(database, "");
  entry->setName(reinterpret_cast<const char*>(whole + 2), kNameChars);
  std::memcpy(entry->m_location, whole + 22, kLocationChars);
  CTvrnFile::TrimRight(entry->m_location, kLocationChars);
  entry->m_tableId = uint16_t(whole[0] | whole[1] << 8);
  if (whole[86] & kXFileDictionaryTable) entry->m_tableFlags |= kTableFlagDictionary;
  entry->m_formatMark = (whole[86] & kXFileWrittenByLibrary) == 0;
  entry->m_changeCounter = uint16_t(whole[95] | whole[96] << 8);
  return entry;
}

namespace {

uint16_t get16(const uint8_t* at) { return uint16_t(at[0] | at[1] << 8); }
void put16(uint8_t* at, uint16_t value) {
  at[0] = uint8_t(value);
  at[1] = uint8_t(value >> 8);
}

constexpr uint32_t kThresholds = kFileThresholdLow | kFileThresholdHigh;
constexpr uint16_t kPageUnit = 512;

}  // namespace

int32_t CTableInfo::SetName(const char* name) {
  if (name == nullptr || *name == '\0' || std::strlen(name) > kNameChars) return kRecmgrBadTableName;
  setName(name, std::strlen(name));
  return 0;
}

int32_t CTableInfo::CreateForeignKey(const void*) { return kRecmgrNoTableGiven; }

// The indexes collection exists only once the definition has been loaded or made; before that the
// call is refused.
int32_t CTableInfo::CreateIndex(const char* name, uint32_t createFlags, const char* columnList) {
  if (m_indexes == nullptr) return kRecmgrNoTableGiven;
  return m_indexes->CreateIndex(name, createFlags, columnList);
}

// A record without variable columns counts as at least 4 bytes, so a stored length of 2 is
// reported as 4. The variable-column flag decides this, not the engine's variable-length bit.
uint32_t CTableInfo::RecordLength() {
  return m_recordLength < 4 && !m_variableColumns ? 4 : m_recordLength;
}

int32_t CTableInfo::SetLocation(const char* name, int32_t keep) {
  // An unchanged location leaves the pending mark and the keep choice as they were.
  if (name == nullptr || std::strcmp(name, m_location) == 0) return 0;
  char trimmed[kLocationChars + 1] = {};
  size_t length = std::strlen(name);
  if (length > kLocationChars) length = kLocationChars;
  std::memcpy(trimmed, name, length);
  CTvrnFile::TrimRight(trimmed, length);
  // A name that trims to nothing keeps the present location, yet it is still marked pending below.
  if (trimmed[0] != '\0') setLocation(trimmed);
  std::memcpy(m_pendingLocation, m_location, sizeof m_location);
  m_locationPending = true;
  m_keepLocation = (keep & 1) != 0;
  return 0;
}

// The buffer's size is not passed, so the caller must provide room for the whole path and its
// terminator. Without a database the bare location is returned.
int32_t CTableInfo::FullPath(char* buffer) {
  if (buffer == nullptr) return kRecmgrNoHandleSlot;
  if (m_database == nullptr) {
    std::memcpy(buffer, m_location, std::strlen(m_location) + 1);
    return 0;
  }
  char* path = m_database->MakeDataPath(m_location);
  if (path == nullptr) return kRecmgrNoMemory;
  std::memcpy(buffer, path, std::strlen(path) + 1);
  // The path is allocated for this call and must be given back once copied.
  RecmgrRelease(path);
  return 0;
}

// The same bit position serves both words; other bits, such as the dictionary mark in bit 31, stay
// untouched.
void CTableInfo::setBoth(uint32_t engineBit, bool on) {
  if (on) {
    m_engineFlags |= engineBit;
    m_tableFlags |= engineBit;
  } else {
    m_engineFlags &= ~engineBit;
    m_tableFlags &= ~engineBit;
  }
}

int32_t CTableInfo::SetPreallocatedPages(int16_t pages) {
  if (pages < 0) return kRecmgrBadPreallocation;
  // Zero pages is valid and switches preallocation off.
  setBoth(kFilePreallocation, pages > 0);
  m_preallocatedPages = uint16_t(pages);
  return 0;
}

int32_t CTableInfo::PreallocatedPages(int16_t* pages) {
  *pages = (m_engineFlags & kFilePreallocation) ? int16_t(m_preallocatedPages) : 0;
  return 0;
}

int32_t CTableInfo::SetFreeSpaceThreshold(int16_t threshold) {
  // Indexed by threshold: 1 sets the low bit, 2 the high bit, 3 both. Slot 0 is never used, as 0
  // is refused below.
  static constexpr uint32_t kByThreshold[] = {0, kFileThresholdLow, kFileThresholdHigh, kThresholds};
  if (threshold < 1 || threshold > 3) return kRecmgrBadThreshold;
  m_engineFlags = (m_engineFlags & ~kThresholds) | kByThreshold[threshold];
  return 0;
}

int32_t CTableInfo::FreeSpaceThreshold(int16_t* threshold) {
  // Both bits are compared together, so 3 is told apart from 1 and 2; neither bit reads as 0.
  switch (m_engineFlags & kThresholds) {
    case kThresholds: *threshold = 3; break;
    case kFileThresholdHigh: *threshold = 2; break;
    case kFileThresholdLow: *threshold = 1; break;
    default: *threshold = 0;
  }
  return 0;
}

int32_t CTableInfo::SetPageSize(uint16_t size) {
  // Accepts multiples of 512 from 512 to 4096: 1536 passes, 1000 does not.
  if (size < kPageUnit || size > kDefaultPageSize || size % kPageUnit != 0) return kRecmgrBadPageSize;
  m_pageSize = size;
  return 0;
}

int32_t CTableInfo::PageSize(uint16_t* size) {
  *size = m_pageSize;
  return 0;
}

int32_t CTableInfo::BlankTruncation(uint8_t* on) {
  *on = (m_engineFlags & kFileBlankTruncation) ? 1 : 0;
  return 0;
}

int32_t CTableInfo::SetBlankTruncation(uint8_t on) {
  setBoth(kFileBlankTruncation, on != 0);
  return 0;
}

int32_t CTableInfo::DataCompression(uint8_t* on) {
  *on = (m_engineFlags & kFileCompression) ? 1 : 0;
  return 0;
}

int32_t CTableInfo::SetDataCompression(uint8_t on) {
  setBoth(kFileCompression, on != 0);
  return 0;
}

int32_t CTableInfo::VariableLength(uint8_t* on) {
  *on = (m_engineFlags & kFileVariableLength) ? 1 : 0;
  return 0;
}

int32_t CTableInfo::SetVariableLength(uint8_t on) {
  setBoth(kFileVariableLength, on != 0);
  return 0;
}

int32_t CTableInfo::FileVersion(uint8_t* version) {
  *version = m_fileVersion;
  return 0;
}

int32_t CTableInfo::SetFileVersion(uint8_t version) {
  m_fileVersion = version;
  return 0;
}

// Replaces the engine word whole and leaves the table flags alone, so the two can differ
// afterwards.
int32_t CTableInfo::SetFileFlags(uint32_t flags) {
  m_engineFlags = flags;
  return 0;
}

int32_t CTableInfo::FileFlags(uint32_t* flags) {
  *flags = m_engineFlags;
  return 0;
}

// Reads 18 bytes. The record count at 8 to 11 is not taken, and the upper half of the engine flags
// becomes 0.
int32_t CTableInfo::SetFileSpecification(const uint8_t* record) {
  m_recordLength = get16(record);
  m_pageSize = get16(record + 2);
  m_fileVersion = record[6];
  m_engineFlags = get16(record + 12);
  m_reservedDuplicates = record[14];
  m_preallocatedPages = get16(record + 16);
  return 0;
}

int32_t CTableInfo::FileSpecification(uint8_t* record) {
  // Bytes 4, 5, 7 and 15 are not written below and stay 0.
  std::memset(record, 0, kFileSpecificationSize);
  // Uses the adjusted length, so a record set with length 2 comes back with 4.
  put16(record, uint16_t(RecordLength()));
  put16(record + 2, m_pageSize);
  record[6] = m_fileVersion;
  // The count is split low half first: 70000 gives 4464 at 8 and 1 at 10.
  put16(record + 8, uint16_t(m_recordCount));
  put16(record + 10, uint16_t(m_recordCount >> 16));
  put16(record + 12, uint16_t(m_engineFlags));
  record[14] = uint8_t(m_reservedDuplicates);
  put16(record + 16, m_preallocatedPages);
  return 0;
}

int32_t CTableInfo::ColumnCount() { return m_columnsCollection ? m_columnsCollection->GetCount() : 0; }

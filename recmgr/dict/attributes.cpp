// The attributes catalogue: attrib.ddf's rows per column, the dictionary's sequence and
// sort-rule lists, and the collation texts of column definitions.
#include "recmgr/dict/attributes.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "recmgr/compare_handles.h"
#include "recmgr/dict/column_info.h"
#include "recmgr/dict/dictionary_file_create.h"
#include "recmgr/dict/recmgr_table.h"
#include "recmgr/dict/table_info.h"
#include "recmgr/recmgr_database.h"
#include "recmgr/status_codes.h"
#include "recmgr/tvrn_file.h"

namespace {

constexpr int32_t kListRoom = 10;
constexpr uint16_t kEngineRejectLimit = 60;
// The row head holds the column id at 0, the type at 2 and the data length at 3; a whole sequence
// record follows it.
constexpr uint16_t kXAttribRecordRowSize = uint16_t(kXAttribRowHead + kRecmgrSequenceBytes);  // 270
// Two bytes of row length, then four bytes that WalkReply steps over unread.
constexpr size_t kReplyRowHead = 6;
constexpr uint16_t kBatchRows = 60;

// Reads the low byte first, one byte at a time, so neither alignment nor the host's byte order
// matters: 0x18 0x00 gives 24.
uint16_t get16(const uint8_t* at) { return uint16_t(at[0] | at[1] << 8); }
void put16(uint8_t* at, uint16_t value) {
  at[0] = uint8_t(value);
  at[1] = uint8_t(value >> 8);
}

// Folds A to Z alone and ignores the locale; bytes above 127 compare as they are. The unsigned
// cast keeps those bytes from turning negative.
unsigned char lower(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 'A' && u <= 'Z' ? uint8_t(u + 32) : u;
}

// The first `chars` characters equal without regard to case, a zero byte ending both;
// blanks are characters like any other.
bool sameLeadingName(const char* a, const char* b, size_t chars) {
  // The bytes are known equal when the zero test runs, so one test covers both names and neither
  // is read past its terminator.
  for (size_t i = 0; i < chars; ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
    if (a[i] == '\0') return true;
  }
  return true;
}

// The text after `prefix` when `text` starts with it without regard to case, else null.
const char* afterPrefix(const char* text, const char* prefix) {
  // A text shorter than the prefix differs at its own zero byte, so the loop stops there. An exact
  // match returns a pointer to an empty rest, not null.
  for (; *prefix; ++text, ++prefix)
    if (lower(*text) != lower(*prefix)) return nullptr;
  return text;
}

// The name as sameLeadingName compares it: up to a zero byte, at most `chars`, folded.
std::string foldedName(const char* name, size_t chars) {
  // Must fold and cut exactly as sameLeadingName does: the duplicate check uses this string while
  // the lookups use that function, and a difference would let them disagree on which names are
  // equal.
  std::string folded;
  for (size_t i = 0; i < chars && name[i] != '\0'; ++i) folded += char(lower(name[i]));
  return folded;
}

// Byte 0 of a sequence record is its kind; the name starts right after it.
const char* recordName(const uint8_t* record) { return reinterpret_cast<const char*>(record + 1); }

// The extended get's request: "O" rows whole, up to 60 a batch.
void writeRequest(uint8_t* at, const char* signature) {
  // The 24 bytes are a header, one filter term and a one-field extractor. The term compares the
  // single byte at offset 2 of a row, its type, with the collation type, so other attributes are
  // filtered out by the engine.
  std::memset(at, 0, 24);
  put16(at, 24);
  std::memcpy(at + 2, signature, 2);
  put16(at + 4, 0);   // reject count: the engine's own
  put16(at + 6, 1);   // one term
  at[8] = 0;          // string
  put16(at + 9, 1);   // length
  put16(at + 11, 2);  // Xa_Type
  at[13] = 1;         // equal
  at[14] = 0;         // last term
  at[15] = kAttributeCollation;
  // The extractor: rows per batch, one field, the field's length and its offset 0, which together
  // bring each row back from its start.
  put16(at + 16, kBatchRows);
  put16(at + 18, 1);
  put16(at + 20, uint16_t(kXAttribDefaultRowSize));
  put16(at + 22, 0);
}

// A short-buffer status still means that the row was located and its leading part delivered, so it
// counts as a hit.
bool found(int32_t status) { return status == 0 || status == kEngineDataBufferShort; }

}  // namespace

CAttrib::CAttrib(CTableInfo* entry)
    : CSystem(kRecmgrKindAttributes, entry->database(), &m_elements, &entry->database()->fileSlot(DictionaryFile::Attrib)),
      m_entry(entry) {}

CAttrib::~CAttrib() {
  if (m_sequences) RecmgrArrayDestroy(m_sequences);
  if (m_sortRules) RecmgrArrayDestroy(m_sortRules);
}

// Empties both lists for a fresh load, creating those that do not exist yet; false means a lack of
// memory.
bool CAttrib::resetLists() {
  try {
    // The name sets go together with the lists: a name left behind would make addUnlessListed skip
    // a record that is no longer listed.
    m_sequenceNames.clear();
    m_sortRuleNames.clear();
    for (RecmgrArray** list : {&m_sequences, &m_sortRules}) {
      if (*list)
        RecmgrArrayClear(*list);
      else
        *list = RecmgrArrayNew(kListRoom, int32_t(kRecmgrSequenceBytes), 0, 0);
      if (*list == nullptr) return false;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Appends the record unless its folded name is already known; a duplicate is success, not an
// error. The list is created on demand because a write can come before any Load.
int32_t CAttrib::addUnlessListed(RecmgrArray*& list, NameSet& names, const uint8_t* record, size_t nameChars) {
  if (list == nullptr) {
    try {
      list = RecmgrArrayNew(kListRoom, int32_t(kRecmgrSequenceBytes), 0, 0);
    } catch (const std::bad_alloc&) {
      return kRecmgrNoMemory;
    }
    if (list == nullptr) return kRecmgrNoMemory;
  }
  // Held over both the set insertion and the append, so that the two change as one step for others
  // taking this lock.
  RecmgrListLock lock(list);
  try {
    // The insertion doubles as the test: after "Upper", a record named "UPPER" folds to the same
    // string, is not inserted and leaves the list as it was.
    if (!names.insert(foldedName(recordName(record), nameChars)).second) return 0;
    return RecmgrArrayAppend(list, record) == 0 ? 0 : kRecmgrNoMemory;
  } catch (const std::bad_alloc&) {
    return kRecmgrNoMemory;
  }
}

// Steps through a reply made of a 16-bit row count and then length-prefixed rows, and lists the
// sequences and sort rules found. Counts and lengths are checked against the reply's size, and a
// lack of memory ends the walk.
int32_t CAttrib::WalkReply(const uint8_t* reply, size_t length) {
  if (length < 2) return 0;
  const uint16_t count = get16(reply);
  size_t at = 2;
  for (uint16_t i = 0; i < count && at + kReplyRowHead <= length; ++i) {
    const size_t rowLength = get16(reply + at);
    const uint8_t* row = reply + at + kReplyRowHead;
    at += kReplyRowHead + rowLength;
    // Checked before the row is read: with length 100, a row head at 90 and a row length of 20,
    // the position becomes 116 and the walk stops.
    if (at > length) break;
    // The extra byte guarantees that the record's kind, tested below, was really delivered.
    if (rowLength < kXAttribRowHead + 1 || row[2] != kAttributeCollation) continue;
    // A short row reads as zero-filled.
    uint8_t record[kRecmgrSequenceBytes] = {};
    std::memcpy(record, row + kXAttribRowHead, std::min(rowLength - kXAttribRowHead, sizeof record));
    int32_t status = 0;
    if (record[0] == kSequenceKindAlternate)
      status = addUnlessListed(m_sequences, m_sequenceNames, record, kSequenceNameChars);
    else if (record[0] == kSequenceKindSortRule)
      status = addUnlessListed(m_sortRules, m_sortRuleNames, record, kSortRuleNameChars);
    if (status != 0) return status;
  }
  return 0;
}

// Rebuilds both lists from the file. A missing file or a read error still answers 0, with the
// lists holding what was gathered so far; a lack of memory is the failure reported.
int32_t CAttrib::Load() {
  if (!resetLists()) return kRecmgrNoMemory;
  CTvrnFile* ddf = file();
  if (ddf == nullptr) return 0;
  // The reply buffer is allocated once and kept for later loads.
  if (!m_reply) {
    m_reply.reset(new (std::nothrow) uint8_t[kAttribReplyBytes]);
    if (!m_reply) return kRecmgrNoMemory;
  }
  // Sets the cursor that the extended gets continue from; an empty file ends the load here with
  // empty lists.
  if (!found(ddf->GetFirst(m_reply.get(), uint16_t(kXAttribDefaultRowSize), 0, 0))) return 0;
  // "UC" starts at the current row, so the one GetFirst landed on is examined too; "EG" in later
  // rounds starts after the current row, which avoids reading it twice.
  const char* signature = "UC";
  uint32_t room = kAttribFirstBatchBytes;
  for (;;) {
    writeRequest(m_reply.get(), signature);
    // The length goes in as the room available and comes back as the bytes delivered, so it is set
    // again for each batch.
    uint32_t length = room;
    const int32_t status = ddf->GetNextExtendedLarge(m_reply.get(), &length, 0);
    // A batch cut short by a row that does not fit (22) or by the reject limit (60)
    // leaves the cursor after its last row: the walk goes on from there.
    const bool goOn = status == 0 || status == kEngineDataBufferShort || status == kEngineRejectLimit;
    if (!goOn && status != kEngineEndOfFile) return 0;
    // Runs before the end-of-file exit because the last batch can carry rows along with that
    // status. The smaller of the two lengths keeps the walk within the room offered.
    if (int32_t walked = WalkReply(m_reply.get(), std::min(length, room))) return walked;
    if (!goOn) return 0;
    signature = "EG";
    room = kAttribReplyBytes;
  }
}

// Fetches one attribute by its three-byte key, column id then type. The row is zeroed first, so
// whatever a shorter stored row does not fill reads as zero.
int32_t CAttrib::readRow(int16_t columnId, uint8_t type, uint8_t* row, uint16_t length) {
  CTvrnFile* ddf = file();
  if (ddf == nullptr) return RecmgrMapStatus(kEngineNotOpen);
  uint8_t key[3];
  put16(key, uint16_t(columnId));
  key[2] = type;
  std::memset(row, 0, length);
  const int32_t status = ddf->GetEqual(row, length, key, uint8_t(sizeof key), 0, 0);
  return found(status) ? 0 : RecmgrFileStatus(status);
}

int32_t CAttrib::ReadDefault(CColumnInfo* column) {
  uint8_t row[kXAttribDefaultRowSize];
  if (int32_t status = readRow(column->id(), kAttributeDefault, row, uint16_t(sizeof row))) return status;
  // The stored length comes from the file, so it is capped before it sizes the copy out of the
  // row.
  const size_t length = std::min<size_t>(get16(row + 3), kXAttribDataChars);
  try {
    std::string text(reinterpret_cast<const char*>(row + kXAttribRowHead), length);
    // Passed as a C string, so a default with a zero byte inside it ends there.
    column->setDefaultValue(text.c_str());
  } catch (const std::bad_alloc&) {
    return kRecmgrNoMemory;
  }
  return 0;
}

int32_t CAttrib::ReadCollation(CColumnInfo* column) {
  uint8_t row[kXAttribDefaultRowSize];
  if (int32_t status = readRow(column->id(), kAttributeCollation, row, uint16_t(sizeof row))) return status;
  uint8_t record[kRecmgrSequenceBytes] = {};
  // A stored length below a full record leaves the rest zero; a longer one is cut to the record's
  // size.
  std::memcpy(record, row + kXAttribRowHead, std::min<size_t>(get16(row + 3), sizeof record));
  try {
    column->setCollatingSequence(record);
  } catch (const std::bad_alloc&) {
    return kRecmgrNoMemory;
  }
  return 0;
}

int32_t CAttrib::ReadSortRule(CColumnInfo* column) {
  uint8_t row[kXAttribDefaultRowSize];
  if (int32_t status = readRow(column->id(), kAttributeSortRule, row, uint16_t(sizeof row))) return status;
  char name[kSortRuleNameChars + 1] = {};
  // Skips the kind byte and takes the full name width without consulting the stored length; the
  // extra zeroed byte in the array terminates a name that fills it.
  std::memcpy(name, row + kXAttribRowHead + 1, kSortRuleNameChars);
  column->setSortRule(name);
  return 0;
}

// Creates the file at the first write; the read and delete paths accept its absence instead.
int32_t CAttrib::ensureFile() {
  if (file() != nullptr) return 0;
  return RecmgrCreateDictionaryFile(*this, RecmgrDictionaryDefinition(DictionaryFile::Attrib));
}

// Replaces the row with the same column id and type, or inserts it when there is none.
int32_t CAttrib::writeRow(uint8_t* row, uint16_t length) {
  if (int32_t status = ensureFile()) return status;
  uint8_t stored[kXAttribDefaultRowSize];
  // The stored contents are not used: the read tells whether the key exists and places the cursor
  // on the row that Update then replaces.
  const int32_t status = readRow(int16_t(get16(row)), row[2], stored, uint16_t(sizeof stored));
  if (status == 0) return RecmgrFileStatus(file()->Update(row, length));
  // Any other read failure goes back to the caller, since inserting then could hide the real
  // error.
  if (status != RecmgrMapStatus(kEngineKeyNotFound)) return status;
  return RecmgrFileStatus(file()->Insert(row, length, 0));
}

int32_t CAttrib::WriteDefault(CColumnInfo* column) {
  uint8_t row[kXAttribDefaultRowSize] = {};
  // A null default is stored as an empty text with length 0.
  const char* text = column->defaultValue() ? column->defaultValue() : "";
  const size_t length = strnlen(text, kXAttribDataChars);
  put16(row, uint16_t(column->id()));
  row[2] = kAttributeDefault;
  put16(row + 3, uint16_t(length));
  std::memcpy(row + kXAttribRowHead, text, length);
  return writeRow(row, uint16_t(sizeof row));
}

int32_t CAttrib::WriteCollation(int16_t columnId, const uint8_t* record) {
  // Needs no zero fill, because the head fields and the full record below cover every byte.
  uint8_t row[kXAttribRecordRowSize];
  put16(row, uint16_t(columnId));
  row[2] = kAttributeCollation;
  put16(row + 3, uint16_t(kRecmgrSequenceBytes));
  std::memcpy(row + kXAttribRowHead, record, kRecmgrSequenceBytes);
  if (int32_t status = writeRow(row, uint16_t(sizeof row))) return status;
  // Listing the record at once lets FindSequence see it without another Load.
  return addUnlessListed(m_sequences, m_sequenceNames, record, kSequenceNameChars);
}

int32_t CAttrib::WriteSortRule(int16_t columnId, const char* name) {
  uint8_t row[kXAttribRecordRowSize] = {};
  put16(row, uint16_t(columnId));
  row[2] = kAttributeSortRule;
  put16(row + 3, uint16_t(kRecmgrSequenceBytes));
  // Points into the row, so the bytes stored in the file and those added to the list are the same.
  uint8_t* record = row + kXAttribRowHead;
  record[0] = kSequenceKindSortRule;
  std::memcpy(record + 1, name, strnlen(name, kSortRuleNameChars));
  if (int32_t status = writeRow(row, uint16_t(sizeof row))) return status;
  return addUnlessListed(m_sortRules, m_sortRuleNames, record, kSortRuleNameChars);
}

// Removes at most one row, the column's first in key order; a missing file or a column without
// attributes is success.
int32_t CAttrib::DeleteFirstAttribute(int16_t columnId) {
  CTvrnFile* ddf = file();
  if (ddf == nullptr) return 0;
  uint8_t key[3];
  put16(key, uint16_t(columnId));
  key[2] = 0;
  uint8_t row[kXAttribDefaultRowSize];
  const int32_t status = ddf->GetGreaterOrEqual(row, uint16_t(sizeof row), key, uint8_t(sizeof key), 0, 0);
  if (status == kEngineEndOfFile || status == kEngineKeyNotFound) return 0;
  if (!found(status)) return RecmgrFileStatus(status);
  // The search can land on a later column: for column 7 without rows it may find one of column 8,
  // which must not be deleted.
  if (get16(row) != uint16_t(columnId)) return 0;
  return RecmgrFileStatus(ddf->Delete());
}

// Removes all of a column's rows one at a time. A failure partway leaves the earlier deletions in
// place.
int32_t CAttrib::DeleteAttributes(int16_t columnId) {
  // Each round finds the column's first remaining row, so no position outlives a delete.
  for (;;) {
    CTvrnFile* ddf = file();
    if (ddf == nullptr) return 0;
    uint8_t key[3];
    put16(key, uint16_t(columnId));
    key[2] = 0;
    uint8_t row[kXAttribDefaultRowSize];
    const int32_t status = ddf->GetGreaterOrEqual(row, uint16_t(sizeof row), key, uint8_t(sizeof key), 0, 0);
    if (status == kEngineEndOfFile || status == kEngineKeyNotFound) return 0;
    if (!found(status)) return RecmgrFileStatus(status);
    if (get16(row) != uint16_t(columnId)) return 0;
    if (int32_t deleted = RecmgrFileStatus(ddf->Delete())) return deleted;
  }
}

// Looks a name up in the list and, when out is given, hands the caller its own copy. False stands
// for both an unknown name and a failed allocation, and leaves out untouched.
bool CAttrib::FindSequence(const char* name, std::unique_ptr<uint8_t[]>* out) {
  RecmgrListLock lock(m_sequences);
  uint8_t listed[kRecmgrSequenceBytes];
  for (int32_t i = 0; m_sequences && RecmgrArrayGetAt(m_sequences, listed, i) == 0; ++i) {
    if (!sameLeadingName(recordName(listed), name, kSequenceNameChars)) continue;
    if (out) {
      std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[kRecmgrSequenceBytes]);
      if (!copy) return false;
      std::memcpy(copy.get(), listed, kRecmgrSequenceBytes);
      *out = std::move(copy);
    }
    return true;
  }
  return false;
}

bool CAttrib::FindSortRule(const char* name) {
  RecmgrListLock lock(m_sortRules);
  uint8_t listed[kRecmgrSequenceBytes];
  for (int32_t i = 0; m_sortRules && RecmgrArrayGetAt(m_sortRules, listed, i) == 0; ++i)
    if (sameLeadingName(recordName(listed), name, kSortRuleNameChars)) return true;
  return false;
}

// Builds the text that ResolveCollation takes apart again. The prefix fills 10 of the 30 zeroed
// bytes, leaving 20 for the name and its terminator. The caller owns the array; null means no
// memory.
char* CAttrib::SequenceAttributeText(const uint8_t* record) {
  constexpr char kPrefix[] = "_ACS_NAME_";
  char* text = new (std::nothrow) char[30]();
  if (!text) return nullptr;
  std::memcpy(text, kPrefix, sizeof kPrefix - 1);
  std::memcpy(text + sizeof kPrefix - 1, recordName(record), strnlen(recordName(record), kSequenceNameChars));
  return text;
}

// A list not created yet counts as empty.
int32_t CAttrib::sequenceCount() {
  RecmgrListLock lock(m_sequences);
  return m_sequences ? RecmgrArrayCount(m_sequences) : 0;
}

int32_t CAttrib::sortRuleCount() {
  RecmgrListLock lock(m_sortRules);
  return m_sortRules ? RecmgrArrayCount(m_sortRules) : 0;
}

// --- The column's side.

int32_t CColumnInfo::ReadAttributes() {
  CAttrib* attributes = m_owner ? m_owner->attributes() : nullptr;
  if (attributes == nullptr || attributes->file() == nullptr) return 0;
  // A missing row is no attribute; only a lack of memory stops the column's load.
  for (int32_t status : {attributes->ReadDefault(this), attributes->ReadCollation(this), attributes->ReadSortRule(this)})
    if (status == kRecmgrNoMemory) return status;
  return 0;
}

// Writes those attributes the column has and stops at the first failure, leaving rows already
// written in place. It does not ask for an open file, since the first write creates it.
int32_t CColumnInfo::WriteAttributes() {
  CAttrib* attributes = m_owner ? m_owner->attributes() : nullptr;
  if (attributes == nullptr) return 0;
  int32_t status = 0;
  if (defaultValue() && (status = attributes->WriteDefault(this))) return status;
  if (collatingSequence() && (status = attributes->WriteCollation(m_id, collatingSequence()))) return status;
  if (m_sortRule[0] && (status = attributes->WriteSortRule(m_id, m_sortRule))) return status;
  return 0;
}

int32_t CColumnInfo::DeleteAttributes(CTableInfo* owner, int16_t id) {
  CAttrib* attributes = owner ? owner->attributes() : nullptr;
  return attributes ? attributes->DeleteAttributes(id) : 0;
}

// Turns a collation text into a flag, a sequence record or a check that a sort rule is listed.
// Text of no known form is refused as a bad collating sequence.
int32_t CColumnInfo::ResolveCollation(const char* text, std::unique_ptr<uint8_t[]>* sequence) {
  if (text == nullptr) {
    sequence->reset();
    return kRecmgrBadCollatingSequence;
  }
  // Compared exactly, unlike the prefixes below, and returns without touching the sequence.
  if (std::strcmp(text, "_CASE") == 0) {
    m_flags |= kColumnNoCase;
    return 0;
  }
  CAttrib* attributes = m_owner ? m_owner->attributes() : nullptr;
  int32_t result = kRecmgrBadCollatingSequence;
  // The prefix matches in any case: "_acs_name_upper" looks up "upper" among the listed sequences.
  if (const char* name = afterPrefix(text, "_ACS_NAME_")) {
    if (attributes && attributes->FindSequence(name, sequence)) result = 0;
  } else if (const char* fileName = afterPrefix(text, "_ACS_FILE_")) {
    CRecmgrDatabase* database = m_owner ? m_owner->database() : nullptr;
    uint32_t handle = 0;
    result = database ? database->LoadCollatingSequence(fileName, &handle) : kRecmgrBadCollatingSequence;
    if (result == 0) {
      // Copied out of the handle into a buffer of its own, so the column's sequence does not
      // depend on the handle.
      std::unique_ptr<uint8_t[]> loaded(new (std::nothrow) uint8_t[kRecmgrSequenceBytes]);
      if (!loaded) result = kRecmgrNoMemory;
      else if (!RecmgrCompareHandleCopy(handle, loaded.get())) result = kRecmgrBadCollatingSequence;
      else *sequence = std::move(loaded);
    }
  } else if (const char* rule = afterPrefix(text, "_ACS_ID_")) {
    // A listed rule succeeds without a sequence record; an unknown one falls through to the reset
    // below.
    if (attributes && attributes->FindSortRule(rule)) return 0;
  }
  // On failure the caller must not be left with a sequence from an earlier call.
  if (result != 0) sequence->reset();
  return result;
}

/*
 * Reads a table's field rows in key order, turns them into column objects, index names and the
 * primary key's name, and serves the result as a cursor. Load feeds every row it accepts to
 * AddFromRow, then sorts the columns by place in the record and derives the record length from the
 * last fixed one. The column list sits in the table entry's slot, so objects over one entry share
 * it, while the index names belong to this object. Later steps rely on the sorted order: removal
 * looks at neighbours to find bits that share a byte. Nullable changes and removals alter memory,
 * not the file.
 */
#include "recmgr/dict/columns.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "recmgr/dict/column_info.h"
#include "recmgr/dict/column_values.h"
#include "recmgr/dict/recmgr_table.h"
#include "recmgr/dict/table_info.h"
#include "recmgr/dict/types.h"
#include "recmgr/recmgr_allocated.h"
#include "recmgr/recmgr_database.h"
#include "recmgr/session.h"
#include "recmgr/status_codes.h"
#include "recmgr/tvrn_file.h"

namespace {

constexpr int32_t kNameListRoom = 10;
// Byte positions within a field row. The name fills bytes 4 to 23, so the type follows at 24 and
// the offset word starts at the odd byte 25.
constexpr size_t kFileAt = 2, kNameAt = 4, kTypeAt = 24, kOffsetAt = 25, kFlagsAt = 30;
constexpr uint8_t kKeyTable = 1;

// Low byte first, built from single bytes, so it also works at the odd position 25: bytes 04 01
// give 0x0104.
uint16_t get16(const uint8_t* at) { return uint16_t(at[0] | at[1] << 8); }

// The cast is unchecked, so the list may hold nothing but CColumnInfo elements. A null list and a
// failed read both give null, which callers test for.
CColumnInfo* columnAt(RecmgrArray* list, int32_t index) {
  CSystemInfo* element = nullptr;
  return list && RecmgrArrayGetAt(list, &element, index) == 0 ? static_cast<CColumnInfo*>(element) : nullptr;
}

// Elements are whole 21-byte slots held by value, not pointers. Running out of memory becomes null
// here, so callers can answer with a status instead of throwing.
RecmgrArray* newNameList() {
  try {
    return RecmgrArrayNew(kNameListRoom, int32_t(CColumns::kIndexNameSlot), 0, 0);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// A copy of `from` (locked for the copy); null without memory.
RecmgrArray* copyNameList(RecmgrArray* from) {
  RecmgrArray* copy = newNameList();
  if (copy == nullptr) return nullptr;
  RecmgrListLock lock(from);
  char slot[CColumns::kIndexNameSlot];
  for (int32_t i = 0, n = RecmgrArrayCount(from); i < n; ++i) {
    bool kept = false;
    try {
      kept = RecmgrArrayGetAt(from, slot, i) == 0 && RecmgrArrayAppend(copy, slot) == 0;
    } catch (const std::bad_alloc&) {
    }
    // A copy is complete or absent: one slot that fails, by status or by exception, discards what
    // was copied so far.
    if (!kept) {
      RecmgrArrayDestroy(copy);
      return nullptr;
    }
  }
  return copy;
}

// The sort passes pointers to the list's element pointers, hence the double indirection. Decimals
// break ties between bit columns in one byte: offset 5 with decimals 1 comes before offset 5 with
// decimals 2.
int byOffsetThenDecimals(const void* a, const void* b) {
  const auto* x = *static_cast<CColumnInfo* const*>(a);
  const auto* y = *static_cast<CColumnInfo* const*>(b);
  if (x->offset() != y->offset()) return x->offset() < y->offset() ? -1 : 1;
  if (x->decimals() != y->decimals()) return x->decimals() < y->decimals() ? -1 : 1;
  return 0;
}

// The name of a row: 20 characters, trailing blanks and line ends removed.
void rowName(const uint8_t* row, char* name) {
  std::memcpy(name, row + kNameAt, CColumnInfo::kNameChars);
  // The field in the row has no terminator when all 20 characters are used, so `name` needs 21
  // bytes.
  name[CColumnInfo::kNameChars] = '\0';
  CTvrnFile::TrimRight(name, CColumnInfo::kNameChars);
}

}  // namespace

CColumns::CColumns(CTableInfo* entry, CSession* session)
    : CSystem(kRecmgrKindColumns, entry->database(), &entry->columnsSlot(),
              entry->database() ? &entry->database()->fileSlot(DictionaryFile::Field) : &m_noFile),
      m_entry(entry),
      m_session(session) {}

// Frees the two name lists this object owns. The column list stays in the entry's slot for others
// that use it.
CColumns::~CColumns() {
  if (m_indexSnapshot) RecmgrArrayDestroy(m_indexSnapshot);
  if (m_indexNames) RecmgrArrayDestroy(m_indexNames);
}

int32_t CColumns::Open() {
  // A list already in the slot is kept, since another object over the same entry may have made it.
  if (*m_listSlot == nullptr && (*m_listSlot = RecmgrNewElementList(false)) == nullptr) return kRecmgrNoMemory;
  return OpenDdf("field.ddf");
}

int32_t CColumns::Load() {
  if (m_indexNames == nullptr && (m_indexNames = newNameList()) == nullptr) return kRecmgrNoMemory;
  const int32_t tableId = m_entry->tableId();
  // An entry without a positive id has no rows to read. It returns before the release below, so
  // columns already in the list stay.
  if (tableId <= 0) return 0;
  if (*m_listSlot == nullptr && (*m_listSlot = RecmgrNewElementList(false)) == nullptr) return kRecmgrNoMemory;
  // A reload replaces what an earlier one read.
  ReleaseElements();
  // Both values are reset because the code below sets them just when it finds a fixed or a
  // variable column; a reload without one would otherwise keep the old values.
  m_entry->setRecordLength(0);
  m_entry->setVariableColumns(false);
  CTvrnFile* ddf = file();
  if (ddf == nullptr) return RecmgrMapStatus(kEngineNotOpen);

  uint8_t row[kXFieldRowSize];
  // The table id low byte first, as the rows store it: table 4 gives 04 00.
  uint8_t key[2] = {uint8_t(tableId), uint8_t(tableId >> 8)};
  std::memset(row, 0, sizeof row);
  int32_t status = ddf->GetGreaterOrEqual(row, uint16_t(sizeof row), key, sizeof key, kKeyTable, 0);
  int32_t answer = 0;
  for (;;) {
    if (status == kEngineEndOfFile) break;
    // A row longer than the buffer is still usable, as the buffer then holds its first part in
    // full. Any other failure ends the load.
    if (status != 0 && status != kEngineDataBufferShort) {
      answer = RecmgrFileStatus(status);
      break;
    }
    const size_t length = status == 0 ? std::min<size_t>(ddf->dataLength(), sizeof row) : sizeof row;
    // Bytes past a short row's end must read as 0, not as something left in the buffer.
    if (length < sizeof row) std::memset(row + length, 0, sizeof row - length);
    // The key search finds the first row at or after the id, and the walk runs on into the next
    // table. The first row of another table therefore ends it, also when this table has no rows.
    if (get16(row + kFileAt) != uint16_t(tableId)) break;
    if ((answer = AddFromRow(row, length)) != 0) break;
    std::memset(row, 0, sizeof row);
    status = ddf->GetNext(row, uint16_t(sizeof row), kKeyTable, 0);
  }
  // A failure part way leaves an empty list rather than some of the columns.
  if (answer != 0) {
    ReleaseElements();
    return answer;
  }
  RecmgrArray* list = *m_listSlot;
  RecmgrListLock lock(list);
  // Rows arrive in key order, which need not be record order. The search for the last fixed column
  // below depends on this sort, and so does RemoveColumn.
  RecmgrArraySort(list, byOffsetThenDecimals);
  for (int32_t i = RecmgrArrayCount(list) - 1; i >= 0; --i) {
    const CColumnInfo* column = columnAt(list, i);
    // Notes and lvars lie behind the fixed part and do not count. A last fixed column at offset 35
    // with size 4 gives a record length of 39; without one it stays 0.
    if (column && !column->IsNoteOrLvar()) {
      m_entry->setRecordLength(column->offset() + column->size());
      break;
    }
  }
  return 0;
}

// Sorts a row by its type and, for further names, its flags. In name rows the offset field is no
// offset: it carries the index number, the key number or the id of the column being named.
int32_t CColumns::AddFromRow(const uint8_t* data, size_t length) {
  uint8_t row[kXFieldRowSize] = {};
  std::memcpy(row, data, std::min(length, sizeof row));
  char name[CColumnInfo::kNameChars + 1];
  rowName(row, name);
  const uint8_t type = row[kTypeAt];
  const uint16_t offset = get16(row + kOffsetAt);
  const uint16_t flags = get16(row + kFlagsAt);
  if (type == kXFieldIndexNameRow) return SetIndexName(offset, name);
  if (type == kXFieldFurtherNameRow && flags == kXFieldPrimaryKeyName) {
    setPrimaryKey(name, int16_t(offset));
    return 0;
  }
  try {
    if (type == kXFieldFurtherNameRow && flags == kXFieldSecondName) {
      // Written after its column's row; one whose column is not loaded is dropped.
      if (CColumnInfo* column = FindById(int16_t(offset))) column->setSecondName(name);
      return 0;
    }
    // The pointer owns the column until Add has succeeded, so an error or exception before that
    // deletes it.
    std::unique_ptr<CColumnInfo> column(CColumnInfo::FromRow(m_entry, row, length));
    column->setSession(m_session);
    if (int32_t status = column->ReadAttributes()) return status;
    if (column->IsVariable()) m_entry->setVariableColumns(true);
    if (int32_t status = Add(column.get())) return status;
    column.release();
  } catch (const std::bad_alloc&) {
    return kRecmgrNoMemory;
  }
  return 0;
}

// Appends at the end without sorting and without touching the record length. On failure the column
// still belongs to the caller.
int32_t CColumns::Add(CColumnInfo* column) { return RecmgrAddElement(*m_listSlot, column); }

bool CColumns::bookmarkShown() const {
  return m_session != nullptr && m_session->useBookmarks() && m_entry->bookmarkColumn() != nullptr;
}

// May be one more than the list holds, so it must not be used alone as a bound for list indexes.
int32_t CColumns::GetCount() { return CSystem::GetCount() + (bookmarkShown() ? 1 : 0); }

// Positions count from 1. With three listed columns, 1 to 3 are elements 0 to 2 and 4 is the
// bookmark column if shown; 0, before the first move, has no column.
CColumnInfo* CColumns::currentColumn() {
  if (m_position < 1) return nullptr;
  RecmgrArray* list = *m_listSlot;
  const int32_t listed = list ? RecmgrArrayCount(list) : 0;
  if (m_position <= listed) return columnAt(list, m_position - 1);
  return m_position == listed + 1 && bookmarkShown() ? m_entry->bookmarkColumn() : nullptr;
}

int32_t CColumns::RetrieveColumn(int32_t number, void* buffer, int32_t bufferLength, int32_t* returnedLength,
                                 intptr_t) {
  RecmgrListLock lock(*m_listSlot);
  CColumnInfo* column = currentColumn();
  if (column == nullptr) return kRecmgrNoFurtherEntry;
  switch (number) {
    // The number of rows, the same whichever row is current.
    case 15: return RecmgrRetrieveNumber(GetCount(), buffer, bufferLength, returnedLength);
    case 16: return RecmgrRetrieveText(column->name(), buffer, bufferLength, returnedLength);
    case 17: return RecmgrRetrieveNumber(int32_t(column->handle()), buffer, bufferLength, returnedLength);
    case 18: return RecmgrRetrieveNumber(column->TypeCode(m_session), buffer, bufferLength, returnedLength);
    case 19: return RecmgrRetrieveNumber(column->Length(m_session), buffer, bufferLength, returnedLength);
    case 20: return RecmgrRetrieveNumber(int32_t(column->ReportedFlags()), buffer, bufferLength, returnedLength);
    case 21: return RecmgrRetrieveNumber16(column->decimals(), buffer, bufferLength, returnedLength);
    case 22: return RecmgrRetrieveNumber16(column->Precision(m_session), buffer, bufferLength, returnedLength);
    case 23:
    case 28: return RecmgrRetrieveNumber(0, buffer, bufferLength, returnedLength);
    case 29: return RecmgrRetrieveNumber(int32_t(column->CollatingHandle()), buffer, bufferLength, returnedLength);
    case 33:
      // Hands out the address of the default value, not its text, so it is good no longer than the
      // column's own value.
      return RecmgrRetrieveNumber64(int64_t(reinterpret_cast<intptr_t>(column->defaultValue())), buffer,
                                    bufferLength, returnedLength);
    // An unknown number succeeds and leaves the buffer and the returned length untouched.
    default: return 0;
  }
}

void CColumns::Describe(RecmgrCursorInformation* record) {
  static constexpr int32_t kColumns[] = {16, 17, 18, 19, 20, 21, 22, 23, 28, 29};
  record->first = 15;
  for (size_t i = 0; i < std::size(kColumns); ++i) record->columns[i] = kColumns[i];
}

int32_t CColumns::OpenCursor(CTableInfo* entry, CSession* session, RecmgrCursorInformation* record) {
  CColumns* cursor = nullptr;
  try {
    cursor = new CColumns(entry, session);
    cursor->m_hold.Take(entry);
    record->handle = int32_t(cursor->TakeHandle());
  } catch (const std::bad_alloc&) {
    // Reached with a cursor when taking the hold or the handle threw; if the constructor threw,
    // the pointer is still null.
    if (cursor) cursor->Close();
    return kRecmgrNoMemory;
  }
  Describe(record);
  return 0;
}

int32_t CColumns::BeginChange() {
  if (int32_t status = CSystem::BeginChange()) return status;
  RecmgrArray* copy = m_indexNames ? copyNameList(m_indexNames) : nullptr;
  // The copy is made before the earlier snapshot is dropped, so a failure here leaves that
  // snapshot in place.
  if (m_indexNames && copy == nullptr) return kRecmgrNoMemory;
  if (m_indexSnapshot) RecmgrArrayDestroy(m_indexSnapshot);
  m_indexSnapshot = copy;
  return 0;
}

int32_t CColumns::EndChange(int32_t status) {
  if (m_indexSnapshot) {
    // On failure the snapshot becomes the current list and the changed one is destroyed in its
    // place; on success the snapshot itself goes.
    if (status != 0) std::swap(m_indexNames, m_indexSnapshot);
    RecmgrArrayDestroy(m_indexSnapshot);
    m_indexSnapshot = nullptr;
  }
  return CSystem::EndChange(status);
}

CColumnInfo* CColumns::FindByName(const char* name) {
  return static_cast<CColumnInfo*>(RecmgrFindByName(*m_listSlot, name));
}

CColumnInfo* CColumns::FindById(int16_t id) {
  RecmgrArray* list = *m_listSlot;
  RecmgrListLock lock(list);
  // GetCount may include the bookmark column, which is not in the list. The smaller count keeps
  // the search within it: of 4 and 3, it looks at 3.
  const int32_t count = std::min(GetCount(), list ? RecmgrArrayCount(list) : 0);
  for (int32_t i = 0; i < count; ++i) {
    CColumnInfo* column = columnAt(list, i);
    if (column && column->id() == id) return column;
  }
  return nullptr;
}

int32_t CColumns::IndexOf(const CColumnInfo* column) {
  RecmgrArray* list = *m_listSlot;
  RecmgrListLock lock(list);
  for (int32_t i = 0, n = list ? RecmgrArrayCount(list) : 0; i < n; ++i)
    if (columnAt(list, i) == column) return i;
  return -1;
}

CColumnInfo* CColumns::GetAt(int32_t position) { return columnAt(*m_listSlot, position); }

int16_t CColumns::IndexNumberByName(const char* name) {
  // Gaps in the index names are empty strings, so an empty name would match one of them.
  if (name == nullptr || *name == '\0') return -1;
  if (m_indexNames) {
    RecmgrListLock lock(m_indexNames);
    char slot[kIndexNameSlot];
    for (int32_t i = 0, n = RecmgrArrayCount(m_indexNames); i < n; ++i)
      if (RecmgrArrayGetAt(m_indexNames, slot, i) == 0 && RecmgrSameName(slot, name)) return int16_t(i);
  }
  // Index names go first; the primary key's name is a fallback with its own number.
  return RecmgrSameName(m_primaryKeyName, name) ? m_primaryKeyNumber : int16_t(-1);
}

// A gap counts as found and gives an empty name.
bool CColumns::IndexNameAt(int32_t number, char* name) {
  if (m_indexNames == nullptr || number < 0) return false;
  return RecmgrArrayGetAt(m_indexNames, name, number) == 0;
}

void CColumns::ListIndexNames(char** names, int16_t* count) {
  *names = nullptr;
  *count = 0;
  if (m_indexNames == nullptr) return;
  RecmgrListLock lock(m_indexNames);
  const int32_t n = RecmgrArrayCount(m_indexNames);
  if (n == 0) return;
  char* slots;
  try {
    slots = static_cast<char*>(RecmgrAllocate(size_t(n) * kIndexNameSlot));
  } catch (const std::bad_alloc&) {
    // Without memory the caller sees the same null and 0 as for an empty list.
    return;
  }
  for (int32_t i = 0; i < n; ++i) RecmgrArrayGetAt(m_indexNames, slots + size_t(i) * kIndexNameSlot, i);
  *names = slots;
  *count = int16_t(n);
}

// The number is the slot, so missing slots before it are filled with empty names. Number 2 on an
// empty list appends three empty slots, then writes the last.
int32_t CColumns::SetIndexName(int32_t number, const char* name) {
  if (number < 0) return 0;
  if (m_indexNames == nullptr && (m_indexNames = newNameList()) == nullptr) return kRecmgrNoMemory;
  char slot[kIndexNameSlot] = {};
  // Names are cut at 20 characters; the zeroed slot supplies the terminator.
  std::memcpy(slot, name, std::min(std::strlen(name), kIndexNameSlot - 1));
  RecmgrListLock lock(m_indexNames);
  try {
    const char empty[kIndexNameSlot] = {};
    while (RecmgrArrayCount(m_indexNames) <= number)
      if (RecmgrArrayAppend(m_indexNames, empty) != 0) return kRecmgrNoMemory;
    return RecmgrArraySetAt(m_indexNames, slot, number) == 0 ? 0 : kRecmgrNoMemory;
  } catch (const std::bad_alloc&) {
    return kRecmgrNoMemory;
  }
}

void CColumns::setPrimaryKey(const char* name, int16_t number) {
  // Clearing first removes the tail of a longer old name. It also means `name` must not point into
  // m_primaryKeyName.
  std::memset(m_primaryKeyName, 0, sizeof m_primaryKeyName);
  std::memcpy(m_primaryKeyName, name, std::min(std::strlen(name), kIndexNameSlot - 1));
  m_primaryKeyNumber = number;
}

int32_t CColumns::DescribeColumn(char* name, uint8_t* record) {
  RecmgrListLock lock(*m_listSlot);
  const CColumnInfo* column = currentColumn();
  if (column == nullptr) return kRecmgrNoFurtherEntry;
  std::memcpy(name, column->name(), CColumnInfo::kNameChars + 1);
  const int32_t size = int32_t(kDescriptionSize);
  const int32_t code = column->TypeCode(m_session);
  const int32_t length = column->Length(m_session);
  const int16_t precision = column->Precision(m_session);
  const int16_t decimals = column->decimals();
  const uint32_t flags = column->ReportedFlags();
  // Fields are copied bytewise, so `record` needs no alignment. Bytes 20 to 31 are not written and
  // keep what the caller had there.
  std::memcpy(record, &size, 4);
  std::memcpy(record + 4, &code, 4);
  std::memcpy(record + 8, &length, 4);
  std::memcpy(record + 12, &precision, 2);
  std::memcpy(record + 14, &decimals, 2);
  std::memcpy(record + 16, &flags, 4);
  std::memset(record + 32, 0, 8);
  return 0;
}

int32_t CColumns::MakeColumnNullable(CSession* session, const char* secondName) {
  RecmgrArray* list = *m_listSlot;
  RecmgrListLock lock(list);
  const int32_t count = list ? RecmgrArrayCount(list) : 0;
  int32_t at = 0;
  CColumnInfo* column = nullptr;
  for (; at < count; ++at) {
    CColumnInfo* candidate = columnAt(list, at);
    if (candidate && candidate->secondName() && secondName && RecmgrSameName(candidate->secondName(), secondName)) {
      column = candidate;
      break;
    }
  }
  if (column == nullptr) return kRecmgrTableUnknown;
  if (!RecmgrSessionTypes(session).AllowsNull(column->TypeCode(session))) return 0;
  // Refused before anything changes, so the column stays as it was.
  if (m_entry->formatMark()) return kRecmgrNoNullIndicatorHere;
  column->setFlags(column->flags() | kColumnNullable);
  column->setNullMode(kNullIndicator);
  column->setNullIndicatorAdded();
  // Starts at the column itself, because the indicator byte goes in front of its value: a column
  // at 4 moves to 5 and the next from 8 to 9.
  for (int32_t i = at; i < count; ++i)
    if (CColumnInfo* later = columnAt(list, i)) later->setOffset(later->offset() + 1);
  m_entry->setRecordLength(m_entry->recordLength() + 1);
  return 0;
}

// The list gives up the pointer without deleting the column, so a caller that wants to free it
// must fetch it beforehand.
int32_t CColumns::RemoveColumn(const char* name) {
  RecmgrArray* list = *m_listSlot;
  RecmgrListLock lock(list);
  const int32_t count = list ? RecmgrArrayCount(list) : 0;
  int32_t at = 0;
  CColumnInfo* column = nullptr;
  for (; at < count; ++at)
    if ((column = columnAt(list, at)) && name && RecmgrSameName(column->name(), name)) break;
  if (at == count) return kRecmgrNoSuchColumn;
  // A null indicator byte goes with its column: size 4 with an indicator frees 5 bytes.
  uint32_t width = column->size() + (column->nullMode() == kNullIndicator ? 1 : 0);
  if (column->type() == 16) {
    auto sharesByte = [&](int32_t i) {
      const CColumnInfo* other = i >= 0 && i < count ? columnAt(list, i) : nullptr;
      return other && other->type() == 16 && other->offset() == column->offset();
    };
    // Bits in one byte are neighbours in the sorted list. While one of them remains the byte is
    // still needed, so nothing moves.
    if (sharesByte(at - 1) || sharesByte(at + 1)) width = 0;
  }
  if (width != 0) {
    for (int32_t i = at + 1; i < count; ++i) {
      CColumnInfo* later = columnAt(list, i);
      if (later && !later->IsNoteOrLvar()) later->setOffset(later->offset() - width);
    }
    if (!column->IsNoteOrLvar()) m_entry->setRecordLength(m_entry->recordLength() - width);
  }
  if (column->IsVariable()) m_entry->setVariableColumns(false);
  RecmgrArrayRemoveAt(list, at);
  return 0;
}

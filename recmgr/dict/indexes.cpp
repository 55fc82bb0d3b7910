// The indexes catalogue: index.ddf's rows of one table as key segments, the bookmark
// pseudo-index and the index-information cursor.
#include "recmgr/dict/indexes.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vcde/owner_name_scramble.h"
#include "recmgr/compare_handles.h"
#include "recmgr/dict/column_info.h"
#include "recmgr/dict/column_values.h"
#include "recmgr/dict/columns.h"
#include "recmgr/dict/engine_key_spec.h"
#include "recmgr/dict/recmgr_table.h"
#include "recmgr/dict/table_info.h"
#include "recmgr/recmgr_allocated.h"
#include "recmgr/recmgr_database.h"
#include "recmgr/session.h"
#include "recmgr/status_codes.h"
#include "recmgr/tvrn_file.h"

namespace {

// Key 2 of the X$Index definition: table id, index number, part. Reading by it gives a table's
// rows grouped by index, with the segments in order.
constexpr uint8_t kKeyByTableNumberPart = 2;
// These are the bits of the value that RetrieveColumn answers for column 32. The unique value
// already contains the 0x1 of the next constant.
constexpr uint32_t kFlagsUnique = 0x41;
constexpr uint32_t kFlagsNullOrPrimary = 0x1;
constexpr uint32_t kFlagsPrimary = 0x2;
constexpr uint32_t kFlagsCaseSensitive = 0x10000;

// Rows and keys hold their numbers low byte first, so both directions go through these two
// helpers.
uint16_t get16(const uint8_t* at) { return uint16_t(at[0] | at[1] << 8); }
void put16(uint8_t* at, uint16_t value) {
  at[0] = uint8_t(value);
  at[1] = uint8_t(value >> 8);
}

// Null when the list gives no element at the index, so callers test the result. The cast relies on
// the list holding index segments and nothing else.
CIndexInfo* segmentAt(RecmgrArray* list, int32_t index) {
  CSystemInfo* element = nullptr;
  return RecmgrArrayGetAt(list, &element, index) == 0 ? static_cast<CIndexInfo*>(element) : nullptr;
}

}  // namespace

// Goes through setColumn, so that the pointer and the copied name start out in step.
CIndexInfo::CIndexInfo(int16_t number, CColumnInfo* column, int16_t part, uint16_t flags)
    : m_number(number), m_part(part), m_flags(flags) {
  setColumn(column);
}

// Keeps a copy of the name besides the pointer, because RebindSegments needs the name when the
// column object may be gone. Without a column the copy is all blanks, which RebindSegments trims
// to an empty name that matches nothing.
void CIndexInfo::setColumn(CColumnInfo* column) {
  m_column = column;
  std::memset(m_columnName, 0, sizeof m_columnName);
  if (column)
    std::strncpy(m_columnName, column->name(), sizeof m_columnName - 1);
  else
    std::memset(m_columnName, ' ', sizeof m_columnName - 1);
}

// The list slot belongs to the table entry, so catalogue objects over the same entry share one
// segment list. An entry without a database gets a file slot of this object's own.
CIndexes::CIndexes(CTableInfo* entry, CSession* session, const char* indexName)
    : CSystem(kRecmgrKindIndexes, entry->database(), &entry->segmentsSlot(),
              entry->database() ? &entry->database()->fileSlot(DictionaryFile::Index) : &m_noFile),
      m_entry(entry),
      m_session(session) {
  // An empty index name makes the cursor cover all indexes of the table.
  if (indexName) std::strncpy(m_indexName, indexName, sizeof m_indexName - 1);
}

CColumns* CIndexes::columns() const { return m_entry->columnsCollection(); }

int32_t CIndexes::Open() {
  // The list is made on first use and kept in the entry's slot for later objects.
  if (*m_listSlot == nullptr && (*m_listSlot = RecmgrNewElementList(false)) == nullptr) return kRecmgrNoMemory;
  return OpenDdf("index.ddf");
}

void CIndexes::removeIndex(int16_t number) {
  RecmgrArray* list = *m_listSlot;
  RecmgrListLock lock(list);
  // Runs backwards, so that removing an element does not shift those still to be visited.
  for (int32_t i = RecmgrArrayCount(list) - 1; i >= 0; --i) {
    CIndexInfo* segment = segmentAt(list, i);
    if (segment && segment->number() == number) {
      CSystemInfo* element = segment;
      int32_t at = 0;
      // A segment that the snapshot still refers to leaves the list but is not deleted, since the
      // snapshot's pointer would otherwise dangle.
      if (m_snapshot == nullptr || RecmgrArrayFind(m_snapshot, &element, &at) != 0) delete segment;
      RecmgrArrayRemoveAt(list, i);
    }
  }
}

int32_t CIndexes::Load() {
  CTvrnFile* ddf = file();
  CColumns* names = columns();
  // Without the file or the columns no rows can be read, but the entry still gets its bookmark
  // index.
  if (ddf == nullptr || names == nullptr) return UpdateBookmarkIndex();
  ReleaseElements();
  const uint16_t tableId = uint16_t(m_entry->tableId());
  // Number and part stay zero, so the greater-or-equal read lands on the table's first row.
  uint8_t key[6] = {};
  put16(key, tableId);
  uint8_t row[kXIndexRowSize] = {};
  int32_t status = ddf->GetGreaterOrEqual(row, uint16_t(sizeof row), key, uint8_t(sizeof key), kKeyByTableNumberPart, 0);
  // The number of the index hidden last. Rows arrive grouped by number, so one value is enough to
  // skip the rest of that index.
  int32_t hidden = -1;
  // The first row of another table ends the loop, because the table id leads the key.
  while (status == 0 && get16(row) == tableId) {
    const int16_t number = int16_t(get16(row + 4));
    if (number != hidden) {
      CColumnInfo* column = names->FindById(int16_t(get16(row + 2)));
      if (column == nullptr) {
        // A segment over a column that is gone hides its whole index.
        removeIndex(number);
        hidden = number;
      } else {
        const uint16_t flags = get16(row + 8);
        char name[CColumns::kIndexNameSlot] = {};
        // An index without a name gets one made from its number, such as "key3" for number 3, so
        // that it can still be found by name.
        if (!names->IndexNameAt(number, name) || name[0] == '\0') {
          std::snprintf(name, sizeof name, "key%d", number);
          if (names->SetIndexName(number, name) != 0) return kRecmgrNoMemory;
        }
        // The column takes over the index's case rule; CreateIndex looks at this flag when it
        // gives later segments their flags.
        if (flags & kSegmentNoCase) column->setFlags(uint16_t(column->flags() | kColumnNoCase));
        CIndexInfo* segment = nullptr;
        try {
          segment = new CIndexInfo(number, column, int16_t(get16(row + 6)), flags);
        } catch (const std::bad_alloc&) {
          return kRecmgrNoMemory;
        }
        // The list has not taken the segment when this fails, so it is deleted here.
        if (RecmgrAddElement(*m_listSlot, segment) != 0) {
          delete segment;
          return kRecmgrNoMemory;
        }
      }
    }
    status = ddf->GetNext(row, uint16_t(sizeof row), kKeyByTableNumberPart, 0);
  }
  // Running off the end of the file, or finding no key at all, is the normal end of the scan and
  // not a failure.
  if (status != 0 && status != kEngineEndOfFile && status != kEngineKeyNotFound) return RecmgrFileStatus(status);
  return UpdateBookmarkIndex();
}

int32_t CIndexes::UpdateBookmarkIndex() {
  // The pseudo-index changes under the segment list's lock, which the cursors read it
  // under.
  RecmgrArray* list = *m_listSlot;
  RecmgrListLock lock(list);
  bool unique = false;
  // One segment without the duplicates flag is enough to call the table uniquely indexed.
  for (int32_t i = 0, n = RecmgrArrayCount(list); i < n && !unique; ++i)
    if (CIndexInfo* segment = segmentAt(list, i)) unique = !(segment->flags() & kSegmentDuplicates);
  // A real unique index makes the pseudo-index needless. The segment is cleared before the column
  // that it points to.
  if (unique) {
    m_entry->setBookmarkSegment(nullptr);
    m_entry->setBookmarkColumn(nullptr);
    return 0;
  }
  if (m_entry->bookmarkSegment()) return 0;
  try {
    // The unique_ptr owns the column until the segment has been allocated too, so an exception
    // between the two leaks nothing and leaves the entry unchanged.
    auto column = std::make_unique<CColumnInfo>(m_entry, "_BOOKMARK");
    column->setId(CColumnInfo::kBookmarkId);
    column->setType(1);
    column->setSize(4);
    auto* segment = new CIndexInfo(kBookmarkIndex, column.get(), 0, 0);
    m_entry->setBookmarkColumn(column.release());
    m_entry->setBookmarkSegment(segment);
  } catch (const std::bad_alloc&) {
    return kRecmgrNoMemory;
  }
  return 0;
}

// The pseudo-index is visible only to a session that uses bookmarks, and only while the entry has
// one.
bool CIndexes::bookmarkShown() const {
  return m_session != nullptr && m_session->useBookmarks() && m_entry->bookmarkSegment() != nullptr;
}

int32_t CIndexes::namedNumber() {
  CColumns* names = columns();
  // Tested before the column catalogue, since the pseudo-index is not a row of index.ddf and has a
  // fixed number.
  if (RecmgrSameName(m_indexName, "_BOOKMARK")) return kBookmarkIndex;
  return names ? names->IndexNumberByName(m_indexName) : -1;
}

// Maps a position, counted from 1, to a cursor row. Without an index name, the listed segments
// come first, then the primary key's segments again under the key's own name, then the bookmark.
// With three listed segments, two of them in the primary key, positions 4 and 5 are the repeats
// and 6 is the bookmark. The callers hold the list's lock; nameSlot must outlive the use of the
// shown name, which may point into it.
CIndexInfo* CIndexes::rowAt(int32_t position, const char** shownName, char* nameSlot) {
  if (position < 1) return nullptr;
  RecmgrArray* list = *m_listSlot;
  const int32_t listed = list ? RecmgrArrayCount(list) : 0;
  CColumns* names = columns();
  const char* primaryName = names ? names->primaryKeyName() : "";
  // The name returned for a real index lies in nameSlot, so the next call overwrites it.
  auto nameOf = [&](CIndexInfo* segment) {
    if (segment->number() == kBookmarkIndex) return "_BOOKMARK";
    nameSlot[0] = '\0';
    if (names) names->IndexNameAt(segment->number(), nameSlot);
    return static_cast<const char*>(nameSlot);
  };
  int32_t seen = 0;
  // With an index name, positions count the segments of that index alone.
  if (m_indexName[0]) {
    const int32_t number = namedNumber();
    // Asked for by the primary key's name, the index is shown under that name instead of its own.
    const bool primary = names && primaryName[0] && RecmgrSameName(m_indexName, primaryName);
    if (number == kBookmarkIndex) {
      CIndexInfo* pseudo = bookmarkShown() && position == 1 ? m_entry->bookmarkSegment() : nullptr;
      if (pseudo) *shownName = "_BOOKMARK";
      return pseudo;
    }
    for (int32_t i = 0; i < listed; ++i) {
      CIndexInfo* segment = segmentAt(list, i);
      if (segment && segment->number() == number && ++seen == position) {
        *shownName = primary ? primaryName : nameOf(segment);
        return segment;
      }
    }
    return nullptr;
  }
  if (position <= listed) {
    CIndexInfo* segment = segmentAt(list, position - 1);
    if (segment) *shownName = nameOf(segment);
    return segment;
  }
  // Counting goes on behind the listed segments, so the first repeat has position listed + 1.
  seen = listed;
  if (names && primaryName[0] && names->primaryKeyNumber() >= 0) {
    for (int32_t i = 0; i < listed; ++i) {
      CIndexInfo* segment = segmentAt(list, i);
      if (segment && segment->number() == names->primaryKeyNumber() && ++seen == position) {
        *shownName = primaryName;
        return segment;
      }
    }
  }
  if (bookmarkShown() && ++seen == position) {
    *shownName = "_BOOKMARK";
    return m_entry->bookmarkSegment();
  }
  return nullptr;
}

// Asks rowAt for one position after another until it has none, so the count follows the same rules
// as the rows themselves. RetrieveColumn calls this with the lock already held, so the lock must
// admit the same thread twice.
int32_t CIndexes::GetCount() {
  RecmgrListLock lock(*m_listSlot);
  char slot[CColumns::kIndexNameSlot];
  const char* shown = nullptr;
  int32_t count = 0;
  while (rowAt(count + 1, &shown, slot)) ++count;
  return count;
}

int32_t CIndexes::CheckNamed(uint32_t* handle) {
  // A cursor over all indexes may be empty; a named one without rows means that the index does not
  // exist.
  if (m_indexName[0] == '\0' || GetCount() > 0) return 0;
  *handle = 0;
  return kRecmgrUnknownIndex;
}

int32_t CIndexes::OpenCursor(CTableInfo* entry, CSession* session, const char* indexName,
                             RecmgrCursorInformation* record) {
  // Declared outside the try block, so that the handler can close a cursor that was already made.
  CIndexes* cursor = nullptr;
  try {
    cursor = new CIndexes(entry, session, indexName);
    uint32_t handle = 1;
    if (const int32_t status = cursor->CheckNamed(&handle)) {
      cursor->Close();
      record->handle = 0;
      return status;
    }
    // Taken after the name check, so a refused cursor never takes the hold or a handle.
    cursor->m_hold.Take(entry);
    record->handle = int32_t(cursor->TakeHandle());
  } catch (const std::bad_alloc&) {
    if (cursor) cursor->Close();
    return kRecmgrNoMemory;
  }
  cursor->Describe(record);
  return 0;
}

void CIndexes::Describe(RecmgrCursorInformation* record) {
  // The column numbers offered to the caller; each has its case in RetrieveColumn.
  static constexpr int32_t kColumns[] = {31, 32, 34, 35, 36, 37};
  record->first = GetCount();
  for (size_t i = 0; i < std::size(kColumns); ++i) record->columns[i] = kColumns[i];
}

int32_t CIndexes::RetrieveColumn(int32_t number, void* buffer, int32_t bufferLength, int32_t* returnedLength,
                                 intptr_t) {
  // Held for the whole call: the segment and its column are read through pointers that a removal
  // from the list could invalidate.
  RecmgrListLock lock(*m_listSlot);
  char slot[CColumns::kIndexNameSlot];
  const char* shown = "";
  CIndexInfo* segment = rowAt(m_position, &shown, slot);
  // A position outside the rows is the normal end of the cursor.
  if (segment == nullptr) return kRecmgrNoFurtherEntry;
  switch (number) {
    case 30: return RecmgrRetrieveNumber(GetCount(), buffer, bufferLength, returnedLength);
    case 31: return RecmgrRetrieveText(shown, buffer, bufferLength, returnedLength);
    case 32: {
      RecmgrArray* list = *m_listSlot;
      // These properties belong to the whole index, so they are gathered from all its segments and
      // not just from the current one.
      bool nullable = false, primary = false, duplicates = false;
      for (int32_t i = 0, n = RecmgrArrayCount(list); i < n; ++i) {
        CIndexInfo* other = segmentAt(list, i);
        if (other == nullptr || other->number() != segment->number()) continue;
        nullable |= other->column() && other->column()->nullMode() == kNullIndicator;
        primary |= (other->flags() & kSegmentPrimary) != 0;
        duplicates |= (other->flags() & kSegmentDuplicates) != 0;
      }
      // The bookmark segment is not in the list, so the loop found nothing for it; it is reported
      // as not unique.
      if (segment->number() == kBookmarkIndex) duplicates = true;
      // A unique index without nullable columns or primary mark gives 0x41, and 0x10041 when
      // case-sensitive. A case-sensitive primary key gives 0x1, 0x2 and 0x10000, that is 0x10003.
      uint32_t flags = duplicates ? 0 : nullable || primary ? kFlagsNullOrPrimary : kFlagsUnique;
      if (primary) flags |= kFlagsPrimary;
      if (!(segment->flags() & kSegmentNoCase)) flags += kFlagsCaseSensitive;
      return RecmgrRetrieveNumber(int32_t(flags), buffer, bufferLength, returnedLength);
    }
    case 34: return RecmgrRetrieveNumber(segment->part(), buffer, bufferLength, returnedLength);
    case 35:
      return RecmgrRetrieveNumber(segment->column() ? int32_t(segment->column()->handle()) : 0, buffer, bufferLength,
                                  returnedLength);
    case 36:
      return RecmgrRetrieveNumber((segment->flags() & kSegmentDescending) ? 1 : 0, buffer, bufferLength,
                                  returnedLength);
    case 37: return RecmgrRetrieveText(segment->name(), buffer, bufferLength, returnedLength);
    // An unknown column number succeeds and leaves the buffer as it was.
    default: return 0;
  }
}

CIndexInfo* CIndexes::Segment(int16_t number, int16_t part) {
  // The pseudo-index has the single part 0 and is kept in the entry, not in the list.
  if (number == kBookmarkIndex) return part == 0 ? m_entry->bookmarkSegment() : nullptr;
  RecmgrArray* list = *m_listSlot;
  RecmgrListLock lock(list);
  for (int32_t i = 0, n = RecmgrArrayCount(list); i < n; ++i) {
    CIndexInfo* segment = segmentAt(list, i);
    if (segment && segment->number() == number && segment->part() == part) return segment;
  }
  return nullptr;
}

int32_t CIndexes::CountSegments(int16_t number) {
  // Zero for the bookmark number means that the table has a real unique index or that no
  // pseudo-index was made yet.
  if (number == kBookmarkIndex) return m_entry->bookmarkSegment() ? 1 : 0;
  RecmgrArray* list = *m_listSlot;
  RecmgrListLock lock(list);
  int32_t count = 0;
  for (int32_t i = 0, n = RecmgrArrayCount(list); i < n; ++i) {
    CIndexInfo* segment = segmentAt(list, i);
    count += segment && segment->number() == number;
  }
  return count;
}

bool CIndexes::HasPrimaryMark() {
  RecmgrArray* list = *m_listSlot;
  RecmgrListLock lock(list);
  for (int32_t i = 0, n = RecmgrArrayCount(list); i < n; ++i) {
    CIndexInfo* segment = segmentAt(list, i);
    if (segment && (segment->flags() & kSegmentPrimary)) return true;
  }
  return false;
}

namespace {

constexpr size_t kMostNameChars = 20;
constexpr uint8_t kTypeBit = 16;
constexpr uint8_t kTypeBlob = 21;

// One item of a column list: the descending mark, the column name and the modifier.
struct ListItem {
  bool descending;
  std::string column;
  std::string modifier;
};

// The column name of an item: past the leading blanks and signs, up to a TAB, at most
// 20 characters; its modifier after the TAB in `*modifier`, or null.
std::string_view itemColumn(const char* item, const char** modifier) {
  const char* at = item;
  while (*at == ' ' || *at == '+' || *at == '-') ++at;
  const char* tab = std::strchr(at, '\t');
  *modifier = tab ? tab + 1 : nullptr;
  // A name longer than 20 characters is cut, not refused. The view points into the list, so it is
  // valid only as long as the list is.
  const size_t length = tab ? size_t(tab - at) : std::strlen(at);
  return {at, std::min(length, kMostNameChars)};
}

// Items are zero-terminated strings in a row, ended by an empty one; a null list has no items.
// "-BORN" followed by "ID", a TAB and "_CASE" gives BORN as descending and ID with the modifier
// "_CASE".
std::vector<ListItem> parseList(const char* list) {
  std::vector<ListItem> items;
  for (const char* item = list; item && *item; item += std::strlen(item) + 1) {
    const char* modifier = nullptr;
    const std::string_view column = itemColumn(item, &modifier);
    // Descending is read from the very first character, so a minus after a blank is skipped like
    // the blank.
    items.push_back({item[0] == '-', std::string(column), modifier ? modifier : ""});
  }
  return items;
}

// Whether a referential constraint uses the index: the relations catalogue will say;
// until the dictionary keeps constraints none does.
bool usedByConstraint(int16_t) { return false; }

bool sameSequence(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, kRecmgrSequenceBytes) == 0; }

// Runs `work` on the data file at `path` (or the entry's, when none is given), opened
// in the database's file session under the owner name the engine reports, and closes
// it; the mapped status of the first failure.
template <class Work>
int32_t onDataFile(CRecmgrDatabase* db, const CTableInfo* entry, const char* path, Work work) {
  // Set only for a path made here, which has to be released; a path from the caller is left alone.
  char* made = nullptr;
  if (path == nullptr && (path = made = db->MakeDataPath(entry->location())) == nullptr) return kRecmgrNoMemory;
  CTvrnFile& data = db->fileSession()->file();
  char owner[vcde::kOwnerNameAreaBytes] = {};
  int32_t status = data.QueryFile(path, owner, nullptr);
  if (status == 0) {
    // Without its trailing padding a blank owner becomes empty, and the file is then opened with
    // no owner name.
    CTvrnFile::TrimRight(owner, vcde::kOwnerNameBytes);
    status = data.Open(nullptr, path, "", "", "", "", 0, owner[0] ? owner : nullptr);
  }
  // Comes before the status test, so the path is freed whether or not the open worked.
  if (made) RecmgrRelease(made);
  if (status != 0) return RecmgrFileStatus(status);
  status = work(data);
  // The file is closed even when the work returned a failure, and the work's status is then the
  // one reported.
  const int32_t closed = data.Close();
  return RecmgrFileStatus(status != 0 ? status : closed);
}

// The engine status of creating key `number` over `segments` on the open `data`.
int32_t createKey(CTvrnFile& data, int16_t number, const std::vector<RecmgrKeySegment>& segments,
                  const uint8_t* sequence) {
  // The specification must live until the call returns, as the engine is given a pointer to its
  // bytes.
  const std::vector<uint8_t> spec = RecmgrEngineKeySpec(segments.data(), segments.size(), sequence);
  return data.CreateIndex(spec.data(), uint16_t(spec.size()), uint8_t(number));
}

}  // namespace

int32_t CIndexes::createEngineKey(int16_t number, const std::vector<CIndexInfo>& segments, const uint8_t* sequence) {
  // Reduces the segments to the column and flags that the specification is made from; their order
  // in the vector is the order in the key.
  std::vector<RecmgrKeySegment> keySegments;
  for (const CIndexInfo& s : segments) keySegments.push_back({s.column(), s.flags()});
  return onDataFile(database(), m_entry, nullptr,
                    [&](CTvrnFile& data) { return createKey(data, number, keySegments, sequence); });
}

int32_t CIndexes::writeIndex(const char* name, int16_t number, const std::vector<CIndexInfo>& segments,
                             const uint8_t* sequence) {
  CTvrnFile* ddf = file();
  // The caller must have a transaction open, since the rows inserted before a failure are undone
  // by its roll-back.
  if (ddf == nullptr) return RecmgrMapStatus(kEngineNotOpen);
  for (const CIndexInfo& s : segments) {
    uint8_t row[kXIndexRowSize];
    put16(row, uint16_t(m_entry->tableId()));
    put16(row + 2, uint16_t(s.column()->id()));
    put16(row + 4, uint16_t(number));
    put16(row + 6, uint16_t(s.part()));
    put16(row + 8, s.flags());
    if (int32_t status = RecmgrFileStatus(ddf->Insert(row, uint16_t(sizeof row), 0))) return status;
  }
  // The data file comes last, so a failure in the dictionary rows leaves it untouched.
  if (int32_t status = columns()->InsertIndexNameRow(number, name)) return status;
  // An entry without the data-file setting gets its index in the dictionary alone.
  return m_entry->createDataFile() ? createEngineKey(number, segments, sequence) : 0;
}

int32_t CIndexes::CreateIndex(const char* name, uint32_t createFlags, const char* columnList) {
  // The name must have 1 to 20 characters.
  if (name == nullptr || *name == '\0' || std::strlen(name) > kMostNameChars) return kRecmgrBadIndexName;
  CColumns* names = columns();
  if (names == nullptr) return kRecmgrNoSuchColumn;
  // A table has at most one primary key, and a primary key is always unique, whatever the caller's
  // flags say.
  if (createFlags & kIndexPrimary) {
    if (HasPrimaryMark()) return kRecmgrSecondPrimaryKey;
    createFlags |= kIndexUnique;
    int16_t existing = -1;
    try {
      std::vector<std::string> columnNames;
      for (const ListItem& item : parseList(columnList)) columnNames.push_back(item.column);
      // If a unique index already covers the same columns in the same order, it is marked as the
      // primary key and no second index is built.
      existing = uniqueIndexOver(columnNames);
    } catch (const std::bad_alloc&) {
      return kRecmgrNoMemory;
    }
    if (existing >= 0) {
      CSession* session = database()->transactionSession();
      int32_t status = session->BeginTransaction(nullptr);
      if (status != 0) return status;
      status = MarkAsPrimary(existing, name);
      if (status == 0) status = session->CommitTransaction(nullptr);
      if (status != 0) session->RollbackTransaction(nullptr);
      return status;
    }
  }
  // The new number is one above the highest in use, or 0 for the first index. With indexes 0 and 4
  // the next is 5; gaps are not filled.
  int16_t number = 0;
  {
    RecmgrArray* list = *m_listSlot;
    RecmgrListLock lock(list);
    for (int32_t i = 0, n = RecmgrArrayCount(list); i < n; ++i)
      if (CIndexInfo* s = segmentAt(list, i)) number = std::max<int16_t>(number, int16_t(s->number() + 1));
  }
  std::vector<CIndexInfo> segments;
  // The one collating sequence of the index. The engine's specification carries a single sequence,
  // so segments that use one must agree on its bytes.
  std::unique_ptr<uint8_t[]> used;
  try {
    const std::vector<ListItem> items = parseList(columnList);
    for (size_t i = 0; i < items.size(); ++i) {
      const ListItem& item = items[i];
      CColumnInfo* column = names->FindByName(item.column.c_str());
      if (column == nullptr) return kRecmgrNoSuchColumn;
      if (column->type() == kTypeBit || column->type() == kTypeBlob) return kRecmgrColumnNotIndexable;
      // Start value of each segment's flags, 0x0180. A unique, modifiable index over one plain
      // column ends up with 0x0182, and with 0x0183 when duplicates are allowed.
      uint16_t flags = kSegmentCreated | kSegmentExtendedType;
      const uint8_t* sequence = nullptr;
      std::unique_ptr<uint8_t[]> loaded;
      // "_CASE" asks for a case-insensitive segment, which cannot be combined with a column that
      // has a collating sequence.
      if (item.modifier == "_CASE") {
        if (column->collatingSequence()) return kRecmgrSequenceAgainstCase;
        flags |= kSegmentNoCase;
      } else if (!item.modifier.empty()) {
        if (column->flags() & kColumnNoCase) return kRecmgrSequenceAgainstCase;
        uint32_t handle = 0;
        if (int32_t status = database()->LoadCollatingSequence(item.modifier.c_str(), &handle)) return status;
        loaded.reset(new uint8_t[kRecmgrSequenceBytes]);
        if (!RecmgrCompareHandleCopy(handle, loaded.get())) return kRecmgrBadCollatingSequence;
        // The loaded sequence must equal both the one used by earlier segments and the one the
        // column already has.
        if (used && !sameSequence(used.get(), loaded.get())) return kRecmgrSequencesDiffer;
        if (column->collatingSequence() && !sameSequence(column->collatingSequence(), loaded.get()))
          return kRecmgrSequenceAgainstCase;
        sequence = loaded.get();
        flags |= kSegmentSequence;
      } else if (column->flags() & kColumnNoCase) {
        flags |= kSegmentNoCase;
      } else if (column->collatingSequence()) {
        if (used && !sameSequence(used.get(), column->collatingSequence())) return kRecmgrSequencesDiffer;
        sequence = column->collatingSequence();
        flags |= kSegmentSequence;
      }
      // The pointer may refer to `loaded`, which is freed at the end of this round, so the bytes
      // are copied.
      if (sequence && !used) {
        used.reset(new uint8_t[kRecmgrSequenceBytes]);
        std::memcpy(used.get(), sequence, kRecmgrSequenceBytes);
      }
      if (createFlags & kIndexPrimary) flags |= kSegmentPrimary;
      if (item.descending) flags |= kSegmentDescending;
      // Uniqueness is stored inversely: the flag marks an index that admits duplicates.
      if (!(createFlags & kIndexUnique)) flags |= kSegmentDuplicates;
      if (i + 1 < items.size()) flags |= kSegmentFollows;
      if (!(createFlags & kIndexNotModifiable)) flags |= kSegmentModifiable;
      if (createFlags & kIndexNullKey) flags |= kSegmentNullKey;
      // Kept in a local vector until the commit, so that a failure leaves the shared list as it
      // was.
      segments.emplace_back(number, column, int16_t(i), flags);
    }
  } catch (const std::bad_alloc&) {
    return kRecmgrNoMemory;
  }
  if (segments.empty()) return kRecmgrNoSuchColumn;

  CSession* session = database()->transactionSession();
  int32_t status = session->BeginTransaction(nullptr);
  if (status != 0) return status;
  // The exception is turned into a status, so that the roll-back below is reached.
  try {
    status = writeIndex(name, number, segments, used.get());
  } catch (const std::bad_alloc&) {
    status = kRecmgrNoMemory;
  }
  if (status == 0) status = session->CommitTransaction(nullptr);
  if (status != 0) {
    session->RollbackTransaction(nullptr);
    return status;
  }
  {
    // The segments and the name appear together to the cursors.
    RecmgrListLock lock(*m_listSlot);
    try {
      // The list gets copies of its own, since the local segments end with this function.
      for (const CIndexInfo& s : segments) {
        auto* segment = new CIndexInfo(s);
        if (RecmgrAddElement(*m_listSlot, segment) != 0) {
          delete segment;
          return kRecmgrNoMemory;
        }
        CColumnInfo* column = s.column();
        // The columns adopt the rule of the new index, so that later indexes on them are checked
        // against it.
        if (s.flags() & kSegmentNoCase) column->setFlags(uint16_t(column->flags() | kColumnNoCase));
        if (used && !column->collatingSequence()) column->setCollatingSequence(used.get());
      }
    } catch (const std::bad_alloc&) {
      return kRecmgrNoMemory;
    }
    if (names->SetIndexName(number, name) != 0) return kRecmgrNoMemory;
  }
  // A new unique index makes the pseudo-index go away.
  return UpdateBookmarkIndex();
}

// Changes the rows in index.ddf alone. The flags in memory are left to the callers, which change
// them after this has succeeded. It needs the caller's transaction, as a failure at a later part
// leaves earlier rows already changed.
int32_t CIndexes::setPrimaryMark(int16_t number, bool on) {
  CTvrnFile* ddf = file();
  if (ddf == nullptr) return RecmgrMapStatus(kEngineNotOpen);
  // Parts are numbered from 0 without gaps, so the first missing part ends the loop.
  for (int16_t part = 0; CIndexInfo* segment = Segment(number, part); ++part) {
    uint8_t key[6];
    put16(key, uint16_t(m_entry->tableId()));
    put16(key + 2, uint16_t(number));
    put16(key + 4, uint16_t(part));
    uint8_t row[kXIndexRowSize];
    int32_t status = ddf->GetEqual(row, uint16_t(sizeof row), key, uint8_t(sizeof key), kKeyByTableNumberPart, 0);
    if (status != 0) return RecmgrFileStatus(status);
    // The new flags come from the segment in memory and replace the whole flags field at offset 8
    // of the row.
    const uint16_t flags = uint16_t(on ? segment->flags() | kSegmentPrimary : segment->flags() & ~kSegmentPrimary);
    put16(row + 8, flags);
    if ((status = RecmgrFileStatus(ddf->Update(row, uint16_t(sizeof row)))) != 0) return status;
  }
  return 0;
}

// A negative number deletes the rows of all the table's indexes, any other those of that index.
int32_t CIndexes::deleteRows(uint16_t tableId, int32_t number) {
  CTvrnFile* ddf = file();
  if (ddf == nullptr) return RecmgrMapStatus(kEngineNotOpen);
  // Each round reads the first remaining row, so no position outlives a delete.
  for (;;) {
    uint8_t key[6] = {};
    put16(key, tableId);
    // With no number given, the key starts at index 0 of the table.
    if (number >= 0) put16(key + 2, uint16_t(number));
    uint8_t row[kXIndexRowSize];
    int32_t status =
        ddf->GetGreaterOrEqual(row, uint16_t(sizeof row), key, uint8_t(sizeof key), kKeyByTableNumberPart, 0);
    if (status == kEngineEndOfFile || status == kEngineKeyNotFound) return 0;
    if (status != 0) return RecmgrFileStatus(status);
    // The read returns the next higher key when none is left, so a row of another table or index
    // means that the work is done.
    if (get16(row) != tableId || (number >= 0 && int16_t(get16(row + 4)) != number)) return 0;
    if ((status = RecmgrFileStatus(ddf->Delete())) != 0) return status;
  }
}

int32_t CIndexes::dropIndexFiles(int16_t number, bool keepNumbering) {
  // Rows and name go first and the key in the data file last, so a failure in the dictionary
  // leaves the data file alone.
  if (int32_t status = deleteRows(uint16_t(m_entry->tableId()), number)) return status;
  if (int32_t status = columns()->DeleteIndexNameRow(number)) return status;
  if (!m_entry->createDataFile()) return 0;
  return onDataFile(database(), m_entry, nullptr,
                    [&](CTvrnFile& data) { return data.DropIndex(uint8_t(number), keepNumbering); });
}

// The -1 stands for all indexes of the table.
int32_t CIndexes::DeleteTableRows(uint16_t tableId) { return deleteRows(tableId, -1); }

int32_t CIndexes::DropIndexByNumber(int16_t number, bool keepNumbering) {
  // The bookmark is not dropped this way: negative numbers and numbers without segments are
  // refused as unknown.
  if (columns() == nullptr || number < 0 || CountSegments(number) == 0) return kRecmgrUnknownIndex;
  if (int32_t status = dropIndexFiles(number, keepNumbering)) return status;
  // The segments leave memory only after the files were changed, so a failed drop keeps them
  // listed.
  removeIndex(number);
  return UpdateBookmarkIndex();
}

int32_t CIndexes::DropColumnIndexes(const CColumnInfo* column) {
  std::vector<int16_t> numbers;
  try {
    // The numbers are collected beforehand, because each drop changes the list. An index with
    // several columns goes as a whole, even if just one of them is this column.
    numbers = indexNumbers(column);
  } catch (const std::bad_alloc&) {
    return kRecmgrNoMemory;
  }
  for (int16_t number : numbers)
    if (int32_t status = DropIndexByNumber(number, false)) return status;
  return 0;
}

std::vector<int16_t> CIndexes::indexNumbers(const CColumnInfo* column) {
  std::vector<int16_t> numbers;
  RecmgrArray* list = *m_listSlot;
  RecmgrListLock lock(list);
  for (int32_t i = 0, n = RecmgrArrayCount(list); i < n; ++i)
    if (CIndexInfo* segment = segmentAt(list, i); segment && (!column || segment->column() == column))
      numbers.push_back(segment->number());
  // An index appears once for each matching segment: 2, 0, 2 becomes 0, 2. The order also lets
  // RebuildKeys create the keys by ascending number.
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

int32_t CIndexes::RebuildKeys(const char* path) {
  try {
    const std::vector<int16_t> numbers = indexNumbers();
    if (numbers.empty()) return 0;
    return onDataFile(database(), m_entry, path, [&](CTvrnFile& data) {
      for (int16_t number : numbers) {
        std::vector<RecmgrKeySegment> segments;
        for (int16_t part = 0; const CIndexInfo* segment = Segment(number, part); ++part)
          segments.push_back({segment->column(), segment->flags()});
        // An index whose first segment has no column is passed over.
        if (segments.empty() || segments[0].column == nullptr) continue;
        // The first column's sequence is handed over each time; the specification includes it only
        // if a segment is flagged for one.
        if (int32_t status = createKey(data, number, segments, segments[0].column->collatingSequence())) return status;
      }
      return int32_t(0);
    });
  } catch (const std::bad_alloc&) {
    return kRecmgrNoMemory;
  }
}

// Drops the numbered indexes in one transaction and, after the commit, lets `bind` change the
// segments before the dropped ones are removed. With no numbers it skips the transaction and just
// binds. With numbers it needs the columns collection, so callers check for that first.
template <class Bind>
int32_t CIndexes::dropInTransaction(const std::vector<int16_t>& numbers, Bind bind) {
  if (!numbers.empty()) {
    if (file() == nullptr) return RecmgrMapStatus(kEngineNotOpen);
    CColumns* names = columns();
    // The name rows' deletes empty the names in memory: a roll-back puts them back.
    std::vector<std::array<char, CColumns::kIndexNameSlot>> saved(numbers.size());
    for (size_t i = 0; i < numbers.size(); ++i) names->IndexNameAt(numbers[i], saved[i].data());
    CSession* session = database()->transactionSession();
    int32_t status = session->BeginTransaction(nullptr);
    if (status != 0) return status;
    // Stops at the first failure; the roll-back then covers the rows of the earlier indexes as
    // well.
    for (size_t i = 0; i < numbers.size() && status == 0; ++i) status = dropIndexFiles(numbers[i], false);
    if (status == 0) status = session->CommitTransaction(nullptr);
    if (status != 0) {
      session->RollbackTransaction(nullptr);
      // The names go back under the list's lock, which the cursors hold while they read names.
      RecmgrListLock lock(*m_listSlot);
      for (size_t i = 0; i < numbers.size(); ++i)
        if (saved[i][0]) names->SetIndexName(numbers[i], saved[i].data());
      return status;
    }
  }
  {
    RecmgrListLock lock(*m_listSlot);
    // Must come before the removals: it may write to segments of a dropped index, and removeIndex
    // can delete those.
    bind();
    for (int16_t number : numbers) removeIndex(number);
  }
  return UpdateBookmarkIndex();
}

// Ties the segments to the columns of a changed table. A null array counts as no definitions, so
// each segment loses its column and its index is dropped.
int32_t CIndexes::RebindSegments(const uint8_t* definitions, int32_t count) {
  if (columns() == nullptr) return 0;
  if (definitions == nullptr) count = 0;
  constexpr size_t kNameAt = 2, kFormerNameAt = 23, kNameBytes = 21;
  auto text = [&](int32_t i, size_t at) {
    const char* field = reinterpret_cast<const char*>(definitions + size_t(i) * kColumnDefinitionBytes + at);
    // A name that fills its 21 bytes has no terminator, hence the bounded length.
    return std::string(field, strnlen(field, kNameBytes));
  };
  std::vector<CIndexInfo*> segments;
  std::vector<CColumnInfo*> bound;
  std::vector<int16_t> dropped;
  try {
    RecmgrArray* list = *m_listSlot;
    RecmgrListLock lock(list);
    for (int32_t i = 0, n = RecmgrArrayCount(list); i < n; ++i) {
      CIndexInfo* segment = segmentAt(list, i);
      if (segment == nullptr) continue;
      // The segment's own copy of its column's name: the column it held may be gone.
      std::string column(segment->name());
      column.erase(column.find_last_not_of(' ') + 1);
      CColumnInfo* now = nullptr;
      // Looks for the definition whose former name is the segment's column, then takes the column
      // now bearing that definition's new name. If BORN was renamed to BIRTH, a segment over BORN
      // moves to BIRTH.
      for (int32_t d = 0; d < count && now == nullptr && !column.empty(); ++d)
        if (RecmgrSameName(text(d, kFormerNameAt).c_str(), column.c_str()))
          now = columns()->FindByName(text(d, kNameAt).c_str());
      segments.push_back(segment);
      bound.push_back(now);
      // Losing one column drops the whole index, and its number is noted once however many
      // segments are affected.
      if (now == nullptr && std::find(dropped.begin(), dropped.end(), segment->number()) == dropped.end())
        dropped.push_back(segment->number());
    }
  } catch (const std::bad_alloc&) {
    return kRecmgrNoMemory;
  }
  return dropInTransaction(dropped, [&] {
    for (size_t i = 0; i < segments.size(); ++i)
      if (bound[i]) segments[i]->setColumn(bound[i]);
  });
}

int32_t CIndexes::ExportDescriptors(uint8_t** descriptors, int32_t* count) {
  *descriptors = nullptr;
  *count = 0;
  CColumns* names = columns();
  RecmgrArray* list = *m_listSlot;
  RecmgrListLock lock(list);
  const int32_t n = list ? RecmgrArrayCount(list) : 0;
  // A table without segments is a success with a null block and a count of 0.
  if (n == 0) return 0;
  uint8_t* out = nullptr;
  try {
    out = static_cast<uint8_t*>(RecmgrAllocate(size_t(n) * kIndexDescriptorBytes));
  } catch (const std::bad_alloc&) {
    return kRecmgrNoMemory;
  }
  // Zeroing ends the name fields and leaves a skipped element as an empty descriptor.
  std::memset(out, 0, size_t(n) * kIndexDescriptorBytes);
  for (int32_t i = 0; i < n; ++i) {
    uint8_t* d = out + size_t(i) * kIndexDescriptorBytes;
    const CIndexInfo* segment = segmentAt(list, i);
    if (segment == nullptr) continue;
    // Number at 0, part at 2, index name at 4, column name at 25 and flags at 46, the layout that
    // DefineIndexes reads. At most 20 characters are copied into each 21-byte name field, so a
    // zero always follows.
    put16(d, uint16_t(segment->number()));
    put16(d + 2, uint16_t(segment->part()));
    char name[CColumns::kIndexNameSlot] = {};
    if (names) names->IndexNameAt(segment->number(), name);
    std::memcpy(d + 4, name, strnlen(name, 20));
    std::memcpy(d + 25, segment->name(), strnlen(segment->name(), 20));
    put16(d + 46, segment->flags());
  }
  *descriptors = out;
  *count = n;
  return 0;
}

int32_t CIndexes::DropIndex(const char* name) {
  CColumns* names = columns();
  if (names == nullptr || name == nullptr) return kRecmgrUnknownIndex;
  const int16_t number = names->IndexNumberByName(name);
  CIndexInfo* first = number >= 0 ? Segment(number, 0) : nullptr;
  if (first == nullptr) return kRecmgrUnknownIndex;
  // The primary key's name and the index's own name ask for different things: the first removes
  // just the key's mark and name and keeps the index, the second drops the index.
  const bool byPrimaryName = names->primaryKeyName()[0] && RecmgrSameName(name, names->primaryKeyName());
  // An index serving as a named primary key cannot be dropped by its own name; the key has to go
  // first.
  if (!byPrimaryName && (first->flags() & kSegmentPrimary) && names->primaryKeyName()[0])
    return kRecmgrPrimaryByOtherName;
  if (usedByConstraint(number)) return kRecmgrIndexInConstraint;

  CSession* session = database()->transactionSession();
  int32_t status = session->BeginTransaction(nullptr);
  if (status != 0) return status;
  // BeginChange is paired with EndChange, which learns from the status, commit included, whether
  // the change to the names holds.
  if ((status = names->BeginChange()) == 0) {
    status = byPrimaryName ? setPrimaryMark(number, false) : dropIndexFiles(number, false);
    if (status == 0 && byPrimaryName) status = names->DeleteKeyNameRow(name);
    if (status == 0) status = session->CommitTransaction(nullptr);
    RecmgrListLock lock(*m_listSlot);
    names->EndChange(status);
  }
  if (status != 0) {
    session->RollbackTransaction(nullptr);
    return status;
  }
  if (byPrimaryName) {
    // The marks in memory are cleared only now, after the commit, so a roll-back needs no repair
    // here.
    RecmgrListLock lock(*m_listSlot);
    for (int16_t part = 0; CIndexInfo* segment = Segment(number, part); ++part)
      segment->setFlags(uint16_t(segment->flags() & ~kSegmentPrimary));
    return 0;
  }
  removeIndex(number);
  return UpdateBookmarkIndex();
}

int16_t CIndexes::uniqueIndexOver(const std::vector<std::string>& columnNames) {
  RecmgrArray* list = *m_listSlot;
  RecmgrListLock lock(list);
  for (int32_t i = 0, n = RecmgrArrayCount(list); i < n; ++i) {
    CIndexInfo* first = segmentAt(list, i);
    // Starting from part 0 tests each index once.
    if (first == nullptr || first->part() != 0) continue;
    const int16_t number = first->number();
    // An index over more columns than asked for does not match, even if it starts with the same
    // ones.
    if (CountSegments(number) != int32_t(columnNames.size())) continue;
    bool same = true;
    for (size_t part = 0; same && part < columnNames.size(); ++part) {
      CIndexInfo* segment = Segment(number, int16_t(part));
      // Names are compared part by part, so an index over ID, BORN does not match a list of BORN,
      // ID.
      same = segment && segment->column() && !(segment->flags() & kSegmentDuplicates) &&
             RecmgrSameName(segment->column()->name(), columnNames[part].c_str());
    }
    if (same) return number;
  }
  return -1;
}

int32_t CIndexes::MarkAsPrimary(int16_t number, const char* name) {
  // Nullable columns are refused before anything is written.
  for (int16_t part = 0; CIndexInfo* segment = Segment(number, part); ++part)
    if (segment->column() && segment->column()->nullMode() == kNullIndicator) return kRecmgrNullablePrimaryKey;
  // Runs inside the caller's transaction: the name row and the marks in the file succeed or are
  // rolled back together.
  if (int32_t status = columns()->InsertKeyNameRow(number, name)) return status;
  if (int32_t status = setPrimaryMark(number, true)) return status;
  RecmgrListLock lock(*m_listSlot);
  for (int16_t part = 0; CIndexInfo* segment = Segment(number, part); ++part)
    segment->setFlags(uint16_t(segment->flags() | kSegmentPrimary));
  return 0;
}

int32_t CIndexes::QueueIndexDefinition(const char* name, uint32_t createFlags, const std::string& columnList,
                                       int16_t number) {
  CColumns* names = columns();
  // Columns and indexes share one set of names, so a clash with either is refused, as is one with
  // a definition already queued.
  if (names && (names->FindByName(name) || names->IndexNumberByName(name) >= 0)) return kRecmgrColumnExists;
  for (const RecmgrPendingIndex& p : m_pending)
    if (RecmgrSameName(p.name.c_str(), name)) return kRecmgrColumnExists;
  try {
    // Nothing is created yet; CreatePendingIndexes does that from the copies kept here.
    m_pending.push_back({name, createFlags, columnList, number});
  } catch (const std::bad_alloc&) {
    return kRecmgrNoMemory;
  }
  return 0;
}

bool CIndexes::IsColumnInPendingPrimaryKey(const char* columnName) const {
  for (const RecmgrPendingIndex& p : m_pending) {
    if (!(p.createFlags & kIndexPrimary)) continue;
    for (const char* item = p.columnList.c_str(); *item; item += std::strlen(item) + 1) {
      const char* modifier = nullptr;
      const std::string_view column = itemColumn(item, &modifier);
      // The view has no terminator, so the name is copied into a zeroed buffer one byte longer
      // than the longest name.
      char name[kMostNameChars + 1] = {};
      column.copy(name, kMostNameChars);
      if (RecmgrSameName(name, columnName)) return true;
    }
  }
  return false;
}

int32_t CIndexes::CreatePendingIndexes() {
  // CreateIndex picks the numbers itself, so the order of the queue decides which index gets the
  // lower one. Each creation commits on its own: a failure stops the loop and keeps the indexes
  // made before it.
  for (const RecmgrPendingIndex& p : m_pending)
    if (int32_t status = CreateIndex(p.name.c_str(), p.createFlags, p.columnList.c_str())) return status;
  return 0;
}

namespace {

// Valid parts are below this, so 119 is the highest.
constexpr int16_t kMostSegments = 120;
constexpr size_t kDescriptorNameChars = 21;

struct Descriptor {
  int16_t number;
  int16_t part;
  std::string name;
  std::string column;
  uint16_t flags;
};

// A name field of a descriptor: up to a zero byte, at most 21 bytes, terminated or not.
std::string descriptorText(const uint8_t* at) {
  const char* text = reinterpret_cast<const char*>(at);
  return std::string(text, strnlen(text, kDescriptorNameChars));
}

}  // namespace

int32_t CIndexes::DefineIndexes(const uint8_t* descriptors, int32_t count, bool existingTable) {
  CColumns* names = columns();
  // Checks the whole list first, then drops the replaced indexes, then queues the new definitions,
  // so a bad descriptor costs the table none of its indexes.
  if (names == nullptr) return kRecmgrNoSuchColumn;
  std::vector<Descriptor> list;
  try {
    for (int32_t i = 0; i < count; ++i) {
      const uint8_t* d = descriptors + size_t(i) * kIndexDescriptorBytes;
      list.push_back({int16_t(get16(d)), int16_t(get16(d + 2)), descriptorText(d + 4), descriptorText(d + 25),
                      get16(d + 46)});
    }
    // Brings the segments of each index together in order of part, which the grouping loop further
    // down relies on.
    std::stable_sort(list.begin(), list.end(), [](const Descriptor& a, const Descriptor& b) {
      return a.number != b.number ? a.number < b.number : a.part < b.part;
    });
    // An existing table's named indexes make way for the new definitions, so their
    // names are free for them.
    std::vector<int16_t> replaced;
    if (existingTable)
      for (int16_t number : indexNumbers()) {
        char name[CColumns::kIndexNameSlot] = {};
        if (names->IndexNameAt(number, name) && name[0]) replaced.push_back(number);
      }
    // A name held by an index that is about to be replaced counts as free. Without an existing
    // table, only a clash with a column matters here.
    auto nameTaken = [&](const std::string& name) {
      if (names->FindByName(name.c_str())) return true;
      if (!existingTable || names->CheckNameUnused(name.c_str()) == 0) return false;
      const int16_t number = names->IndexNumberByName(name.c_str());
      return std::find(replaced.begin(), replaced.end(), number) == replaced.end();
    };
    // Failures kept here are reported after the loop, so one that returns at once, such as a
    // missing column in a later descriptor, takes precedence.
    int32_t kept = 0;
    for (size_t i = 0; i < list.size(); ++i) {
      const Descriptor& d = list[i];
      if (d.number < 0) return kRecmgrBadIndexNumber;
      if (d.part >= kMostSegments) return kRecmgrBadSegmentNumber;
      if (d.part == 0 && nameTaken(d.name)) return kRecmgrIndexNameTaken;
      const CColumnInfo* column = names->FindByName(d.column.c_str());
      if (column == nullptr) return kRecmgrNoSuchColumn;
      if (d.part == 0)
        for (size_t j = i + 1; j < list.size(); ++j)
          if (list[j].number != d.number && list[j].part == 0 && RecmgrSameName(list[j].name.c_str(), d.name.c_str()))
            kept = kRecmgrIndexNameTaken;
      if (column->IsVariable() || column->type() == kTypeBit) kept = kRecmgrColumnNotIndexable;
    }
    if (kept != 0) return kept;
    // The first change to the files; the empty function means that no segment has to be tied to
    // another column.
    if (int32_t status = dropInTransaction(replaced, [] {})) return status;
    for (size_t i = 0; i < list.size();) {
      const Descriptor& first = list[i];
      // Builds the format that parseList reads: "+ID", a zero byte, "BORN", a zero byte, then one
      // more zero as the end.
      std::string columnList((first.flags & kSegmentDescending) ? "-" : "+");
      columnList += first.column;
      columnList += '\0';
      size_t last = i;
      for (size_t j = i + 1; j < list.size() && list[j].number == first.number; ++j) {
        columnList += list[j].column;
        columnList += '\0';
        last = j;
      }
      columnList += '\0';
      // The last segment speaks for the whole index, as it does when RecmgrEngineKeySpec decides
      // on uniqueness.
      const uint16_t flags = list[last].flags;
      uint32_t createFlags = 0;
      // Descending alone does not make an index unique.
      if (!(flags & kSegmentDuplicates)) createFlags |= kIndexUnique;
      if (flags & kSegmentPrimary) createFlags |= kIndexPrimary;
      if (flags & kSegmentNullKey) createFlags |= kIndexNullKey;
      if (!(flags & kSegmentModifiable)) createFlags |= kIndexNotModifiable;
      if (int32_t status = QueueIndexDefinition(first.name.c_str(), createFlags, columnList, first.number))
        return status;
      // Goes on with the first segment of the next index.
      i = last + 1;
    }
  } catch (const std::bad_alloc&) {
    return kRecmgrNoMemory;
  }
  return 0;
}

// The navigation of an open table: the four moves, the index choice, positions,
// bookmarks, the refresh of the current record, percentages and the record count. The
// key slots, ranges and engine filters do not take part yet: every move is the plain
// positioning of its direction.
#include <cstring>

#include "recmgr/dict/columns.h"
#include "recmgr/dict/indexes.h"
#include "recmgr/dict/table_info.h"
#include "recmgr/real_table.h"
#include "recmgr/status_codes.h"

namespace {

// Compared with strcmp in SetIndex, so only this exact spelling selects kBookmarkOrder;
// "_bookmark" goes on to the lookup among the table's own indexes.
constexpr char kBookmarkIndexName[] = "_BOOKMARK";
constexpr uint8_t kPhysicalKey = 255;

// A first or last move that finds no key reads as the end of the file.
int32_t endForNoKey(int32_t status) { return status == kEngineKeyNotFound ? kEngineEndOfFile : status; }

}  // namespace

// In physical order the Step calls walk the records without a key; any other order goes through
// Get calls with keyNumber(). The folded status lets Move answer kRecmgrNoFurtherEntry when the
// index has no key to start from.
int32_t CRealTable::moveFirst() {
  void* data = m_record.data();
  if (m_index == kPhysicalOrder) return m_file.StepFirst(data, recordLength(), 0);
  return endForNoKey(m_file.GetFirst(data, recordLength(), keyNumber(), 0));
}

int32_t CRealTable::moveLast() {
  void* data = m_record.data();
  if (m_index == kPhysicalOrder) return m_file.StepLast(data, recordLength(), 0);
  return endForNoKey(m_file.GetLast(data, recordLength(), keyNumber(), 0));
}

int32_t CRealTable::moveNext() {
  void* data = m_record.data();
  if (m_index == kPhysicalOrder) return m_file.StepNext(data, recordLength(), 0);
  return m_file.GetNext(data, recordLength(), keyNumber(), 0);
}

int32_t CRealTable::movePrevious() {
  void* data = m_record.data();
  if (m_index == kPhysicalOrder) return m_file.StepPrevious(data, recordLength(), 0);
  return m_file.GetPrevious(data, recordLength(), keyNumber(), 0);
}

// A short data buffer counts as success, so the move still leaves the table positioned. Any other
// nonzero status is folded by RecmgrFileStatus, and m_positioned follows the folded result.
int32_t CRealTable::positionedBy(int32_t status) {
  const int32_t mapped = status == 0 || status == kEngineDataBufferShort ? 0 : RecmgrFileStatus(status);
  m_positioned = mapped == 0;
  return mapped;
}

int32_t CRealTable::Move(uint32_t code, intptr_t, intptr_t) {
  if (const int32_t status = OpenDataFile()) return status;
  int32_t status;
  switch (code) {
    case kRecmgrMoveFirst: status = moveFirst(); break;
    case kRecmgrMoveLast: status = moveLast(); break;
    case kRecmgrMovePrevious: status = movePrevious(); break;
    // Every code without a case of its own moves to the next record; RefreshCurRecord relies on
    // this when it passes 0.
    default: status = moveNext(); break;
  }
  // Tested before positionedBy, so that running off either end answers kRecmgrNoFurtherEntry and
  // not a folded engine status.
  if (status == kEngineEndOfFile) {
    m_positioned = false;
    return kRecmgrNoFurtherEntry;
  }
  return positionedBy(status);
}

int32_t CRealTable::SetIndex(const char* indexName) {
  int16_t index = kPhysicalOrder;
  if (indexName != nullptr && *indexName != '\0') {
    if (std::strcmp(indexName, kBookmarkIndexName) == 0) {
      index = kBookmarkOrder;
    } else {
      CColumns* columns = m_entry->columnsCollection();
      index = columns ? columns->IndexNumberByName(indexName) : int16_t(-1);
      // Returned before m_index, the record or the key slots change, so an unknown name leaves the
      // table as it was.
      if (index < 0) return kRecmgrUnknownIndex;
    }
  }
  // An empty m_record means there is no record to carry over, and the new order is simply stored.
  if (index != m_index && !m_record.empty()) {
    const int16_t previous = m_index;
    // Set before GotoBookmark, which reads under the order current at that moment; a failure below
    // puts the previous one back.
    m_index = index;
    // The current record, read again in the new index's order.
    uint8_t position[4] = {};
    const int32_t found = m_file.GetPosition(position);
    const int32_t status = found == 0 ? GotoBookmark(position, sizeof position) : RecmgrFileStatus(found);
    // Having no current record is no reason to refuse the new index. Any other failure restores
    // the old one and returns with the key slots untouched.
    if (status != kRecmgrNoCurrentPosition && status != kRecmgrNoFurtherEntry) {
      m_positioned = status == 0;
      if (status != 0) {
        m_index = previous;
        return status;
      }
    }
  }
  m_index = index;
  for (std::vector<uint8_t>& slot : m_keySlots) slot.clear();
  return 0;
}

// Fills two 4-byte halves: the first and second members of the bookmark map's entry or, without a
// map, 0 and the physical position. Unlike Move, it does not open the data file first.
int32_t CRealTable::GetPosition(void* position, int32_t size, int32_t* length) {
  if (position == nullptr) return kRecmgrNoHandleSlot;
  if (size < kRecmgrPositionSize) return kRecmgrBufferTooSmall;
  uint8_t physical[4] = {};
  if (const int32_t status = m_file.GetPosition(physical)) return RecmgrFileStatus(status);
  uint32_t at;
  std::memcpy(&at, physical, sizeof at);
  const CBookmarkMap::Position entry = m_bookmarks ? m_bookmarks->Find(at) : CBookmarkMap::Position{0, at};
  auto* out = static_cast<uint8_t*>(position);
  std::memcpy(out, &entry.first, 4);
  std::memcpy(out + 4, &entry.second, 4);
  if (length) *length = kRecmgrPositionSize;
  return 0;
}

// Takes the bookmark from the second half of what GetPosition wrote, skipping the first 4 bytes.
// No sizes are passed, so the caller must supply large enough buffers.
int32_t CRealTable::MakeBookmark(const void* position, void* bookmark) {
  if (position == nullptr || bookmark == nullptr) return kRecmgrNoHandleSlot;
  std::memcpy(bookmark, static_cast<const uint8_t*>(position) + 4, kRecmgrBookmarkSize);
  return 0;
}

// The size argument is ignored; the caller must supply a complete bookmark.
int32_t CRealTable::GotoBookmark(const void* bookmark, int32_t) {
  if (bookmark == nullptr) return kRecmgrNoHandleSlot;
  if (const int32_t status = OpenDataFile()) return status;
  m_positioned = false;
  return positionedBy(m_file.GetDirect(m_record.data(), recordLength(), bookmark, keyNumber(), 0));
}

// Rereads the record by stepping off it and back: on B of A, B, C, next reads C and previous reads
// B. If next fails, it goes back and then forward instead. With a single record both steps fail
// and the first move reads it again.
int32_t CRealTable::RefreshCurRecord() {
  if (Move(0, 0, 0) == 0) {
    const int32_t back = Move(kRecmgrMovePrevious, 0, 0);
    return back == 0 ? 0 : Move(kRecmgrMoveFirst, 0, 0);
  }
  if (Move(kRecmgrMovePrevious, 0, 0) != 0) return Move(kRecmgrMoveFirst, 0, 0);
  const int32_t again = Move(0, 0, 0);
  return again == 0 ? 0 : Move(kRecmgrMoveLast, 0, 0);
}

int32_t CRealTable::FindPercentage(int32_t* percentage) {
  if (percentage == nullptr) return kRecmgrNoHandleSlot;
  uint8_t area[4] = {};
  int32_t status = 0;
  uint8_t key = keyNumber();
  if (m_index == kPhysicalOrder) {
    // The physical find reads the position from its area.
    status = m_file.GetPosition(area);
    key = kPhysicalKey;
  }
  if (status == 0) status = m_file.FindPercentage(area, key);
  // Copied even when the call failed, so the value means something only with a status of 0.
  std::memcpy(percentage, area, sizeof area);
  return RecmgrFileStatus(status);
}

// The range is not checked here: the value goes on as unsigned, so -1 arrives as 4294967295 and
// the engine's status decides.
int32_t CRealTable::GetByPercentage(int32_t percentage) {
  if (const int32_t status = OpenDataFile()) return status;
  m_positioned = false;
  return positionedBy(m_file.GetByPercentage(m_record.data(), recordLength(), uint32_t(percentage), keyNumber(), 0));
}

// The count is in bytes 6 to 9 of the statistics, low byte first: 0x10, 0x27, 0x01, 0x00 give
// 10000 + 65536 = 75536. The file must already be open, and count is written only on success.
int32_t CRealTable::statCount(int32_t* count) {
  uint8_t* statistics = nullptr;
  if (const int32_t status = m_file.Stat(&statistics)) return RecmgrFileStatus(status);
  *count = int32_t(uint32_t(statistics[6] | statistics[7] << 8) | uint32_t(statistics[8] | statistics[9] << 8) << 16);
  return 0;
}

int32_t CRealTable::GetRecordCount(int32_t* count) {
  if (count == nullptr) return kRecmgrNoHandleSlot;
  // Opening here lets the count be asked before any move; the current record is not changed by a
  // move of its own.
  if (const int32_t status = OpenDataFile()) return status;
  return statCount(count);
}

// CRealTable: record updates — starting one, writing it (the fixed part, the note or
// variable text, the type-21 values), throwing it away, and deleting the current
// record. A table has no triggers yet, so none fire and no before image is kept.
#include <algorithm>
#include <cstring>

#include "recmgr/dict/column_info.h"
#include "recmgr/dict/columns.h"
#include "recmgr/dict/table_info.h"
#include "recmgr/real_table.h"
#include "recmgr/rights_check_points.h"
#include "recmgr/session.h"

namespace {

// Modes 0 and 2 start a record update. The values from 4 to 32 only switch flags in InitUpdate and
// leave m_updateMode as it was.
constexpr int32_t kModeInsert = 0;
constexpr int32_t kModeUpdate = 2;
constexpr int32_t kModeBuffers = 4;
constexpr int32_t kModeNoHandOver = 8;
constexpr int32_t kModeNoHandOverToo = 16;
constexpr int32_t kModeHandOver = 32;
constexpr uint32_t kTableRightDelete = 0x88;
constexpr uint8_t kTypeBlob = 21;
constexpr uint16_t kBinaryLong = 0x1000;
constexpr uint32_t kPieceBytes = 4096;
constexpr uint16_t kStatusBadRequest = 62;
constexpr uint16_t kStatusBeyondRecord = 103;
constexpr uint16_t kStatusNoCurrentRecord = 8;

// Copies the bytes because a field may start at any offset in the record, where a direct 32-bit
// access could be misaligned.
uint32_t load32(const uint8_t* at) {
  uint32_t v;
  std::memcpy(&v, at, 4);
  return v;
}
void store32(uint8_t* at, uint32_t v) { std::memcpy(at, &v, 4); }

}  // namespace

// The pointers lead into m_buffers itself, so the layout functions and writeBlobs change and read
// the same entries. Don't keep them across resetBuffers.
std::vector<RecmgrColumnBuffer*> CRealTable::blobEntries() {
  std::vector<RecmgrColumnBuffer*> blobs;
  for (RecmgrColumnBuffer& e : m_buffers.entries())
    if (e.column->type() == kTypeBlob) blobs.push_back(&e);
  return blobs;
}

// Asks the file for its position and goes back to it as a bookmark. Having no current record is no
// error here: the answer is 0, and m_positioned is not assigned.
int32_t CRealTable::rereadCurrent() {
  uint8_t position[4] = {};
  const int32_t found = m_file.GetPosition(position);
  const int32_t status = found == 0 ? GotoBookmark(position, sizeof position) : RecmgrFileStatus(found);
  if (status == kRecmgrNoFurtherEntry || status == kRecmgrNoCurrentPosition) return 0;
  m_positioned = status == 0;
  return status;
}

// Makes one entry for each column the table has. It can run out of memory, which InitUpdate
// catches.
void CRealTable::resetBuffers() {
  std::vector<CColumnInfo*> columns;
  if (CColumns* all = m_entry->columnsCollection())
    for (int32_t i = 0, n = all->GetCount(); i < n; ++i)
      if (CColumnInfo* c = all->GetAt(i)) columns.push_back(c);
  m_buffers.Reset(columns);
}

// The flag modes return at once. A real start opens the file, rebuilds the buffers, re-reads the
// current record and then prepares m_record: cleared and given its defaults for an insert, or used
// as the source of the blob lengths and places otherwise.
int32_t CRealTable::InitUpdate(int32_t mode) {
  switch (mode) {
    case kModeBuffers:
      m_buffersActive = true;
      m_buffersHandedOver = false;
      return 0;
    case kModeNoHandOver:
    case kModeNoHandOverToo:
      m_handOver = false;
      return 0;
    case kModeHandOver:
      m_handOver = true;
      return 0;
    default:
      break;
  }
  // Mode 2 keeps the hand-over setting that an earlier call with 8, 16 or 32 chose; mode 0 turns
  // it back on.
  if (mode != kModeUpdate) m_handOver = true;
  m_updateMode = mode;
  if (const int32_t opened = OpenDataFile()) {
    if (opened == kRecmgrNoCurrentPosition) {
      m_buffersActive = true;
      m_buffersHandedOver = false;
    }
    return opened;
  }
  try {
    resetBuffers();
  } catch (const std::bad_alloc&) {
    return kRecmgrNoMemory;
  }
  // Goes before both branches, since one clears m_record and the other reads the blob fields from
  // it.
  rereadCurrent();
  if (mode == kModeInsert) {
    std::fill(m_record.begin(), m_record.end(), uint8_t(0));
    for (RecmgrColumnBuffer& e : m_buffers.entries()) {
      CColumnInfo* c = e.column;
      // A column that would reach past the record gets no default: offset 26 with size 8 needs 34
      // bytes and is passed over in a record of 30.
      if (c->isBookmark() || c->IsVariable() || m_record.size() < c->offset() + c->size()) continue;
      c->StoreText(m_session, c->defaultValue(), m_record.data() + c->offset());
    }
  } else {
    // A blob column holds eight bytes in the fixed part, the length and then the offset. Stored
    // and new values start out equal, so an entry nobody touches counts as kept. For null mode 1
    // the indicator is the byte before the column, hence the test for an offset above 0.
    for (RecmgrColumnBuffer* e : blobEntries()) {
      const CColumnInfo* c = e->column;
      if (m_record.size() < c->offset() + 8) continue;
      e->storedLength = e->newLength = load32(m_record.data() + c->offset());
      e->storedOffset = e->newOffset = load32(m_record.data() + c->offset() + 4);
      e->storedNull = e->null = c->nullMode() == 1 && c->offset() > 0 ? m_record[c->offset() - 1] : 0;
    }
  }
  m_buffersActive = true;
  m_buffersHandedOver = false;
  return 0;
}

// Needs the offsets and write orders of a layout function, so it runs after one of them. An update
// that makes the record longer first grows it, then values are written or moved in their order.
int32_t CRealTable::writeBlobs(bool update) {
  std::vector<RecmgrColumnBuffer*> blobs = blobEntries();
  if (blobs.empty()) return 0;
  if (update) {
    // Both ends start at the record length, so the fixed part always lies inside them. The sums
    // are 64 bits wide because an offset plus a length can pass 32 bits.
    uint64_t oldEnd = recordLength(), newEnd = recordLength();
    for (const RecmgrColumnBuffer* e : blobs) {
      if (!e->storedNull && e->storedLength) oldEnd = std::max<uint64_t>(oldEnd, uint64_t(e->storedOffset) + e->storedLength);
      newEnd = std::max<uint64_t>(newEnd, uint64_t(e->newOffset) + e->newLength);
    }
    if (newEnd > oldEnd) {
      static const uint8_t zeros[kPieceBytes] = {};
      // Appends zeros so that later moves and writes land inside the record. From 100 to 9000 that
      // takes pieces of 4096, 4096 and 708 bytes.
      for (uint64_t at = oldEnd; at < newEnd;) {
        const auto piece = uint32_t(std::min<uint64_t>(newEnd - at, kPieceBytes));
        if (const int32_t s = m_file.WriteChunk(zeros, piece, uint32_t(at))) return RecmgrFileStatus(s);
        at += piece;
      }
    } else if (newEnd < oldEnd) {
      if (const int32_t s = m_file.TruncateChunk(uint32_t(newEnd))) return RecmgrFileStatus(s);
    }
  }
  // Going by order number keeps a stored value from being overwritten before it has moved. A value
  // held in memory is written from there; a kept one is moved within the file. Empty ones use a
  // number but cause no call.
  for (int32_t order = 1; order <= int32_t(blobs.size()); ++order) {
    for (RecmgrColumnBuffer* e : blobs) {
      if (e->writeOrder != order || e->newLength == 0) continue;
      const int32_t s = e->holdsValue() ? m_file.WriteChunk(e->data(), e->newLength, e->newOffset)
                                        : m_file.MoveChunk(e->storedOffset, e->newOffset, e->newLength);
      if (s) return RecmgrFileStatus(s);
    }
  }
  return 0;
}

// Only the last column can be a note or variable text, and its bytes start at that column's
// offset. An entry that neither holds a value nor is null was not changed, so the file stays as it
// is.
int32_t CRealTable::writeLastLong() {
  CColumns* all = m_entry->columnsCollection();
  const int32_t n = all ? all->GetCount() : 0;
  CColumnInfo* last = n > 0 ? all->GetAt(n - 1) : nullptr;
  if (last == nullptr || !last->IsNoteOrLvar()) return 0;
  RecmgrColumnBuffer* e = m_buffers.Find(last);
  if (e == nullptr || (!e->holdsValue() && !e->null)) return 0;
  if (e->null) {
    // Null means no bytes from the column's offset on. The two engine statuses let through below
    // are taken as nothing to cut.
    const int32_t s = m_file.TruncateChunk(last->offset());
    return s == 0 || s == kStatusBadRequest || s == kStatusBeyondRecord ? 0 : RecmgrFileStatus(s);
  }
  uint32_t length = e->newLength;
  // The buffer holds the bare text, so the terminator is added here: five characters with code
  // 0x8D go out as seven bytes. Only the local length grows; newLength keeps counting the text
  // alone.
  if (last->type() == 12 && !(last->flags() & kBinaryLong)) {
    const auto code = uint8_t(last->decimals());
    try {
      e->Reserve(length + 2);
    } catch (const std::bad_alloc&) {
      return kRecmgrNoMemory;
    }
    if (code == 0x8D) {
      e->data()[length++] = '\n';
      e->data()[length++] = '\r';
    } else if (code == 0x8A) {
      e->data()[length++] = '\r';
      e->data()[length++] = '\n';
    } else {
      e->data()[length++] = code;
    }
  }
  if (const int32_t s = m_file.WriteChunk(e->data(), length, last->offset())) return RecmgrFileStatus(s);
  // Removes what a longer old value left behind: at offset 30, seven new bytes put the cut at 37.
  // If the record already ends there, the answer is no error.
  const int32_t cut = RecmgrFileStatus(m_file.TruncateChunk(last->offset() + length));
  return cut == kRecmgrChunkBeyondEnd ? 0 : cut;
}

// Lays out the blobs, puts their lengths and places into the fixed part, writes that part, then
// the last long column and then the blob bytes. The steps depend on one another in this order.
int32_t CRealTable::UpdateRecord() {
  if (m_updateMode < 0) return kRecmgrNoUpdateGoingOn;
  if (const int32_t opened = OpenDataFile()) return opened;
  // Without a current record, even mode 2 ends in an insert.
  const bool update = m_positioned && m_updateMode != kModeInsert;
  std::vector<RecmgrColumnBuffer*> blobs = blobEntries();
  if (update) {
    RecmgrLayOutUpdatedBlobs(blobs, recordLength());
  } else {
    RecmgrLayOutInsertedBlobs(blobs, recordLength());
  }
  // The layout has just set these numbers, so they can be copied only now, and must be in m_record
  // before it is written.
  for (const RecmgrColumnBuffer* e : blobs) {
    store32(m_record.data() + e->column->offset(), e->newLength);
    store32(m_record.data() + e->column->offset() + 4, e->newOffset);
  }
  if (update) {
    // From kVersion60 on, only the first recordLength bytes are replaced. The bytes behind them
    // stay, and writeBlobs can still move kept values from there.
    const int32_t s = m_file.fileVersion() < CTvrnFile::kVersion60 ? m_file.Update(m_record.data(), recordLength())
                                                                 : m_file.WriteChunk(m_record.data(), recordLength(), 0);
    if (s) return RecmgrFileStatus(s);
  } else {
    // The insert runs in a level of its own, so a refusal leaves no record and the
    // caller's levels as they were.
    if (const int32_t begun = m_session->BeginTransaction(nullptr)) return begun;
    // The new record's position is passed to NoteInserted inside the same transaction, so if
    // either fails the rollback takes the record away again.
    int32_t status = RecmgrFileStatus(m_file.Insert(m_record.data(), recordLength(), keyNumber()));
    if (status == 0) {
      uint8_t position[4] = {};
      status = RecmgrFileStatus(m_file.GetPosition(position));
      uint32_t at = 0;
      std::memcpy(&at, position, 4);
      if (status == 0) status = NoteInserted(at);
    }
    if (status != 0) {
      m_session->RollbackTransaction(nullptr);
      return status;
    }
    if (const int32_t ended = m_session->CommitTransaction(nullptr)) return ended;
  }
  if (const int32_t s = writeLastLong()) return s;
  if (const int32_t s = writeBlobs(update)) return s;
  // Cleared only after the writes have succeeded; an earlier return leaves the values in the
  // buffers.
  m_buffers.ClearAll();
  m_beforeImage.clear();
  const int32_t reread = rereadCurrent();
  // An insert ends the pending state here, while an update keeps its mode and flags.
  if (!update) {
    m_updateMode = -1;
    m_buffersActive = false;
    m_buffersHandedOver = false;
  }
  return reread;
}

// Reads the current record over m_record to undo changes to the fixed part, then drops the
// buffered values and the mode. If the file can't be opened it returns early and the update stays
// pending.
int32_t CRealTable::CancelUpdate() {
  if (const int32_t opened = OpenDataFile()) return opened;
  uint8_t position[4] = {};
  int32_t status = m_file.GetPosition(position);
  if (status == 0) status = m_file.GetDirect(m_record.data(), recordLength(), position, keyNumber(), 0);
  // The values go whatever the re-read answers: a cancelled insert with no record
  // current has nothing to re-read and must not stay pending.
  m_beforeImage.clear();
  m_buffers.ClearAll();
  m_updateMode = -1;
  m_buffersActive = false;
  m_buffersHandedOver = false;
  if (status == kStatusNoCurrentRecord) return 0;
  // Only the fixed part is asked for, so a record with long values behind it answers that the
  // buffer is too short. That is expected.
  return status == 0 || status == kEngineDataBufferShort ? 0 : RecmgrFileStatus(status);
}

int32_t CRealTable::DeleteRecord() {
  if (const int32_t refused = RecmgrCheckTableRight(m_session, m_entry, kTableRightDelete, nullptr)) return refused;
  if (const int32_t opened = OpenDataFile()) return opened;
  uint8_t position[kRecmgrPositionSize] = {};
  int32_t length = 0;
  // The position has to be fetched before the delete, because NoteDeleted needs it when the record
  // is gone.
  if (const int32_t s = GetPosition(position, sizeof position, &length)) return s;
  if (const int32_t s = RecmgrFileStatus(m_file.Delete())) return s;
  // Runs only after the engine has deleted the record, so a refused delete is never noted as done.
  if (const int32_t s = NoteDeleted(position)) return s;
  m_positioned = false;
  return 0;
}

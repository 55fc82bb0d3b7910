// TDataSet: the ring of record buffers and the reads that fill it.
#include <algorithm>

#include "platform/vcl/db/data_link.h"
#include "platform/vcl/db/data_set.h"
#include "platform/vcl/db/data_source.h"

namespace vcl {

// Keeps a window of consecutive records in buffers_ and moves it over the driver's data. Slots 0
// to record_count_ - 1 hold records, and the slot after them is the spare that a read fills;
// rotating the pointers then puts the new record in place without copying its data. active_record_
// is the slot the user is on, current_record_ the slot the driver's cursor matches, or -1 if none
// is known. Resync rebuilds the window around the cursor, and SetBufferCount resizes it to what
// the data links ask for.
TRecordBuffer TDataSet::Buffers(int32_t index) const {
  if (index < 0 || index >= static_cast<int32_t>(buffers_.size())) return nullptr;
  return buffers_[static_cast<size_t>(index)];
}

TRecordBuffer TDataSet::ActiveBuffer() const { return Buffers(active_record_); }

TRecordBuffer TDataSet::TempBuffer() const { return Buffers(record_count_); }

// Buffers are added and dropped at the end of the ring; the calculated-fields buffer
// comes with the first and goes with the last.
void TDataSet::SetBufListSize(int32_t size) {
  size = std::max(size, 0);
  const auto target = static_cast<size_t>(size);
  while (buffers_.size() > target) {
    FreeRecordBuffer(buffers_.back());
    buffers_.pop_back();
  }
  if (buffers_.size() < target) {
    // The empty slots tell a driver which buffer it is making.
    size_t next = buffers_.size();
    buffers_.resize(target, nullptr);
    try {
      for (; next < target; ++next) buffers_[next] = AllocRecordBuffer();
    } catch (...) {
      // AllocRecordBuffer failed for slot next, so the slots still null are cut off and the
      // buffers already made stay in the ring.
      buffers_.resize(next);
      throw;
    }
  }
  if (size > 0 && calc_buffer_ == nullptr) {
    calc_buffer_ = AllocRecordBuffer();
    calc_record_ = calc_buffer_;
  } else if (size == 0 && calc_buffer_ != nullptr) {
    FreeRecordBuffer(calc_buffer_);
    calc_buffer_ = nullptr;
    calc_record_ = nullptr;
  }
  // One slot stays spare for reads: a size of 4 leaves room for 3 records, and 0 leaves none.
  record_count_ = std::min(record_count_, std::max(size - 1, 0));
  active_record_ = std::min(active_record_, std::max(record_count_ - 1, 0));
  if (current_record_ >= record_count_) current_record_ = -1;
}

void TDataSet::SetCurrentRecord(int32_t index) {
  if (current_record_ == index) return;
  TRecordBuffer buffer = Buffers(index);
  // The flag tells how to reach the slot. A row appended, or inserted into an empty dataset, has
  // no stored position, so bfEOF and bfBOF go to the ends of the data instead.
  switch (GetBookmarkFlag(buffer)) {
    case bfCurrent:
    case bfInserted:
      InternalSetToRecord(buffer);
      break;
    case bfBOF:
      InternalFirst();
      break;
    case bfEOF:
      InternalLast();
      break;
  }
  current_record_ = index;
}

void TDataSet::UpdateCursorPos() {
  if (record_count_ > 0) SetCurrentRecord(active_record_);
}

void TDataSet::ClearBuffers() {
  record_count_ = 0;
  active_record_ = 0;
  current_record_ = -1;
  bof_ = true;
  eof_ = true;
}

void TDataSet::ActivateBuffers() {
  record_count_ = 1;
  active_record_ = 0;
  current_record_ = 0;
  bof_ = false;
  eof_ = false;
}

// Shifts the slots between the two by one and keeps current_record_ on its record. With A B C D,
// moving 3 to 1 gives A D B C, and a current_record_ of 1 becomes 2.
void TDataSet::MoveBuffer(int32_t from, int32_t to) {
  if (from == to) return;
  auto first = buffers_.begin();
  if (from > to) {
    std::rotate(first + to, first + from, first + from + 1);
  } else {
    std::rotate(first + from, first + from + 1, first + to + 1);
  }
  if (current_record_ == from) {
    current_record_ = to;
  } else if (from > to && current_record_ >= to && current_record_ < from) {
    ++current_record_;
  } else if (from < to && current_record_ > from && current_record_ <= to) {
    --current_record_;
  }
  if (current_record_ >= record_count_) current_record_ = -1;
}

bool TDataSet::GetNextRecord() {
  TGetMode mode = gmNext;
  if (record_count_ > 0) {
    SetCurrentRecord(record_count_ - 1);
    // In this case gmCurrent fetches the record at the cursor itself, which gmNext would step
    // over.
    if (State() == dsInsert && current_record_ == active_record_ && GetBookmarkFlag(ActiveBuffer()) == bfCurrent) {
      mode = gmCurrent;
    }
  }
  if (!ReadIntoTempBuffer(mode)) return false;
  if (record_count_ == 0) {
    ActivateBuffers();
  } else if (record_count_ < buffer_count_) {
    ++record_count_;
  } else {
    // The window moves on: the first record leaves, the new one is last.
    std::rotate(buffers_.begin(), buffers_.begin() + 1, buffers_.end());
    // With A B C and spare D the ring becomes B C D with A as the spare. If slot 0 was active, its
    // record has left and the next one is active now.
    if (active_record_ > 0) --active_record_;
  }
  current_record_ = record_count_ - 1;
  return true;
}

bool TDataSet::ReadIntoTempBuffer(TGetMode mode) {
  TGetResult result;
  try {
    result = GetRecord(TempBuffer(), mode, true);
  } catch (...) {
    CursorPosChanged();
    throw;
  }
  if (result != grOK) CursorPosChanged();
  return result == grOK;
}

bool TDataSet::GetPriorRecord() {
  if (record_count_ > 0) SetCurrentRecord(0);
  if (!ReadIntoTempBuffer(gmPrior)) return false;
  if (record_count_ == 0) {
    ActivateBuffers();
  } else {
    // A B C with spare D becomes D A B C: the new record is first, and in a full window C lands in
    // the spare slot.
    std::rotate(buffers_.begin(), buffers_.begin() + record_count_, buffers_.begin() + record_count_ + 1);
    if (record_count_ < buffer_count_) {
      ++record_count_;
      ++active_record_;
    } else if (active_record_ < record_count_ - 1) {
      // The last record left the window; the active one stays where it was.
      ++active_record_;
    }
  }
  current_record_ = 0;
  return true;
}

int32_t TDataSet::GetNextRecords() {
  int32_t fetched = 0;
  while (record_count_ < buffer_count_ && GetNextRecord()) ++fetched;
  return fetched;
}

int32_t TDataSet::GetPriorRecords() {
  int32_t fetched = 0;
  while (record_count_ < buffer_count_ && GetPriorRecord()) ++fetched;
  return fetched;
}

void TDataSet::Resync(TResyncModes mode) {
  if (mode.Contains(rmExact)) {
    CursorPosChanged();
    if (GetRecord(TempBuffer(), gmCurrent, true) != grOK) DatabaseError(SRecordNotFound, this);
  } else if (GetRecord(TempBuffer(), gmCurrent, false) != grOK && GetRecord(TempBuffer(), gmNext, false) != grOK &&
             GetRecord(TempBuffer(), gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange, 0);
    return;
  }
  // Taken now because ActivateBuffers resets active_record_. With 5 buffers rmCenter asks for 2
  // records before the found one; otherwise the record returns to the active slot if enough
  // records precede it.
  int32_t before = mode.Contains(rmCenter) ? (buffer_count_ - 1) / 2 : active_record_;
  std::swap(buffers_[0], buffers_[static_cast<size_t>(record_count_)]);
  ActivateBuffers();
  try {
    while (before-- > 0 && GetPriorRecord()) {
    }
  } catch (...) {
    GetNextRecords();
    GetPriorRecords();
    throw;
  }
  // Records after the found one fill the rest of the window; if the data ends early, more prior
  // records fill what is left.
  GetNextRecords();
  GetPriorRecords();
  DataEvent(deDataSetChange, 0);
}

int32_t TDataSet::LinksBufferCount() const {
  int32_t count = 1;
  for (TDataSource* source : data_sources_) {
    for (TDataLink* link : source->data_links_) count = std::max(count, link->BufferCount());
  }
  return count;
}

void TDataSet::UpdateBufferCount() {
  const int32_t count = LinksBufferCount();
  if (buffers_.empty()) {
    buffer_count_ = count;
  } else {
    SetBufferCount(count);
  }
}

// Keeps the active record: a smaller ring first drops records before it, then after.
void TDataSet::SetBufferCount(int32_t count) {
  if (count == buffer_count_) return;
  if (count < buffer_count_ && active_record_ >= count) {
    // With the active record in slot 4 and a new count of 3, drop is 2: slots 0 and 1 go to the
    // end of the ring and the active record lands in slot 2, the last one.
    const int32_t drop = active_record_ - (count - 1);
    std::rotate(buffers_.begin(), buffers_.begin() + drop, buffers_.end());
    record_count_ -= drop;
    active_record_ -= drop;
    current_record_ = current_record_ >= drop ? current_record_ - drop : -1;
  }
  record_count_ = std::min(record_count_, count);
  if (current_record_ >= record_count_) current_record_ = -1;
  SetBufListSize(count + 1);
  // Set before the fetches below, which run until record_count_ reaches it.
  buffer_count_ = count;
  if (record_count_ > 0) {
    GetNextRecords();
    GetPriorRecords();
  }
  DataEvent(deDataSetChange, 0);
}

}  // namespace vcl

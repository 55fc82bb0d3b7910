// TVlDataSet: the record layout, the buffers and their BLOB cache.
#include <cstring>
#include <optional>

#include "components/core/constraints.h"
#include "components/core/data_set.h"
#include "components/core/db_errors.h"
#include "components/core/trace.h"
#include "platform/vcl/db/field.h"
#include "platform/vcl/rtl/exceptions.h"

namespace vl {

namespace {

// The largest record buffer the 16-bit positions can address.
constexpr int64_t kMaxRecordBuffer = 65535;

}  // namespace

// The platform's own set-up runs before the fields are filled. The two constraint collections made
// here belong to the dataset and are freed in Destroy.
void TVlDataSet::Create(vcl::TComponent* owner) {
  inherited::Create(owner);
  FCacheBlobs = true;
  FParseConstrains = vcl::New<TConstraintCollection>();
  FDefaultConstrains = vcl::New<TConstraintCollection>();
  // rtDeleted is left out, so a record deleted in the journal is passed over until
  // SetUpdateRecordSet asks for it.
  FUpdateRecordTypes = {vcl::rtModified, vcl::rtInserted, vcl::rtUnmodified};
  FRefreshOnLocate = DefaultRefreshOnLocate();
}

void TVlDataSet::Destroy() {
  // Closing still clears the check items.
  SetActive(false);
  vcl::FreeAndNil(FParseConstrains);
  vcl::FreeAndNil(FDefaultConstrains);
  inherited::Destroy();
}

// Lays out one buffer as record, calculated fields, BLOB slots, TRecInfo and bookmark. With 100
// record bytes, 20 calculated bytes and two BLOB fields, the slots start at 120 and TRecInfo at
// 120 + 2 * kBlobSlotSize.
void TVlDataSet::InitBufferPointers(bool) {
  OpenPathTrace trace(u"TVlDataSet.InitBufferPointers");
  // Summed in 32 bits: a layout the 16-bit positions cannot hold is refused before
  // anything is stored.
  const int64_t blob_cache = int64_t{FRecordSize} + CalcFieldsSize();
  const int64_t rec_info = blob_cache + int64_t{BlobFieldCount()} * kBlobSlotSize;
  const int64_t bookmark = rec_info + int64_t{sizeof(TRecInfo)};
  const int64_t size = bookmark + BookmarkSize();
  if (size > kMaxRecordBuffer || BlobFieldCount() > kMaxBlobFields) VlDatabaseError(this, u"Record too large");
  // Every offset is at most the total just checked, so the casts to 16 bits lose nothing.
  FBlobCacheOfs = static_cast<uint16_t>(blob_cache);
  FRecInfoOfs = static_cast<uint16_t>(rec_info);
  FBookmarkOfs = static_cast<uint16_t>(bookmark);
  FRecBufSize = static_cast<uint16_t>(size);
}

// The trailing parentheses zero the buffer, so its slots start with handle 0, the handle
// SetBlobData uses for an empty value.
vcl::TRecordBuffer TVlDataSet::AllocRecordBuffer() {
  OpenPathTrace trace(u"TVlDataSet.AllocRecordBuffer");
  return new uint8_t[FRecBufSize]();
}

// The caller's pointer is set to null, so a second call does nothing.
void TVlDataSet::FreeRecordBuffer(vcl::TRecordBuffer& buffer) {
  if (buffer != nullptr) ClearBlobCache(buffer);
  delete[] buffer;
  buffer = nullptr;
}

// Growing from 3 to 10 lets a sweep during the call visit slots 0 to 9. Shrinking from 10 to 3
// keeps all ten visible until the platform has finished.
void TVlDataSet::SetBufListSize(int32_t size) {
  // The ring's new slots count as roots while they are made.
  FBufListSize = std::max(FBufListSize, size);
  try {
    inherited::SetBufListSize(size);
  } catch (...) {
    FBufListSize = size;
    throw;
  }
  FBufListSize = size;
}

// Copied out rather than read through a cast, because the offset follows the record's size and
// need not be aligned.
TRecInfo TVlDataSet::RecInfo(const uint8_t* buffer) const {
  TRecInfo info;
  std::memcpy(&info, buffer + FRecInfoOfs, sizeof info);
  return info;
}

void TVlDataSet::SetRecInfo(vcl::TRecordBuffer buffer, int32_t record_number, vcl::TBookmarkFlag flag) {
  const TRecInfo info{record_number, static_cast<uint8_t>(flag), {0, 0, 0}};
  std::memcpy(buffer + FRecInfoOfs, &info, sizeof info);
}

// The index is not checked here: callers keep it from 0 to BlobFieldCount() - 1.
uint64_t TVlDataSet::Slot(const uint8_t* buffer, int32_t index) const {
  uint64_t handle;
  std::memcpy(&handle, buffer + FBlobCacheOfs + static_cast<size_t>(index) * kBlobSlotSize, sizeof handle);
  return handle;
}

void TVlDataSet::SetSlot(vcl::TRecordBuffer buffer, int32_t index, uint64_t handle) {
  std::memcpy(buffer + FBlobCacheOfs + static_cast<size_t>(index) * kBlobSlotSize, &handle, sizeof handle);
}

// Only the record's own bytes are cleared. The slots and TRecInfo behind them are reset by
// InitRecord.
void TVlDataSet::InternalInitRecord(vcl::TRecordBuffer buffer) { std::memset(buffer, 0, FRecordSize); }

void TVlDataSet::InitRecord(vcl::TRecordBuffer buffer) {
  inherited::InitRecord(buffer);
  ClearBlobCache(buffer);
  // A new record has no number yet, so GetRecNo gives -1 for it.
  SetRecInfo(buffer, -1, vcl::bfInserted);
}

void TVlDataSet::ClearCalcFields(vcl::TRecordBuffer buffer) {
  std::memset(buffer + GetRecordSize(), 0, static_cast<size_t>(CalcFieldsSize()));
}

// Does nothing while BLOB caching is off, whereas ClearBlobCache empties the slots in either case.
void TVlDataSet::InitBlobCache(vcl::TRecordBuffer buffer) {
  if (!FCacheBlobs) return;
  for (int32_t i = 0; i < BlobFieldCount(); ++i) SetSlot(buffer, i, 0);
}

// The slots only name values of the store, so emptying them is always safe: a reused
// buffer can then never show the previous record's value.
void TVlDataSet::ClearBlobCache(vcl::TRecordBuffer buffer) {
  // Read on every record: the element is made only while the switch is on.
  std::optional<OpenPathTrace> trace;
  if (diagnose1590_Open) trace.emplace(u"TVlDataSet.ClearBlobCache");
  for (int32_t i = 0; i < BlobFieldCount(); ++i) SetSlot(buffer, i, 0);
}

// For a BLOB field Offset() is its slot index. A null buffer or an index out of range reads handle
// 0, the same as an emptied slot.
const std::vector<uint8_t>& TVlDataSet::GetBlobData(vcl::TField* field, vcl::TRecordBuffer buffer) {
  if (buffer == nullptr || field->Offset() < 0 || field->Offset() >= BlobFieldCount()) return FBlobStore.Get(0);
  return FBlobStore.Get(Slot(buffer, field->Offset()));
}

// Only the active buffer can be written; a call with another buffer is ignored without an error.
void TVlDataSet::SetBlobData(vcl::TField* field, vcl::TRecordBuffer buffer, const std::vector<uint8_t>& value) {
  if (buffer == nullptr || buffer != ActiveBuffer()) return;
  if (field->Offset() < 0 || field->Offset() >= BlobFieldCount()) return;
  SetSlot(buffer, field->Offset(), value.empty() ? 0 : FBlobStore.Add(value));
  // The sweep must follow SetSlot: before it, no buffer names the new handle, and the value just
  // added would count as unused.
  if (FBlobStore.NeedsSweep()) SweepBlobs();
}

// For buffers outside the platform's ring, such as those of journal entries. Each must be
// unregistered before it is freed, as a sweep reads its slots.
void TVlDataSet::RegisterBlobRoot(const uint8_t* buffer) { FBlobRoots.insert(buffer); }

void TVlDataSet::UnregisterBlobRoot(const uint8_t* buffer) { FBlobRoots.erase(buffer); }

// Without the ring, only values named by registered roots survive, so slots in the ring's buffers
// may then name dropped values.
void TVlDataSet::SweepBlobs(bool with_ring) {
  FBlobStore.Sweep([&](const std::function<void(uint64_t)>& keep) {
    const auto mark = [&](const uint8_t* buffer) {
      if (buffer == nullptr) return;
      for (int32_t i = 0; i < BlobFieldCount(); ++i) keep(Slot(buffer, i));
    };
    if (with_ring) {
      for (int32_t i = 0; i < FBufListSize; ++i) mark(Buffers(i));
      mark(CalcBuffer());
      mark(FFilterBuffer);
    }
    for (const uint8_t* root : FBlobRoots) mark(root);
  });
}

vcl::TBookmarkFlag TVlDataSet::GetBookmarkFlag(vcl::TRecordBuffer buffer) {
  return static_cast<vcl::TBookmarkFlag>(RecInfo(buffer).BookmarkFlag);
}

void TVlDataSet::SetBookmarkFlag(vcl::TRecordBuffer buffer, vcl::TBookmarkFlag flag) {
  std::optional<OpenPathTrace> trace;
  if (diagnose1590_Open) trace.emplace(u"TVlDataSet.SetBookmarkFlag");
  // The record number is read back first, because SetRecInfo overwrites the whole structure.
  SetRecInfo(buffer, RecInfo(buffer).RecordNumber, flag);
}

void TVlDataSet::GetBookmarkData(vcl::TRecordBuffer buffer, void* data) {
  std::memcpy(data, buffer + FBookmarkOfs, static_cast<size_t>(BookmarkSize()));
}

void TVlDataSet::SetBookmarkData(vcl::TRecordBuffer buffer, const void* data) {
  if (data != nullptr) std::memcpy(buffer + FBookmarkOfs, data, static_cast<size_t>(BookmarkSize()));
}

int32_t TVlDataSet::GetRecNo() {
  CheckActive();
  vcl::TRecordBuffer buffer = State() == vcl::dsCalcFields ? CalcBuffer() : ActiveBuffer();
  return buffer == nullptr ? -1 : RecInfo(buffer).RecordNumber;
}

bool TVlDataSet::GetActiveRecBuf(vcl::TRecordBuffer& buffer) {
  switch (State()) {
    case vcl::dsBrowse:
    case vcl::dsBlockRead:
      buffer = IsEmpty() ? nullptr : ActiveBuffer();
      break;
    case vcl::dsEdit:
    case vcl::dsInsert:
    case vcl::dsNewValue:
      buffer = ActiveBuffer();
      break;
    case vcl::dsCalcFields:
      // A lookup read during calculation uses the temporary buffer, so the record being calculated
      // is not the one returned.
      buffer = FLookupReading ? TempBuffer() : CalcBuffer();
      break;
    case vcl::dsFilter:
      buffer = FFilterBuffer;
      break;
    case vcl::dsOldValue:
      // Old values come from the journal, so without one there is no buffer and the result is
      // false.
      buffer = FCacheUpdateList != nullptr ? GetOldRecord() : nullptr;
      break;
    default:
      buffer = nullptr;
      break;
  }
  return buffer != nullptr;
}

}  // namespace vl

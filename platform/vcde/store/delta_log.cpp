#include "platform/vcde/store/delta_log.h"

#include <algorithm>
#include <cstring>

#include "platform/vcde/store/crc32.h"
#include "platform/vcde/store/page_file.h"
#include "platform/vcde/wire/frame.h"

namespace vcde::store {
namespace {

using wire::getU32;
using wire::getU64;
using wire::putU32;
using wire::putU64;

constexpr uint8_t kMagic[4] = {'V', 'Q', 'D', 'L'};
constexpr uint8_t kPageTag[4] = {'P', 'A', 'G', 'E'};
constexpr uint8_t kSizeTag[4] = {'S', 'I', 'Z', 'E'};

uint32_t numberCrc(uint32_t number) {
  uint8_t bytes[4];
  putU32(bytes, number);
  return crc32(bytes);
}

// The record's check: the page number and the page's own check (its first 8 bytes).
uint32_t recordCrc(uint32_t pageNo, std::span<const uint8_t> page) {
  return crc32(page.first(8), numberCrc(pageNo));
}

}  // namespace

Status DeltaLog::start(std::unique_ptr<PageStorage> storage, uint32_t pageSize, uint32_t pageCount,
                       bool syncEachWrite, std::unique_ptr<DeltaLog>* out) {
  uint8_t header[kHeaderBytes];
  std::memcpy(header, kMagic, 4);
  putU32(header + 4, kVersion);
  putU64(header + 8, uint64_t(pageCount) * pageSize);
  putU32(header + 16, pageSize);
  putU32(header + 20, crc32(std::span<const uint8_t>(header, 20)));
  Status s = storage->writeAt(0, header);
  if (s == kStatusSuccess && syncEachWrite) s = storage->sync();
  if (s != kStatusSuccess) {
    storage->remove();
    return s;
  }
  out->reset(new DeltaLog(std::move(storage), pageSize, pageCount, syncEachWrite));
  return kStatusSuccess;
}

Status DeltaLog::recover(std::unique_ptr<PageStorage> storage, uint32_t pageSize, uint32_t dataPageCount,
                         std::unique_ptr<DeltaLog>* out) {
  uint64_t size = 0;
  if (Status s = storage->size(&size); s != kStatusSuccess) return s;
  uint8_t header[kHeaderBytes] = {};
  bool intact = size >= kHeaderBytes && storage->readAt(0, header) == kStatusSuccess &&
                std::memcmp(header, kMagic, 4) == 0 &&
                getU32(header + 20) == crc32(std::span<const uint8_t>(header, 20));
  std::unique_ptr<DeltaLog> log(new DeltaLog(std::move(storage), pageSize, dataPageCount, false));
  if (intact) {
    uint64_t bytes = getU64(header + 8);
    if (getU32(header + 4) != kVersion || getU32(header + 16) != pageSize || bytes % pageSize != 0 ||
        bytes / pageSize > UINT32_MAX) {
      return kStatusNotARecordFile;
    }
    log->pageCount_ = uint32_t(bytes / pageSize);
    uint64_t offset = kHeaderBytes;
    while (log->recoverRecord(offset, size, &offset)) {
    }
    log->end_ = offset;
  }
  *out = std::move(log);
  return kStatusSuccess;
}

bool DeltaLog::recoverRecord(uint64_t offset, uint64_t size, uint64_t* next) {
  uint8_t head[kRecordHeaderBytes];
  if (offset + kRecordHeaderBytes > size || storage_->readAt(offset, head) != kStatusSuccess) return false;
  uint32_t number = getU32(head + 4);
  uint32_t crc = getU32(head + 8);
  if (std::memcmp(head, kSizeTag, 4) == 0) {
    *next = offset + kRecordHeaderBytes;
    if (crc == numberCrc(number) && number <= pageCount_) setPageCount(number);
    return true;
  }
  if (std::memcmp(head, kPageTag, 4) != 0 || offset + kRecordHeaderBytes + pageSize_ > size) return false;
  scratch_.resize(pageSize_);
  if (storage_->readAt(offset + kRecordHeaderBytes, scratch_) != kStatusSuccess) return false;
  *next = offset + kRecordHeaderBytes + pageSize_;
  // A page beyond the logical end cannot have been written by the page layer.
  if (crc != recordCrc(number, scratch_) || !PageFile::pageIntact(number, scratch_) || number > pageCount_) return true;
  if (number >= offsets_.size()) offsets_.resize(size_t(number) + 1, 0);
  offsets_[number] = offset + kRecordHeaderBytes;
  if (number == pageCount_) ++pageCount_;
  return true;
}

size_t DeltaLog::pagesHeld() const {
  return size_t(std::count_if(offsets_.begin(), offsets_.end(), [](uint64_t o) { return o != 0; }));
}

Status DeltaLog::readPage(uint32_t pageNo, std::span<uint8_t> out) {
  if (!holds(pageNo) || out.size() != pageSize_) return kStatusInvalidOperation;
  return storage_->readAt(offsets_[pageNo], out);
}

Status DeltaLog::append(std::span<const uint8_t> record) {
  if (end_ + record.size() > reserved_) {
    reserved_ = end_ + record.size() + kReserveStep;
    storage_->reserve(end_, reserved_ - end_);
  }
  Status s = storage_->writeAt(end_, record);
  if (s == kStatusSuccess && syncEachWrite_) s = storage_->sync();
  if (s != kStatusSuccess) {
    storage_->truncate(end_);
    return s;
  }
  end_ += record.size();
  return kStatusSuccess;
}

Status DeltaLog::appendPage(uint32_t pageNo, std::span<const uint8_t> page) {
  if (pageNo > pageCount_ || page.size() != pageSize_ || page.size() < 8) return kStatusInvalidOperation;
  scratch_.resize(kRecordHeaderBytes + pageSize_);
  std::memcpy(scratch_.data(), kPageTag, 4);
  putU32(scratch_.data() + 4, pageNo);
  putU32(scratch_.data() + 8, recordCrc(pageNo, page));
  std::copy(page.begin(), page.end(), scratch_.begin() + kRecordHeaderBytes);
  uint64_t at = end_ + kRecordHeaderBytes;
  if (Status s = append(scratch_); s != kStatusSuccess) return s;
  if (pageNo >= offsets_.size()) offsets_.resize(size_t(pageNo) + 1, 0);
  offsets_[pageNo] = at;
  if (pageNo == pageCount_) ++pageCount_;
  return kStatusSuccess;
}

Status DeltaLog::appendPageCount(uint32_t pages) {
  if (pages > pageCount_) return kStatusInvalidOperation;
  uint8_t record[kRecordHeaderBytes];
  std::memcpy(record, kSizeTag, 4);
  putU32(record + 4, pages);
  putU32(record + 8, numberCrc(pages));
  if (Status s = append(record); s != kStatusSuccess) return s;
  setPageCount(pages);
  return kStatusSuccess;
}

void DeltaLog::setPageCount(uint32_t pages) {
  pageCount_ = pages;
  // Pages cut off are gone: a later growth writes them afresh.
  if (offsets_.size() > pages) offsets_.resize(pages);
}

Status DeltaLog::applyTo(PageStorage& data) {
  scratch_.resize(pageSize_);
  for (uint32_t pageNo = 0; pageNo < offsets_.size(); ++pageNo) {
    if (offsets_[pageNo] == 0) continue;
    if (Status s = storage_->readAt(offsets_[pageNo], scratch_); s != kStatusSuccess) return s;
    if (Status s = data.writeAt(uint64_t(pageNo) * pageSize_, scratch_); s != kStatusSuccess) return s;
  }
  if (Status s = data.truncate(uint64_t(pageCount_) * pageSize_); s != kStatusSuccess) return s;
  return data.sync();
}

}  // namespace vcde::store

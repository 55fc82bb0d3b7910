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

void putHeader(uint8_t* header, uint32_t pageSize, uint32_t pageCount) {
  std::memcpy(header, kMagic, 4);
  putU32(header + 4, DeltaLog::kVersion);
  putU64(header + 8, uint64_t(pageCount) * pageSize);
  putU32(header + 16, pageSize);
  putU32(header + 20, crc32(std::span<const uint8_t>(header, 20)));
}

void putPageRecordHead(uint8_t* head, uint32_t pageNo, std::span<const uint8_t> page) {
  std::memcpy(head, kPageTag, 4);
  putU32(head + 4, pageNo);
  putU32(head + 8, recordCrc(pageNo, page));
}

// A compaction writes its replacement in pieces of about this size: few writes, and a
// bounded buffer whatever the log holds.
constexpr size_t kCompactionChunk = 1 << 20;

}  // namespace

Status DeltaLog::start(std::unique_ptr<PageStorage> storage, uint32_t pageSize, uint32_t pageCount,
                       const DeltaSettings& settings, std::unique_ptr<DeltaLog>* out) {
  uint8_t header[kHeaderBytes];
  putHeader(header, pageSize, pageCount);
  Status s = storage->writeAt(0, header);
  if (s == kStatusSuccess && settings.syncEachWrite) s = storage->sync();
  if (s != kStatusSuccess) {
    storage->remove();
    return s;
  }
  out->reset(new DeltaLog(std::move(storage), pageSize, pageCount, settings));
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
  std::unique_ptr<DeltaLog> log(new DeltaLog(std::move(storage), pageSize, dataPageCount, DeltaSettings{}));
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
  setOffset(number, offset + kRecordHeaderBytes);
  if (number == pageCount_) ++pageCount_;
  return true;
}

void DeltaLog::setOffset(uint32_t pageNo, uint64_t offset) {
  if (pageNo >= offsets_.size()) offsets_.resize(size_t(pageNo) + 1, 0);
  if (offsets_[pageNo] == 0) ++pagesHeld_;
  offsets_[pageNo] = offset;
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
  if (s == kStatusSuccess && settings_.syncEachWrite) s = storage_->sync();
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
  putPageRecordHead(scratch_.data(), pageNo, page);
  std::copy(page.begin(), page.end(), scratch_.begin() + kRecordHeaderBytes);
  uint64_t at = end_ + kRecordHeaderBytes;
  if (Status s = append(scratch_); s != kStatusSuccess) return s;
  setOffset(pageNo, at);
  if (pageNo == pageCount_) ++pageCount_;
  compactIfDue();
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
  compactIfDue();
  return kStatusSuccess;
}

void DeltaLog::setPageCount(uint32_t pages) {
  pageCount_ = pages;
  // Pages cut off are gone: a later growth writes them afresh.
  if (offsets_.size() > pages) {
    pagesHeld_ -= size_t(std::count_if(offsets_.begin() + pages, offsets_.end(), [](uint64_t o) { return o != 0; }));
    offsets_.resize(pages);
  }
}

void DeltaLog::compactIfDue() {
  if (end_ <= settings_.compactionFloorBytes || end_ <= 2 * compactedBytes() || end_ < retryAt_) return;
  if (compact() != kStatusSuccess) retryAt_ = end_ + compactedBytes();
}

Status DeltaLog::compact() {
  std::unique_ptr<PageStorage> fresh;
  if (Status s = storage_->createReplacement(&fresh); s != kStatusSuccess) return s;
  std::vector<uint64_t> offsets(offsets_.size(), 0);
  std::vector<uint8_t> chunk;
  chunk.reserve(kCompactionChunk + kRecordHeaderBytes + pageSize_);
  chunk.resize(kHeaderBytes);
  putHeader(chunk.data(), pageSize_, pageCount_);
  uint64_t written = 0;
  Status s = kStatusSuccess;
  for (uint32_t pageNo = 0; pageNo < offsets_.size() && s == kStatusSuccess; ++pageNo) {
    if (offsets_[pageNo] == 0) continue;
    size_t at = chunk.size();
    chunk.resize(at + kRecordHeaderBytes + pageSize_);
    std::span<uint8_t> page(chunk.data() + at + kRecordHeaderBytes, pageSize_);
    if ((s = storage_->readAt(offsets_[pageNo], page)) != kStatusSuccess) break;
    putPageRecordHead(chunk.data() + at, pageNo, page);
    offsets[pageNo] = written + at + kRecordHeaderBytes;
    if (chunk.size() >= kCompactionChunk) {
      s = fresh->writeAt(written, chunk);
      written += chunk.size();
      chunk.clear();
    }
  }
  if (s == kStatusSuccess && !chunk.empty()) {
    s = fresh->writeAt(written, chunk);
    written += chunk.size();
  }
  // Synced as the log's own appends are: a process killed at any point leaves the old or
  // the new log whole either way; a power loss is survived only when every write syncs.
  if (s == kStatusSuccess && settings_.syncEachWrite) s = fresh->sync();
  if (s == kStatusSuccess) s = fresh->install();
  if (s != kStatusSuccess) {
    fresh->remove();
    return s;
  }
  retireInBackground(std::move(storage_), settings_.syncEachWrite ? fresh.get() : nullptr);
  storage_ = std::move(fresh);
  offsets_ = std::move(offsets);
  end_ = written;
  reserved_ = written;
  retryAt_ = 0;
  return kStatusSuccess;
}

void DeltaLog::retireInBackground(std::unique_ptr<PageStorage> old, const PageStorage* syncFolderOf) {
  // The release of the old file (the kernel freeing its pages and blocks) and the
  // folder sync cost milliseconds that no request needs to wait for; the old or the
  // new log is whole at every point of both.
  waitForRetirement();
  retiring_ = std::thread([old = std::move(old), syncFolderOf]() mutable {
    if (syncFolderOf) syncFolderOf->syncFolder();
    old.reset();
  });
}

void DeltaLog::waitForRetirement() {
  if (retiring_.joinable()) retiring_.join();
}

DeltaLog::~DeltaLog() { waitForRetirement(); }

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

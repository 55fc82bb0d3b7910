/*
 * Turns page numbers into reads and writes on a PageStorage and guards each page with a checksum
 * and its own number. While delta_ is set, writes and size changes go to the log, and reads prefer
 * the log's copy over the data file's. pageCount_ is the logical size that bounds each call, and
 * it changes only after the storage or the log has accepted the change. A new file starts at zero
 * pages and grows one page at a time through writePage.
 */
#include "platform/vcde/store/page_file.h"

#include <cstring>
#include <vector>

#include "platform/vcde/store/crc32.h"
#include "platform/vcde/wire/frame.h"

namespace vcde::store {
namespace {

using wire::getU16;
using wire::getU32;
using wire::putU16;
using wire::putU32;

constexpr char kMagic[8] = {'V', 'C', 'D', 'E', 'S', 'T', 'O', 'R'};
constexpr size_t kMagicOffset = 8;
constexpr size_t kPageSizeOffset = 16;
constexpr size_t kVersionOffset = 18;

// Accepts multiples of 512 from 512 to 4096, so 1024 passes and 1025 does not. open() also relies
// on this to rule out zero before it divides by the page size.
bool validPageSize(uint32_t size) {
  return size >= PageFile::kMinPageSize && size <= PageFile::kMaxPageSize && size % 512 == 0;
}

// Skips the first four bytes, because the checksum itself is stored there.
uint32_t pageCrc(std::span<const uint8_t> page) {
  return crc32(page.subspan(4));
}

}  // namespace

// Writes nothing: with a page count of 0, the first page the caller can write is page 0.
std::unique_ptr<PageFile> PageFile::format(std::unique_ptr<PageStorage> storage,
                                           uint32_t pageSize) {
  return std::unique_ptr<PageFile>(new PageFile(std::move(storage), pageSize, 0));
}

Status PageFile::open(std::unique_ptr<PageStorage> storage, std::unique_ptr<PageFile>* out) {
  uint64_t size = 0;
  if (Status s = storage->size(&size); s != kStatusSuccess) return s;
  uint8_t head[kFirstPagePayload];
  // Checked before the read, so the header bytes fetched next are known to lie inside the file.
  if (size < kMinPageSize) return kStatusNotARecordFile;
  if (Status s = storage->readAt(0, head); s != kStatusSuccess) return s;
  // The page size has to be taken from bytes not yet verified, since the checksum covers a whole
  // page. Page 0 is read again below, at its full size, to check it.
  uint32_t pageSize = getU16(head + kPageSizeOffset);
  if (std::memcmp(head + kMagicOffset, kMagic, sizeof kMagic) != 0 || !validPageSize(pageSize) ||
      getU16(head + kVersionOffset) != kLayoutVersion) {
    return kStatusNotARecordFile;
  }
  // A file that does not end on a page boundary lost the tail of its last write.
  if (size % pageSize != 0 || size / pageSize > UINT32_MAX) return kStatusIoError;
  std::unique_ptr<PageFile> file(
      new PageFile(std::move(storage), pageSize, uint32_t(size / pageSize)));
  std::vector<uint8_t> page(pageSize);
  if (Status s = file->readPage(0, page); s != kStatusSuccess) return s;
  *out = std::move(file);
  return kStatusSuccess;
}

Status PageFile::readPage(uint32_t pageNo, std::span<uint8_t> out) {
  if (pageNo >= pageCount_ || out.size() != pageSize_) return kStatusInvalidOperation;
  // The multiplication is done in 64 bits: page 1048576 of 4096 bytes starts at 2^32, which 32
  // bits cannot hold.
  Status read = delta_ && delta_->holds(pageNo) ? delta_->readPage(pageNo, out)
                                                : storage_->readAt(uint64_t(pageNo) * pageSize_, out);
  if (read != kStatusSuccess) return read;
  return pageIntact(pageNo, out) ? kStatusSuccess : kStatusIoError;
}

bool PageFile::pageIntact(uint32_t pageNo, std::span<const uint8_t> page) {
  return getU32(page.data()) == pageCrc(page) && getU32(page.data() + 4) == pageNo;
}

Status PageFile::writePage(uint32_t pageNo, std::span<uint8_t> page) {
  // A page number equal to the count appends; a larger one would leave a gap of unwritten pages
  // and is refused.
  if (pageNo > pageCount_ || page.size() != pageSize_) return kStatusInvalidOperation;
  putU32(page.data() + 4, pageNo);
  if (pageNo == 0) {
    std::memcpy(page.data() + kMagicOffset, kMagic, sizeof kMagic);
    putU16(page.data() + kPageSizeOffset, uint16_t(pageSize_));
    putU16(page.data() + kVersionOffset, kLayoutVersion);
    // Clears bytes 20 to 23, the rest of the reserved header, so that nothing from the caller's
    // buffer gets into it.
    std::memset(page.data() + kVersionOffset + 2, 0, kFirstPagePayload - kVersionOffset - 2);
  }
  // Comes last because the checksum covers the page number and the header stamped above.
  putU32(page.data(), pageCrc(page));
  if (delta_) {
    if (Status s = delta_->appendPage(pageNo, page); s != kStatusSuccess) return s;
    pageCount_ = delta_->pageCount();
    return kStatusSuccess;
  }
  if (Status s = storage_->writeAt(uint64_t(pageNo) * pageSize_, page); s != kStatusSuccess) {
    // A failed append must not leave a partial page behind: it would read as torn.
    if (pageNo == pageCount_) storage_->truncate(uint64_t(pageCount_) * pageSize_);
    return s;
  }
  if (pageNo == pageCount_) ++pageCount_;
  return kStatusSuccess;
}

Status PageFile::setPageCount(uint32_t pages) {
  // The same count is allowed; growing is refused, as the new pages would carry no stamps.
  if (pages > pageCount_) return kStatusInvalidOperation;
  if (delta_) {
    if (Status s = delta_->appendPageCount(pages); s != kStatusSuccess) return s;
    pageCount_ = pages;
    return kStatusSuccess;
  }
  if (Status s = storage_->truncate(uint64_t(pages) * pageSize_); s != kStatusSuccess) return s;
  pageCount_ = pages;
  return kStatusSuccess;
}

Status PageFile::startDelta(std::unique_ptr<PageStorage> delta, const DeltaSettings& settings) {
  if (delta_) return kStatusInvalidOperation;
  return DeltaLog::start(std::move(delta), pageSize_, pageCount_, settings, &delta_);
}

Status PageFile::adoptDelta(std::unique_ptr<PageStorage> delta) {
  if (delta_) return kStatusInvalidOperation;
  if (Status s = DeltaLog::recover(std::move(delta), pageSize_, pageCount_, &delta_); s != kStatusSuccess) return s;
  // The log may have grown or shrunk the file before the crash, so its count replaces the one
  // worked out from the data file's size.
  pageCount_ = delta_->pageCount();
  return kStatusSuccess;
}

Status PageFile::endDelta() {
  if (!delta_) return kStatusInvalidOperation;
  // The order matters: the log may go only once its pages are in the data file. If either step
  // fails, delta_ stays set, reads still find the log's pages, and the call can be repeated.
  if (Status s = delta_->applyTo(*storage_); s != kStatusSuccess) return s;
  // The data file holds everything now; a log that cannot be removed would be rolled
  // in again at the next open, which is harmless but must not pass as an end.
  if (Status s = delta_->discard(); s != kStatusSuccess) return s;
  delta_.reset();
  return kStatusSuccess;
}

}  // namespace vcde::store

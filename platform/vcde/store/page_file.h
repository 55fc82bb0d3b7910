// PageFile: a host file seen as fixed-size pages, the one seam for all page I/O.
//
// Every page the record layer reads or writes, and the file's logical size (its page
// count), goes through readPage / writePage / pageCount / setPageCount here and
// nowhere else. In continuous operation a DeltaLog takes every write and truncation
// and serves the pages it holds, while the data file stays byte-identical; the record
// layer does not know the difference.
//
// Page format: bytes 0-3 of every page hold the CRC-32 of bytes 4 to the page end,
// bytes 4-7 the page's own number; writePage stamps both and readPage checks them, so
// a torn or misplaced page reads as kStatusIoError instead of garbage. Page 0 also
// carries the file magic "VCDESTOR" at 8, the page size (u16) at 16 and the layout
// version (u16) at 18; the caller's content starts at kFirstPagePayload on page 0 and
// at kPagePayload on the others. A file of another layout version opens as
// kStatusNotARecordFile: layouts are not converted.
//
// Owns its PageStorage. Not thread-safe: the owner (RecordFile) serialises calls.
// Calls block on disk I/O.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/vcde/store/delta_log.h"
#include "platform/vcde/store/page_storage.h"

namespace vcde::store {

class PageFile {
 public:
  static constexpr uint32_t kMinPageSize = 512;
  static constexpr uint32_t kMaxPageSize = 4096;
  static constexpr uint32_t kPagePayload = 8;        // crc32, page number
  static constexpr uint32_t kFirstPagePayload = 24;  // + magic, page size, version
  static constexpr uint16_t kLayoutVersion = 2;

  // Starts an empty page file (no pages yet) of `pageSize` on fresh storage.
  static std::unique_ptr<PageFile> format(std::unique_ptr<PageStorage> storage, uint32_t pageSize);
  // Opens an existing one: reads and checks page 0 to learn the page size.
  // kStatusNotARecordFile when the magic, page size or layout version is wrong or the file is shorter
  // than one page; kStatusIoError when page 0 fails its checksum or the file size is
  // not a whole number of pages (a torn tail).
  static Status open(std::unique_ptr<PageStorage> storage, std::unique_ptr<PageFile>* out);

  uint32_t pageSize() const { return pageSize_; }
  // Logical size in pages.
  uint32_t pageCount() const { return pageCount_; }

  // Reads page `pageNo` (< pageCount) into `out` (pageSize bytes) and checks it:
  // kStatusIoError for a checksum or page-number mismatch or a failed read,
  // kStatusInvalidOperation for a page beyond the end or a wrong buffer size.
  Status readPage(uint32_t pageNo, std::span<uint8_t> out);
  // Writes page `pageNo` (<= pageCount; pageCount appends one page). Stamps the
  // checksum, the page number and, on page 0, the file header into `page` first, so
  // the caller's buffer holds exactly what was written. The bytes reach the OS before
  // the call returns.
  Status writePage(uint32_t pageNo, std::span<uint8_t> page);
  // Shrinks the logical size to `pages` (never grows it: pages are added by writePage).
  Status setPageCount(uint32_t pages);
  // The self-check of page `pageNo` as read: its checksum and its number hold.
  static bool pageIntact(uint32_t pageNo, std::span<const uint8_t> page);

  // Continuous operation. startDelta begins a fresh log on `delta` (empty storage);
  // adoptDelta takes a log a crash left behind, so reads see its pages at once.
  // endDelta writes the log's pages into the data file, sets its size, syncs it and
  // removes the log; on failure the file stays in continuous operation, the log
  // untouched. kStatusInvalidOperation when the state does not fit the call.
  Status startDelta(std::unique_ptr<PageStorage> delta, const DeltaSettings& settings);
  Status adoptDelta(std::unique_ptr<PageStorage> delta);
  Status endDelta();
  bool inDelta() const { return delta_ != nullptr; }
  // The log while in continuous operation, else null.
  const DeltaLog* delta() const { return delta_.get(); }

 private:
  PageFile(std::unique_ptr<PageStorage> storage, uint32_t pageSize, uint32_t pageCount)
      : storage_(std::move(storage)), pageSize_(pageSize), pageCount_(pageCount) {}

  std::unique_ptr<PageStorage> storage_;
  uint32_t pageSize_;
  uint32_t pageCount_;  // the logical size: the log's while in continuous operation
  std::unique_ptr<DeltaLog> delta_;
};

}  // namespace vcde::store

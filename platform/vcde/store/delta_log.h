// DeltaLog: the delta file of a page file in continuous operation.
//
// While a file is in continuous operation its data file is never written: every page
// write is appended here instead, and an in-memory map names, for each page, the
// offset of its newest image, so reads find the changes. The end of continuous
// operation (or the roll-in of a delta that a crash left behind) copies the newest
// image of each page into the data file, sets its size and syncs it.
//
// File layout (little-endian): a 24-byte header "VQDL", u32 version 1, u64 the logical
// size in bytes that the records start from (the data file's when the log started),
// u32 page size, u32 CRC-32 of the 20 bytes before it; then records:
//   'PAGE' u32 page number, u32 CRC-32 of (page number, page bytes 0-7), the page;
//   'SIZE' u32 page count, u32 CRC-32 of the page count   (a truncation).
// The pages are the page layer's, which check themselves (bytes 0-3 the CRC-32 of
// bytes 4 to the end, 4-7 the page number): the record's CRC covers the page's own
// check, and recovery checks both, so an append costs no second pass over the page.
// A page past the logical end grows the file by that page. Each record goes to the OS
// in one write before the call returns (so a killed engine loses no completed write);
// with syncEachWrite an fsync follows. Disk space is reserved ahead in steps of
// kReserveStep (the file's size stays the log's end), because an append that must
// allocate costs about twice an overwrite in place. Recovery keeps the records whose CRC holds,
// skips a complete record whose CRC fails, and stops at a torn or unreadable tail.
//
// Bound: once the log holds more than twice the bytes of its compacted form (the header
// and one record per page it holds) and more than the settings' floor, it is compacted:
// the newest image of each page, in page order, goes into a replacement file beside it
// (a valid log of the same layout, whose header holds the current size), which is
// renamed over the log; the old file is closed on a thread of the log's own, so no
// request waits for the kernel to free it. A process killed at any point leaves the
// old log or the new one whole; recovery reads both alike. When every write syncs,
// the replacement is synced before the rename and its folder after it (on that thread),
// so a power loss leaves one of them whole too. Each compaction writes
// at most the bytes appended since the last, so it at most doubles the bytes written.
// A compaction that fails changes nothing and is tried again once the log has grown by
// its compacted size. The log itself is only ever appended to.
//
// Owns its PageStorage. Not thread-safe: the owning PageFile's user serialises calls
// (the thread of a compaction touches only the old storage and the folder).
// Calls block on disk I/O.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/vcde/store/page_storage.h"

namespace vcde::store {

// How a log is written: an fsync after every append, and the size below which it is
// never compacted (4 MiB: below it a compaction's two fsyncs cost more than the disk it
// gives back).
struct DeltaSettings {
  static constexpr uint64_t kDefaultCompactionFloor = 4 << 20;
  bool syncEachWrite = false;
  uint64_t compactionFloorBytes = kDefaultCompactionFloor;
};

class DeltaLog {
 public:
  static constexpr uint32_t kVersion = 1;
  static constexpr size_t kHeaderBytes = 24;
  static constexpr size_t kRecordHeaderBytes = 12;
  static constexpr uint64_t kReserveStep = 4 << 20;

  ~DeltaLog();
  DeltaLog(const DeltaLog&) = delete;
  DeltaLog& operator=(const DeltaLog&) = delete;

  // Where the delta of the data file at `dataHostPath` lives.
  static std::string pathFor(const std::string& dataHostPath) { return dataHostPath + ".vcdelta"; }

  // Writes the header onto fresh storage for a data file of `pageCount` pages. On a
  // failed write the storage's file is removed again.
  static Status start(std::unique_ptr<PageStorage> storage, uint32_t pageSize, uint32_t pageCount,
                      const DeltaSettings& settings, std::unique_ptr<DeltaLog>* out);
  // Reads a delta left behind (as appended or compacted), to go on with the default
  // settings. A header that is torn or fails its CRC means the crash came before any
  // record: the log is empty, over `dataPageCount` pages. kStatusNotARecordFile for an
  // intact header of another page size or version.
  static Status recover(std::unique_ptr<PageStorage> storage, uint32_t pageSize, uint32_t dataPageCount,
                        std::unique_ptr<DeltaLog>* out);

  // The logical size in pages, with every growth and truncation applied.
  uint32_t pageCount() const { return pageCount_; }
  // Whether the log holds an image of the page.
  bool holds(uint32_t pageNo) const { return pageNo < offsets_.size() && offsets_[pageNo] != 0; }
  // Number of pages with an image; bytes in the log file; bytes it would hold compacted.
  size_t pagesHeld() const { return pagesHeld_; }
  uint64_t bytes() const { return end_; }
  uint64_t compactedBytes() const { return kHeaderBytes + pagesHeld_ * (kRecordHeaderBytes + pageSize_); }

  // Reads the newest image of a page the log holds.
  Status readPage(uint32_t pageNo, std::span<uint8_t> out);
  // Appends a page image (pageNo <= pageCount). A failed append leaves the log as it
  // was (a partial record is cut off again). Either append may compact the log.
  Status appendPage(uint32_t pageNo, std::span<const uint8_t> page);
  // Appends a truncation to `pages` (< pageCount).
  Status appendPageCount(uint32_t pages);

  // Writes the newest image of every page into `data`, sets its size to pageCount
  // pages and syncs it. The log is unchanged, so a failure can be retried.
  Status applyTo(PageStorage& data);
  // Removes the log's file; the log must not be used afterwards.
  Status discard() { return storage_->remove(); }

 private:
  DeltaLog(std::unique_ptr<PageStorage> storage, uint32_t pageSize, uint32_t pageCount, const DeltaSettings& settings)
      : storage_(std::move(storage)), pageSize_(pageSize), pageCount_(pageCount), settings_(settings) {}
  // Closes the old log, after syncing the folder of `syncFolderOf` when given, on a
  // thread of its own, joined before the next compaction and at destruction.
  void retireInBackground(std::unique_ptr<PageStorage> old, const PageStorage* syncFolderOf);
  void waitForRetirement();

  Status append(std::span<const uint8_t> record);
  void setPageCount(uint32_t pages);
  void setOffset(uint32_t pageNo, uint64_t offset);
  // Compacts when the bound asks for it; a failure only defers the next try.
  void compactIfDue();
  Status compact();
  // One record of the scan at `offset`: false at a torn or unknown tail; `*next` is
  // where the following record starts.
  bool recoverRecord(uint64_t offset, uint64_t size, uint64_t* next);

  std::unique_ptr<PageStorage> storage_;
  const uint32_t pageSize_;
  uint32_t pageCount_;
  const DeltaSettings settings_;
  uint64_t end_ = kHeaderBytes;     // where the next record goes
  uint64_t reserved_ = 0;           // disk space is allocated up to here
  uint64_t retryAt_ = 0;            // after a failed compaction: no new try below this size
  std::vector<uint64_t> offsets_;   // per page: offset of its newest image's bytes, 0 = none
  size_t pagesHeld_ = 0;            // non-zero entries of offsets_
  std::vector<uint8_t> scratch_;    // the record being appended
  std::thread retiring_;            // the last compaction's release of the old log
};

}  // namespace vcde::store

// RecordFile: one data file of fixed-length records with its keys.
//
// On disk: a PageFile whose page 0 holds the file specification and whose other pages
// hold record slots; each slot carries the record's insertion serial (0 = free). The
// indexes and the free-slot list are rebuilt in memory at open from the slots.
//
// Durability: insert, update and remove write the one page they change through the
// PageFile (one pwrite) before they return; counts live only in memory and are rebuilt
// at open, so a killed engine loses no completed call and the file reopens as it was.
// Open rejects a torn page (checksum) with kStatusIoError.
//
// Thread-safe: one internal mutex guards everything, so several server threads may
// use one RecordFile at once; no call ever calls back into its caller. Calls block on
// disk I/O while holding the mutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "platform/vcde/store/file_spec.h"
#include "platform/vcde/store/record_position.h"
#include "platform/vcde/store/store_status.h"

namespace vcde::store {

class PageFile;
class RecordStore;

enum class CreateMode {
  kKeepExisting,  // an existing file answers kStatusFileExists (create key 255)
  kOverwrite,     // an existing file is replaced (create key 0)
};

enum class KeyOp { kEqual, kFirst, kLast, kNext, kPrevious };

struct GetResult {
  RecordPosition position;    // also holds the address and the key value found
  uint32_t recordLength = 0;  // the record's full length
  uint32_t copied = 0;        // bytes placed in the caller's buffer
};

class RecordFile {
 public:
  // Creates the host file (mode 0600) from a validated spec; kStatusFileExists for
  // kKeepExisting over an existing file, kStatusDirectoryError for a missing folder,
  // kStatusPermissionDenied, kStatusDiskFull, kStatusIoError; plus the statuses of
  // FileSpec::validate.
  static Status create(const std::string& hostPath, const FileSpec& spec, CreateMode mode);
  // Opens an existing file: kStatusFileNotFound, kStatusPermissionDenied,
  // kStatusNotARecordFile, kStatusIoError (also for a page that fails its checksum).
  static Status open(const std::string& hostPath, std::unique_ptr<RecordFile>* out);
  // The same over a PageFile already open (tests put faulty storage beneath it).
  static Status open(std::unique_ptr<PageFile> pages, std::unique_ptr<RecordFile>* out);

  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // The specification with the current record count and keys per index.
  FileSpec stat() const;
  uint16_t recordLength() const;
  uint8_t keyCount() const;
  uint32_t keyLength(int32_t keyNumber) const;  // 0 for a key that does not exist
  uint32_t recordCount() const;
  uint32_t pageCount() const;

  // Adds a record of exactly recordLength bytes (else kStatusDataBufferTooShort).
  // kStatusDuplicateKey when a key without kSegmentDuplicates already holds its value;
  // nothing is written then. `keyNumber` >= 0 asks for the new record's position in
  // that key (kStatusInvalidKeyNumber, checked first, for a key that does not exist);
  // -1 gives the address only. `position` may be null.
  Status insert(std::span<const uint8_t> record, int32_t keyNumber, RecordPosition* position);
  // Replaces the record at `address` and re-indexes it; the record keeps its serial.
  // kStatusInvalidRecordAddress when no record lives there, kStatusDuplicateKey as
  // for insert (the file is unchanged then).
  Status update(RecordAddress address, std::span<const uint8_t> record, int32_t keyNumber,
                RecordPosition* position);
  // Deletes the record at `address`; kStatusInvalidRecordAddress when none lives there.
  Status remove(RecordAddress address);
  // The same for the record a cursor stands on: kStatusRecordConflict when that record
  // (address and serial) is gone meanwhile, even if its slot holds a newer record.
  Status update(const RecordPosition& at, std::span<const uint8_t> record, int32_t keyNumber,
                RecordPosition* position);
  Status remove(const RecordPosition& at);

  // Keyed read. kEqual looks up `key` (at least keyLength bytes, else
  // kStatusKeyBufferTooShort) and answers the oldest record of that value or
  // kStatusKeyNotFound; kFirst / kLast answer kStatusEndOfFile on an empty index;
  // kNext / kPrevious step from `from` (kStatusInvalidPositioning when null or
  // without a key position, kStatusDifferentKeyNumber when it is another key's) and
  // answer kStatusEndOfFile past the end. kStatusInvalidKeyNumber for a key that does
  // not exist. On a find, the record is copied into `record` (up to its size) and the
  // result is filled; when `record` is shorter than the record the status is
  // kStatusDataBufferTooShort, with the result filled all the same.
  Status get(KeyOp op, int32_t keyNumber, std::span<const uint8_t> key, const RecordPosition* from,
             std::span<uint8_t> record, GetResult* result) const;
  // Reads the record at `address`; with `keyNumber` >= 0 the result carries its
  // position in that key. Statuses as get, plus kStatusInvalidRecordAddress.
  Status read(RecordAddress address, int32_t keyNumber, std::span<uint8_t> record,
              GetResult* result) const;

  // Figures kept for the open-file table and the extended status.
  uint32_t fileId() const { return fileId_; }
  uint32_t openCount() const { return openCount_.load(); }

 private:
  friend class OpenFileTable;
  explicit RecordFile(std::unique_ptr<RecordStore> store);

  mutable std::mutex mutex_;
  std::unique_ptr<RecordStore> store_;  // guarded by mutex_
  uint32_t fileId_ = 0;                 // set once by the table before sharing
  std::u16string tableKey_;             // likewise
  std::atomic<uint32_t> openCount_{0};  // maintained by the table
};

}  // namespace vcde::store

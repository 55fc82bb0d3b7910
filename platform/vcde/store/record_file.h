// RecordFile: one data file of records with its keys.
//
// On disk: a PageFile in layout 2 (RecordStore): page 0 and a chain of header pages
// hold the header area (the specification as created, the keys, the owner name and
// its access mode, the security record), record pages hold the slots, overflow pages
// the bytes of records longer than a slot holds. The indexes, the free slots and the
// free pages are rebuilt in memory at open.
//
// Keys: each under its own number, which stays when others are added (op 31) or
// dropped (op 32); ordered by the key library (KeyComparator), null keys left out.
//
// Records: a file without kFileVariableRecords takes records of exactly its record
// length; one with it takes any length from the record length (the fixed part, which
// holds the keys) up. Reads deliver as much of the record as the caller's buffer
// holds, with the record's full length, and kStatusDataBufferTooShort when it holds
// less.
//
// Durability: insert, update and remove write their overflow pages and then the one
// page of the slot through the PageFile before they return, and that last write
// commits; counts live only in memory and are rebuilt at open, so a killed engine
// loses no completed call and the file reopens as it was. Open rejects a torn page
// (checksum) or a damaged chain with kStatusIoError.
//
// Continuous operation: start creates the delta file "<host path>.vcdelta" (O_EXCL)
// and from then on the data file is never written (PageFile, DeltaLog); end rolls the
// changes in. A delta found at open (a crash or stop left it) is adopted at once, so
// the records read as they were written, and the file is kRollingIn until rollIn()
// has written it into the data file: record calls wait meanwhile (the figures and the
// state do not). The owner of the open file must call rollIn(). The delta stays
// bounded (DeltaLog); a replacement a crash left beside it is removed at open.
//
// Owner name: an optional 8-byte, blank-padded name with an access mode, kept in the
// header area; the server checks it at open (advisory, see file_query.h). The security
// record is up to 248 opaque bytes, never interpreted.
//
// Thread-safe: one internal mutex guards everything, so several server threads may
// use one RecordFile at once; no call ever calls back into its caller. Calls block on
// disk I/O while holding the mutex, and record calls on a file being rolled in block
// until the roll-in is done.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/vcde/store/delta_log.h"
#include "platform/vcde/store/file_header.h"
#include "platform/vcde/store/file_spec.h"
#include "platform/vcde/store/record_geometry.h"
#include "platform/vcde/store/record_position.h"
#include "platform/vcde/store/store_status.h"
#include "platform/vcde/store/write_guard.h"

namespace vcde::store {

class PageFile;
class RecordStore;

enum class ContinuousState : uint8_t {
  kNormal,
  kContinuous,  // changes go to the delta file
  kRollingIn,   // a leftover delta is being written into the data file
};

enum class CreateMode {
  kKeepExisting,  // an existing file answers kStatusFileExists (create key 255)
  kOverwrite,     // an existing file is replaced (create key 0)
};

// The keyed gets; kNext and kPrevious also the physical steps.
enum class KeyOp { kEqual, kGreater, kGreaterOrEqual, kLess, kLessOrEqual, kFirst, kLast, kNext, kPrevious };

// Told of every change of a file after it is in the store, under the file's lock:
// record operations, chunk writes and cuts, undo, header changes and roll-in. An
// observer must not call back into the file (its mutex is held).
class RecordFileObserver {
 public:
  // A record as the projector renders it: the fixed part, then the rest.
  struct Image {
    std::vector<uint8_t> fixed;
    std::vector<uint8_t> variable;
    bool operator==(const Image&) const = default;
  };
  enum class HeaderChange : uint8_t { kOwner, kSecurityRecord, kIndexCreated, kIndexDropped, kRolledIn };

  virtual ~RecordFileObserver() = default;
  // `before` is absent for an insert (or undone delete), `after` for a delete.
  virtual void recordChanged(uint32_t slot, const std::optional<Image>& before, const std::optional<Image>& after) = 0;
  // `header` is the file's header area as it is now (the observer may not read it).
  virtual void headerChanged(HeaderChange what, const FileHeader& header) = 0;
  // The file was re-created, deleted or renamed over: its pages start again.
  virtual void fileReplaced() = 0;
  // The usage word the observer keeps for the slot, if it keeps them.
  virtual std::optional<uint16_t> usageWord(uint32_t /*slot*/) const { return std::nullopt; }
};

struct GetResult {
  RecordPosition position;    // also holds the address and the key value found
  uint32_t recordLength = 0;  // the record's full length
  uint32_t copied = 0;        // bytes placed in the caller's buffer
};

class RecordFile {
 public:
  // Creates the host file (mode 0600) from a validated spec (FileSpec::fromCreateForm:
  // its version byte the stored one); kStatusFileExists for
  // kKeepExisting over an existing file, kStatusDirectoryError for a missing folder,
  // kStatusPermissionDenied, kStatusDiskFull, kStatusIoError; plus the statuses of
  // FileSpec::validate. A delta file left beside the path is removed.
  static Status create(const std::string& hostPath, const FileSpec& spec, CreateMode mode);
  // Opens an existing file: kStatusFileNotFound, kStatusPermissionDenied,
  // kStatusNotARecordFile, kStatusIoError (also for a page that fails its checksum).
  // A leftover delta beside it is adopted: the file opens kRollingIn.
  static Status open(const std::string& hostPath, std::unique_ptr<RecordFile>* out);
  // Opens the file as its delta shows it, to be read and dropped: a leftover delta is
  // read but never rolled in nor changed (the file is kContinuous over it). The
  // statuses of open. Nothing else may have the file open meanwhile.
  static Status openView(const std::string& hostPath, std::unique_ptr<RecordFile>* out);
  // Reads the header area alone, as a leftover delta shows it (never rolled in): the
  // statuses of open.
  static Status queryHeader(const std::string& hostPath, FileHeader* out);
  // The same over a PageFile already open (tests put faulty storage beneath it).
  static Status open(std::unique_ptr<PageFile> pages, std::unique_ptr<RecordFile>* out);

  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // The specification with the current record count and keys per index.
  FileSpec stat() const;
  // The header area as it is now (owner name, mode and security record included).
  FileHeader header() const;
  const RecordGeometry& geometry() const;
  uint16_t recordLength() const;
  uint8_t keyCount() const;
  uint32_t keyLength(int32_t keyNumber) const;  // 0 for a key that does not exist
  uint32_t recordCount() const;
  uint32_t pageCount() const;
  uint32_t freePageCount() const;

  // Adds a record (kStatusDataBufferTooShort for a length the file does not take).
  // kStatusDuplicateKey when a key without kSegmentDuplicates already holds its value;
  // nothing is written then. `keyNumber` >= 0 asks for the new record's position in
  // that key (kStatusInvalidKeyNumber, checked first, for a key that does not exist);
  // -1 gives the address only. `position` may be null. An autoincrement key (one
  // type-15 segment) whose field is all zeros gets its largest value plus 1 (1 when
  // empty; kStatusDuplicateKey beyond the width's largest value), and `numbered`
  // receives the record's first bytes as stored then.
  //
  // The writes that take a `guard` (WriteGuard) run its checks and tell it of the
  // change under the file's mutex: kStatusRecordLocked, changing nothing, when it
  // refuses one.
  Status insert(std::span<const uint8_t> record, int32_t keyNumber, RecordPosition* position,
                std::span<uint8_t> numbered = {}, WriteGuard* guard = nullptr);
  // Replaces the record at `address` and re-indexes it; the record keeps its serial.
  // kStatusInvalidRecordAddress when no record lives there, kStatusDuplicateKey as
  // for insert, kStatusKeyNotModifiable when a key without kSegmentModifiable would
  // change (the file is unchanged then).
  Status update(RecordAddress address, std::span<const uint8_t> record, int32_t keyNumber,
                RecordPosition* position);
  // Deletes the record at `address`; kStatusInvalidRecordAddress when none lives there.
  Status remove(RecordAddress address);
  // The same for the record a cursor stands on: kStatusRecordConflict, changing
  // nothing, when that record was updated or deleted since `at` was taken (a get,
  // insert or update handing out a fresh position clears it), even if its slot holds
  // a newer record.
  Status update(const RecordPosition& at, std::span<const uint8_t> record, int32_t keyNumber,
                RecordPosition* position, WriteGuard* guard = nullptr);
  Status remove(const RecordPosition& at, WriteGuard* guard = nullptr);
  // An undo: puts a deleted record back into its own free slot with its serial
  // (RecordStore::restore); and whether the record at `address` still has `serial`.
  Status restore(RecordAddress address, uint64_t serial, std::span<const uint8_t> record);
  uint64_t serialAt(RecordAddress address) const;
  // Whether the record `at` stands on is unchanged since `at` was taken.
  bool current(const RecordPosition& at) const;

  // Keyed read. kEqual, kGreater, kGreaterOrEqual, kLess and kLessOrEqual search
  // `key` (at least keyLength bytes, else kStatusKeyBufferTooShort): kEqual answers
  // the first entry of that value or kStatusKeyNotFound, kGreater the first entry
  // after every equal one, kLess the entry before the first equal one, kLessOrEqual
  // the last equal one; the others answer kStatusEndOfFile when nothing lies in their
  // direction, as kFirst / kLast on an empty index. Equal values follow slot order.
  // kNext / kPrevious step from `from` (kStatusInvalidPositioning when null,
  // kStatusNoKeyPosition without a key position, kStatusDifferentKeyNumber when it is
  // another key's), also from a deleted record's place, and answer kStatusEndOfFile
  // past the end. kStatusInvalidKeyNumber for a key that does not exist. Null keys are
  // in no index. On a find, the record is copied into `record` (up to its size) and
  // the result is filled; when `record` is shorter than the record the status is
  // kStatusDataBufferTooShort, with the result filled all the same.
  Status get(KeyOp op, int32_t keyNumber, std::span<const uint8_t> key, const RecordPosition* from,
             std::span<uint8_t> record, GetResult* result) const;
  // Reads the record at `address`; with `keyNumber` >= 0 the result carries its
  // position in that key. Statuses as get, plus kStatusInvalidRecordAddress, and
  // kStatusNullKey, delivering nothing, when the record's value of that key is null.
  Status read(RecordAddress address, int32_t keyNumber, std::span<uint8_t> record,
              GetResult* result) const;
  // Physical order (slot order, no key): kFirst and kLast the first and last record,
  // kNext the first after `from` (from the file's start without one), kPrevious the
  // last before `from` (kStatusEndOfFile without one); kStatusEndOfFile past the ends.
  // The result's position has no key. Copies as get does.
  Status step(KeyOp op, std::optional<RecordAddress> from, std::span<uint8_t> record, GetResult* result) const;
  // Up to `count` records in a row from `from` in its key's order (kNext or kPrevious),
  // as that many gets would deliver them, under one lock: the first `bytes` bytes of
  // record i at images[i x bytes], its result in results[i]. kStatusSuccess with at
  // least one record; else the status the first get would answer (kStatusEndOfFile
  // past the end). A walk that filters many records takes them so.
  Status getRun(KeyOp op, int32_t keyNumber, const RecordPosition& from, size_t count, uint32_t bytes,
                std::vector<uint8_t>* images, std::vector<GetResult>* results) const;

  // Chunks (RecordStore::readRange, writeRange, truncate): reads at an address;
  // writes and cuts on the record a cursor stands on, kStatusRecordConflict when it
  // changed since `at` was taken.
  Status readChunk(RecordAddress address, uint64_t offset, std::span<uint8_t> out, uint32_t* copied) const;
  Status writeChunk(const RecordPosition& at, uint64_t offset, std::span<const uint8_t> bytes, int32_t keyNumber,
                    RecordPosition* position, WriteGuard* guard = nullptr);
  Status truncateChunk(const RecordPosition& at, uint64_t end, int32_t keyNumber, RecordPosition* position,
                       WriteGuard* guard = nullptr);

  // Index create (op 31) and drop (op 32), on the open file while other cursors go
  // on: RecordStore::createIndex and dropIndex.
  Status createIndex(uint8_t keyNumber, std::vector<KeySegment> segments, std::span<const uint8_t> sequence);
  Status dropIndex(uint32_t keyNumber);
  // Percentages (RecordStore): get by a fraction value / denominator of key
  // `keyNumber`'s order, or of physical order for a negative key number; the fraction
  // of the entry `at` stands on (or the first at or after `search`) in a key's order,
  // and of the record at `address` in physical order.
  Status getByFraction(int32_t keyNumber, uint32_t value, uint32_t denominator, std::span<uint8_t> record,
                       GetResult* result) const;
  Status fractionOf(int32_t keyNumber, const RecordPosition* at, std::span<const uint8_t> search,
                    uint32_t denominator, uint32_t* out) const;
  Status physicalFractionOf(RecordAddress address, uint32_t denominator, uint32_t* out) const;

  // Continuous operation. Start: kStatusFileInUse while rolling in,
  // kStatusContinuousOperationState when already in it, kStatusFileExists when the
  // delta file exists, kStatusPermissionDenied when it cannot be made, kStatusIoError.
  // The settings say how the delta is written and bounded. End: kStatusFileInUse while
  // rolling in, kStatusContinuousOperationState when not in it, kStatusIoError when the
  // roll-in fails (the file stays in continuous operation).
  Status startContinuousOperation(const DeltaSettings& settings);
  Status endContinuousOperation();
  // Writes an adopted delta into the data file and wakes the waiting calls. When that
  // fails the file goes on in continuous operation over the delta (nothing is lost;
  // an end request may try again). kStatusInvalidOperation when not rolling in.
  Status rollIn();
  ContinuousState continuousState() const { return state_.load(); }
  const std::string& hostPath() const { return hostPath_; }
  // Bytes in the delta file; 0 outside continuous operation.
  uint64_t deltaBytes() const;

  std::optional<OwnerName> ownerName() const;
  uint8_t ownerMode() const;
  // Sets the owner name and its access mode, or clears both (none);
  // kStatusOwnerNameMismatch for a name while one is set (it is cleared first).
  Status setOwner(const std::optional<OwnerName>& name, uint8_t mode);
  std::vector<uint8_t> securityRecord() const;
  // Replaces the security record (empty: none); kStatusDataBufferTooShort beyond
  // FileHeader::kMaxSecurityRecord bytes.
  Status setSecurityRecord(std::span<const uint8_t> record);
  uint8_t version() const;

  using RecordVisitor = std::function<void(uint32_t slot, const RecordFileObserver::Image&)>;
  // Calls the visitor for every live record in slot order and answers the header area.
  using RecordWalk = std::function<FileHeader(const RecordVisitor&)>;

  // Observers of the file's changes (RecordFileObserver); the caller keeps each alive
  // until it is removed. `attached` runs in the same hold of the lock under which the
  // observer joins and changes are told, with the walk of visitRecords: what it reads
  // is the state the first change told to the observer starts from, and no change
  // reaches the observer before it returns. It must not call back into the file.
  void addObserver(RecordFileObserver* observer, const std::function<void(const RecordWalk&)>& attached = {});
  void removeObserver(RecordFileObserver* observer);
  // The walk under one lock, so that one reading sees one state. `visit` must not call
  // back into the file.
  FileHeader visitRecords(const RecordVisitor& visit) const;

  // The slot's usage word as an observer renders it; none while no observer keeps them
  // (no cache session holds the file).
  std::optional<uint16_t> usageWord(RecordAddress address) const;

  // Figures kept for the open-file table and the extended status.
  uint32_t fileId() const { return fileId_; }
  uint32_t openCount() const { return openCount_.load(); }
  // Whether its one open is exclusive (the table's open mode kExclusive).
  bool exclusive() const { return exclusive_.load(); }

 private:
  friend class OpenFileTable;
  RecordFile(std::unique_ptr<RecordStore> store, std::string hostPath, ContinuousState state);
  // The lock for a record call: waits while the file is being rolled in.
  std::unique_lock<std::mutex> lockForRecords() const;
  // The record at `address` split as observers see it; nothing for a free slot or
  // while no one observes. The caller holds the mutex.
  std::optional<RecordFileObserver::Image> observedImage(RecordAddress address) const;
  std::optional<RecordFileObserver::Image> imageAt(RecordAddress address) const;
  // After a successful change of `address`: tells the observers with its new image.
  void recordChanged(RecordAddress address, const std::optional<RecordFileObserver::Image>& before);
  void headerChanged(RecordFileObserver::HeaderChange what);

  FileHeader walkRecords(const RecordVisitor& visit) const;  // under mutex_

  mutable std::mutex mutex_;
  mutable std::condition_variable rolledIn_;  // signalled when kRollingIn ends
  std::unique_ptr<RecordStore> store_;  // guarded by mutex_
  const std::string hostPath_;          // empty for a file opened over a given PageFile
  std::atomic<ContinuousState> state_;  // written under mutex_
  uint32_t fileId_ = 0;                 // set once by the table before sharing
  std::u16string tableKey_;             // likewise
  std::atomic<uint32_t> openCount_{0};  // maintained by the table
  std::atomic<bool> exclusive_{false};  // likewise
  std::vector<RecordFileObserver*> observers_;  // guarded by mutex_
};

}  // namespace vcde::store

// RecordStore: the record layer of one file in layout 2, without locking (RecordFile
// wraps it).
//
// Every page but page 0 starts, after the page layer's 8 bytes, with its kind at byte
// 8 and a link at 12; its body runs from 16:
//   record page   (kind 1): the link is its index k among the record pages; the body
//                 holds slots k x S to k x S + S - 1;
//   overflow page (kind 2): the link is the next page of its chain (0: the last); the
//                 body holds record bytes;
//   header page   (kind 3): the link is the next header page (0: the last); the body
//                 holds header-area bytes.
// Page 0 holds, from 24, the header area's length (u32), its first header page (u32,
// 0: none) and the area's first bytes; the rest follow in the header chain (FileHeader
// is the area's encoding). A slot holds u64 insertion serial (0 = free), u32 record
// length, u32 first overflow page, then the record's first bytes, as many as the slot
// holds (the whole fixed part when a slot of it fits a page, else one slot fills the
// page); the rest of the record follows in its overflow chain.
//
// One write commits: an insert, update or delete writes its new overflow pages first
// (never pages that the slot's old record uses) and then the slot's page, in one
// pwrite; a header change writes its new chain first and page 0 last. Nothing else is
// kept on disk: at open every page is read and checked, and the indexes (per key an
// order-statistic tree of (key value, slot), null keys left out), the free slots, the free pages, the record
// count and the next serial are rebuilt; a page no slot or header references is free
// (what a crash between the two writes leaves) and is reused lowest first. A header
// chain or an overflow chain that loops, leaves the file, meets a page of another kind
// or a page another chain holds, or ends before its record does, makes the open fail
// with kStatusIoError. Each slot also has an in-memory change stamp, new at every
// insert, update and remove there, which positions carry: it tells a stale position
// from a current one, and needs no disk because no position outlives the open file.
//
// Not thread-safe; calls block on disk I/O.
#pragma once

#include <cstdint>
#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "platform/vcde/store/file_header.h"
#include "platform/vcde/store/key_comparator.h"
#include "platform/vcde/store/page_file.h"
#include "platform/vcde/store/record_file.h"
#include "platform/vcde/store/record_geometry.h"
#include "platform/vcde/store/write_guard.h"

namespace vcde::store {

class RecordStore {
 public:
  static constexpr uint8_t kRecordPage = 1;
  static constexpr uint8_t kOverflowPage = 2;
  static constexpr uint8_t kHeaderPage = 3;
  static constexpr size_t kKindOffset = PageFile::kPagePayload;
  static constexpr size_t kLinkOffset = 12;
  static constexpr size_t kPageBody = 16;
  static constexpr size_t kSlotHeader = 16;  // serial, record length, first overflow page
  static constexpr size_t kHeaderAreaOffset = PageFile::kFirstPagePayload;  // length, first page, bytes
  static constexpr size_t kHeaderAreaBody = kHeaderAreaOffset + 8;

  // Writes a new file's page 0 and header chain onto an empty PageFile.
  static Status format(PageFile& pages, const FileHeader& header);
  // Reads the header and every page, rebuilding the in-memory state: the statuses of
  // readHeader, and kStatusIoError for a page that fails its checksum or a damaged
  // chain or slot.
  static Status load(std::unique_ptr<PageFile> pages, std::unique_ptr<RecordStore>* out);
  // Reads the header area alone: kStatusIoError for a damaged chain or an area that
  // decodes to no valid header (also one of another page size).
  static Status readHeader(PageFile& pages, FileHeader* out);

  const FileHeader& header() const { return header_; }
  const RecordGeometry& geometry() const { return geometry_; }
  uint32_t recordCount() const { return recordCount_; }
  uint32_t pageCount() const { return pages_->pageCount(); }
  uint32_t freePageCount() const { return uint32_t(freePages_.size()); }
  PageFile& pages() { return *pages_; }

  // Rewrites the header with the owner (none: cleared) and its access mode, or with
  // the security record; the caller checks their sizes. The geometry never changes.
  Status setOwner(const std::optional<OwnerName>& name, uint8_t mode);
  Status setSecurityRecord(std::span<const uint8_t> record);

  // The specification with the record count and keys per index.
  FileSpec stat() const;
  // True when the record `at` stands on lives at its address unchanged since `at`
  // was taken (same serial, same change stamp).
  bool current(const RecordPosition& at) const {
    return at.address < slots_.size() && at.serial != 0 && slots_[at.address].serial == at.serial &&
           slots_[at.address].stamp == at.stamp;
  }
  bool live(RecordAddress address) const { return address < slots_.size() && slots_[address].serial != 0; }

  Status insert(std::span<const uint8_t> record, int32_t keyNumber, RecordPosition* position,
                std::span<uint8_t> numbered = {});
  Status update(RecordAddress address, std::span<const uint8_t> record, int32_t keyNumber,
                RecordPosition* position);
  Status remove(RecordAddress address);
  // Chunks of the record at `address`: read up to `out.size()` bytes from `offset`
  // (kStatusBeyondTheRecord, nothing read, at or past its end); write `bytes` at
  // `offset` (kStatusBeyondTheRecord beyond the end; past the end only variable
  // records grow, else kStatusBadDescriptor); cut it to `end` bytes
  // (kStatusBeyondTheRecord beyond the end, kStatusBadDescriptor inside the fixed
  // part, nothing written nor `position` set at the end itself). Writes are updates:
  // keys re-index with update's statuses, and `position` is as update gives it.
  Status readRange(RecordAddress address, uint64_t offset, std::span<uint8_t> out, uint32_t* copied) const;
  Status writeRange(RecordAddress address, uint64_t offset, std::span<const uint8_t> bytes, int32_t keyNumber,
                    RecordPosition* position);
  Status truncate(RecordAddress address, uint64_t end, int32_t keyNumber, RecordPosition* position);

  // The guard of the write being run (WriteGuard), or null; RecordFile sets it for
  // one call. With a guard, an insert skips the slots it keeps for others, a value it
  // keeps answers kStatusRecordLocked, and each change tells it first.
  void setGuard(WriteGuard* guard) { guard_ = guard; }
  // Puts a deleted record back into its own free slot with its serial (an undo):
  // kStatusInvalidRecordAddress when the slot is not free, else insert's statuses
  // (no autoincrement numbering: the image has its values).
  Status restore(RecordAddress address, uint64_t serial, std::span<const uint8_t> record);
  // The serial of the record at `address`, 0 for a free slot or none.
  uint64_t serialAt(RecordAddress address) const { return live(address) ? slots_[address].serial : 0; }

  // Op 31: adds key `keyNumber` over the records there are, then rewrites the header;
  // the statuses of FileSpec::addKey and validate, kStatusDuplicateKey when a unique
  // key finds two equal values (or a reserved one), and write errors. Nothing changes
  // on a failure. Op 32: drops the key (kStatusInvalidKeyNumber when absent); other
  // keys keep their numbers.
  Status createIndex(uint8_t keyNumber, std::vector<KeySegment> segments, std::span<const uint8_t> sequence);
  Status dropIndex(uint32_t keyNumber);

  // Percentages in key order (ranks in the index, nulls left out): the entry of rank
  // min(floor(value x n / denominator), n - 1), kStatusEndOfFile for an empty index or
  // a value above the denominator; and the fraction floor((2i + 1) x d / 2n) of rank
  // i, the rank of `at` when it stands on this key, else of the first entry at or
  // after `search` (none: the denominator).
  Status getByFraction(int32_t keyNumber, uint32_t value, uint32_t denominator, std::span<uint8_t> record,
                       GetResult* result) const;
  Status fractionOf(int32_t keyNumber, const RecordPosition* at, std::span<const uint8_t> search,
                    uint32_t denominator, uint32_t* out) const;

  // Percentages in physical order, as the cache's page format counts: get runs
  // forward from page floor(dp x t / d) + 1 (dp = records / R rounded up) when t is
  // at most d / 2, else backward from the last page holding a slot with t' = d - t,
  // taking the first record from there on (and the first or last record for 0, d or
  // nothing found); find answers min(slot, records) x d / records, kept to 16 bits,
  // kStatusInvalidRecordAddress for a free slot.
  Status getByPhysicalFraction(uint32_t value, uint32_t denominator, std::span<uint8_t> record,
                               GetResult* result) const;
  Status physicalFractionOf(RecordAddress address, uint32_t denominator, uint32_t* out) const;

  Status get(KeyOp op, int32_t keyNumber, std::span<const uint8_t> key, const RecordPosition* from,
             std::span<uint8_t> record, GetResult* result) const;
  Status read(RecordAddress address, int32_t keyNumber, std::span<uint8_t> record, GetResult* result) const;
  Status step(KeyOp op, std::optional<RecordAddress> from, std::span<uint8_t> record, GetResult* result) const;
  // RecordFile::getRun.
  Status getRun(KeyOp op, int32_t keyNumber, const RecordPosition& from, size_t count, uint32_t bytes,
                std::vector<uint8_t>* images, std::vector<GetResult>* results) const;

 private:
  struct Entry {
    std::vector<uint8_t> key;
    RecordAddress address;
  };
  struct EntryOrder {
    const KeyComparator* comparator = nullptr;
    bool operator()(const Entry& a, const Entry& b) const;
  };
  // Ranks in O(log n) serve the percentages.
  using Index = __gnu_pbds::tree<Entry, __gnu_pbds::null_type, EntryOrder, __gnu_pbds::rb_tree_tag,
                                 __gnu_pbds::tree_order_statistics_node_update>;
  // One key: its order and its index, which points at the order (so never moved).
  struct Key {
    Key(const FileSpec& spec, uint32_t number) : comparator(spec, number), index(EntryOrder{&comparator}) {}
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    KeyComparator comparator;
    Index index;
  };
  struct Slot {
    uint64_t serial = 0;  // 0 = free
    uint64_t stamp = 0;   // from nextStamp_ at the slot's last change; 0 since the load
    uint32_t length = 0;
    uint32_t firstOverflow = 0;
  };
  // Pages taken for one write: the first `chain` for the record's overflow chain, one
  // more for a new record page when asked.
  struct Allocation {
    std::vector<uint32_t> pages;
    uint32_t pageCountBefore = 0;
  };

  RecordStore(std::unique_ptr<PageFile> pages, FileHeader header);

  static Status readHeaderArea(PageFile& pages, std::vector<uint8_t>* area, std::vector<uint32_t>* chain);
  Status scan(std::vector<uint8_t>& kinds, std::vector<RecordAddress>& unindexed);
  Status checkChains(const std::vector<uint8_t>& kinds);
  // Takes the live slots of a record page; those whose key bytes lie partly in
  // their chain go to `unindexed`, indexed once the chains are checked.
  void loadRecordPage(const std::vector<uint8_t>& page, std::vector<RecordAddress>& unindexed);

  // Overflow pages a record of `length` bytes needs.
  uint32_t chainPages(uint64_t length) const;
  uint32_t chainBody() const { return pages_->pageSize() - uint32_t(kPageBody); }
  size_t slotOffset(RecordAddress address) const;
  // The image of a record page, from the one-page cache or read through the PageFile;
  // null with `*status` set when the read fails.
  const std::vector<uint8_t>* recordPage(uint32_t pageNo, Status* status) const;
  // Reads `out.size()` bytes of the slot's record from `offset` on (the caller keeps
  // them inside the record).
  Status readBytes(RecordAddress address, uint64_t offset, std::span<uint8_t> out) const;
  std::vector<uint8_t> fixedPart(RecordAddress address, Status* status) const;

  Status checkKeyNumber(int32_t keyNumber) const;
  Status checkLength(size_t length) const;
  Allocation takePages(size_t count) const;
  // Writes `bytes` as a chain of `kind` pages over `pages`, in order.
  Status writeChain(uint8_t kind, std::span<const uint32_t> pages, std::span<const uint8_t> bytes);
  // Writes the slot's page with the slot's new content (serial 0: freed).
  Status writeSlot(RecordAddress address, const Slot& slot, std::span<const uint8_t> record, uint32_t newPage);
  // Writes a record into the slot (insert and update): its chain, then its page.
  Status store(RecordAddress address, uint64_t serial, std::span<const uint8_t> record);
  // After a failed write: pages appended meanwhile are orphans, free from now on.
  void reclaim(const Allocation& allocation);
  // Frees the chain a slot's record had.
  void releaseChain(const Slot& slot);
  // Writes `header`: its new chain, then page 0; adopts it once written.
  Status writeHeader(const FileHeader& header);

  // The key `keyNumber` (null when the file has none of that number).
  const Key* key(int32_t keyNumber) const;
  // Whether a record other than `self` holds `value` in the unique key `key`.
  bool takenElsewhere(const Key& key, std::span<const uint8_t> value, RecordAddress self) const;
  // kStatusDuplicateKey when another record holds a value of a unique key of
  // `record`, kStatusRecordLocked when the guard keeps one for another session.
  Status conflicts(std::span<const uint8_t> record, RecordAddress self) const;
  // The lowest free slot an insert may take (the guard's kept ones skipped), or none.
  std::optional<RecordAddress> availableSlot() const;
  // The guard's notice and the before-image, ahead of a change of a live slot.
  Status guardChange(RecordChange change, RecordAddress address);
  // Tells the guard of the unique values of `old` that `now` (empty: deleted) gives up.
  void releaseValues(std::span<const uint8_t> old, std::span<const uint8_t> now);
  // Writes `record` into the free slot `address` (from availableSlot, or a new page
  // when none) with `serial`, indexing it.
  Status place(std::optional<RecordAddress> address, uint64_t serial, std::span<const uint8_t> record,
               std::span<const uint8_t> fixed);
  // Gives each autoincrement field of `record` that is all zeros its key's largest
  // value plus 1 (1 in an empty index); kStatusDuplicateKey beyond the width's largest
  // value. `*changed` tells whether a field was given one.
  Status numberAutoincrements(std::vector<uint8_t>& record, bool* changed) const;
  // kStatusKeyNotModifiable when a key without kSegmentModifiable differs.
  Status checkUnchangedKeys(std::span<const uint8_t> old, std::span<const uint8_t> fixed) const;
  void indexRecord(std::span<const uint8_t> fixed, RecordAddress address);
  void unindexRecord(std::span<const uint8_t> fixed, RecordAddress address);
  // The entry a search of `op` for `key` lands on in key `keyNumber`, or end().
  Index::const_iterator search(KeyOp op, uint32_t keyNumber, std::span<const uint8_t> key) const;
  void positionOf(std::span<const uint8_t> fixed, uint64_t serial, RecordAddress address, int32_t keyNumber,
                  RecordPosition* position) const;
  // Copies the slot's record into the caller's buffer and fills the result; 22 when it
  // is short.
  Status deliver(RecordAddress address, int32_t keyNumber, std::vector<uint8_t> key, std::span<uint8_t> record,
                 GetResult* result) const;

  std::unique_ptr<PageFile> pages_;
  FileHeader header_;
  const RecordGeometry geometry_;
  uint32_t inlineBytes_ = 0;   // record bytes a slot holds
  uint32_t slotBytes_ = 0;     // kSlotHeader + inlineBytes_
  uint32_t slotsPerPage_ = 0;  // S
  std::vector<std::unique_ptr<Key>> keys_;  // by key number; null for numbers not in use
  std::vector<Slot> slots_;                 // per slot address
  std::set<RecordAddress> freeSlots_;       // lowest reused first
  std::vector<uint32_t> recordPages_;       // record page index -> page number, 0: none yet
  std::vector<uint32_t> links_;             // per page: the next page of its overflow chain
  std::set<uint32_t> freePages_;            // lowest reused first
  std::vector<uint32_t> headerChain_;       // the header pages after page 0
  uint32_t recordCount_ = 0;
  uint64_t nextSerial_ = 1;
  uint64_t nextStamp_ = 1;
  // The record page read or written last, as it is on disk: appends and scans touch
  // one page many times in a row. 0 (the header page) means none.
  mutable uint32_t cachedPageNo_ = 0;
  mutable std::vector<uint8_t> cachedPage_;
  mutable std::vector<uint8_t> chainPage_;  // an overflow page being read or written
  std::vector<uint8_t> scratch_;            // the record page being written; swapped with cachedPage_
  WriteGuard* guard_ = nullptr;             // the current write's, for one call
};

}  // namespace vcde::store

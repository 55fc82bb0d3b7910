// RecordStore: the record layer of one file, without locking (RecordFile wraps it).
//
// Page 0 holds, after the PageFile's header, u32 length and then the create form of
// the file specification, followed by the owner name (u8 1 when there is one, then
// its 8 bytes; zeros for none). Every other page holds slots of (u64 insertion
// serial, record bytes); serial 0 marks a free slot. Nothing else is kept on disk: at
// open every record page is read and checked, and the indexes (one ordered set per key
// of (key value, serial) -> address), the free slots, the record count and the next
// serial are rebuilt. So each insert, update and remove writes exactly one page, in one
// pwrite, and a crash can never leave a count or list out of step with the records.
// Each slot also has an in-memory change stamp, new at every insert, update and remove
// there, which positions carry: it tells a stale position from a current one, and
// needs no disk because no position outlives the open file.
//
// Not thread-safe; calls block on disk I/O.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "platform/vcde/store/file_spec.h"
#include "platform/vcde/store/key_comparator.h"
#include "platform/vcde/store/page_file.h"
#include "platform/vcde/store/record_file.h"

namespace vcde::store {

class RecordStore {
 public:
  // Where page 0 keeps the specification's length and bytes, and what a slot spends
  // besides its record; FileSpec::validate sizes files by them.
  static constexpr size_t kSpecLengthOffset = PageFile::kFirstPagePayload;
  static constexpr size_t kSpecOffset = kSpecLengthOffset + 4;
  static constexpr size_t kSerialBytes = 8;

  // Writes an empty file (the header page only) onto `pages`.
  static Status format(PageFile& pages, const FileSpec& spec);
  // Reads the header and every record page, rebuilding the in-memory state:
  // kStatusNotARecordFile for a header that holds no valid specification,
  // kStatusIoError for a page that fails its checksum.
  static Status load(std::unique_ptr<PageFile> pages, std::unique_ptr<RecordStore>* out);

  uint32_t recordCount() const { return recordCount_; }
  uint32_t pageCount() const { return pages_->pageCount(); }
  const FileSpec& spec() const { return spec_; }
  PageFile& pages() { return *pages_; }
  const std::optional<OwnerName>& ownerName() const { return ownerName_; }
  // Writes the owner name (none: cleared) into page 0; kStatusNumberOfKeys when the
  // specification leaves no room for it there.
  Status setOwnerName(const std::optional<OwnerName>& name);
  // What a header page (`page`, read by the caller) holds: the specification as
  // stored (parsed, not validated), the length of its create form, and the owner name
  // behind it. kStatusNotARecordFile when the page holds no specification.
  struct Header {
    FileSpec spec;
    uint32_t specLength = 0;
    std::optional<OwnerName> ownerName;
  };
  static Status parseHeader(std::span<const uint8_t> page, Header* out);
  FileSpec stat() const;
  // True when the record `at` stands on lives at its address unchanged since `at`
  // was taken (same serial, same change stamp).
  bool current(const RecordPosition& at) const {
    return at.address < slots_.size() && at.serial != 0 && slots_[at.address].serial == at.serial &&
           slots_[at.address].stamp == at.stamp;
  }

  Status insert(std::span<const uint8_t> record, int32_t keyNumber, RecordPosition* position);
  Status update(RecordAddress address, std::span<const uint8_t> record, int32_t keyNumber,
                RecordPosition* position);
  Status remove(RecordAddress address);
  Status get(KeyOp op, int32_t keyNumber, std::span<const uint8_t> key, const RecordPosition* from,
             std::span<uint8_t> record, GetResult* result) const;
  Status read(RecordAddress address, int32_t keyNumber, std::span<uint8_t> record,
              GetResult* result) const;

 private:
  struct Entry {
    std::vector<uint8_t> key;
    uint64_t serial;
    RecordAddress address;
  };
  struct EntryOrder {
    const KeyComparator* comparator;
    bool operator()(const Entry& a, const Entry& b) const;
  };
  using Index = std::set<Entry, EntryOrder>;

  RecordStore(std::unique_ptr<PageFile> pages, FileSpec spec);

  Status loadPage(uint32_t pageNo, std::vector<uint8_t>& page);
  // The image of record page `pageNo`, from the one-page cache or read through the
  // PageFile; null with `*status` set when the read fails.
  const std::vector<uint8_t>* recordPage(uint32_t pageNo, Status* status) const;
  uint32_t pageOf(RecordAddress address) const { return address / slotsPerPage_ + 1; }
  size_t slotOffset(RecordAddress address) const;
  bool live(RecordAddress address) const;
  Status readRecord(RecordAddress address, std::span<uint8_t> out) const;
  Status writeSlot(RecordAddress address, uint64_t serial, std::span<const uint8_t> record);
  Status checkKeyNumber(int32_t keyNumber) const;
  bool conflicts(std::span<const uint8_t> record, RecordAddress self) const;
  void indexRecord(std::span<const uint8_t> record, uint64_t serial, RecordAddress address);
  void unindexRecord(std::span<const uint8_t> record, uint64_t serial);
  void positionOf(std::span<const uint8_t> record, uint64_t serial, RecordAddress address,
                  int32_t keyNumber, RecordPosition* position) const;
  // Reads the entry's record and hands it out as fill does.
  Status deliver(const Entry& entry, int32_t keyNumber, std::span<uint8_t> record,
                 GetResult* result) const;
  // Copies `bytes` into the caller's buffer and fills the result; 22 when it is short.
  Status fill(const Entry& entry, int32_t keyNumber, std::span<const uint8_t> bytes,
              std::span<uint8_t> record, GetResult* result) const;

  std::unique_ptr<PageFile> pages_;
  FileSpec spec_;
  uint32_t specLength_ = 0;
  std::optional<OwnerName> ownerName_;
  std::vector<KeyComparator> comparators_;  // one per key; never resized after construction
  std::vector<Index> indexes_;              // one per key, ordered by comparators_
  struct Slot {
    uint64_t serial = 0;  // 0 = free
    uint64_t stamp = 0;   // from nextStamp_ at the slot's last change; 0 since the load
  };
  std::vector<Slot> slots_;                 // per slot address
  std::set<RecordAddress> freeSlots_;       // lowest reused first
  uint32_t slotsPerPage_ = 0;
  uint32_t recordCount_ = 0;
  uint64_t nextSerial_ = 1;
  uint64_t nextStamp_ = 1;
  // The record page read or written last, as it is on disk: appends and scans touch
  // one page many times in a row. 0 (the header page) means none.
  mutable uint32_t cachedPageNo_ = 0;
  mutable std::vector<uint8_t> cachedPage_;
  std::vector<uint8_t> scratch_;  // the page being written; swapped with cachedPage_
};

}  // namespace vcde::store

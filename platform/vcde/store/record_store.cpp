/*
 * Keeps records in numbered slots of a paged file, with every index held only in memory and
 * rebuilt from the records by load. Page 0 starts the header area; other pages hold slots,
 * overflow bytes of long records, or the rest of the header. A change writes its new pages into
 * free space first and then the one page that refers to them; slots, links, free sets and indexes
 * follow once that write has succeeded, so a failed write leaves them describing the old record.
 * Reads go from an index or slot number through deliver to readBytes, which joins the slot's bytes
 * with its overflow chain. Callers must keep operations on one store from overlapping, since even
 * const reads share page buffers.
 */
#include "platform/vcde/store/record_store.h"

#include <algorithm>
#include <cstring>

#include "platform/vcde/wire/frame.h"

namespace vcde::store {

using wire::getU32;
using wire::getU64;
using wire::putU32;
using wire::putU64;

namespace {

// A header area beyond this is damage, not a header: the largest one the create
// checks allow (119 keys of 255 one-byte segments) is far below it.
constexpr uint32_t kMaxHeaderArea = 1u << 20;

}  // namespace

// Entries with equal key values are told apart by address, so duplicates have a fixed order and an
// exact (key, address) pair can be found, erased or stepped from.
bool RecordStore::EntryOrder::operator()(const Entry& a, const Entry& b) const {
  return comparator->order(a.key, a.address, b.key, b.address) < 0;
}

// The layout is derived from the page size and record length alone, so load computes the same slot
// offsets as the run that wrote the file. With 1000 bytes of room and 120-byte slots, a page holds
// 8 slots and 40 bytes stay unused.
RecordStore::RecordStore(std::unique_ptr<PageFile> pages, FileHeader header)
    : pages_(std::move(pages)), header_(std::move(header)), geometry_(header_.spec, header_.slotKeyPointers) {
  const FileSpec& spec = header_.spec;
  uint32_t room = pages_->pageSize() - uint32_t(kPageBody);
  // A record too long for one page keeps its first bytes in the slot and the rest in a chain. The
  // cap also makes one slot fit in any case, so slotsPerPage_ is at least 1 and can be divided by.
  inlineBytes_ = std::min<uint32_t>(spec.recordLength, room - uint32_t(kSlotHeader));
  slotBytes_ = uint32_t(kSlotHeader) + inlineBytes_;
  slotsPerPage_ = room / slotBytes_;
  // keys_ is indexed by key number, and numbers may have gaps: the unused places hold null, which
  // is why each loop over keys_ tests the pointer.
  for (uint32_t number : spec.keyNumbers()) {
    if (number >= keys_.size()) keys_.resize(number + 1);
    keys_[number] = std::make_unique<Key>(spec, number);
  }
}

// Null stands for a negative number, one past the end and a gap alike; callers turn it into their
// own status.
const RecordStore::Key* RecordStore::key(int32_t keyNumber) const {
  return keyNumber >= 0 && size_t(keyNumber) < keys_.size() ? keys_[size_t(keyNumber)].get() : nullptr;
}

// --- The header area.

Status RecordStore::format(PageFile& pages, const FileHeader& given) {
  // The slots' key pointers are those of the keys as created, for the file's life.
  FileHeader header = given;
  // createIndex validates later keys against this stored count, so it has to be fixed before the
  // header is encoded.
  header.slotKeyPointers = uint8_t(RecordGeometry::keyPointers(header.spec));
  std::vector<uint8_t> area = header.encode();
  uint32_t pageSize = pages.pageSize();
  size_t onPageZero = std::min(area.size(), pageSize - kHeaderAreaBody);
  size_t rest = area.size() - onPageZero;
  // Rounds up: 250 bytes left over with 100 bytes per page give (250 + 99) / 100 = 3 pages, and
  // nothing left over gives 0.
  uint32_t chain = uint32_t((rest + pageSize - kPageBody - 1) / (pageSize - kPageBody));
  std::vector<uint8_t> page(pageSize, 0);
  putU32(page.data() + kHeaderAreaOffset, uint32_t(area.size()));
  // The area's length comes first, then the first chain page. Page 1 is that page because a new
  // file's chain directly follows page 0; 0 means no chain.
  putU32(page.data() + kHeaderAreaOffset + 4, chain ? 1 : 0);
  std::copy(area.begin(), area.begin() + long(onPageZero), page.begin() + kHeaderAreaBody);
  // A new file is not made until its create returns, so page 0 may go first here:
  // the chain's pages can only be appended after it.
  if (Status s = pages.writePage(0, page); s != kStatusSuccess) return s;
  // Chain page i is file page i + 1, so its successor is i + 2. A chain of three occupies pages 1,
  // 2 and 3 with links 2, 3 and 0.
  for (uint32_t i = 0; i < chain; ++i) {
    // The buffer still holds the page written before; clearing it keeps those bytes out of the
    // unused tail of the last page.
    std::fill(page.begin(), page.end(), uint8_t(0));
    page[kKindOffset] = kHeaderPage;
    putU32(page.data() + kLinkOffset, i + 1 < chain ? i + 2 : 0);
    size_t at = onPageZero + size_t(i) * (pageSize - kPageBody);
    size_t n = std::min(area.size() - at, size_t(pageSize - kPageBody));
    std::copy(area.begin() + long(at), area.begin() + long(at + n), page.begin() + kPageBody);
    if (Status s = pages.writePage(i + 1, page); s != kStatusSuccess) return s;
  }
  return kStatusSuccess;
}

// Collects the encoded header from page 0 and its chain, and the chain's page numbers in order.
// The area is cleared first but the chain is appended to, so callers pass an empty one. An
// inconsistent length, link or page kind gives kStatusIoError.
Status RecordStore::readHeaderArea(PageFile& pages, std::vector<uint8_t>* area, std::vector<uint32_t>* chain) {
  uint32_t pageSize = pages.pageSize();
  std::vector<uint8_t> page(pageSize);
  if (Status s = pages.readPage(0, page); s != kStatusSuccess) return s;
  uint32_t length = getU32(page.data() + kHeaderAreaOffset);
  uint32_t next = getU32(page.data() + kHeaderAreaOffset + 4);
  // Tested before the length is used to gather bytes, so a damaged value cannot drive a huge read.
  if (length > kMaxHeaderArea) return kStatusIoError;
  area->clear();
  size_t onPageZero = std::min<size_t>(length, pageSize - kHeaderAreaBody);
  area->insert(area->end(), page.begin() + kHeaderAreaBody, page.begin() + long(kHeaderAreaBody + onPageZero));
  std::vector<bool> seen(pages.pageCount(), false);
  while (area->size() < length) {
    // The range test must come before seen is indexed. A page met twice means the links form a
    // loop, and its bytes would be taken twice.
    if (next == 0 || next >= pages.pageCount() || seen[next]) return kStatusIoError;
    seen[next] = true;
    if (Status s = pages.readPage(next, page); s != kStatusSuccess) return s;
    if (page[kKindOffset] != kHeaderPage) return kStatusIoError;
    size_t n = std::min<size_t>(length - area->size(), pageSize - kPageBody);
    area->insert(area->end(), page.begin() + kPageBody, page.begin() + long(kPageBody + n));
    chain->push_back(next);
    next = getU32(page.data() + kLinkOffset);
  }
  // Once the stated length has been gathered the last link must be 0; a further page would mean
  // that length and chain disagree.
  return next == 0 ? kStatusSuccess : kStatusIoError;
}

// Reads the header without building a store or scanning records. A decode failure keeps its own
// status here, whereas load reports it as kStatusIoError, and the output is assigned only on
// success.
Status RecordStore::readHeader(PageFile& pages, FileHeader* out) {
  std::vector<uint8_t> area;
  std::vector<uint32_t> chain;
  if (Status s = readHeaderArea(pages, &area, &chain); s != kStatusSuccess) return s;
  FileHeader header;
  if (Status s = FileHeader::decode(area, &header); s != kStatusSuccess) return s;
  // The pages were read in units of the page layer's size, so a header that states another size
  // cannot describe this file.
  if (header.spec.pageSize != pages.pageSize()) return kStatusIoError;
  *out = std::move(header);
  return kStatusSuccess;
}

// Replaces the header without overwriting the one in force: the new chain goes to free pages, and
// the write of page 0 switches over to it. Until then page 0 still leads to the old chain, whose
// pages are not in the free set and so cannot be picked.
Status RecordStore::writeHeader(const FileHeader& header) {
  std::vector<uint8_t> area = header.encode();
  uint32_t pageSize = pages_->pageSize();
  size_t onPageZero = std::min(area.size(), pageSize - kHeaderAreaBody);
  // This may ask for zero pages when the area fits on page 0; writeChain then writes nothing and
  // the link becomes 0.
  Allocation allocation = takePages((area.size() - onPageZero + chainBody() - 1) / chainBody());
  std::span<const uint8_t> rest(area.data() + onPageZero, area.size() - onPageZero);
  Status status = writeChain(kHeaderPage, allocation.pages, rest);
  if (status == kStatusSuccess) {
    std::vector<uint8_t> page(pageSize, 0);
    putU32(page.data() + kHeaderAreaOffset, uint32_t(area.size()));
    putU32(page.data() + kHeaderAreaOffset + 4, allocation.pages.empty() ? 0 : allocation.pages[0]);
    std::copy(area.begin(), area.begin() + long(onPageZero), page.begin() + kHeaderAreaBody);
    status = pages_->writePage(0, page);
  }
  if (status != kStatusSuccess) {
    // The free pages picked were not yet taken out of freePages_, so only pages appended to the
    // file need to be recorded as free.
    reclaim(allocation);
    return status;
  }
  // Appended page numbers are not in the set, and erasing them does nothing.
  for (uint32_t p : allocation.pages) freePages_.erase(p);
  // The old chain may be reused only from here on, when page 0 no longer leads to it. The insert
  // must come before headerChain_ is replaced.
  freePages_.insert(headerChain_.begin(), headerChain_.end());
  headerChain_ = std::move(allocation.pages);
  // readBytes and releaseChain index links_ by page number without a bounds check, so it has to
  // grow with the file.
  links_.resize(pages_->pageCount(), 0);
  // The keys, owner and security record change; the rest of the specification never
  // does, and RecordFile reads it without the lock, so it is left unwritten.
  header_.spec.keyCount = header.spec.keyCount;
  header_.spec.segments = header.spec.segments;
  header_.spec.collatingSequence = header.spec.collatingSequence;
  header_.spec.otherSequences = header.spec.otherSequences;
  header_.ownerName = header.ownerName;
  header_.ownerMode = header.ownerMode;
  header_.securityRecord = header.securityRecord;
  return kStatusSuccess;
}

// Works on a copy, so header_ keeps the old owner if the write fails. Without a name the mode is
// stored as 0, whatever was passed.
Status RecordStore::setOwner(const std::optional<OwnerName>& name, uint8_t mode) {
  FileHeader header = header_;
  header.ownerName = name;
  header.ownerMode = name ? mode : 0;
  return writeHeader(header);
}

// Replaces the whole security record; an empty span clears it.
Status RecordStore::setSecurityRecord(std::span<const uint8_t> record) {
  FileHeader header = header_;
  header.securityRecord.assign(record.begin(), record.end());
  return writeHeader(header);
}

// --- Adding and dropping indexes.

Status RecordStore::createIndex(uint8_t keyNumber, std::vector<KeySegment> segments,
                                std::span<const uint8_t> sequence) {
  // The index is built and tested in full before anything is written, so a bad specification, an
  // unreadable record or a duplicate value leaves both file and memory as they were.
  FileHeader header = header_;
  if (Status s = header.spec.addKey(keyNumber, std::move(segments), sequence); s != kStatusSuccess) return s;
  // Checked against the key pointer count set at create, which a later key cannot raise.
  if (Status s = header.spec.validate(header.slotKeyPointers); s != kStatusSuccess) return s;
  auto added = std::make_unique<Key>(header.spec, keyNumber);
  for (RecordAddress address = 0; address < slots_.size(); ++address) {
    // Serial 0 marks a free slot, in memory as on disk.
    if (slots_[address].serial == 0) continue;
    Status status = kStatusSuccess;
    std::vector<uint8_t> fixed = fixedPart(address, &status);
    if (status != kStatusSuccess) return status;
    std::vector<uint8_t> value = added->comparator.extract(fixed);
    // Null values are left out of the index, so they cannot collide and are not met by a walk in
    // key order.
    if (!added->comparator.isNull(value)) added->index.insert(Entry{std::move(value), address});
  }
  if (!added->comparator.allowsDuplicates()) {
    // Values that collide lie next to each other: equal in the search order, which
    // keeps them contiguous, and not null, which all of a run then are.
    for (auto it = added->index.begin(); it != added->index.end(); ++it) {
      // Comparing neighbours is enough: among the values 3, 5, 5, 8 the pair 5, 5 is adjacent, and
      // one such pair decides the answer.
      auto next = std::next(it);
      if (next != added->index.end() && added->comparator.collides(it->key, next->key)) return kStatusDuplicateKey;
    }
  }
  // The header goes to disk before the index joins keys_. If the write fails, the finished index
  // is simply discarded.
  if (Status s = writeHeader(header); s != kStatusSuccess) return s;
  if (keyNumber >= keys_.size()) keys_.resize(size_t(keyNumber) + 1);
  keys_[keyNumber] = std::move(added);
  return kStatusSuccess;
}

// The index is released only after the header without the key has been written. keys_ keeps its
// length, leaving a null place that createIndex can fill again.
Status RecordStore::dropIndex(uint32_t keyNumber) {
  FileHeader header = header_;
  if (!header.spec.dropKey(keyNumber)) return kStatusInvalidKeyNumber;
  if (Status s = writeHeader(header); s != kStatusSuccess) return s;
  keys_[keyNumber].reset();
  return kStatusSuccess;
}

// --- Loading.

Status RecordStore::load(std::unique_ptr<PageFile> pages, std::unique_ptr<RecordStore>* out) {
  // Rebuilds all in-memory state from the file. The order matters: scan finds slots and links,
  // checkChains proves the links sound, and only then are records read through them. The caller's
  // pointer is set at the very end, so a failed load hands out nothing.
  std::vector<uint8_t> area;
  std::vector<uint32_t> chain;
  if (Status s = readHeaderArea(*pages, &area, &chain); s != kStatusSuccess) return s;
  FileHeader header;
  if (FileHeader::decode(area, &header) != kStatusSuccess || header.spec.pageSize != pages->pageSize()) {
    return kStatusIoError;
  }
  std::unique_ptr<RecordStore> store(new RecordStore(std::move(pages), std::move(header)));
  store->headerChain_ = std::move(chain);
  std::vector<uint8_t> kinds;
  std::vector<RecordAddress> unindexed;
  if (Status s = store->scan(kinds, unindexed); s != kStatusSuccess) return s;
  if (Status s = store->checkChains(kinds); s != kStatusSuccess) return s;
  // These records have key bytes that may lie in overflow pages, so they had to wait until their
  // chains were checked.
  for (RecordAddress address : unindexed) {
    Status status = kStatusSuccess;
    std::vector<uint8_t> fixed = store->fixedPart(address, &status);
    if (status != kStatusSuccess) return status;
    store->indexRecord(fixed, address);
  }
  *out = std::move(store);
  return kStatusSuccess;
}

// Reads each page after page 0 once, in page order, and notes its kind. Record pages may come in
// any order, as each carries its own ordinal.
Status RecordStore::scan(std::vector<uint8_t>& kinds, std::vector<RecordAddress>& unindexed) {
  uint32_t count = pages_->pageCount();
  kinds.assign(count, 0);
  links_.assign(count, 0);
  // Marked beforehand, because a page's own kind byte cannot tell the current header chain from a
  // replaced one. Unmarked header pages keep kind 0 and end up free in checkChains.
  for (uint32_t p : headerChain_) kinds[p] = kHeaderPage;
  std::vector<uint8_t> page(pages_->pageSize());
  for (uint32_t pageNo = 1; pageNo < count; ++pageNo) {
    if (Status s = pages_->readPage(pageNo, page); s != kStatusSuccess) return s;
    uint32_t link = getU32(page.data() + kLinkOffset);
    switch (page[kKindOffset]) {
      case kHeaderPage:
        break;  // in the chain (marked above) or an old chain's page: free
      case kOverflowPage:
        kinds[pageNo] = kOverflowPage;
        // Keeping every link in memory lets later code walk a chain, or skip along it, without
        // reading the pages.
        links_[pageNo] = link;
        break;
      case kRecordPage:
        kinds[pageNo] = kRecordPage;
        // Record pages are numbered in the order they were added, never beyond the file.
        if (link >= count || (uint64_t(link) + 1) * slotsPerPage_ > UINT32_MAX) return kStatusIoError;
        // Page 0 holds the header, so 0 can mean that no record page with this ordinal has been
        // seen.
        if (link >= recordPages_.size()) recordPages_.resize(size_t(link) + 1, 0);
        // Two pages with the same ordinal would claim the same record addresses.
        if (recordPages_[link] != 0) return kStatusIoError;
        recordPages_[link] = pageNo;
        loadRecordPage(page, unindexed);
        break;
      default:
        return kStatusIoError;
    }
  }
  // An ordinal without a page still gets its slots, all free. store notices the 0 in recordPages_
  // and gives such a slot a page when it is first used.
  slots_.resize(recordPages_.size() * slotsPerPage_);
  for (RecordAddress address = 0; address < slots_.size(); ++address) {
    if (slots_[address].serial == 0) freeSlots_.insert(address);
  }
  return kStatusSuccess;
}

// In a record page the link field holds the page's ordinal, not a page number. Ordinal 3 with 8
// slots per page covers addresses 24 to 31.
void RecordStore::loadRecordPage(const std::vector<uint8_t>& page, std::vector<RecordAddress>& unindexed) {
  RecordAddress first = getU32(page.data() + kLinkOffset) * slotsPerPage_;
  // Pages arrive in file order, not ordinal order, so the table may already be longer than this
  // page needs and must not be shortened.
  if (slots_.size() < size_t(first) + slotsPerPage_) slots_.resize(size_t(first) + slotsPerPage_);
  for (uint32_t i = 0; i < slotsPerPage_; ++i) {
    RecordAddress address = first + i;
    const uint8_t* p = page.data() + slotOffset(address);
    uint64_t serial = getU64(p);
    if (serial == 0) continue;
    Slot& slot = slots_[address];
    slot.serial = serial;
    // A slot header holds the serial in bytes 0 to 7, the length from byte 8 and the first
    // overflow page from byte 12; writeSlot writes the same layout.
    slot.length = getU32(p + 8);
    slot.firstOverflow = getU32(p + 12);
    // New serials start above the highest live one, so that no two live records share a serial.
    nextSerial_ = std::max(nextSerial_, serial + 1);
    ++recordCount_;
    // Keys lie in the fixed part: from the page when the slot holds all of it.
    if (inlineBytes_ == header_.spec.recordLength && slot.length >= inlineBytes_) {
      indexRecord(std::span(p + kSlotHeader, inlineBytes_), address);
    } else if (header_.spec.keyCount > 0) {
      // Reached when the fixed part runs into overflow pages, or when the stored length is shorter
      // than the fixed part. checkChains refuses the latter before load reads these addresses.
      // Without keys there is nothing to index, so no address is kept.
      unindexed.push_back(address);
    }
  }
}

// Proves that each live record has a permitted length and a chain of exactly the pages that length
// needs, and that no page serves two purposes. readBytes and releaseChain follow links_ without
// tests of their own and depend on this.
Status RecordStore::checkChains(const std::vector<uint8_t>& kinds) {
  uint32_t count = pages_->pageCount();
  std::vector<bool> used(count, false);
  // Record pages and the current header chain count as used from the start, so they cannot enter
  // the free set below.
  for (uint32_t p = 1; p < count; ++p) used[p] = kinds[p] == kRecordPage || kinds[p] == kHeaderPage;
  bool variable = header_.spec.fileFlags & kFileVariableRecords;
  for (const Slot& slot : slots_) {
    if (slot.serial == 0) continue;
    if (variable ? slot.length < header_.spec.recordLength : slot.length != header_.spec.recordLength)
      return kStatusIoError;
    uint32_t page = slot.firstOverflow;
    uint32_t needed = chainPages(slot.length);
    if (needed == 0 && page != 0) return kStatusIoError;
    // Range is tested before the page number is used as an index. The used mark catches both a
    // page shared by two records and a chain that loops.
    for (uint32_t i = 0; i < needed; ++i) {
      if (page == 0 || page >= count || kinds[page] != kOverflowPage || used[page]) return kStatusIoError;
      used[page] = true;
      page = links_[page];
    }
    // A chain that goes on after the needed pages does not match the record's length.
    if (needed > 0 && page != 0) return kStatusIoError;
  }
  // Whatever no record or header claims becomes free, including overflow pages written for a
  // change whose slot was never written.
  for (uint32_t p = 1; p < count; ++p) {
    if (!used[p]) freePages_.insert(p);
  }
  return kStatusSuccess;
}

// --- Reading.

uint32_t RecordStore::chainPages(uint64_t length) const {
  // Counts only the bytes beyond the slot, rounded up. With 100 bytes inline and 50 per overflow
  // page, 100 bytes need no page, 200 need 2 and 201 need 3.
  if (length <= inlineBytes_) return 0;
  return uint32_t((length - inlineBytes_ + chainBody() - 1) / chainBody());
}

// Gives the offset within the record's page; the page itself is recordPages_[address /
// slotsPerPage_]. At 8 slots per page, address 26 is slot 2 of ordinal 3.
size_t RecordStore::slotOffset(RecordAddress address) const {
  return kPageBody + size_t(address % slotsPerPage_) * slotBytes_;
}

// Keeps the last record page used, so neighbouring reads share one disk read. The returned pointer
// refers to the shared cache and holds good only until another page is loaded or writeSlot swaps
// the buffer.
const std::vector<uint8_t>* RecordStore::recordPage(uint32_t pageNo, Status* status) const {
  if (cachedPageNo_ != pageNo) {
    // The cache is marked empty before the read, because a failed read may leave the buffer half
    // filled. Page 0 is not a record page, so its number can serve as the mark.
    cachedPageNo_ = 0;
    cachedPage_.resize(pages_->pageSize());
    if ((*status = pages_->readPage(pageNo, cachedPage_)) != kStatusSuccess) return nullptr;
    cachedPageNo_ = pageNo;
  }
  return &cachedPage_;
}

// Copies a range of one record, first from the slot and then from the chain. The caller must have
// made sure that the range lies within the record's length; nothing here checks it.
Status RecordStore::readBytes(RecordAddress address, uint64_t offset, std::span<uint8_t> out) const {
  const Slot& slot = slots_[address];
  size_t done = 0;
  if (offset < inlineBytes_) {
    Status status = kStatusSuccess;
    const std::vector<uint8_t>* page = recordPage(recordPages_[address / slotsPerPage_], &status);
    if (!page) return status;
    size_t n = std::min<size_t>(out.size(), inlineBytes_ - offset);
    const uint8_t* from = page->data() + slotOffset(address) + kSlotHeader + offset;
    std::copy(from, from + n, out.begin());
    done = n;
  }
  // Also the way out for an empty request. Past this point the inline part is exhausted, so offset
  // + done is at least inlineBytes_ and the subtraction below cannot wrap.
  if (done == out.size()) return kStatusSuccess;
  uint64_t at = offset + done - inlineBytes_;  // within the chain's bytes
  uint32_t pageNo = slot.firstOverflow;
  // With 100 bytes inline and 50 per page, offset 170 is byte 70 of the chain: one page is skipped
  // and reading starts at byte 20 of the second. A request for 40 bytes then takes 30 there and 10
  // from the third.
  for (uint64_t skip = at / chainBody(); skip > 0; --skip) pageNo = links_[pageNo];
  size_t within = size_t(at % chainBody());
  chainPage_.resize(pages_->pageSize());
  while (done < out.size()) {
    if (Status s = pages_->readPage(pageNo, chainPage_); s != kStatusSuccess) return s;
    // A page of another kind here means that the file no longer matches the links held in memory.
    if (chainPage_[kKindOffset] != kOverflowPage) return kStatusIoError;
    size_t n = std::min(out.size() - done, size_t(chainBody()) - within);
    std::copy(chainPage_.begin() + long(kPageBody + within), chainPage_.begin() + long(kPageBody + within + n),
              out.begin() + long(done));
    done += n;
    // Only the first chain page is entered part way; the following ones are read from their start.
    within = 0;
    pageNo = links_[pageNo];
  }
  return kStatusSuccess;
}

// Returns the first recordLength bytes, which hold all key segments even in a variable-length
// record. The vector has its full size after a failed read too, so callers must test the status
// before using it.
std::vector<uint8_t> RecordStore::fixedPart(RecordAddress address, Status* status) const {
  std::vector<uint8_t> fixed(header_.spec.recordLength);
  *status = readBytes(address, 0, fixed);
  return fixed;
}

// The counts are taken from memory at each call, not from the stored header. Records with a null
// value are not indexed, so keysInIndex can be lower than recordCount; all segments of one key
// report the same number.
FileSpec RecordStore::stat() const {
  FileSpec spec = header_.spec;
  spec.recordCount = recordCount_;
  for (KeySegment& segment : spec.segments) segment.keysInIndex = uint32_t(key(segment.keyNumber)->index.size());
  return spec;
}

// --- Writing.

Status RecordStore::checkKeyNumber(int32_t keyNumber) const {
  // A negative number passes, since it asks for no key position at all.
  return keyNumber >= 0 && !key(keyNumber) ? kStatusInvalidKeyNumber : kStatusSuccess;
}

// In a variable-length file recordLength is the minimum, otherwise it is the exact length. A
// record that passes can therefore be cut to its fixed part without a further check.
Status RecordStore::checkLength(size_t length) const {
  const FileSpec& spec = header_.spec;
  bool fits = (spec.fileFlags & kFileVariableRecords) ? length >= spec.recordLength : length == spec.recordLength;
  return fits ? kStatusSuccess : kStatusDataBufferTooShort;
}

// Chooses pages but takes nothing out of the free set; the caller does that after its writes
// succeed. With pages 5 and 9 free and 12 pages in the file, a request for four gives 5, 9, 12 and
// 13.
RecordStore::Allocation RecordStore::takePages(size_t count) const {
  Allocation allocation;
  allocation.pageCountBefore = pages_->pageCount();
  for (auto it = freePages_.begin(); it != freePages_.end() && allocation.pages.size() < count; ++it) {
    allocation.pages.push_back(*it);
  }
  // Appended pages follow in order, as the page layer appends them.
  for (uint32_t next = allocation.pageCountBefore; allocation.pages.size() < count; ++next) {
    allocation.pages.push_back(next);
  }
  return allocation;
}

// After a failed write some of the planned pages may have been appended. They belong to the file
// now but nothing refers to them, so they become free; those picked from the free set never left
// it.
void RecordStore::reclaim(const Allocation& allocation) {
  for (uint32_t p = allocation.pageCountBefore; p < pages_->pageCount(); ++p) freePages_.insert(p);
  links_.resize(pages_->pageCount(), 0);
}

// Spreads the bytes over the pages, each linked to the next and the last to 0. The pages must be
// just enough for the bytes, and they are written in the given order because appended ones have to
// arrive in sequence.
Status RecordStore::writeChain(uint8_t kind, std::span<const uint32_t> pages, std::span<const uint8_t> bytes) {
  chainPage_.resize(pages_->pageSize());
  for (size_t i = 0; i < pages.size(); ++i) {
    std::fill(chainPage_.begin(), chainPage_.end(), uint8_t(0));
    chainPage_[kKindOffset] = kind;
    putU32(chainPage_.data() + kLinkOffset, i + 1 < pages.size() ? pages[i + 1] : 0);
    size_t at = i * chainBody();
    size_t n = std::min(bytes.size() - at, size_t(chainBody()));
    std::copy(bytes.begin() + long(at), bytes.begin() + long(at + n), chainPage_.begin() + kPageBody);
    // recordPage must not go on serving the former contents of a page number that is rewritten
    // here.
    if (cachedPageNo_ == pages[i]) cachedPageNo_ = 0;
    if (Status s = pages_->writePage(pages[i], chainPage_); s != kStatusSuccess) return s;
  }
  return kStatusSuccess;
}

// Rewrites the whole page that holds the slot, and with it makes a record's new version the
// current one. A nonzero newPage starts an empty record page; 0 changes the existing one and keeps
// its other slots.
Status RecordStore::writeSlot(RecordAddress address, const Slot& slot, std::span<const uint8_t> record,
                              uint32_t newPage) {
  uint32_t index = address / slotsPerPage_;
  uint32_t pageNo = newPage ? newPage : recordPages_[index];
  // Changes are made in a separate buffer, so the cached page keeps matching the disk until the
  // write has succeeded.
  std::vector<uint8_t>& page = scratch_;
  if (newPage) {
    page.assign(pages_->pageSize(), 0);
    page[kKindOffset] = kRecordPage;
    putU32(page.data() + kLinkOffset, index);
  } else {
    Status status = kStatusSuccess;
    const std::vector<uint8_t>* current = recordPage(pageNo, &status);
    if (!current) return status;
    page = *current;
  }
  uint8_t* p = page.data() + slotOffset(address);
  putU64(p, slot.serial);
  putU32(p + 8, slot.length);
  putU32(p + 12, slot.firstOverflow);
  size_t n = std::min<size_t>(record.size(), inlineBytes_);
  std::copy(record.begin(), record.begin() + long(n), p + kSlotHeader);
  // Clears what a longer record left behind in the slot. With an empty record and a default Slot
  // this is also how remove blanks the slot.
  std::memset(p + kSlotHeader + n, 0, inlineBytes_ - n);
  if (Status s = pages_->writePage(pageNo, page); s != kStatusSuccess) {
    // What reached the disk is unknown now: read the page afresh next time.
    if (cachedPageNo_ == pageNo) cachedPageNo_ = 0;
    return s;
  }
  cachedPageNo_ = pageNo;
  // The cache takes over the page just written, and its old buffer is kept as scratch space for
  // the next write.
  cachedPage_.swap(page);
  return kStatusSuccess;
}

// Writes a record's bytes for a slot that must already exist in slots_. On failure the slot still
// describes the former record. On success the caller must release the former chain and set the
// stamp, and for a new record the serial, as none of that is done here.
Status RecordStore::store(RecordAddress address, uint64_t serial, std::span<const uint8_t> record) {
  uint32_t chain = chainPages(record.size());
  uint32_t index = address / slotsPerPage_;
  bool newRecordPage = index >= recordPages_.size() || recordPages_[index] == 0;
  // The record page, if one is needed, is requested last and written last. It thus keeps its turn
  // among the appended pages, and the chain is on disk before the slot that points to it.
  Allocation allocation = takePages(chain + (newRecordPage ? 1 : 0));
  std::span<const uint32_t> chainPagesTaken(allocation.pages.data(), chain);
  Slot slot{serial, 0, uint32_t(record.size()), chain ? allocation.pages[0] : 0};
  Status status = writeChain(kOverflowPage, chainPagesTaken,
                             record.size() > inlineBytes_ ? record.subspan(inlineBytes_) : std::span<const uint8_t>());
  if (status == kStatusSuccess) status = writeSlot(address, slot, record, newRecordPage ? allocation.pages.back() : 0);
  if (status != kStatusSuccess) {
    reclaim(allocation);
    return status;
  }
  // From here on both disk writes have succeeded, and the tables in memory are brought into line.
  for (uint32_t p : allocation.pages) freePages_.erase(p);
  links_.resize(pages_->pageCount(), 0);
  // Must follow the resize, as appended pages lie beyond the old end of links_.
  for (uint32_t i = 0; i < chain; ++i) links_[allocation.pages[i]] = i + 1 < chain ? allocation.pages[i + 1] : 0;
  if (newRecordPage) {
    if (index >= recordPages_.size()) recordPages_.resize(size_t(index) + 1, 0);
    recordPages_[index] = allocation.pages.back();
  }
  slots_[address].length = slot.length;
  slots_[address].firstOverflow = slot.firstOverflow;
  return kStatusSuccess;
}

// Expects a copy of the slot taken before it was changed. The old links are still intact after
// store, because the new chain used free or appended pages and so shares none with the old one.
void RecordStore::releaseChain(const Slot& slot) {
  uint32_t page = slot.firstOverflow;
  for (uint32_t i = chainPages(slot.length); i > 0; --i) {
    freePages_.insert(page);
    page = links_[page];
  }
}

// Tells whether another record holds a value that collides with this one. The lowest slot number
// puts the search at the start of the run of equal entries, and each entry of the run gets the
// narrower test.
bool RecordStore::takenElsewhere(const Key& key, std::span<const uint8_t> value, RecordAddress self) const {
  // Entries equal to a search are contiguous; the uniqueness test is narrower.
  for (auto it = key.index.lower_bound(Entry{std::vector<uint8_t>(value.begin(), value.end()), KeyComparator::kLowestSlot});
       it != key.index.end() && key.comparator.search(it->key, value) == 0; ++it) {
    // Skipping the record itself lets an update keep its own unique value.
    if (it->address != self && key.comparator.collides(it->key, value)) return true;
  }
  return false;
}

// Tests the record against each unique key; null values are exempt. It changes nothing, so callers
// run it before their first write.
Status RecordStore::conflicts(std::span<const uint8_t> record, RecordAddress self) const {
  for (uint32_t number = 0; number < keys_.size(); ++number) {
    const Key* k = keys_[number].get();
    if (!k || k->comparator.allowsDuplicates()) continue;
    std::vector<uint8_t> value = k->comparator.extract(record);
    if (k->comparator.isNull(value)) continue;
    if (takenElsewhere(*k, value, self)) return kStatusDuplicateKey;
    if (guard_) {
      // The guard receives a test instead of the value, so the key's own comparison rules decide.
      // The test refers to local variables and must not be kept after the call.
      auto collides = [&](std::span<const uint8_t> kept) { return k->comparator.collides(kept, value); };
      if (Status s = guard_->admitValue(number, collides); s != kStatusSuccess) return s;
    }
  }
  return kStatusSuccess;
}

// A free slot can be refused by the guard. When none is acceptable the result is empty and the
// caller adds a new page of slots, even though free ones remain.
std::optional<RecordAddress> RecordStore::availableSlot() const {
  for (RecordAddress slot : freeSlots_) {
    if (!guard_ || guard_->slotAvailable(slot)) return slot;
  }
  return std::nullopt;
}

// Lets the guard refuse a change while nothing has been written yet. The old record is read in
// full only if the guard wants it; otherwise it gets an empty image.
Status RecordStore::guardChange(RecordChange change, RecordAddress address) {
  if (!guard_) return kStatusSuccess;
  std::vector<uint8_t> image;
  if (guard_->wantsBeforeImage()) {
    image.resize(slots_[address].length);
    if (Status s = readBytes(address, 0, image); s != kStatusSuccess) return s;
  }
  return guard_->beforeChange(change, address, slots_[address].serial, image);
}

// Tells the guard which unique values the record gave up, once the change is done. An empty new
// record means a delete, which gives up all non-null ones; an update from 5 to 7 gives up 5, and
// one that keeps 5 gives up nothing.
void RecordStore::releaseValues(std::span<const uint8_t> old, std::span<const uint8_t> now) {
  if (!guard_) return;
  for (uint32_t number = 0; number < keys_.size(); ++number) {
    const Key* k = keys_[number].get();
    if (!k || k->comparator.allowsDuplicates()) continue;
    std::vector<uint8_t> value = k->comparator.extract(old);
    if (k->comparator.isNull(value)) continue;
    if (now.empty() || !k->comparator.collides(value, k->comparator.extract(now))) guard_->released(number, value);
  }
}

// Compares the extracted bytes, not the search order, so a change between two values that merely
// sort as equal is refused as well.
Status RecordStore::checkUnchangedKeys(std::span<const uint8_t> old, std::span<const uint8_t> fixed) const {
  for (const std::unique_ptr<Key>& k : keys_) {
    if (k && !k->comparator.modifiable() && k->comparator.extract(old) != k->comparator.extract(fixed)) {
      return kStatusKeyNotModifiable;
    }
  }
  return kStatusSuccess;
}

// Adds the record to every index in which its value is not null. The disk write must have
// succeeded before, as there is nothing here that undoes it.
void RecordStore::indexRecord(std::span<const uint8_t> fixed, RecordAddress address) {
  for (const std::unique_ptr<Key>& k : keys_) {
    if (!k) continue;
    std::vector<uint8_t> value = k->comparator.extract(fixed);
    if (!k->comparator.isNull(value)) k->index.insert(Entry{std::move(value), address});
  }
}

// Needs the fixed part as it was when indexed, since entries are found by value. A null value has
// no entry, and its erase does nothing.
void RecordStore::unindexRecord(std::span<const uint8_t> fixed, RecordAddress address) {
  for (const std::unique_ptr<Key>& k : keys_) {
    if (k) k->index.erase(Entry{k->comparator.extract(fixed), address});
  }
}

// Takes the stamp from the slot, so it has to run after the change has set the new one; otherwise
// the writer's own position would already look stale. The key number must have been checked by the
// caller.
void RecordStore::positionOf(std::span<const uint8_t> fixed, uint64_t serial, RecordAddress address,
                             int32_t keyNumber, RecordPosition* position) const {
  if (!position) return;
  position->keyNumber = keyNumber < 0 ? -1 : keyNumber;
  position->key = keyNumber < 0 ? std::vector<uint8_t>() : key(keyNumber)->comparator.extract(fixed);
  position->serial = serial;
  position->address = address;
  position->stamp = slots_[address].stamp;
}

// Gives the next number to each autoincrement field that is all zero bytes, and leaves other
// values alone. It works on the caller's copy of the record and does not touch the index.
Status RecordStore::numberAutoincrements(std::vector<uint8_t>& record, bool* changed) const {
  *changed = false;
  for (const std::unique_ptr<Key>& k : keys_) {
    if (!k || !k->comparator.autoincrement()) continue;
    const KeyComparator& comparator = k->comparator;
    const clcache::keyseg::KeySegment& segment = comparator.spec().segments[0];
    uint8_t* field = record.data() + segment.offset;
    if (std::any_of(field, field + segment.length, [](uint8_t b) { return b != 0; })) continue;
    int64_t largest = 0;
    const Index& index = k->index;
    if (!index.empty()) {
      // The largest value stands at the front of a descending index and at the back of an
      // ascending one.
      const Entry& top = segment.descending() ? *index.begin() : *std::prev(index.end());
      // Shifting the value to the top of 64 bits and back extends its sign. In a 2-byte field the
      // bytes 2C 01 give 300 and the next number is 301; FF FF gives -1, which is raised to 0, so
      // numbering starts at 1.
      unsigned shift = 64 - 8 * segment.length;
      uint64_t raw = 0;
      for (uint16_t i = 0; i < segment.length; ++i) raw |= uint64_t(top.key[i]) << (8 * i);
      largest = std::max<int64_t>(int64_t(raw << shift) >> shift, 0);
    }
    // The largest positive value of the field's width, 32767 for 2 bytes. Once it is in use there
    // is no next number, and the insert ends with kStatusDuplicateKey.
    uint64_t limit = (uint64_t(1) << (8 * segment.length - 1)) - 1;
    if (uint64_t(largest) >= limit) return kStatusDuplicateKey;
    uint64_t next = uint64_t(largest) + 1;
    for (uint16_t i = 0; i < segment.length; ++i) field[i] = uint8_t(next >> (8 * i));
    *changed = true;
  }
  return kStatusSuccess;
}

// Checks, numbers and offers the record to the guard before place writes it. The numbers have to
// be filled in before the conflict test, which must see the values that will be stored.
Status RecordStore::insert(std::span<const uint8_t> given, int32_t keyNumber, RecordPosition* position,
                           std::span<uint8_t> numbered) {
  if (Status s = checkKeyNumber(keyNumber); s != kStatusSuccess) return s;
  if (Status s = checkLength(given.size()); s != kStatusSuccess) return s;
  std::vector<uint8_t> withNumbers;
  bool changed = false;
  if (std::any_of(keys_.begin(), keys_.end(), [](const auto& k) { return k && k->comparator.autoincrement(); })) {
    withNumbers.assign(given.begin(), given.end());
    if (Status s = numberAutoincrements(withNumbers, &changed); s != kStatusSuccess) return s;
  }
  std::span<const uint8_t> record = changed ? std::span<const uint8_t>(withNumbers) : given;
  std::span<const uint8_t> fixed = record.first(header_.spec.recordLength);
  // No record has address UINT32_MAX, since place and scan keep the slot count at or below it, so
  // no entry is skipped as the record itself.
  if (Status s = conflicts(fixed, UINT32_MAX); s != kStatusSuccess) return s;
  std::optional<RecordAddress> slot = availableSlot();
  // Foretells the address that place will use, because the guard is told of it before the write.
  RecordAddress address = slot ? *slot : RecordAddress(slots_.size());
  if (guard_) {
    if (Status s = guard_->beforeChange(RecordChange::kInsert, address, nextSerial_, {}); s != kStatusSuccess) return s;
  }
  uint64_t serial = nextSerial_;
  if (Status s = place(slot, serial, record, fixed); s != kStatusSuccess) return s;
  // Advanced only after success, so a failed insert leaves the serial to the next one.
  ++nextSerial_;
  positionOf(fixed, serial, address, keyNumber, position);
  // Hands the numbered record back, cut to the caller's buffer; a short or empty buffer is no
  // error.
  if (changed) std::copy_n(record.begin(), std::min(numbered.size(), record.size()), numbered.begin());
  return kStatusSuccess;
}

// Puts a record into a free slot or, without one, into the first slot of a new page. Shared by
// insert and restore, which have checked the record for conflicts beforehand.
Status RecordStore::place(std::optional<RecordAddress> slot, uint64_t serial, std::span<const uint8_t> record,
                          std::span<const uint8_t> fixed) {
  bool newSlots = !slot;
  if (newSlots && uint64_t(slots_.size()) + slotsPerPage_ > UINT32_MAX) return kStatusDiskFull;
  RecordAddress address = newSlots ? RecordAddress(slots_.size()) : *slot;
  // A slot whose position 32 bits cannot carry could never be asked for again.
  RecordGeometry::Position position32;
  if (!geometry_.positionOf(address, &position32)) return kStatusDiskFull;
  // store writes into slots_[address], so the table has to grow first and is cut back if the write
  // fails.
  if (newSlots) slots_.resize(slots_.size() + slotsPerPage_);
  if (Status s = store(address, serial, record); s != kStatusSuccess) {
    if (newSlots) slots_.resize(slots_.size() - slotsPerPage_);
    return s;
  }
  if (newSlots) {
    // The record takes the first new slot and the others become free. With 16 slots so far and 8
    // per page it gets address 16, and 17 to 23 are added to the free set.
    for (uint32_t i = 1; i < slotsPerPage_; ++i) freeSlots_.insert(address + i);
  } else {
    freeSlots_.erase(address);
  }
  // The nonzero serial makes the slot live, so it is set only after the record is on disk.
  slots_[address].serial = serial;
  slots_[address].stamp = nextStamp_++;
  ++recordCount_;
  indexRecord(fixed, address);
  return kStatusSuccess;
}

// Puts a removed record back under its former address and serial, so positions and other
// references by address lead to it again. The slot must still be free, and serial 0 is refused
// because it would mark the slot as free.
Status RecordStore::restore(RecordAddress address, uint64_t serial, std::span<const uint8_t> record) {
  if (Status s = checkLength(record.size()); s != kStatusSuccess) return s;
  if (serial == 0 || !freeSlots_.count(address)) return kStatusInvalidRecordAddress;
  std::span<const uint8_t> fixed = record.first(header_.spec.recordLength);
  // Another record may have taken one of its unique values since the delete.
  if (Status s = conflicts(fixed, UINT32_MAX); s != kStatusSuccess) return s;
  if (Status s = place(address, serial, record, fixed); s != kStatusSuccess) return s;
  // Serials are rebuilt from the live records at open: one freed by the newest
  // record's delete may be handed out again there.
  nextSerial_ = std::max(nextSerial_, serial + 1);
  return kStatusSuccess;
}

// Replaces the whole record but keeps its address and serial. Every test that can refuse the
// change comes before the first write; after store succeeds the remaining steps only bring memory
// into line.
Status RecordStore::update(RecordAddress address, std::span<const uint8_t> record, int32_t keyNumber,
                           RecordPosition* position) {
  if (Status s = checkKeyNumber(keyNumber); s != kStatusSuccess) return s;
  if (Status s = checkLength(record.size()); s != kStatusSuccess) return s;
  if (!live(address)) return kStatusInvalidRecordAddress;
  std::span<const uint8_t> fixed = record.first(header_.spec.recordLength);
  Status status = kStatusSuccess;
  // The old key values are needed again after the write, to find the entries to erase, and by then
  // the slot holds the new record.
  std::vector<uint8_t> old = fixedPart(address, &status);
  if (status != kStatusSuccess) return status;
  if (Status s = checkUnchangedKeys(old, fixed); s != kStatusSuccess) return s;
  if (Status s = conflicts(fixed, address); s != kStatusSuccess) return s;
  if (Status s = guardChange(RecordChange::kUpdate, address); s != kStatusSuccess) return s;
  // store overwrites length and firstOverflow in the slot, and releaseChain needs the old ones.
  Slot before = slots_[address];
  if (Status s = store(address, before.serial, record); s != kStatusSuccess) return s;
  releaseChain(before);
  // A fresh stamp makes positions taken before this update recognisable as stale, although the
  // serial stays the same.
  slots_[address].stamp = nextStamp_++;
  unindexRecord(old, address);
  indexRecord(fixed, address);
  releaseValues(old, fixed);
  positionOf(fixed, before.serial, address, keyNumber, position);
  return kStatusSuccess;
}

// Deletes by blanking the slot on disk in one page write. The chain is released only afterwards,
// so a failed write leaves the record whole.
Status RecordStore::remove(RecordAddress address) {
  if (!live(address)) return kStatusInvalidRecordAddress;
  Status status = kStatusSuccess;
  std::vector<uint8_t> old = fixedPart(address, &status);
  if (status != kStatusSuccess) return status;
  if (Status s = guardChange(RecordChange::kDelete, address); s != kStatusSuccess) return s;
  Slot before = slots_[address];
  if (Status s = writeSlot(address, Slot{}, {}, 0); s != kStatusSuccess) return s;
  releaseChain(before);
  unindexRecord(old, address);
  releaseValues(old, {});
  // The free slot gets a new stamp too, so a position taken before the delete no longer matches
  // it.
  slots_[address] = Slot{0, nextStamp_++, 0, 0};
  freeSlots_.insert(address);
  --recordCount_;
  return kStatusSuccess;
}

// --- Chunks.

namespace {

// Bounds what writeRange can grow a record to, which keeps the length well within the slot's
// 32-bit field.
constexpr uint64_t kLargestRecord = (uint64_t(1) << 31) - 1;

}  // namespace

// Reads part of a record. Running into the record's end is a success with a smaller count: 20
// bytes asked at offset 90 of a 100-byte record give 10. An offset at or past the end is an error.
Status RecordStore::readRange(RecordAddress address, uint64_t offset, std::span<uint8_t> out,
                              uint32_t* copied) const {
  *copied = 0;
  if (!live(address)) return kStatusInvalidRecordAddress;
  uint64_t length = slots_[address].length;
  if (offset >= length) return kStatusBeyondTheRecord;
  uint32_t n = uint32_t(std::min<uint64_t>(out.size(), length - offset));
  if (Status s = readBytes(address, offset, out.first(n)); s != kStatusSuccess) return s;
  *copied = n;
  return kStatusSuccess;
}

// Builds the complete new record in memory and passes it to update, so a partial write meets the
// same key, conflict and guard checks as a full one.
Status RecordStore::writeRange(RecordAddress address, uint64_t offset, std::span<const uint8_t> bytes,
                               int32_t keyNumber, RecordPosition* position) {
  if (!live(address)) return kStatusInvalidRecordAddress;
  uint64_t length = slots_[address].length;
  uint64_t end = offset + bytes.size();
  // An offset equal to the length appends, while a larger one would leave a gap and is refused.
  // The first test also catches an offset so large that the sum wrapped round.
  if (offset > length || end > kLargestRecord) return kStatusBeyondTheRecord;
  if (end > length && !(header_.spec.fileFlags & kFileVariableRecords)) return kStatusBadDescriptor;
  // Sized so that bytes behind the written range survive: 10 bytes at offset 20 of a 100-byte
  // record keep it at 100, and at offset 95 they make it 105.
  std::vector<uint8_t> record(std::max(length, end));
  if (Status s = readBytes(address, 0, std::span(record).first(length)); s != kStatusSuccess) return s;
  std::copy(bytes.begin(), bytes.end(), record.begin() + long(offset));
  return update(address, record, keyNumber, position);
}

// Shortens a record through update, as writeRange does. The fixed part cannot be cut, so in a
// fixed-length file only the present length is accepted. In that case nothing is written and the
// position is left as it was.
Status RecordStore::truncate(RecordAddress address, uint64_t end, int32_t keyNumber, RecordPosition* position) {
  if (!live(address)) return kStatusInvalidRecordAddress;
  uint64_t length = slots_[address].length;
  if (end > length) return kStatusBeyondTheRecord;
  if (end < header_.spec.recordLength) return kStatusBadDescriptor;
  if (end == length) return kStatusSuccess;
  std::vector<uint8_t> record(end);
  if (Status s = readBytes(address, 0, record); s != kStatusSuccess) return s;
  return update(address, record, keyNumber, position);
}

// --- Delivering records.

Status RecordStore::deliver(RecordAddress address, int32_t keyNumber, std::vector<uint8_t> key,
                            std::span<uint8_t> record, GetResult* result) const {
  // The common end of the read paths. A buffer too short still receives the first bytes and a
  // complete result, together with kStatusDataBufferTooShort, so callers must not treat that
  // status as a lost position. After a failed read the result is untouched.
  const Slot& slot = slots_[address];
  uint32_t copied = uint32_t(std::min<size_t>(record.size(), slot.length));
  if (Status s = readBytes(address, 0, record.first(copied)); s != kStatusSuccess) return s;
  if (result) {
    result->position = RecordPosition{keyNumber, std::move(key), slot.serial, address, slot.stamp};
    result->recordLength = slot.length;
    result->copied = copied;
  }
  return copied < slot.length ? kStatusDataBufferTooShort : kStatusSuccess;
}

// Finds the entry for a comparison, or end() if there is none. The two bounds enclose the run of
// equal entries: in 10, 20, 20, 30 a search for 20 gives the first 20 for equal, 30 for greater,
// 10 for less and the second 20 for less or equal.
RecordStore::Index::const_iterator RecordStore::search(KeyOp op, uint32_t keyNumber,
                                                      std::span<const uint8_t> key) const {
  const Index& index = this->key(int32_t(keyNumber))->index;
  const KeyComparator& comparator = this->key(int32_t(keyNumber))->comparator;
  std::vector<uint8_t> value(key.begin(), key.begin() + comparator.keyLength());
  auto firstEqualOrAfter = index.lower_bound(Entry{value, KeyComparator::kLowestSlot});
  auto after = index.upper_bound(Entry{value, KeyComparator::kHighestSlot});
  switch (op) {
    case KeyOp::kEqual:
      return firstEqualOrAfter != index.end() && comparator.search(firstEqualOrAfter->key, value) == 0
                 ? firstEqualOrAfter
                 : index.end();
    case KeyOp::kGreater:
      return after;
    case KeyOp::kGreaterOrEqual:
      return firstEqualOrAfter;
    case KeyOp::kLess:
      return firstEqualOrAfter == index.begin() ? index.end() : std::prev(firstEqualOrAfter);
    default:  // kLessOrEqual
      return after == index.begin() ? index.end() : std::prev(after);
  }
}

// Finds one entry by value, at an end of the index, or next to an earlier position, and delivers
// its record. Next and previous need a position taken in the same key, as its key image means
// nothing in another order.
Status RecordStore::get(KeyOp op, int32_t keyNumber, std::span<const uint8_t> key, const RecordPosition* from,
                        std::span<uint8_t> record, GetResult* result) const {
  const Key* k = this->key(keyNumber);
  if (!k) return kStatusInvalidKeyNumber;
  const Index& index = k->index;
  const KeyComparator& comparator = k->comparator;
  Index::const_iterator it;
  switch (op) {
    case KeyOp::kEqual:
    case KeyOp::kGreater:
    case KeyOp::kGreaterOrEqual:
    case KeyOp::kLess:
    case KeyOp::kLessOrEqual:
      // search copies keyLength bytes from the buffer without a test of its own.
      if (key.size() < comparator.keyLength()) return kStatusKeyBufferTooShort;
      it = search(op, uint32_t(keyNumber), key);
      if (it == index.end()) return op == KeyOp::kEqual ? kStatusKeyNotFound : kStatusEndOfFile;
      break;
    case KeyOp::kFirst:
      if (index.empty()) return kStatusEndOfFile;
      it = index.begin();
      break;
    case KeyOp::kLast:
      if (index.empty()) return kStatusEndOfFile;
      it = std::prev(index.end());
      break;
    case KeyOp::kNext:
    case KeyOp::kPrevious: {
      if (!from) return kStatusInvalidPositioning;
      if (from->keyNumber < 0) return kStatusNoKeyPosition;
      if (from->keyNumber != keyNumber) return kStatusDifferentKeyNumber;
      if (from->key.size() != comparator.keyLength()) return kStatusInvalidPositioning;
      // (key, slot) orders the deleted record's place as well as a live one.
      Entry probe{from->key, from->address};
      if (op == KeyOp::kNext) {
        // Finds the first entry behind the pair whether or not the pair itself is still present,
        // so nothing is skipped after a delete.
        it = index.upper_bound(probe);
        if (it == index.end()) return kStatusEndOfFile;
      } else {
        // The lower bound is the entry itself or, if it is gone, its successor; one step back is
        // the predecessor in both cases.
        it = index.lower_bound(probe);
        if (it == index.begin()) return kStatusEndOfFile;
        --it;
      }
      break;
    }
  }
  return deliver(it->address, keyNumber, it->key, record, result);
}

// Fetches up to count records in one walk, giving each a fixed space of the stated size in images,
// so record i starts at i times that size. Any operation other than next walks backward.
Status RecordStore::getRun(KeyOp op, int32_t keyNumber, const RecordPosition& from, size_t count, uint32_t bytes,
                           std::vector<uint8_t>* images, std::vector<GetResult>* results) const {
  images->clear();
  results->clear();
  if (count == 0) return kStatusSuccess;
  // The first record as get finds it, with get's statuses; the others follow in the
  // index from there.
  GetResult first;
  images->reserve(count * bytes);
  results->reserve(count);
  images->resize(bytes);
  Status status = get(op, keyNumber, {}, &from, *images, &first);
  // A record longer than its space does not end the run; its result shows fewer bytes copied than
  // its length.
  if (status != kStatusSuccess && status != kStatusDataBufferTooShort) return status;
  const Index& index = key(keyNumber)->index;
  // get returns no iterator, so the entry is looked up again. This must precede the move of the
  // first result, which empties its key.
  Index::const_iterator it = index.find(Entry{first.position.key, first.position.address});
  results->push_back(std::move(first));
  while (results->size() < count && it != index.end()) {
    if (op == KeyOp::kNext) {
      if (++it == index.end()) break;
    } else {
      if (it == index.begin()) break;
      --it;
    }
    size_t at = images->size();
    images->resize(at + bytes);
    GetResult next;
    status = deliver(it->address, keyNumber, it->key, std::span<uint8_t>(images->data() + at, bytes), &next);
    if (status != kStatusSuccess && status != kStatusDataBufferTooShort) {
      // Removes the space of the failed record, so images and results stay in step and the records
      // already read are returned as a success.
      images->resize(at);
      break;  // the next run's first get answers it
    }
    results->push_back(std::move(next));
  }
  return kStatusSuccess;
}

// Delivers the record at a given fraction of the key's order. With 200 entries, 50 of 100 gives
// rank 100; 100 of 100 would give 200 and is held at the last rank, 199.
Status RecordStore::getByFraction(int32_t keyNumber, uint32_t value, uint32_t denominator, std::span<uint8_t> record,
                                  GetResult* result) const {
  const Key* k = key(keyNumber);
  if (!k) return kStatusInvalidKeyNumber;
  uint64_t n = k->index.size();
  if (n == 0 || value > denominator || denominator == 0) return kStatusEndOfFile;
  uint64_t rank = std::min<uint64_t>(uint64_t(value) * n / denominator, n - 1);
  auto it = k->index.find_by_order(rank);
  return deliver(it->address, keyNumber, it->key, record, result);
}

Status RecordStore::fractionOf(int32_t keyNumber, const RecordPosition* at, std::span<const uint8_t> search,
                               uint32_t denominator, uint32_t* out) const {
  // Gives the place of a position or search value as a fraction, aimed at the middle of its entry.
  // Rank 1 of 4 entries over 100 gives 3 * 100 / 8 = 37, and getByFraction turns 37 back into rank
  // 1.
  const Key* k = key(keyNumber);
  if (!k) return kStatusInvalidKeyNumber;
  uint64_t n = k->index.size();
  if (n == 0) return kStatusEndOfFile;
  uint64_t rank = 0;
  if (at && at->keyNumber == keyNumber && at->key.size() == k->comparator.keyLength()) {
    // Counts the entries before the pair, so the position of a deleted record works too. If it
    // stood last, the rank equals n and the final minimum holds the result at the denominator.
    rank = k->index.order_of_key(Entry{at->key, at->address});
  } else {
    if (search.size() < k->comparator.keyLength()) return kStatusKeyBufferTooShort;
    std::vector<uint8_t> value(search.begin(), search.begin() + k->comparator.keyLength());
    rank = k->index.order_of_key(Entry{std::move(value), KeyComparator::kLowestSlot});
    // The search value lies behind every entry, so there is no entry whose middle could be taken.
    if (rank == n) {
      *out = denominator;
      return kStatusSuccess;
    }
  }
  *out = uint32_t(std::min<uint64_t>((2 * rank + 1) * denominator / (2 * n), denominator));
  return kStatusSuccess;
}

Status RecordStore::getByPhysicalFraction(uint32_t value, uint32_t denominator, std::span<uint8_t> record,
                                          GetResult* result) const {
  // Picks a record by its place in the file, counted in pages from the nearer end. With 100
  // records at 10 per page, 25 of 100 skips two pages and looks from slot 20 on; 75 of 100 skips
  // two from the back and looks from slot 79 down.
  if (recordCount_ == 0 || value > denominator || denominator == 0) return kStatusEndOfFile;
  bool forward = uint64_t(value) * 2 <= denominator;
  KeyOp end = forward ? KeyOp::kFirst : KeyOp::kLast;
  if (value == 0 || value == denominator) return step(end, std::nullopt, record, result);
  // The cache's page count: records packed R to a page, the target page counted from
  // the first data page forward or from the last one holding a slot backward.
  uint64_t perPage = geometry_.slotsPerPage();
  uint64_t part = forward ? value : denominator - value;
  uint64_t pagesNeeded = (recordCount_ + perPage - 1) / perPage;
  uint64_t k = pagesNeeded * part / denominator;
  Status status = kStatusEndOfFile;
  if (forward) {
    uint64_t first = k * perPage;  // the target page's first slot
    if (first < slots_.size()) {
      // step excludes its starting address, so the slot before the target page is passed. Slot 0
      // has none before it and needs kFirst.
      status = first == 0 ? step(KeyOp::kFirst, std::nullopt, record, result)
                          : step(KeyOp::kNext, RecordAddress(first - 1), record, result);
    }
  } else {
    GetResult last;
    // Only the address is wanted, so no buffer is given. That normally yields
    // kStatusDataBufferTooShort, and therefore only kStatusEndOfFile counts as not found.
    if (step(KeyOp::kLast, std::nullopt, {}, &last) != kStatusEndOfFile) {
      uint64_t lastPage = last.position.address / perPage;  // from 0
      if (k <= lastPage) status = step(KeyOp::kPrevious, RecordAddress((lastPage - k + 1) * perPage), record, result);
    }
  }
  // If no live record lies in the chosen direction, the one at the nearer end of the file is
  // delivered.
  return status == kStatusEndOfFile ? step(end, std::nullopt, record, result) : status;
}

// Takes the address itself as the record's ordinal, without counting free slots before it, and
// limits it to the record count. Address 50 among 200 records gives 25 of 100.
Status RecordStore::physicalFractionOf(RecordAddress address, uint32_t denominator, uint32_t* out) const {
  if (recordCount_ == 0) return kStatusEndOfFile;
  if (!live(address)) return kStatusInvalidRecordAddress;
  uint64_t ordinal = std::min<uint64_t>(address, recordCount_);
  *out = uint32_t(ordinal * denominator / recordCount_) & 0xFFFF;
  return kStatusSuccess;
}

// Reads a record by address and, if a key is named, also sets up a position in that key. A record
// with a null value has no entry there, so kStatusNullKey is returned before any data is
// delivered.
Status RecordStore::read(RecordAddress address, int32_t keyNumber, std::span<uint8_t> record,
                         GetResult* result) const {
  if (Status s = checkKeyNumber(keyNumber); s != kStatusSuccess) return s;
  if (!live(address)) return kStatusInvalidRecordAddress;
  std::vector<uint8_t> key;
  if (keyNumber >= 0) {
    Status status = kStatusSuccess;
    std::vector<uint8_t> fixed = fixedPart(address, &status);
    if (status != kStatusSuccess) return status;
    key = this->key(keyNumber)->comparator.extract(fixed);
    if (this->key(keyNumber)->comparator.isNull(key)) return kStatusNullKey;
  }
  return deliver(address, keyNumber < 0 ? -1 : keyNumber, std::move(key), record, result);
}

// Walks the slots in address order, passing over free ones, and gives a position without a key.
// The starting address is excluded and need not be live, so a walk can go on after its record was
// deleted.
Status RecordStore::step(KeyOp op, std::optional<RecordAddress> from, std::span<uint8_t> record,
                         GetResult* result) const {
  size_t count = slots_.size();
  std::optional<size_t> hit;
  switch (op) {
    case KeyOp::kFirst:
    case KeyOp::kNext:
      for (size_t at = (op == KeyOp::kNext && from) ? size_t(*from) + 1 : 0; at < count && !hit; ++at) {
        if (slots_[at].serial != 0) hit = at;
      }
      break;
    case KeyOp::kLast:
    case KeyOp::kPrevious:
      // Here at is one more than the slot examined, which lets the loop end at 0 without a
      // negative index. Previous from address 5 looks at slot 4 first; without a starting address
      // it finds nothing.
      for (size_t at = op == KeyOp::kLast ? count : from ? std::min<size_t>(*from, count) : 0; at > 0 && !hit; --at) {
        if (slots_[at - 1].serial != 0) hit = at - 1;
      }
      break;
    default:
      return kStatusInvalidOperation;
  }
  if (!hit) return kStatusEndOfFile;
  return deliver(RecordAddress(*hit), -1, {}, record, result);
}

}  // namespace vcde::store

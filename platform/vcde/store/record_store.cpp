#include "platform/vcde/store/record_store.h"

#include <algorithm>
#include <cstring>

#include "platform/vcde/wire/frame.h"

namespace vcde::store {

using wire::getU32;
using wire::getU64;
using wire::putU32;
using wire::putU64;

bool RecordStore::EntryOrder::operator()(const Entry& a, const Entry& b) const {
  int c = comparator->compare(a.key, b.key);
  return c != 0 ? c < 0 : a.serial < b.serial;
}

RecordStore::RecordStore(std::unique_ptr<PageFile> pages, FileSpec spec)
    : pages_(std::move(pages)), spec_(std::move(spec)) {
  slotsPerPage_ =
      (pages_->pageSize() - PageFile::kPagePayload) / (kSerialBytes + spec_.recordLength);
  comparators_.reserve(spec_.keyCount);
  for (uint32_t key = 0; key < spec_.keyCount; ++key) comparators_.emplace_back(spec_, key);
  indexes_.reserve(spec_.keyCount);
  for (const KeyComparator& comparator : comparators_)
    indexes_.emplace_back(EntryOrder{&comparator});
}

Status RecordStore::format(PageFile& pages, const FileSpec& spec) {
  FileSpec stored = spec;
  stored.recordCount = 0;
  std::vector<uint8_t> form = stored.serialise();
  std::vector<uint8_t> page(pages.pageSize(), 0);
  if (kSpecOffset + form.size() > page.size()) return kStatusNumberOfKeys;
  putU32(page.data() + kSpecLengthOffset, uint32_t(form.size()));
  std::copy(form.begin(), form.end(), page.begin() + kSpecOffset);
  return pages.writePage(0, page);
}

Status RecordStore::load(std::unique_ptr<PageFile> pages, std::unique_ptr<RecordStore>* out) {
  std::vector<uint8_t> page(pages->pageSize());
  if (Status s = pages->readPage(0, page); s != kStatusSuccess) return s;
  Header header;
  if (parseHeader(page, &header) != kStatusSuccess || header.spec.validate() != kStatusSuccess ||
      header.spec.pageSize != pages->pageSize()) {
    return kStatusNotARecordFile;
  }
  std::unique_ptr<RecordStore> store(new RecordStore(std::move(pages), std::move(header.spec)));
  store->specLength_ = header.specLength;
  store->ownerName_ = header.ownerName;
  uint32_t count = store->pages_->pageCount();
  for (uint32_t pageNo = 1; pageNo < count; ++pageNo) {
    if (Status s = store->loadPage(pageNo, page); s != kStatusSuccess) return s;
  }
  *out = std::move(store);
  return kStatusSuccess;
}

Status RecordStore::loadPage(uint32_t pageNo, std::vector<uint8_t>& page) {
  if (Status s = pages_->readPage(pageNo, page); s != kStatusSuccess) return s;
  RecordAddress first = (pageNo - 1) * slotsPerPage_;
  slots_.resize(size_t(first) + slotsPerPage_);
  for (uint32_t slot = 0; slot < slotsPerPage_; ++slot) {
    RecordAddress address = first + slot;
    const uint8_t* p = page.data() + slotOffset(address);
    uint64_t serial = getU64(p);
    if (serial == 0) {
      freeSlots_.insert(address);
      continue;
    }
    slots_[address].serial = serial;
    nextSerial_ = std::max(nextSerial_, serial + 1);
    ++recordCount_;
    indexRecord(std::span(p + kSerialBytes, spec_.recordLength), serial, address);
  }
  return kStatusSuccess;
}

namespace {
constexpr uint8_t kOwnerNamePresent = 1;
}  // namespace

Status RecordStore::parseHeader(std::span<const uint8_t> page, Header* out) {
  uint32_t length = getU32(page.data() + kSpecLengthOffset);
  if (length > page.size() - kSpecOffset) return kStatusNotARecordFile;
  Header header;
  if (FileSpec::parse(page.subspan(kSpecOffset, length), &header.spec) != kStatusSuccess) return kStatusNotARecordFile;
  header.specLength = length;
  size_t at = kSpecOffset + length;
  if (at + 1 + kOwnerNameBytes <= page.size() && page[at] == kOwnerNamePresent) {
    OwnerName name;
    std::copy(page.begin() + at + 1, page.begin() + at + 1 + kOwnerNameBytes, name.begin());
    header.ownerName = name;
  }
  *out = std::move(header);
  return kStatusSuccess;
}

Status RecordStore::setOwnerName(const std::optional<OwnerName>& name) {
  std::vector<uint8_t> page(pages_->pageSize());
  size_t at = kSpecOffset + specLength_;
  if (at + 1 + kOwnerNameBytes > page.size()) return kStatusNumberOfKeys;
  if (Status s = pages_->readPage(0, page); s != kStatusSuccess) return s;
  page[at] = name ? kOwnerNamePresent : 0;
  if (name) {
    std::copy(name->begin(), name->end(), page.begin() + at + 1);
  } else {
    std::fill(page.begin() + at + 1, page.begin() + at + 1 + kOwnerNameBytes, uint8_t(0));
  }
  if (Status s = pages_->writePage(0, page); s != kStatusSuccess) return s;
  ownerName_ = name;
  return kStatusSuccess;
}

size_t RecordStore::slotOffset(RecordAddress address) const {
  return PageFile::kPagePayload +
         size_t(address % slotsPerPage_) * (kSerialBytes + spec_.recordLength);
}

bool RecordStore::live(RecordAddress address) const {
  return address < slots_.size() && slots_[address].serial != 0;
}

FileSpec RecordStore::stat() const {
  FileSpec spec = spec_;
  spec.recordCount = recordCount_;
  for (KeySegment& segment : spec.segments) {
    segment.keysInIndex = uint32_t(indexes_[segment.keyNumber].size());
  }
  return spec;
}

const std::vector<uint8_t>* RecordStore::recordPage(uint32_t pageNo, Status* status) const {
  if (cachedPageNo_ != pageNo) {
    cachedPageNo_ = 0;
    cachedPage_.resize(pages_->pageSize());
    if ((*status = pages_->readPage(pageNo, cachedPage_)) != kStatusSuccess) return nullptr;
    cachedPageNo_ = pageNo;
  }
  return &cachedPage_;
}

Status RecordStore::readRecord(RecordAddress address, std::span<uint8_t> out) const {
  Status status = kStatusSuccess;
  const std::vector<uint8_t>* page = recordPage(pageOf(address), &status);
  if (!page) return status;
  const uint8_t* p = page->data() + slotOffset(address) + kSerialBytes;
  std::copy(p, p + spec_.recordLength, out.begin());
  return kStatusSuccess;
}

Status RecordStore::writeSlot(RecordAddress address, uint64_t serial,
                              std::span<const uint8_t> record) {
  uint32_t pageNo = pageOf(address);
  std::vector<uint8_t>& page = scratch_;
  if (pageNo < pages_->pageCount()) {
    Status status = kStatusSuccess;
    const std::vector<uint8_t>* current = recordPage(pageNo, &status);
    if (!current) return status;
    page = *current;
  } else {
    page.assign(pages_->pageSize(), 0);
  }
  uint8_t* p = page.data() + slotOffset(address);
  putU64(p, serial);
  if (record.empty()) {
    std::memset(p + kSerialBytes, 0, spec_.recordLength);
  } else {
    std::copy(record.begin(), record.end(), p + kSerialBytes);
  }
  if (Status s = pages_->writePage(pageNo, page); s != kStatusSuccess) {
    // What reached the disk is unknown now: read the page afresh next time.
    if (cachedPageNo_ == pageNo) cachedPageNo_ = 0;
    return s;
  }
  cachedPageNo_ = pageNo;
  cachedPage_.swap(page);
  return kStatusSuccess;
}

Status RecordStore::checkKeyNumber(int32_t keyNumber) const {
  return keyNumber >= int32_t(spec_.keyCount) ? kStatusInvalidKeyNumber : kStatusSuccess;
}

bool RecordStore::conflicts(std::span<const uint8_t> record, RecordAddress self) const {
  for (size_t key = 0; key < indexes_.size(); ++key) {
    if (comparators_[key].allowsDuplicates()) continue;
    Entry probe{comparators_[key].extract(record), 0, 0};
    auto it = indexes_[key].lower_bound(probe);
    if (it != indexes_[key].end() && comparators_[key].compare(it->key, probe.key) == 0 &&
        it->address != self) {
      return true;
    }
  }
  return false;
}

void RecordStore::indexRecord(std::span<const uint8_t> record, uint64_t serial,
                              RecordAddress address) {
  for (size_t key = 0; key < indexes_.size(); ++key) {
    indexes_[key].insert(Entry{comparators_[key].extract(record), serial, address});
  }
}

void RecordStore::unindexRecord(std::span<const uint8_t> record, uint64_t serial) {
  for (size_t key = 0; key < indexes_.size(); ++key) {
    indexes_[key].erase(Entry{comparators_[key].extract(record), serial, 0});
  }
}

void RecordStore::positionOf(std::span<const uint8_t> record, uint64_t serial,
                             RecordAddress address, int32_t keyNumber,
                             RecordPosition* position) const {
  if (!position) return;
  position->keyNumber = keyNumber < 0 ? -1 : keyNumber;
  position->key = keyNumber < 0 ? std::vector<uint8_t>() : comparators_[keyNumber].extract(record);
  position->serial = serial;
  position->address = address;
  position->stamp = slots_[address].stamp;
}

Status RecordStore::insert(std::span<const uint8_t> record, int32_t keyNumber,
                           RecordPosition* position) {
  if (Status s = checkKeyNumber(keyNumber); s != kStatusSuccess) return s;
  if (record.size() != spec_.recordLength) return kStatusDataBufferTooShort;
  if (conflicts(record, UINT32_MAX)) return kStatusDuplicateKey;
  RecordAddress address;
  if (!freeSlots_.empty()) {
    address = *freeSlots_.begin();
  } else {
    if (pages_->pageCount() == UINT32_MAX ||
        uint64_t(pages_->pageCount()) * slotsPerPage_ > UINT32_MAX) {
      return kStatusDiskFull;
    }
    address = (pages_->pageCount() - 1) * slotsPerPage_;
  }
  uint64_t serial = nextSerial_;
  if (Status s = writeSlot(address, serial, record); s != kStatusSuccess) return s;
  if (freeSlots_.empty()) {
    // A new page: its other slots are free.
    slots_.resize(size_t(address) + slotsPerPage_);
    for (uint32_t i = 1; i < slotsPerPage_; ++i) freeSlots_.insert(address + i);
  } else {
    freeSlots_.erase(freeSlots_.begin());
  }
  ++nextSerial_;
  slots_[address] = Slot{serial, nextStamp_++};
  ++recordCount_;
  indexRecord(record, serial, address);
  positionOf(record, serial, address, keyNumber, position);
  return kStatusSuccess;
}

Status RecordStore::update(RecordAddress address, std::span<const uint8_t> record,
                           int32_t keyNumber, RecordPosition* position) {
  if (Status s = checkKeyNumber(keyNumber); s != kStatusSuccess) return s;
  if (record.size() != spec_.recordLength) return kStatusDataBufferTooShort;
  if (!live(address)) return kStatusInvalidRecordAddress;
  if (conflicts(record, address)) return kStatusDuplicateKey;
  std::vector<uint8_t> old(spec_.recordLength);
  if (Status s = readRecord(address, old); s != kStatusSuccess) return s;
  uint64_t serial = slots_[address].serial;
  if (Status s = writeSlot(address, serial, record); s != kStatusSuccess) return s;
  slots_[address].stamp = nextStamp_++;
  unindexRecord(old, serial);
  indexRecord(record, serial, address);
  positionOf(record, serial, address, keyNumber, position);
  return kStatusSuccess;
}

Status RecordStore::remove(RecordAddress address) {
  if (!live(address)) return kStatusInvalidRecordAddress;
  std::vector<uint8_t> old(spec_.recordLength);
  if (Status s = readRecord(address, old); s != kStatusSuccess) return s;
  if (Status s = writeSlot(address, 0, {}); s != kStatusSuccess) return s;
  unindexRecord(old, slots_[address].serial);
  slots_[address] = Slot{0, nextStamp_++};
  freeSlots_.insert(address);
  --recordCount_;
  return kStatusSuccess;
}

Status RecordStore::deliver(const Entry& entry, int32_t keyNumber, std::span<uint8_t> record,
                            GetResult* result) const {
  std::vector<uint8_t> bytes(spec_.recordLength);
  if (Status s = readRecord(entry.address, bytes); s != kStatusSuccess) return s;
  return fill(entry, keyNumber, bytes, record, result);
}

Status RecordStore::fill(const Entry& entry, int32_t keyNumber, std::span<const uint8_t> bytes,
                         std::span<uint8_t> record, GetResult* result) const {
  uint32_t copied = uint32_t(std::min(record.size(), bytes.size()));
  std::copy(bytes.begin(), bytes.begin() + copied, record.begin());
  if (result) {
    result->position =
        RecordPosition{keyNumber, entry.key, entry.serial, entry.address, slots_[entry.address].stamp};
    result->recordLength = spec_.recordLength;
    result->copied = copied;
  }
  return record.size() < bytes.size() ? kStatusDataBufferTooShort : kStatusSuccess;
}

Status RecordStore::get(KeyOp op, int32_t keyNumber, std::span<const uint8_t> key,
                        const RecordPosition* from, std::span<uint8_t> record,
                        GetResult* result) const {
  if (keyNumber < 0 || keyNumber >= int32_t(spec_.keyCount)) return kStatusInvalidKeyNumber;
  const Index& index = indexes_[keyNumber];
  const KeyComparator& comparator = comparators_[keyNumber];
  Index::const_iterator it;
  switch (op) {
    case KeyOp::kEqual: {
      if (key.size() < comparator.keyLength()) return kStatusKeyBufferTooShort;
      Entry probe{std::vector<uint8_t>(key.begin(), key.begin() + comparator.keyLength()), 0, 0};
      it = index.lower_bound(probe);
      if (it == index.end() || comparator.compare(it->key, probe.key) != 0)
        return kStatusKeyNotFound;
      break;
    }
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
      if (!from || from->keyNumber < 0) return kStatusInvalidPositioning;
      if (from->keyNumber != keyNumber) return kStatusDifferentKeyNumber;
      if (from->key.size() != comparator.keyLength()) return kStatusInvalidPositioning;
      Entry probe{from->key, from->serial, from->address};
      if (op == KeyOp::kNext) {
        it = index.upper_bound(probe);
        if (it == index.end()) return kStatusEndOfFile;
      } else {
        it = index.lower_bound(probe);
        if (it == index.begin()) return kStatusEndOfFile;
        --it;
      }
      break;
    }
    default:
      return kStatusInvalidOperation;
  }
  return deliver(*it, keyNumber, record, result);
}

Status RecordStore::read(RecordAddress address, int32_t keyNumber, std::span<uint8_t> record,
                         GetResult* result) const {
  if (Status s = checkKeyNumber(keyNumber); s != kStatusSuccess) return s;
  if (!live(address)) return kStatusInvalidRecordAddress;
  std::vector<uint8_t> bytes(spec_.recordLength);
  if (Status s = readRecord(address, bytes); s != kStatusSuccess) return s;
  Entry entry{keyNumber < 0 ? std::vector<uint8_t>() : comparators_[keyNumber].extract(bytes),
              slots_[address].serial, address};
  return fill(entry, keyNumber < 0 ? -1 : keyNumber, bytes, record, result);
}

}  // namespace vcde::store

#include "platform/vcde/store/record_file.h"

#include <unistd.h>

#include "platform/vcde/store/host_page_storage.h"
#include "platform/vcde/store/page_file.h"
#include "platform/vcde/store/record_store.h"

namespace vcde::store {

Status RecordFile::create(const std::string& hostPath, const FileSpec& spec, CreateMode mode) {
  if (Status s = spec.validate(); s != kStatusSuccess) return s;
  std::unique_ptr<PageStorage> storage;
  if (Status s = HostPageStorage::create(hostPath, mode == CreateMode::kKeepExisting, &storage);
      s != kStatusSuccess) {
    return s;
  }
  std::unique_ptr<PageFile> pages = PageFile::format(std::move(storage), spec.pageSize);
  if (Status s = RecordStore::format(*pages, spec); s != kStatusSuccess) {
    // A file without its header page would only ever open as "not a record file".
    ::unlink(hostPath.c_str());
    return s;
  }
  return kStatusSuccess;
}

Status RecordFile::open(const std::string& hostPath, std::unique_ptr<RecordFile>* out) {
  std::unique_ptr<PageStorage> storage;
  if (Status s = HostPageStorage::open(hostPath, &storage); s != kStatusSuccess) return s;
  std::unique_ptr<PageFile> pages;
  if (Status s = PageFile::open(std::move(storage), &pages); s != kStatusSuccess) return s;
  return open(std::move(pages), out);
}

Status RecordFile::open(std::unique_ptr<PageFile> pages, std::unique_ptr<RecordFile>* out) {
  std::unique_ptr<RecordStore> store;
  if (Status s = RecordStore::load(std::move(pages), &store); s != kStatusSuccess) return s;
  out->reset(new RecordFile(std::move(store)));
  return kStatusSuccess;
}

RecordFile::RecordFile(std::unique_ptr<RecordStore> store) : store_(std::move(store)) {}

RecordFile::~RecordFile() = default;

FileSpec RecordFile::stat() const {
  std::lock_guard lock(mutex_);
  return store_->stat();
}

// The layout never changes after open, so these read it without the lock.
uint16_t RecordFile::recordLength() const {
  return store_->spec().recordLength;
}
uint8_t RecordFile::keyCount() const {
  return store_->spec().keyCount;
}

uint32_t RecordFile::keyLength(int32_t keyNumber) const {
  return keyNumber < 0 ? 0 : store_->spec().keyLength(uint32_t(keyNumber));
}

uint32_t RecordFile::recordCount() const {
  std::lock_guard lock(mutex_);
  return store_->recordCount();
}

uint32_t RecordFile::pageCount() const {
  std::lock_guard lock(mutex_);
  return store_->pageCount();
}

Status RecordFile::insert(std::span<const uint8_t> record, int32_t keyNumber,
                          RecordPosition* position) {
  std::lock_guard lock(mutex_);
  return store_->insert(record, keyNumber, position);
}

Status RecordFile::update(RecordAddress address, std::span<const uint8_t> record, int32_t keyNumber,
                          RecordPosition* position) {
  std::lock_guard lock(mutex_);
  return store_->update(address, record, keyNumber, position);
}

Status RecordFile::remove(RecordAddress address) {
  std::lock_guard lock(mutex_);
  return store_->remove(address);
}

Status RecordFile::update(const RecordPosition& at, std::span<const uint8_t> record,
                          int32_t keyNumber, RecordPosition* position) {
  std::lock_guard lock(mutex_);
  if (!store_->holds(at.address, at.serial)) return kStatusRecordConflict;
  return store_->update(at.address, record, keyNumber, position);
}

Status RecordFile::remove(const RecordPosition& at) {
  std::lock_guard lock(mutex_);
  if (!store_->holds(at.address, at.serial)) return kStatusRecordConflict;
  return store_->remove(at.address);
}

Status RecordFile::get(KeyOp op, int32_t keyNumber, std::span<const uint8_t> key,
                       const RecordPosition* from, std::span<uint8_t> record,
                       GetResult* result) const {
  std::lock_guard lock(mutex_);
  return store_->get(op, keyNumber, key, from, record, result);
}

Status RecordFile::read(RecordAddress address, int32_t keyNumber, std::span<uint8_t> record,
                        GetResult* result) const {
  std::lock_guard lock(mutex_);
  return store_->read(address, keyNumber, record, result);
}

}  // namespace vcde::store

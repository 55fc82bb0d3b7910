/*
 * Puts one mutex, a roll-in state and change reports around a RecordStore, which does the work on
 * records and keys. The static calls build the layers from the bottom up: host storage, then a
 * PageFile with a leftover delta adopted, then the store loaded over it. A record call takes the
 * lock through lockForRecords(), calls the store and, when a change succeeds, tells the observers
 * before the lock goes. Calls for figures and state take the plain mutex and so do not wait for
 * the state to leave kRollingIn. After an open that adopted a delta, rollIn() must run before
 * record calls can proceed.
 */
#include "platform/vcde/store/record_file.h"

#include <unistd.h>

#include <algorithm>

#include "platform/vcde/store/delta_log.h"
#include "platform/vcde/store/host_page_storage.h"
#include "platform/vcde/store/page_file.h"
#include "platform/vcde/store/record_store.h"

namespace vcde::store {

// The spec is validated before the host path is touched, so a bad spec cannot cost the caller an
// existing file, even with kOverwrite.
Status RecordFile::create(const std::string& hostPath, const FileSpec& spec, CreateMode mode) {
  if (Status s = spec.validate(); s != kStatusSuccess) return s;
  std::unique_ptr<PageStorage> storage;
  // The flag asks for an exclusive create: with kKeepExisting an existing file makes this fail,
  // and the return leaves that file and its delta alone.
  if (Status s = HostPageStorage::create(hostPath, mode == CreateMode::kKeepExisting, &storage);
      s != kStatusSuccess) {
    return s;
  }
  std::unique_ptr<PageFile> pages = PageFile::format(std::move(storage), spec.pageSize);
  FileHeader header;
  header.spec = spec;
  // A new file holds no records, whatever count the caller's spec carries, for instance one taken
  // from the stat() of a filled file.
  header.spec.recordCount = 0;
  if (Status s = RecordStore::format(*pages, header); s != kStatusSuccess) {
    // A file without its header page would only ever open as "not a record file".
    ::unlink(hostPath.c_str());
    return s;
  }
  // A delta left beside an earlier file of this name belongs to that file's content;
  // adopted at the next open it would overwrite the new file's pages.
  ::unlink(DeltaLog::pathFor(hostPath).c_str());
  ::unlink(HostPageStorage::replacementPathFor(DeltaLog::pathFor(hostPath)).c_str());
  return kStatusSuccess;
}

namespace {

// The data file's pages with a leftover delta adopted, so they read as they were
// written; `adopted` tells whether there was one. Taking over the delta for a roll-in
// removes the unfinished copy a compaction cut short left (the delta is whole); a view
// leaves the folder as it is.
Status openPages(const std::string& hostPath, bool takeOver, std::unique_ptr<PageFile>* out, bool* adopted) {
  std::unique_ptr<PageStorage> storage;
  // The data file is opened before its delta is looked for, so a missing data file answers its own
  // status and a stray delta is not touched.
  if (Status s = HostPageStorage::open(hostPath, &storage); s != kStatusSuccess) return s;
  std::unique_ptr<PageFile> pages;
  if (Status s = PageFile::open(std::move(storage), &pages); s != kStatusSuccess) return s;
  *adopted = false;
  std::unique_ptr<PageStorage> delta;
  if (HostPageStorage::open(DeltaLog::pathFor(hostPath), &delta) == kStatusSuccess) {
    if (takeOver) ::unlink(HostPageStorage::replacementPathFor(DeltaLog::pathFor(hostPath)).c_str());
    // A delta that cannot be adopted fails the open. Going on without it would show the data
    // file's older pages as if they were current. `out` is set only after this step.
    if (Status s = pages->adoptDelta(std::move(delta)); s != kStatusSuccess) return s;
    *adopted = true;
  }
  *out = std::move(pages);
  return kStatusSuccess;
}

}  // namespace

Status RecordFile::open(const std::string& hostPath, std::unique_ptr<RecordFile>* out) {
  std::unique_ptr<PageFile> pages;
  bool adopted = false;
  // Passing true takes the delta over for a roll-in, which is why the state below becomes
  // kRollingIn when one was adopted.
  if (Status s = openPages(hostPath, true, &pages, &adopted); s != kStatusSuccess) return s;
  std::unique_ptr<RecordStore> store;
  if (Status s = RecordStore::load(std::move(pages), &store); s != kStatusSuccess) return s;
  // The constructor is private, so std::make_unique cannot reach it and the object is made with a
  // plain new.
  out->reset(new RecordFile(std::move(store), hostPath, adopted ? ContinuousState::kRollingIn : ContinuousState::kNormal));
  return kStatusSuccess;
}

Status RecordFile::openView(const std::string& hostPath, std::unique_ptr<RecordFile>* out) {
  std::unique_ptr<PageFile> pages;
  bool adopted = false;
  if (Status s = openPages(hostPath, false, &pages, &adopted); s != kStatusSuccess) return s;
  std::unique_ptr<RecordStore> store;
  if (Status s = RecordStore::load(std::move(pages), &store); s != kStatusSuccess) return s;
  // A view is never rolled in, so kRollingIn would leave its record calls waiting for good.
  // kContinuous lets them pass lockForRecords() and read through the delta.
  out->reset(new RecordFile(std::move(store), hostPath, adopted ? ContinuousState::kContinuous : ContinuousState::kNormal));
  return kStatusSuccess;
}

Status RecordFile::open(std::unique_ptr<PageFile> pages, std::unique_ptr<RecordFile>* out) {
  std::unique_ptr<RecordStore> store;
  if (Status s = RecordStore::load(std::move(pages), &store); s != kStatusSuccess) return s;
  // The empty path marks a file without a known host name; startContinuousOperation() refuses it,
  // as it could not name a delta file.
  out->reset(new RecordFile(std::move(store), std::string(), ContinuousState::kNormal));
  return kStatusSuccess;
}

Status RecordFile::queryHeader(const std::string& hostPath, FileHeader* out) {
  std::unique_ptr<PageFile> pages;
  bool adopted = false;
  if (Status s = openPages(hostPath, false, &pages, &adopted); s != kStatusSuccess) return s;
  // Reads the header from the pages without RecordStore::load, so no store is set up for a mere
  // query. The pages are released on return.
  return RecordStore::readHeader(*pages, out);
}

RecordFile::RecordFile(std::unique_ptr<RecordStore> store, std::string hostPath, ContinuousState state)
    : store_(std::move(store)), hostPath_(std::move(hostPath)), state_(state) {}

// Defined here because the header only forward-declares RecordStore, and the unique_ptr needs the
// complete type to destroy it.
RecordFile::~RecordFile() = default;

// Waiting gives up the mutex, which lets rollIn() take it and end the state. The condition is
// tested again after each wake-up, so a spurious one does no harm. The caller must keep the
// returned lock in a local for as long as it uses the store.
std::unique_lock<std::mutex> RecordFile::lockForRecords() const {
  std::unique_lock lock(mutex_);
  rolledIn_.wait(lock, [this] { return state_.load() != ContinuousState::kRollingIn; });
  return lock;
}

Status RecordFile::startContinuousOperation(const DeltaSettings& settings) {
  // The plain mutex, not lockForRecords(): a file in kRollingIn has to be answered with
  // kStatusFileInUse rather than waited for.
  std::lock_guard lock(mutex_);
  switch (state_.load()) {
    case ContinuousState::kRollingIn:
      return kStatusFileInUse;
    case ContinuousState::kContinuous:
      return kStatusContinuousOperationState;
    case ContinuousState::kNormal:
      break;
  }
  if (hostPath_.empty()) return kStatusInvalidOperation;
  std::unique_ptr<PageStorage> delta;
  // The exclusive create keeps a delta that already exists from being emptied, since it may hold
  // changes not yet in the data file. Other failures are folded into the few statuses this
  // operation answers: a missing folder becomes kStatusPermissionDenied, and a full disk becomes
  // kStatusIoError.
  switch (Status s = HostPageStorage::create(DeltaLog::pathFor(hostPath_), true, &delta)) {
    case kStatusSuccess:
      break;
    case kStatusFileExists:
    case kStatusPermissionDenied:
      return s;
    case kStatusDirectoryError:
      return kStatusPermissionDenied;
    default:
      return kStatusIoError;
  }
  if (store_->pages().startDelta(std::move(delta), settings) != kStatusSuccess) return kStatusIoError;
  // Set only once the pages write to the delta, so the state never claims continuous operation
  // that did not start.
  state_ = ContinuousState::kContinuous;
  return kStatusSuccess;
}

Status RecordFile::endContinuousOperation() {
  std::lock_guard lock(mutex_);
  switch (state_.load()) {
    case ContinuousState::kRollingIn:
      return kStatusFileInUse;
    case ContinuousState::kNormal:
      return kStatusContinuousOperationState;
    case ContinuousState::kContinuous:
      break;
  }
  // Runs under the mutex, so record calls wait for the whole roll-in. On failure the state stays
  // kContinuous, and a later end request can try again.
  if (store_->pages().endDelta() != kStatusSuccess) return kStatusIoError;
  state_ = ContinuousState::kNormal;
  headerChanged(RecordFileObserver::HeaderChange::kRolledIn);
  return kStatusSuccess;
}

Status RecordFile::rollIn() {
  Status status;
  {
    // lockForRecords() would deadlock here, because it waits for the end of the very state that
    // this call ends.
    std::lock_guard lock(mutex_);
    if (state_.load() != ContinuousState::kRollingIn) return kStatusInvalidOperation;
    status = store_->pages().endDelta();
    // Both outcomes leave kRollingIn, so waiting record calls go on even after a failure and then
    // work over the delta, which endContinuousOperation() can roll in later.
    state_ = status == kStatusSuccess ? ContinuousState::kNormal : ContinuousState::kContinuous;
    if (status == kStatusSuccess) headerChanged(RecordFileObserver::HeaderChange::kRolledIn);
  }
  // Signalled after the inner block has released the mutex, so the woken threads can take it at
  // once. All are woken because several record calls may be waiting.
  rolledIn_.notify_all();
  return status;
}

uint64_t RecordFile::deltaBytes() const {
  std::lock_guard lock(mutex_);
  const DeltaLog* delta = store_->pages().delta();
  // Without a delta there is no log to ask, and the answer is 0.
  return delta ? delta->bytes() : 0;
}

std::optional<OwnerName> RecordFile::ownerName() const {
  std::lock_guard lock(mutex_);
  return store_->header().ownerName;
}

uint8_t RecordFile::ownerMode() const {
  std::lock_guard lock(mutex_);
  return store_->header().ownerMode;
}

Status RecordFile::setOwner(const std::optional<OwnerName>& name, uint8_t mode) {
  auto lock = lockForRecords();
  // Replacing a name takes two calls: with A set, setting B answers kStatusOwnerNameMismatch;
  // clearing with no name and then setting B works. Clearing passes this test whether or not a
  // name is set.
  if (name && store_->header().ownerName) return kStatusOwnerNameMismatch;
  Status s = store_->setOwner(name, mode);
  if (s == kStatusSuccess) headerChanged(RecordFileObserver::HeaderChange::kOwner);
  return s;
}

std::vector<uint8_t> RecordFile::securityRecord() const {
  std::lock_guard lock(mutex_);
  return store_->header().securityRecord;
}

Status RecordFile::setSecurityRecord(std::span<const uint8_t> record) {
  // The length is checked before the lock, so an oversized record is refused at once, even while a
  // roll-in is pending.
  if (record.size() > FileHeader::kMaxSecurityRecord) return kStatusDataBufferTooShort;
  auto lock = lockForRecords();
  Status s = store_->setSecurityRecord(record);
  if (s == kStatusSuccess) headerChanged(RecordFileObserver::HeaderChange::kSecurityRecord);
  return s;
}

FileHeader RecordFile::header() const {
  std::lock_guard lock(mutex_);
  return store_->header();
}

FileSpec RecordFile::stat() const {
  auto lock = lockForRecords();
  // Unlike header(), this waits for a pending roll-in.
  return store_->stat();
}

// The geometry, the version and the record length never change after open, so these
// read them without the lock; the keys change with ops 31 and 32.
uint8_t RecordFile::version() const {
  return store_->header().spec.version;
}
const RecordGeometry& RecordFile::geometry() const {
  return store_->geometry();
}
uint16_t RecordFile::recordLength() const {
  return store_->header().spec.recordLength;
}
uint8_t RecordFile::keyCount() const {
  std::lock_guard lock(mutex_);
  return store_->header().spec.keyCount;
}

uint32_t RecordFile::keyLength(int32_t keyNumber) const {
  std::lock_guard lock(mutex_);
  // Negative numbers mean "no key" and are caught before the cast, which would turn -1 into
  // 4294967295.
  return keyNumber < 0 ? 0 : store_->header().spec.keyLength(uint32_t(keyNumber));
}

uint32_t RecordFile::recordCount() const {
  std::lock_guard lock(mutex_);
  return store_->recordCount();
}

uint32_t RecordFile::pageCount() const {
  std::lock_guard lock(mutex_);
  return store_->pageCount();
}

uint32_t RecordFile::freePageCount() const {
  std::lock_guard lock(mutex_);
  return store_->freePageCount();
}

namespace {

// Hands a write's guard to the store for one call; the caller holds the file's mutex.
class GuardScope {
 public:
  // The scope must be declared after the file's lock. Locals are destroyed in reverse order, so
  // the guard is taken out of the store while the mutex is still held, on every return path, and
  // the next caller's write cannot run under it.
  GuardScope(RecordStore& store, WriteGuard* guard) : store_(store) { store_.setGuard(guard); }
  ~GuardScope() { store_.setGuard(nullptr); }
  GuardScope(const GuardScope&) = delete;
  GuardScope& operator=(const GuardScope&) = delete;

 private:
  RecordStore& store_;
};

// The record `at` stands on, unchanged, and no other session's lock on it.
Status admit(const RecordStore& store, const RecordPosition& at, WriteGuard* guard) {
  // The position is tested first: a guard is asked only about a record that is still the one the
  // cursor saw. The caller must hold the mutex from here through the change, or the answer may be
  // out of date.
  if (!store.current(at)) return kStatusRecordConflict;
  return guard ? guard->admitChange(at.address) : kStatusSuccess;
}

}  // namespace

Status RecordFile::insert(std::span<const uint8_t> record, int32_t keyNumber, RecordPosition* position,
                          std::span<uint8_t> numbered, WriteGuard* guard) {
  auto lock = lockForRecords();
  GuardScope scope(*store_, guard);
  RecordPosition local;
  // The observers need the new record's address even when the caller passes no position, so a
  // local one stands in.
  RecordPosition* at = position ? position : &local;
  Status s = store_->insert(record, keyNumber, at, numbered);
  // No earlier image exists for a new record, so `before` is empty.
  if (s == kStatusSuccess) recordChanged(at->address, std::nullopt);
  return s;
}

Status RecordFile::restore(RecordAddress address, uint64_t serial, std::span<const uint8_t> record) {
  auto lock = lockForRecords();
  Status s = store_->restore(address, serial, record);
  // To observers an undone delete looks like an insert: nothing before, the restored record after.
  if (s == kStatusSuccess) recordChanged(address, std::nullopt);
  return s;
}

uint64_t RecordFile::serialAt(RecordAddress address) const {
  auto lock = lockForRecords();
  return store_->serialAt(address);
}

bool RecordFile::current(const RecordPosition& at) const {
  auto lock = lockForRecords();
  // The answer holds only while the lock does. A caller about to write should rely on the update()
  // and remove() that take a position, which repeat this test in the same hold of the lock as the
  // change.
  return store_->current(at);
}

Status RecordFile::update(RecordAddress address, std::span<const uint8_t> record, int32_t keyNumber,
                          RecordPosition* position) {
  auto lock = lockForRecords();
  // Must be read before the store overwrites the record; afterwards the old bytes are gone.
  auto before = observedImage(address);
  Status s = store_->update(address, record, keyNumber, position);
  if (s == kStatusSuccess) recordChanged(address, before);
  return s;
}

Status RecordFile::remove(RecordAddress address) {
  auto lock = lockForRecords();
  auto before = observedImage(address);
  Status s = store_->remove(address);
  // The slot is free by now, so imageAt() finds nothing live there and observers get an empty
  // `after`.
  if (s == kStatusSuccess) recordChanged(address, before);
  return s;
}

Status RecordFile::update(const RecordPosition& at, std::span<const uint8_t> record,
                          int32_t keyNumber, RecordPosition* position, WriteGuard* guard) {
  auto lock = lockForRecords();
  // The test and the change share one hold of the lock, so no other call can alter the record
  // between them. A refusal returns before an image is read or the guard is handed to the store.
  if (Status s = admit(*store_, at, guard); s != kStatusSuccess) return s;
  GuardScope scope(*store_, guard);
  auto before = observedImage(at.address);
  Status s = store_->update(at.address, record, keyNumber, position);
  if (s == kStatusSuccess) recordChanged(at.address, before);
  return s;
}

Status RecordFile::remove(const RecordPosition& at, WriteGuard* guard) {
  auto lock = lockForRecords();
  if (Status s = admit(*store_, at, guard); s != kStatusSuccess) return s;
  GuardScope scope(*store_, guard);
  auto before = observedImage(at.address);
  Status s = store_->remove(at.address);
  if (s == kStatusSuccess) recordChanged(at.address, before);
  return s;
}

Status RecordFile::get(KeyOp op, int32_t keyNumber, std::span<const uint8_t> key,
                       const RecordPosition* from, std::span<uint8_t> record,
                       GetResult* result) const {
  auto lock = lockForRecords();
  return store_->get(op, keyNumber, key, from, record, result);
}

Status RecordFile::getRun(KeyOp op, int32_t keyNumber, const RecordPosition& from, size_t count, uint32_t bytes,
                          std::vector<uint8_t>* images, std::vector<GetResult>* results) const {
  // One hold of the lock covers the whole run, so no change falls between two of its records.
  auto lock = lockForRecords();
  return store_->getRun(op, keyNumber, from, count, bytes, images, results);
}

Status RecordFile::readChunk(RecordAddress address, uint64_t offset, std::span<uint8_t> out, uint32_t* copied) const {
  auto lock = lockForRecords();
  return store_->readRange(address, offset, out, copied);
}

Status RecordFile::writeChunk(const RecordPosition& at, uint64_t offset, std::span<const uint8_t> bytes,
                              int32_t keyNumber, RecordPosition* position, WriteGuard* guard) {
  auto lock = lockForRecords();
  if (Status s = admit(*store_, at, guard); s != kStatusSuccess) return s;
  GuardScope scope(*store_, guard);
  // Observers are given whole records, not the written range, so the full image is read even for a
  // chunk of a few bytes.
  auto before = observedImage(at.address);
  Status s = store_->writeRange(at.address, offset, bytes, keyNumber, position);
  if (s == kStatusSuccess) recordChanged(at.address, before);
  return s;
}

Status RecordFile::truncateChunk(const RecordPosition& at, uint64_t end, int32_t keyNumber,
                                 RecordPosition* position, WriteGuard* guard) {
  auto lock = lockForRecords();
  if (Status s = admit(*store_, at, guard); s != kStatusSuccess) return s;
  GuardScope scope(*store_, guard);
  auto before = observedImage(at.address);
  Status s = store_->truncate(at.address, end, keyNumber, position);
  // A cut that leaves the bytes as they were is not reported. While no one observes, both images
  // are empty and compare equal, so nothing is reported then either.
  if (s == kStatusSuccess && before != observedImage(at.address)) recordChanged(at.address, before);
  return s;
}

Status RecordFile::createIndex(uint8_t keyNumber, std::vector<KeySegment> segments,
                               std::span<const uint8_t> sequence) {
  auto lock = lockForRecords();
  Status s = store_->createIndex(keyNumber, std::move(segments), sequence);
  // Sent after the store has changed its header, so observers receive the key list with the new
  // index in it.
  if (s == kStatusSuccess) headerChanged(RecordFileObserver::HeaderChange::kIndexCreated);
  return s;
}

Status RecordFile::dropIndex(uint32_t keyNumber) {
  auto lock = lockForRecords();
  Status s = store_->dropIndex(keyNumber);
  if (s == kStatusSuccess) headerChanged(RecordFileObserver::HeaderChange::kIndexDropped);
  return s;
}

Status RecordFile::getByFraction(int32_t keyNumber, uint32_t value, uint32_t denominator, std::span<uint8_t> record,
                                 GetResult* result) const {
  auto lock = lockForRecords();
  // A negative number picks physical order: key number -1 with 1 / 2 goes by the slots, key number
  // 0 with 1 / 2 by the order of key 0.
  return keyNumber < 0 ? store_->getByPhysicalFraction(value, denominator, record, result)
                       : store_->getByFraction(keyNumber, value, denominator, record, result);
}

Status RecordFile::fractionOf(int32_t keyNumber, const RecordPosition* at, std::span<const uint8_t> search,
                              uint32_t denominator, uint32_t* out) const {
  auto lock = lockForRecords();
  return store_->fractionOf(keyNumber, at, search, denominator, out);
}

Status RecordFile::physicalFractionOf(RecordAddress address, uint32_t denominator, uint32_t* out) const {
  auto lock = lockForRecords();
  return store_->physicalFractionOf(address, denominator, out);
}

Status RecordFile::read(RecordAddress address, int32_t keyNumber, std::span<uint8_t> record,
                        GetResult* result) const {
  auto lock = lockForRecords();
  return store_->read(address, keyNumber, record, result);
}

Status RecordFile::step(KeyOp op, std::optional<RecordAddress> from, std::span<uint8_t> record,
                        GetResult* result) const {
  auto lock = lockForRecords();
  return store_->step(op, from, record, result);
}

void RecordFile::addObserver(RecordFileObserver* observer, const std::function<void(const RecordWalk&)>& attached) {
  std::lock_guard lock(mutex_);
  observers_.push_back(observer);
  // Hands out walkRecords() because visitRecords() would lock the mutex this call already holds.
  // The walk relies on that hold, so `attached` must not keep it for use after it returns.
  if (attached) attached([this](const RecordVisitor& visit) { return walkRecords(visit); });
}

void RecordFile::removeObserver(RecordFileObserver* observer) {
  // recordChanged() and headerChanged() tell observers under this mutex, so once this returns
  // neither is still using the observer, and its owner may destroy it. Calling this from inside
  // such a notice would deadlock.
  std::lock_guard lock(mutex_);
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

std::optional<RecordFileObserver::Image> RecordFile::imageAt(RecordAddress address) const {
  if (!store_->live(address)) return std::nullopt;
  std::vector<uint8_t> whole;
  // The record is gathered in pieces of 65536 bytes, with the bytes so far as the next offset. One
  // of 150000 bytes takes three reads: 65536, 65536 and 18928, and the short third ends the loop.
  // One of exactly 131072 bytes fills two reads, and a third that brings nothing ends it.
  std::vector<uint8_t> chunk(64 * 1024);
  for (;;) {
    uint32_t copied = 0;
    if (store_->readRange(address, whole.size(), chunk, &copied) != kStatusSuccess || copied == 0) break;
    whole.insert(whole.end(), chunk.begin(), chunk.begin() + copied);
    if (copied < chunk.size()) break;
  }
  // Splits at the record length: with a length of 100, a record of 250 bytes gives 100 fixed and
  // 150 variable, and one of 100 gives an empty variable part. The minimum keeps the split inside
  // the bytes read.
  size_t fixed = std::min<size_t>(whole.size(), store_->header().spec.recordLength);
  RecordFileObserver::Image image;
  image.fixed.assign(whole.begin(), whole.begin() + fixed);
  image.variable.assign(whole.begin() + fixed, whole.end());
  return image;
}

std::optional<RecordFileObserver::Image> RecordFile::observedImage(RecordAddress address) const {
  // Without observers the image would go unused, so writes are spared reading the whole record.
  return observers_.empty() ? std::nullopt : imageAt(address);
}

void RecordFile::recordChanged(RecordAddress address, const std::optional<RecordFileObserver::Image>& before) {
  if (observers_.empty()) return;
  // Read back from the store rather than taken from the caller's bytes, because a chunk write
  // passes only part of the record and an insert may fill in an autoincrement key.
  auto after = imageAt(address);
  for (RecordFileObserver* o : observers_) o->recordChanged(address, before, after);
}

void RecordFile::headerChanged(RecordFileObserver::HeaderChange what) {
  for (RecordFileObserver* o : observers_) o->headerChanged(what, store_->header());
}

std::optional<uint16_t> RecordFile::usageWord(RecordAddress address) const {
  std::lock_guard lock(mutex_);
  for (const RecordFileObserver* o : observers_) {
    // The first observer that has a word for the slot decides; later ones are not asked.
    if (auto word = o->usageWord(address)) return word;
  }
  return std::nullopt;
}

FileHeader RecordFile::visitRecords(const RecordVisitor& visit) const {
  auto lock = lockForRecords();
  return walkRecords(visit);
}

FileHeader RecordFile::walkRecords(const RecordVisitor& visit) const {
  GetResult result;
  std::optional<RecordAddress> from;
  // An empty buffer makes step() only find the next record; imageAt() then reads its bytes in
  // full.
  std::vector<uint8_t> none;
  for (;;) {
    Status s = store_->step(KeyOp::kNext, from, none, &result);
    // With no room in the buffer, kStatusDataBufferTooShort is the usual answer for a record
    // found, and the result is filled all the same. Treating it as an error would end the walk at
    // the first record.
    if (s != kStatusSuccess && s != kStatusDataBufferTooShort) break;
    // The address found is where the next step starts. On the first round `from` is empty, and the
    // step begins at the start of the file.
    from = result.position.address;
    if (auto image = imageAt(*from)) visit(*from, *image);
  }
  // Copied under the same hold of the lock as the walk, so the header matches the records just
  // visited.
  return store_->header();
}

}  // namespace vcde::store

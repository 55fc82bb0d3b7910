#include "platform/vcde/store/open_file_table.h"

#include <cstdio>

#include "platform/vcde/store/delta_log.h"
#include "platform/vcde/store/host_page_storage.h"

namespace vcde::store {

OpenFileTable::~OpenFileTable() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (rollInThread_.joinable()) rollInThread_.join();
}

std::u16string OpenFileTable::keyOf(std::u16string_view windowsPath) {
  std::u16string key(windowsPath);
  for (char16_t& c : key) {
    if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
  }
  return key;
}

Status OpenFileTable::create(std::u16string_view windowsPath, const std::string& hostPath,
                             std::span<const uint8_t> spec, CreateMode mode) {
  FileSpec parsed;
  if (Status s = FileSpec::parse(spec, &parsed); s != kStatusSuccess) return s;
  if (Status s = parsed.validate(); s != kStatusSuccess) return s;
  std::lock_guard lock(mutex_);
  if (files_.count(keyOf(windowsPath))) {
    return mode == CreateMode::kKeepExisting ? kStatusFileExists : kStatusFileInUse;
  }
  return RecordFile::create(hostPath, parsed, mode);
}

Status OpenFileTable::open(std::u16string_view windowsPath, const std::string& hostPath,
                           std::shared_ptr<RecordFile>* out, std::chrono::milliseconds rollInDelay) {
  std::u16string key = keyOf(windowsPath);
  std::lock_guard lock(mutex_);
  auto it = files_.find(key);
  if (it == files_.end()) {
    if (Status s = load(key, windowsPath, hostPath, &it); s != kStatusSuccess) return s;
    const std::shared_ptr<RecordFile>& file = it->second.file;
    if (file->continuousState() == ContinuousState::kRollingIn) queueRollIn(file, rollInDelay);
  }
  it->second.file->openCount_.fetch_add(1);
  *out = it->second.file;
  return kStatusSuccess;
}

Status OpenFileTable::load(const std::u16string& key, std::u16string_view windowsPath, const std::string& hostPath,
                           Files::iterator* at) {
  std::unique_ptr<RecordFile> loaded;
  if (Status s = RecordFile::open(hostPath, &loaded); s != kStatusSuccess) return s;
  loaded->fileId_ = nextFileId_++;
  loaded->tableKey_ = key;
  *at = files_.emplace(key, Entry{std::shared_ptr<RecordFile>(std::move(loaded)), std::u16string(windowsPath)}).first;
  return kStatusSuccess;
}

void OpenFileTable::close(const std::shared_ptr<RecordFile>& file) {
  if (!file) return;
  std::lock_guard lock(mutex_);
  auto it = files_.find(file->tableKey_);
  if (it == files_.end() || it->second.file != file) return;
  file->openCount_.fetch_sub(1);
  dropIfUnused(file);
}

void OpenFileTable::dropIfUnused(const std::shared_ptr<RecordFile>& file) {
  auto it = files_.find(file->tableKey_);
  if (it == files_.end() || it->second.file != file) return;
  if (file->openCount_.load() == 0 && file->continuousState() == ContinuousState::kNormal) files_.erase(it);
}

std::shared_ptr<RecordFile> OpenFileTable::find(std::u16string_view windowsPath) const {
  std::lock_guard lock(mutex_);
  auto it = files_.find(keyOf(windowsPath));
  return it == files_.end() ? nullptr : it->second.file;
}

size_t OpenFileTable::size() const {
  std::lock_guard lock(mutex_);
  return files_.size();
}

Status OpenFileTable::startContinuousOperation(std::u16string_view windowsPath, const std::string& hostPath,
                                               const DeltaSettings& settings) {
  std::u16string key = keyOf(windowsPath);
  std::lock_guard lock(mutex_);
  auto it = files_.find(key);
  if (it == files_.end()) {
    // The roll-in of a leftover delta belongs to the file's first open.
    std::unique_ptr<PageStorage> leftover;
    if (HostPageStorage::open(DeltaLog::pathFor(hostPath), &leftover) == kStatusSuccess) return kStatusFileExists;
    if (Status s = load(key, windowsPath, hostPath, &it); s != kStatusSuccess) return s;
  }
  std::shared_ptr<RecordFile> file = it->second.file;
  Status status = file->startContinuousOperation(settings);
  dropIfUnused(file);
  return status;
}

Status OpenFileTable::endContinuousOperation(std::u16string_view windowsPath) {
  std::shared_ptr<RecordFile> file = find(windowsPath);
  if (!file) return kStatusContinuousOperationState;
  // Written in without the table's lock: other files stay usable meanwhile.
  Status status = file->endContinuousOperation();
  std::lock_guard lock(mutex_);
  dropIfUnused(file);
  return status;
}

std::vector<OpenFileTable::ContinuousFile> OpenFileTable::continuousFiles() const {
  std::lock_guard lock(mutex_);
  std::vector<ContinuousFile> out;
  for (const auto& [key, entry] : files_) {
    if (entry.file->continuousState() == ContinuousState::kNormal) continue;
    out.push_back({entry.windowsPath, DeltaLog::pathFor(entry.file->hostPath())});
  }
  return out;
}

void OpenFileTable::queueRollIn(std::shared_ptr<RecordFile> file, std::chrono::milliseconds delay) {
  rollIns_.push_back({std::chrono::steady_clock::now() + delay, std::move(file)});
  if (!rollInThread_.joinable()) {
    rollInThread_ = std::thread([this] {
      try {
        runRollIns();
      } catch (...) {
        std::fputs("vcde: the roll-in thread failed\n", stderr);
      }
    });
  }
  wake_.notify_all();
}

void OpenFileTable::runRollIns() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !rollIns_.empty(); });
    // A stop while a roll-in waits leaves its delta for the next engine run.
    if (stopping_ || wake_.wait_until(lock, rollIns_.front().due, [this] { return stopping_; })) return;
    std::shared_ptr<RecordFile> file = std::move(rollIns_.front().file);
    rollIns_.pop_front();
    lock.unlock();
    if (Status s = file->rollIn(); s != kStatusSuccess) {
      std::fprintf(stderr, "vcde: roll-in of %s failed with status %u; the file stays in continuous operation\n",
                   file->hostPath().c_str(), unsigned(s));
    }
    lock.lock();
    dropIfUnused(file);
  }
}

}  // namespace vcde::store

/*
 * Keeps one shared RecordFile per path key and decides when it enters and leaves the table. An
 * open loads the file or shares the entry, then raises its open count; close lowers the count, and
 * dropIfUnused erases the entry once the count is 0 and the file is back in its normal state. A
 * file that loads in the rolling-in state is also queued for a background thread, which writes its
 * delta in without the table's mutex. Remove and rename work on the host's files directly, after
 * checking under the mutex that neither the table nor a delta holds the file.
 */
#include "platform/vcde/store/open_file_table.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/vcde/store/delta_log.h"
#include "platform/vcde/store/host_page_storage.h"

namespace vcde::store {

OpenFileTable::~OpenFileTable() {
  {
    // Set under the mutex so that the thread cannot miss the stop between testing its condition
    // and going to sleep. The join comes after the unlock because the thread needs the mutex to
    // wake and return.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (rollInThread_.joinable()) rollInThread_.join();
}

std::u16string OpenFileTable::keyOf(std::u16string_view windowsPath) {
  std::u16string key(windowsPath);
  for (char16_t& c : key) {
    // Only ASCII letters change: "C:\Data\a.dat" becomes "C:\DATA\A.DAT", while an accented letter
    // keeps its case and so makes a different key.
    if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
  }
  return key;
}

Status OpenFileTable::create(std::u16string_view windowsPath, const std::string& hostPath,
                             std::span<const uint8_t> spec, CreateMode mode) {
  FileSpec parsed;
  if (Status s = FileSpec::fromCreateForm(spec, &parsed); s != kStatusSuccess) return s;
  std::lock_guard lock(mutex_);
  if (files_.count(keyOf(windowsPath))) {
    return mode == CreateMode::kKeepExisting ? kStatusFileExists : kStatusFileInUse;
  }
  return RecordFile::create(hostPath, parsed, mode);
}

Status OpenFileTable::open(std::u16string_view windowsPath, const std::string& hostPath,
                           std::shared_ptr<RecordFile>* out, std::chrono::milliseconds rollInDelay, Sharing sharing) {
  std::u16string key = keyOf(windowsPath);
  std::lock_guard lock(mutex_);
  auto it = files_.find(key);
  // A count of 0 means the entry is there only for continuous operation or a roll-in, and that
  // does not stand in the way of an exclusive open.
  if (it != files_.end() && it->second.file->openCount_.load() > 0 &&
      (sharing == Sharing::kExclusive || it->second.file->exclusive_.load())) {
    return kStatusFileInUse;
  }
  if (it == files_.end()) {
    if (Status s = load(key, windowsPath, hostPath, &it); s != kStatusSuccess) return s;
    const std::shared_ptr<RecordFile>& file = it->second.file;
    if (file->continuousState() == ContinuousState::kRollingIn) queueRollIn(file, rollInDelay);
  }
  it->second.file->openCount_.fetch_add(1);
  // This cannot clear another open's exclusivity: past the check above, either the count was 0 or
  // neither side is exclusive.
  it->second.file->exclusive_.store(sharing == Sharing::kExclusive);
  *out = it->second.file;
  return kStatusSuccess;
}

Status OpenFileTable::load(const std::u16string& key, std::u16string_view windowsPath, const std::string& hostPath,
                           Files::iterator* at) {
  std::unique_ptr<RecordFile> loaded;
  if (Status s = RecordFile::open(hostPath, &loaded); s != kStatusSuccess) return s;
  // Each load takes the next number, so a file dropped and loaded again does not come back under
  // its old one.
  loaded->fileId_ = nextFileId_++;
  // Lets close and dropIfUnused find the entry from the file alone, without its path.
  loaded->tableKey_ = key;
  *at = files_.emplace(key, Entry{std::shared_ptr<RecordFile>(std::move(loaded)), std::u16string(windowsPath)}).first;
  return kStatusSuccess;
}

void OpenFileTable::close(const std::shared_ptr<RecordFile>& file) {
  if (!file) return;
  std::lock_guard lock(mutex_);
  auto it = files_.find(file->tableKey_);
  // The same path may have been loaded anew since this file was dropped; comparing the pointers
  // keeps a stale handle from lowering the new file's count.
  if (it == files_.end() || it->second.file != file) return;
  // An exclusive open is the file's only one: its close ends the exclusivity.
  if (file->openCount_.fetch_sub(1) == 1) file->exclusive_.store(false);
  dropIfUnused(file);
}

void OpenFileTable::hold(const std::shared_ptr<RecordFile>& file) {
  std::lock_guard lock(mutex_);
  file->openCount_.fetch_add(1);
}

void OpenFileTable::dropIfUnused(const std::shared_ptr<RecordFile>& file) {
  auto it = files_.find(file->tableKey_);
  if (it == files_.end() || it->second.file != file) return;
  // Both conditions are needed: an open file must stay shared, and one in continuous operation
  // must stay findable for its end even with no client.
  if (file->openCount_.load() == 0 && file->continuousState() == ContinuousState::kNormal) files_.erase(it);
}

std::shared_ptr<RecordFile> OpenFileTable::find(std::u16string_view windowsPath) const {
  std::lock_guard lock(mutex_);
  auto it = files_.find(keyOf(windowsPath));
  return it == files_.end() ? nullptr : it->second.file;
}

Status OpenFileTable::checkNotHeld(std::u16string_view windowsPath, const std::string& hostPath) const {
  struct stat st;
  // lstat does not follow links, so even a dangling link under the delta's name counts as a delta.
  if (files_.count(keyOf(windowsPath)) || ::lstat(DeltaLog::pathFor(hostPath).c_str(), &st) == 0) {
    return kStatusFileInUse;
  }
  return kStatusSuccess;
}

namespace {

// A regular file at `hostPath`: kStatusSuccess, else kStatusFileNotFound.
Status regularFile(const std::string& hostPath, struct stat* st) {
  return ::stat(hostPath.c_str(), st) == 0 && S_ISREG(st->st_mode) ? kStatusSuccess : kStatusFileNotFound;
}

std::string folderOf(const std::string& hostPath) {
  // "/data/a.dat" gives "/data", "/a.dat" gives "/", and a bare "a.dat" gives ".".
  size_t slash = hostPath.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : hostPath.substr(0, slash);
}

Status hostRefusal(int error) {
  return error == EACCES || error == EPERM || error == EROFS ? kStatusPermissionDenied : kStatusIoError;
}

}  // namespace

Status OpenFileTable::remove(std::u16string_view windowsPath, const std::string& hostPath) {
  std::lock_guard lock(mutex_);
  struct stat st;
  if (Status s = regularFile(hostPath, &st); s != kStatusSuccess) return s;
  if (Status s = checkNotHeld(windowsPath, hostPath); s != kStatusSuccess) return s;
  return ::unlink(hostPath.c_str()) == 0 ? kStatusSuccess : hostRefusal(errno);
}

Status OpenFileTable::rename(std::u16string_view fromWindows, const std::string& fromHost, const std::string& toFound,
                             const std::string& toHost) {
  std::lock_guard lock(mutex_);
  struct stat from, to, folder;
  if (Status s = regularFile(fromHost, &from); s != kStatusSuccess) return s;
  if (Status s = checkNotHeld(fromWindows, fromHost); s != kStatusSuccess) return s;
  if (::stat(folderOf(toHost).c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) return kStatusDirectoryError;
  for (const std::string* target : {&toFound, &toHost}) {
    // Device and inode tell whether the new name already leads to the file being renamed. That is
    // how a change from "A.DAT" to "a.dat" passes although toFound exists.
    bool sameFile = ::stat(target->c_str(), &to) == 0 && to.st_dev == from.st_dev && to.st_ino == from.st_ino;
    if (!sameFile && ::lstat(target->c_str(), &to) == 0) return kStatusFileExists;
  }
  // A delta already lying beside the new name would be taken for the renamed file's own at its
  // next open.
  if (::lstat(DeltaLog::pathFor(toHost).c_str(), &to) == 0 || ::lstat(DeltaLog::pathFor(toFound).c_str(), &to) == 0) {
    return kStatusFileInUse;
  }
  return ::rename(fromHost.c_str(), toHost.c_str()) == 0 ? kStatusSuccess : hostRefusal(errno);
}

Status OpenFileTable::queryHeader(std::u16string_view windowsPath, const std::string& hostPath, FileHeader* out) const {
  std::lock_guard lock(mutex_);
  auto it = files_.find(keyOf(windowsPath));
  if (it == files_.end()) return RecordFile::queryHeader(hostPath, out);
  *out = it->second.file->header();
  return kStatusSuccess;
}

Status OpenFileTable::inspect(std::u16string_view windowsPath, const std::string& hostPath,
                              const std::function<void(const RecordFile&)>& look) const {
  std::unique_lock lock(mutex_);
  auto it = files_.find(keyOf(windowsPath));
  if (it != files_.end()) {
    // The copied pointer keeps the file alive after the unlock, even if its last close comes while
    // look runs.
    std::shared_ptr<RecordFile> file = it->second.file;
    lock.unlock();
    look(*file);
    return kStatusSuccess;
  }
  std::unique_ptr<RecordFile> view;
  if (Status s = RecordFile::openView(hostPath, &view); s != kStatusSuccess) return s;
  // Unlike the branch above, this runs with the table's mutex held, so look must not call back
  // into the table.
  look(*view);
  return kStatusSuccess;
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
  // If the start failed, a file loaded just for it has no opens and leaves the table again.
  dropIfUnused(file);
  return status;
}

Status OpenFileTable::endContinuousOperation(std::u16string_view windowsPath) {
  std::shared_ptr<RecordFile> file = find(windowsPath);
  if (!file) return kStatusContinuousOperationState;
  // Written in without the table's lock: other files stay usable meanwhile.
  Status status = file->endContinuousOperation();
  std::lock_guard lock(mutex_);
  // Opens and closes may have happened while the delta was written in, so whether the file is
  // still needed is decided only now, under the mutex.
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
    // The new thread first blocks on mutex_, which the caller still holds, so it sees the entry
    // queued above. The catch matters because an exception leaving a thread's function would
    // terminate the process.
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
    // Once something is queued, the wait that follows is for the front entry's due time alone. An
    // entry queued behind it with a shorter delay does not overtake it: with 5000 ms in front, one
    // queued later with 0 ms still waits its turn.
    wake_.wait(lock, [this] { return stopping_ || !rollIns_.empty(); });
    // A stop while a roll-in waits leaves its delta for the next engine run.
    if (stopping_ || wake_.wait_until(lock, rollIns_.front().due, [this] { return stopping_; })) return;
    std::shared_ptr<RecordFile> file = std::move(rollIns_.front().file);
    rollIns_.pop_front();
    // Released for the length of the roll-in so that other files can be opened and closed
    // meanwhile; the local pointer keeps this one alive.
    lock.unlock();
    if (Status s = file->rollIn(); s != kStatusSuccess) {
      std::fprintf(stderr, "vcde: roll-in of %s failed with status %u; the file stays in continuous operation\n",
                   file->hostPath().c_str(), unsigned(s));
    }
    lock.lock();
    // Clients may have closed the file during the roll-in, when its state still kept it in the
    // table, so the entry is dropped here if nothing needs it now.
    dropIfUnused(file);
  }
}

}  // namespace vcde::store

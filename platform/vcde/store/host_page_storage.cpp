/*
 * Reads and writes a host file at given offsets and turns errno values into statuses. The open and
 * create functions hand out an object that owns its descriptor. To replace a file,
 * createReplacement makes a sibling file, the caller fills and syncs it, install renames it over
 * the original, and syncFolder then asks for the new name to reach the disk.
 */
#include "platform/vcde/store/host_page_storage.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace vcde::store {
namespace {

// Running out of space or quota is told apart from other failures. Creating a file can hit either
// one too, so create and createReplacement also come here.
Status writeError(int error) {
  return (error == ENOSPC || error == EDQUOT) ? kStatusDiskFull : kStatusIoError;
}

}  // namespace

Status HostPageStorage::open(const std::string& hostPath, std::unique_ptr<PageStorage>* out) {
  int fd = ::open(hostPath.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    // Opening a folder for writing fails with EISDIR, which counts as not found, just as the
    // S_ISREG test below treats devices and pipes.
    if (errno == ENOENT || errno == ENOTDIR || errno == EISDIR) return kStatusFileNotFound;
    if (errno == EACCES || errno == EPERM || errno == EROFS) return kStatusPermissionDenied;
    return kStatusIoError;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return kStatusFileNotFound;
  }
  out->reset(new HostPageStorage(fd, hostPath));
  return kStatusSuccess;
}

Status HostPageStorage::create(const std::string& hostPath, bool exclusive,
                               std::unique_ptr<PageStorage>* out) {
  // O_EXCL makes the existence test and the creation one step, so two creators cannot both
  // succeed.
  int flags = O_RDWR | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
  int fd = ::open(hostPath.c_str(), flags, 0600);
  if (fd < 0) {
    switch (errno) {
      case EEXIST:
        return kStatusFileExists;
      case ENOENT:
      case ENOTDIR:
        return kStatusDirectoryError;
      case EACCES:
      case EPERM:
      case EROFS:
      case EISDIR:
        return kStatusPermissionDenied;
      default:
        return writeError(errno);
    }
  }
  out->reset(new HostPageStorage(fd, hostPath));
  return kStatusSuccess;
}

HostPageStorage::~HostPageStorage() {
  ::close(fd_);
}

Status HostPageStorage::readAt(uint64_t offset, std::span<uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // pread may return less than asked, so the loop goes on from done. A return of 0 means the
    // file ended before the buffer was full, which is an error here and not a short read.
    if (n <= 0) return kStatusIoError;
    done += size_t(n);
  }
  return kStatusSuccess;
}

Status HostPageStorage::writeAt(uint64_t offset, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return writeError(errno);
    // Without this a write that makes no progress would loop forever.
    if (n == 0) return kStatusIoError;
    done += size_t(n);
  }
  return kStatusSuccess;
}

Status HostPageStorage::size(uint64_t* bytes) {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return kStatusIoError;
  *bytes = uint64_t(st.st_size);
  return kStatusSuccess;
}

Status HostPageStorage::truncate(uint64_t bytes) {
  return ::ftruncate(fd_, off_t(bytes)) == 0 ? kStatusSuccess : kStatusIoError;
}

// KEEP_SIZE leaves the length that size() reports unchanged. Reserving is only a hint, so its
// failure is ignored.
void HostPageStorage::reserve(uint64_t offset, uint64_t bytes) {
  (void)::fallocate(fd_, FALLOC_FL_KEEP_SIZE, off_t(offset), off_t(bytes));
}

Status HostPageStorage::sync() {
  return ::fsync(fd_) == 0 ? kStatusSuccess : kStatusIoError;
}

Status HostPageStorage::remove() {
  return ::unlink(hostPath_.c_str()) == 0 ? kStatusSuccess : kStatusIoError;
}

Status HostPageStorage::createReplacement(std::unique_ptr<PageStorage>* out) {
  std::string path = replacementPathFor(hostPath_);
  // O_TRUNC empties a replacement left behind by a crash.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return writeError(errno);
  out->reset(new HostPageStorage(fd, std::move(path), hostPath_));
  return kStatusSuccess;
}

Status HostPageStorage::install() {
  if (replaces_.empty()) return kStatusInvalidOperation;
  // If the rename fails, both paths stay as they were and install can be called again.
  if (::rename(hostPath_.c_str(), replaces_.c_str()) != 0) return kStatusIoError;
  hostPath_ = std::move(replaces_);
  // A moved-from string has no certain value; clearing it makes a second install answer
  // kStatusInvalidOperation.
  replaces_.clear();
  return kStatusSuccess;
}

void HostPageStorage::syncFolder() const {
  // The rename stands already, so a failed folder sync cannot undo it; it only leaves
  // the new name's durability to the kernel's own write-back.
  std::string folder = std::filesystem::path(hostPath_).parent_path().string();
  // A bare file name has no parent part, so the current folder is synced.
  int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
}

}  // namespace vcde::store

/*
 * Carries out Windows file calls on host descriptors and translates host errors into last-error
 * codes. Opening maps the name, opens the host file, checks its type and mode, takes the sharing
 * lock and only then truncates, before a FileObject goes into the handle table. Later calls look
 * that object up and hold a shared pointer to it while they run, so its descriptor stays open
 * until they finish. Deleting, moving and attribute calls take no handle and work on the mapped
 * path. The exported functions at the end pass a failure value and their body to api_barrier.
 */
#include "platform/win32/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>

#include "platform/win32/api_barrier.h"
#include "platform/win32/files_io.h"
#include "platform/win32/files_support.h"
#include "platform/win32/handle_table.h"
#include "platform/win32/kernel_object.h"
#include "platform/win32/path_map.h"
#include "platform/win32/utf.h"

namespace vqwin {
namespace {

// An open host file behind a file handle. The descriptor and the access rights never
// change after construction, so no lock is needed; the host serialises the position.
class FileObject final : public KernelObject {
 public:
  // Takes ownership of the descriptor. The access rights are recorded because a handle opened with
  // neither right still has a readable descriptor, and only these flags make reads on it fail.
  FileObject(int fd, bool can_read, bool can_write, bool regular)
      : fd_(fd), can_read_(can_read), can_write_(can_write), regular_(regular) {}
  // Runs when the last shared pointer goes, which may be in a call that was still using the file
  // when its handle was closed. Closing the descriptor also drops the sharing lock, so there is no
  // separate unlock.
  ~FileObject() override { ::close(fd_); }
  FileObject(const FileObject&) = delete;
  FileObject& operator=(const FileObject&) = delete;

  int fd() const { return fd_; }
  bool can_read() const { return can_read_; }
  bool can_write() const { return can_write_; }
  bool regular() const { return regular_; }

 private:
  const int fd_;
  const bool can_read_;
  const bool can_write_;
  // Fixed at open time; read_file uses it to decide whether a short read is worth continuing.
  const bool regular_;
};

// Gives null when the handle is not an open file; callers then return their failure value without
// setting an error of their own. The returned pointer must be held for as long as the descriptor
// is used.
std::shared_ptr<FileObject> file_of(HANDLE handle) { return HandleTable::instance().get<FileObject>(handle); }

// Closes a descriptor we are giving up on, keeping the last error already set.
void abandon(int fd) { ::close(fd); }

// Opens without creating, or creates exclusively, until one of the two works: tells
// whether the file existed without a window in which another creator could be missed.
int open_or_create(const std::string& host, int flags, mode_t mode, bool& created) {
  // Example of the race: the plain open finds nothing, another process creates the file, the
  // exclusive create answers EEXIST, and the next round opens that file with created false. The
  // loop is bounded because a name can keep giving both answers.
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = ::open(host.c_str(), flags);
    if (fd >= 0 || errno != ENOENT) {
      created = false;
      return fd;
    }
    fd = ::open(host.c_str(), flags | O_CREAT | O_EXCL, mode);
    // Any error but EEXIST is final, including ENOENT, which here means that the folder is
    // missing.
    if (fd >= 0 || errno != EEXIST) {
      created = fd >= 0;
      return fd;
    }
  }
  errno = ENOENT;  // e.g. a dangling symbolic link: it exists for O_EXCL but opens nothing
  return -1;
}

// Opens the file without changing its contents, then checks and locks it, and truncates last. Each
// failure after the open sets the last error first and closes the descriptor second, since close
// may change errno.
HANDLE create_file(LPCWSTR name, DWORD access, DWORD share, DWORD disposition, DWORD flags_and_attributes) {
  if (share & ~(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE) || disposition < CREATE_NEW ||
      disposition > TRUNCATE_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // GENERIC_ALL counts for both directions. Access 0 sets neither flag: the host file is opened
  // read-only, and the handle serves for queries such as size and time but not for ReadFile.
  bool read = access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA);
  bool write_data = access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA);
  // Append access next to write access gives ordinary writes at the file position; only append
  // access alone turns on O_APPEND below.
  bool append_only = (access & FILE_APPEND_DATA) && !write_data;
  bool write = write_data || append_only;
  // Append-only access is not enough to truncate.
  if (disposition == TRUNCATE_EXISTING && !write_data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string host;
  if (!files::map_argument(name, host)) return INVALID_HANDLE_VALUE;

  // O_TRUNC must stay out of these flags, since the file may be emptied only after the lock is
  // held. O_NOCTTY keeps a terminal opened by name from becoming the controlling one.
  int flags = O_CLOEXEC | O_NOCTTY | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
  if (append_only) flags |= O_APPEND;
  if (flags_and_attributes & FILE_FLAG_WRITE_THROUGH) flags |= O_DSYNC;
  // Mode 0400 limits later opens, not this one, so the creator can still fill a new read-only file
  // through its handle.
  mode_t mode = (flags_and_attributes & FILE_ATTRIBUTE_READONLY) ? 0400 : 0600;

  // Tells a new file from one that was there. A file just created with mode 0400 must skip the
  // read-only check below, or creating it for writing would fail; the flag also decides the last
  // error on success.
  bool created = false;
  int fd;
  if (disposition == CREATE_NEW) {
    fd = ::open(host.c_str(), flags | O_CREAT | O_EXCL, mode);
    created = fd >= 0;
    if (fd < 0 && errno == EEXIST) {
      SetLastError(ERROR_FILE_EXISTS);
      return INVALID_HANDLE_VALUE;
    }
  } else if (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) {
    fd = open_or_create(host, flags, mode, created);
  } else {
    fd = ::open(host.c_str(), flags);
  }
  if (fd < 0) {
    files::set_error_for(errno, host);
    return INVALID_HANDLE_VALUE;
  }

  struct stat st;
  // Asks the descriptor rather than the path, so the checks concern the very file that was opened
  // even if the name now leads elsewhere.
  if (fstat(fd, &st) != 0) {
    files::set_error_for(errno, host);
    abandon(fd);
    return INVALID_HANDLE_VALUE;
  }
  // A file CREATE_ALWAYS has just created is already empty and needs no truncation.
  bool truncate = (disposition == CREATE_ALWAYS && !created) || disposition == TRUNCATE_EXISTING;
  // A directory is no file; a read-only file refuses writers even where the host
  // would let the caller (root) write it.
  if (S_ISDIR(st.st_mode) || (!created && S_ISREG(st.st_mode) && (write || truncate) && files::is_read_only(st))) {
    SetLastError(ERROR_ACCESS_DENIED);
    abandon(fd);
    return INVALID_HANDLE_VALUE;
  }
  // The lock comes before truncation: a conflicting open must not empty the file.
  bool exclusive = share == 0;
  int rc;
  // LOCK_NB turns a conflict into an immediate EWOULDBLOCK instead of a wait, and only an
  // interrupting signal repeats the call. The lock belongs to this open, so two handles in one
  // process conflict just as two processes do.
  do {
    rc = flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0 && errno == EWOULDBLOCK) {
    SetLastError(ERROR_SHARING_VIOLATION);
    abandon(fd);
    return INVALID_HANDLE_VALUE;
  }
  // Another lock failure (a file system without flock) leaves the open unchecked for
  // sharing rather than failing it.
  // CREATE_ALWAYS empties the file even for a reader, whose descriptor cannot.
  if (truncate && S_ISREG(st.st_mode) && (write ? ftruncate(fd, 0) : ::truncate(host.c_str(), 0)) != 0) {
    files::set_error_for(errno, host);
    abandon(fd);
    return INVALID_HANDLE_VALUE;
  }

  std::shared_ptr<FileObject> object;
  // Until the object exists nothing else owns the descriptor, so a failed allocation has to close
  // it here. Afterwards the destructor does that, which is why a failed insert below needs no
  // cleanup.
  try {
    object = std::make_shared<FileObject>(fd, read, write, S_ISREG(st.st_mode));
  } catch (...) {
    abandon(fd);
    throw;
  }
  HANDLE handle = HandleTable::instance().insert(std::move(object));
  if (!handle) return INVALID_HANDLE_VALUE;
  // Set after everything else has succeeded, so that no later step overwrites it.
  if (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) SetLastError(created ? 0 : ERROR_ALREADY_EXISTS);
  return handle;
}

// One host transfer is at most 1 GiB: the host caps single calls near 2 GiB anyway.
constexpr size_t kMaxTransfer = size_t{1} << 30;

// A plain bool would not do: a count of 0 is a success that must not reach the host, and both
// callers turn `nothing` into TRUE.
enum class Transfer { refused, nothing, go };

// What ReadFile and WriteFile check before a byte moves, in Windows' order: the
// handle, no OVERLAPPED, the access right, then a buffer unless the count is 0.
// `refused` sets the last error; `nothing` is a success without a transfer.
Transfer begin_transfer(HANDLE handle, const void* buffer, DWORD count, DWORD* done_out,
                        const OVERLAPPED* overlapped, bool writing, std::shared_ptr<FileObject>& file) {
  // Cleared before any check, so a refused call reports 0 bytes instead of leaving the caller's
  // old value.
  if (done_out) *done_out = 0;
  file = file_of(handle);
  if (!file) return Transfer::refused;
  if (overlapped) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return Transfer::refused;
  }
  if (!(writing ? file->can_write() : file->can_read())) {
    SetLastError(ERROR_ACCESS_DENIED);
    return Transfer::refused;
  }
  // Comes after the access check and before the buffer check: a zero-byte read on a write-only
  // handle still fails, while a null buffer with a count of 0 succeeds.
  if (count == 0) return Transfer::nothing;
  if (!buffer) {
    SetLastError(ERROR_NOACCESS);
    return Transfer::refused;
  }
  return Transfer::go;
}

// The Windows error of a failed host read or write (`fault`: its I/O error).
DWORD transfer_error(int error, DWORD fault) {
  return error == EBADF ? ERROR_ACCESS_DENIED : error == EIO ? fault : files::error_of_errno(error);
}

BOOL read_file(HANDLE handle, void* buffer, DWORD count, DWORD* done_out, OVERLAPPED* overlapped) {
  std::shared_ptr<FileObject> file;
  Transfer start = begin_transfer(handle, buffer, count, done_out, overlapped, false, file);
  if (start != Transfer::go) return start == Transfer::nothing ? TRUE : FALSE;
  auto* bytes = static_cast<char*>(buffer);
  DWORD done = 0;
  // Repeats until the count is met, the file ends or the host fails. A read of 3 GiB from a large
  // regular file takes at least three rounds of up to 1 GiB. A round asks for no more than what is
  // left, so done cannot pass count or overflow.
  while (done < count) {
    ssize_t n = file_io().read(file->fd(), bytes + done, std::min<size_t>(count - done, kMaxTransfer));
    if (n < 0) {
      // Interrupted before any byte moved, so the same range is asked for again.
      if (errno == EINTR) continue;
      // Bytes from earlier rounds are already in the buffer, so the count is reported even though
      // the call fails.
      if (done_out) *done_out = done;
      SetLastError(transfer_error(errno, ERROR_READ_FAULT));
      return FALSE;
    }
    // End of file is a success, with a count that may be short or 0.
    if (n == 0) break;
    done += static_cast<DWORD>(n);
    // A regular file gives what it holds; a device or pipe answers what it has now.
    if (!file->regular()) break;
  }
  if (done_out) *done_out = done;
  return TRUE;
}

BOOL write_file(HANDLE handle, const void* buffer, DWORD count, DWORD* done_out, OVERLAPPED* overlapped) {
  std::shared_ptr<FileObject> file;
  Transfer start = begin_transfer(handle, buffer, count, done_out, overlapped, true, file);
  if (start != Transfer::go) return start == Transfer::nothing ? TRUE : FALSE;
  const auto* bytes = static_cast<const char*>(buffer);
  DWORD done = 0;
  // Unlike reading, this goes on after a short transfer for pipes and devices too: success means
  // that every byte was accepted.
  while (done < count) {
    ssize_t n = file_io().write(file->fd(), bytes + done, std::min<size_t>(count - done, kMaxTransfer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Reports what earlier rounds wrote. If 1 GiB went out before the disk filled up, the caller
      // sees that count next to the error.
      if (done_out) *done_out = done;
      int error = n < 0 ? errno : ENOSPC;  // a write that moves nothing cannot go on
      SetLastError(transfer_error(error, ERROR_WRITE_FAULT));
      return FALSE;
    }
    done += static_cast<DWORD>(n);
  }
  if (done_out) *done_out = done;
  return TRUE;
}

BOOL flush_file(HANDLE handle) {
  auto file = file_of(handle);
  if (!file) return FALSE;
  // Refused by the recorded right, since the host itself would accept fdatasync on a read-only
  // descriptor.
  if (!file->can_write()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  int rc;
  do {
    rc = file_io().fdatasync(file->fd());
  } while (rc != 0 && errno == EINTR);
  // EINVAL / EROFS: a device that has nothing to synchronise.
  if (rc != 0 && errno != EINVAL && errno != EROFS) {
    SetLastError(errno == EIO ? ERROR_WRITE_FAULT : files::error_of_errno(errno));
    return FALSE;
  }
  return TRUE;
}

// Moves the file position; the target is checked before anything moves.
bool seek(const FileObject& file, int64_t distance, DWORD method, int64_t& position, int64_t limit) {
  // The point the distance is counted from. A negative value marks a host failure whose errno is
  // still intact for the check below, for example ESPIPE when the handle is a pipe.
  int64_t base;
  if (method == FILE_BEGIN) {
    base = 0;
  } else if (method == FILE_CURRENT) {
    base = lseek(file.fd(), 0, SEEK_CUR);
  } else if (method == FILE_END) {
    struct stat st;
    // The end is taken from the file's size, because seeking there to learn it would move the
    // position before the target has been checked.
    base = fstat(file.fd(), &st) == 0 ? st.st_size : -1;
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (base < 0) {
    SetLastError(files::error_of_errno(errno));
    return false;
  }
  // Only a positive distance can overflow. The base is at least 0 here, so adding any negative
  // distance stays within 64 bits.
  if ((distance > 0 && base > std::numeric_limits<int64_t>::max() - distance)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // With a base of 100 and a distance of -150 the target is -50, which is refused with the
  // position still at 100.
  int64_t target = base + distance;
  if (target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return false;
  }
  // The limit is below the 64-bit maximum only when SetFilePointer has no high half to report. A
  // base of 0xFFFFFFF0 plus 0x20 gives 0x100000010, which does not fit 32 bits and is refused.
  if (target > limit) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // A target past the end is allowed and does not grow the file by itself; a later write or
  // SetEndOfFile does.
  off_t moved = lseek(file.fd(), static_cast<off_t>(target), SEEK_SET);
  if (moved < 0) {
    SetLastError(errno == EINVAL ? ERROR_INVALID_PARAMETER : files::error_of_errno(errno));
    return false;
  }
  position = moved;
  return true;
}

// Reads the size from the descriptor without touching the file position. The out value is written
// only on success.
bool size_of(HANDLE handle, int64_t& size) {
  auto file = file_of(handle);
  if (!file) return false;
  struct stat st;
  if (fstat(file->fd(), &st) != 0) {
    SetLastError(files::error_of_errno(errno));
    return false;
  }
  size = st.st_size;
  return true;
}

BOOL delete_file(LPCWSTR name) {
  std::string host;
  struct stat st;
  if (!files::lstat_argument(name, host, st)) return FALSE;
  // The host's unlink looks at the folder's permissions, not at the file's own mode, so without
  // this check a read-only file would be deleted.
  if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && files::is_read_only(st))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (unlink(host.c_str()) != 0) {
    files::set_error_for(errno, host);
    return FALSE;
  }
  return TRUE;
}

// Takes one of three routes: a respelling when both names map to the same host path, a checked
// replacement when the target exists, and otherwise a rename that refuses a target appearing in
// between.
BOOL move_file(LPCWSTR from, LPCWSTR to, DWORD flags) {
  if (flags & ~MOVEFILE_REPLACE_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string source, target;
  if (!files::map_argument(from, source) || !files::map_argument(to, target)) return FALSE;
  struct stat source_st;
  if (lstat(source.c_str(), &source_st) != 0) {
    files::set_error_for(errno, source);
    return FALSE;
  }
  struct stat target_st;
  // Any failure counts as no target. If the cause is something else, such as a missing folder, the
  // rename below fails and reports it.
  bool target_exists = lstat(target.c_str(), &target_st) == 0;
  if (target_exists && target == source) {
    // The case-insensitive mapping found the source itself: the caller renames it to
    // another spelling, which the host needs spelled out.
    std::string literal;
    // Example: the host holds Data.bin and the new name is DATA.BIN. Both map to Data.bin, so the
    // last component is taken as the caller wrote it and put back into the same folder. This route
    // comes before the replace check, because the file found is the source itself and no flag is
    // needed.
    if (!files::literal_last_component(to, literal)) {
      SetLastError(ERROR_INVALID_NAME);
      return FALSE;
    }
    target = files::child_of(host_parent(target), literal);
    // The spelling is identical too, so there is nothing to rename.
    if (target == source) return TRUE;
    if (rename(source.c_str(), target.c_str()) != 0) {
      files::set_error_for(errno, target);
      return FALSE;
    }
    return TRUE;
  }
  if (target_exists) {
    if (!(flags & MOVEFILE_REPLACE_EXISTING)) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return FALSE;
    }
    // The host's rename would replace an empty directory with another one and pays no heed to the
    // target file's mode, so both cases are refused beforehand.
    if (S_ISDIR(target_st.st_mode) || S_ISDIR(source_st.st_mode) ||
        (S_ISREG(target_st.st_mode) && files::is_read_only(target_st))) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    if (rename(source.c_str(), target.c_str()) != 0) {
      files::set_error_for(errno, target);
      return FALSE;
    }
    return TRUE;
  }
  // No target yet: never replace one that appears meanwhile unless asked to.
  int rc = (flags & MOVEFILE_REPLACE_EXISTING)
               ? rename(source.c_str(), target.c_str())
               : renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
  if (rc != 0 && (errno == EINVAL || errno == ENOSYS) && !(flags & MOVEFILE_REPLACE_EXISTING)) {
    // File systems without RENAME_NOREPLACE: the check above is the best there is.
    rc = rename(source.c_str(), target.c_str());
  }
  if (rc != 0) {
    // The target appeared after the check above; the answer is the same as if it had been there
    // from the start.
    if (errno == EEXIST) {
      SetLastError(ERROR_ALREADY_EXISTS);
    } else {
      files::set_error_for(errno, target);
    }
    return FALSE;
  }
  return TRUE;
}

DWORD get_attributes(LPCWSTR name) {
  std::string host;
  if (!files::map_argument(name, host)) return INVALID_FILE_ATTRIBUTES;
  struct stat st;
  // A link is described by what it leads to. If that is gone, the link itself is described, so a
  // dangling link still counts as an existing name.
  if (stat(host.c_str(), &st) != 0 && lstat(host.c_str(), &st) != 0) {
    files::set_error_for(errno, host);
    return INVALID_FILE_ATTRIBUTES;
  }
  return files::attributes_of(st);
}

BOOL set_attributes(LPCWSTR name, DWORD attributes) {
  std::string host;
  if (!files::map_argument(name, host)) return FALSE;
  struct stat st;
  if (stat(host.c_str(), &st) != 0) {
    files::set_error_for(errno, host);
    return FALSE;
  }
  // Directories and devices are left as they are, and the call still succeeds.
  if (!S_ISREG(st.st_mode)) return TRUE;
  mode_t mode = st.st_mode & 07777;
  // Examples: 0644 with READONLY becomes 0444; 0444 without it becomes 0644; 0664 without it
  // stays, as it already has a write bit. An unchanged mode skips chmod, so a caller who could not
  // change the file still succeeds when nothing has to change.
  mode_t wanted = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~0222)
                  : files::is_read_only(st)              ? (mode | S_IWUSR)
                                                         : mode;
  if (wanted != mode && chmod(host.c_str(), wanted) != 0) {
    files::set_error_for(errno, host);
    return FALSE;
  }
  return TRUE;
}

}  // namespace
}  // namespace vqwin

using vqwin::api_barrier;

// Failure is INVALID_HANDLE_VALUE rather than null; create_file likewise turns a null from the
// handle table into it.
HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                   DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
  return api_barrier(INVALID_HANDLE_VALUE, [&] {
    return vqwin::create_file(lpFileName, dwDesiredAccess, dwShareMode, dwCreationDisposition, dwFlagsAndAttributes);
  });
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped) {
  return api_barrier(FALSE, [&] {
    return vqwin::read_file(hFile, lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead, lpOverlapped);
  });
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED lpOverlapped) {
  return api_barrier(FALSE, [&] {
    return vqwin::write_file(hFile, lpBuffer, nNumberOfBytesToWrite, lpNumberOfBytesWritten, lpOverlapped);
  });
}

BOOL FlushFileBuffers(HANDLE hFile) {
  return api_barrier(FALSE, [&] { return vqwin::flush_file(hFile); });
}

// The low half goes through an unsigned type so that its sign does not spill into the high half.
// Low -1 with high -1 means one byte back, while low -1 with high 0 means 4294967295 bytes
// forward.
DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
  return api_barrier(INVALID_SET_FILE_POINTER, [&]() -> DWORD {
    auto file = vqwin::file_of(hFile);
    if (!file) return INVALID_SET_FILE_POINTER;
    // Without the high half the distance is a signed 32-bit value and the result must
    // fit 32 bits; with it the two halves form one signed 64-bit distance.
    int64_t distance =
        lpDistanceToMoveHigh
            ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*lpDistanceToMoveHigh)) << 32) |
                                   static_cast<uint32_t>(lDistanceToMove))
            : lDistanceToMove;
    int64_t limit = lpDistanceToMoveHigh ? std::numeric_limits<int64_t>::max() : int64_t{0xFFFFFFFF};
    int64_t position;
    if (!vqwin::seek(*file, distance, dwMoveMethod, position, limit)) return INVALID_SET_FILE_POINTER;
    // The caller's high half is both input and output, and it is overwritten only once the move
    // has succeeded.
    if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = static_cast<LONG>(static_cast<uint64_t>(position) >> 32);
    auto low = static_cast<DWORD>(position);
    // The low half can equal the failure value; callers then tell by the last error.
    if (low == INVALID_SET_FILE_POINTER) SetLastError(NO_ERROR);
    return low;
  });
}

BOOL SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                      DWORD dwMoveMethod) {
  return api_barrier(FALSE, [&]() -> BOOL {
    auto file = vqwin::file_of(hFile);
    if (!file) return FALSE;
    int64_t position;
    if (!vqwin::seek(*file, liDistanceToMove.QuadPart, dwMoveMethod, position, std::numeric_limits<int64_t>::max()))
      return FALSE;
    if (lpNewFilePointer) lpNewFilePointer->QuadPart = position;
    return TRUE;
  });
}

// Without a place for the high half the size is silently cut to its low 32 bits: a file of 5 GiB
// reports 1 GiB.
DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  return api_barrier(INVALID_FILE_SIZE, [&]() -> DWORD {
    int64_t size;
    if (!vqwin::size_of(hFile, size)) return INVALID_FILE_SIZE;
    if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(size) >> 32);
    auto low = static_cast<DWORD>(size);
    // A file of 4294967295 bytes has a low half equal to the failure value, so the last error is
    // cleared to mark this as a success.
    if (low == INVALID_FILE_SIZE) SetLastError(NO_ERROR);
    return low;
  });
}

BOOL GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize) {
  return api_barrier(FALSE, [&]() -> BOOL {
    int64_t size;
    if (!vqwin::size_of(hFile, size)) return FALSE;
    // The handle is looked up first, so a bad handle together with a null pointer reports the
    // handle's error.
    if (!lpFileSize) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    lpFileSize->QuadPart = size;
    return TRUE;
  });
}

DWORD GetFileType(HANDLE hFile) {
  return api_barrier(FILE_TYPE_UNKNOWN, [&]() -> DWORD {
    auto file = vqwin::file_of(hFile);
    struct stat st;
    if (!file) return FILE_TYPE_UNKNOWN;
    if (fstat(file->fd(), &st) != 0) {
      SetLastError(vqwin::files::error_of_errno(errno));
      return FILE_TYPE_UNKNOWN;
    }
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return FILE_TYPE_DISK;
    if (S_ISCHR(st.st_mode)) return FILE_TYPE_CHAR;
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return FILE_TYPE_PIPE;
    // The handle is good but of a kind without a type here, such as a block device. Clearing the
    // last error lets the caller tell this from a failed call.
    SetLastError(NO_ERROR);
    return FILE_TYPE_UNKNOWN;
  });
}

BOOL SetEndOfFile(HANDLE hFile) {
  return api_barrier(FALSE, [&]() -> BOOL {
    auto file = vqwin::file_of(hFile);
    if (!file) return FALSE;
    if (!file->can_write()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // The current position becomes the new length and does not itself move. At position 0 the file
    // is emptied; past the end it grows, and the added range reads as zeros.
    off_t position = lseek(file->fd(), 0, SEEK_CUR);
    if (position < 0 || ftruncate(file->fd(), position) != 0) {
      SetLastError(vqwin::files::error_of_errno(errno));
      return FALSE;
    }
    return TRUE;
  });
}

BOOL GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime, LPFILETIME lpLastWriteTime) {
  return api_barrier(FALSE, [&]() -> BOOL {
    auto file = vqwin::file_of(hFile);
    if (!file) return FALSE;
    vqwin::files::Times times;
    // The empty path with AT_EMPTY_PATH makes the descriptor itself the subject. The times land in
    // a local record first, so a failure leaves the caller's values untouched.
    if (!vqwin::files::times_of(file->fd(), "", AT_EMPTY_PATH, times)) {
      SetLastError(vqwin::files::error_of_errno(errno));
      return FALSE;
    }
    if (lpCreationTime) *lpCreationTime = times.creation;
    if (lpLastAccessTime) *lpLastAccessTime = times.access;
    if (lpLastWriteTime) *lpLastWriteTime = times.write;
    return TRUE;
  });
}

BOOL DeleteFileW(LPCWSTR lpFileName) {
  return api_barrier(FALSE, [&] { return vqwin::delete_file(lpFileName); });
}

// Passes no flags, so an existing target is refused unless it is the source under another
// spelling.
BOOL MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName) {
  return api_barrier(FALSE, [&] { return vqwin::move_file(lpExistingFileName, lpNewFileName, 0); });
}

BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags) {
  return api_barrier(FALSE, [&] { return vqwin::move_file(lpExistingFileName, lpNewFileName, dwFlags); });
}

DWORD GetFileAttributesW(LPCWSTR lpFileName) {
  return api_barrier(INVALID_FILE_ATTRIBUTES, [&] { return vqwin::get_attributes(lpFileName); });
}

BOOL SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes) {
  return api_barrier(FALSE, [&] { return vqwin::set_attributes(lpFileName, dwFileAttributes); });
}

/*
 * Turns host results into Windows ones for the file functions: errno values become Windows error
 * codes, path arguments become host paths, and stat data becomes attributes and times. A path
 * argument is mapped first and then examined with lstat, and ENOENT from that step is refined by a
 * second look at the parent folder. The errno value is passed on as an argument, so that second
 * stat can't spoil it.
 */
#include "platform/win32/files_support.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/win32/file_time.h"
#include "platform/win32/files.h"
#include "platform/win32/path_map.h"
#include "platform/win32/utf.h"

namespace vqwin::files {

DWORD error_of_errno(int error) {
  switch (error) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ELOOP:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    case EBUSY:
    case ETXTBSY:
    case EWOULDBLOCK:
      return ERROR_SHARING_VIOLATION;
    default:
      return ERROR_GEN_FAILURE;
  }
}

DWORD missing_error(const std::string& host) {
  // Trailing slashes go first, so that the parent is the folder holding the last name: for
  // /r/Data/x/ the folder checked is /r/Data. If it exists, only the entry is missing.
  std::string path = host;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat st;
  return stat(host_parent(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

void set_error_for(int error, const std::string& host) {
  SetLastError(error == ENOENT ? missing_error(host) : error_of_errno(error));
}

DWORD folder_error_of_errno(int error) {
  return error == ENOENT || error == ENOTDIR ? ERROR_PATH_NOT_FOUND : error_of_errno(error);
}

bool map_argument(const WCHAR* path, std::string& host) {
  if (!path || !*path) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  return host_path(wide_view(path), host);
}

bool lstat_argument(const WCHAR* path, std::string& host, struct stat& st) {
  if (!map_argument(path, host)) return false;
  if (lstat(host.c_str(), &st) != 0) {
    set_error_for(errno, host);
    return false;
  }
  return true;
}

bool literal_last_component(const WCHAR* path, std::string& name) {
  std::u16string_view p = wide_view(path);
  size_t end = p.size();
  while (end > 0 && (p[end - 1] == u'\\' || p[end - 1] == u'/')) --end;
  size_t start = p.find_last_of(u"\\/:", end == 0 ? 0 : end - 1);
  start = start == std::u16string_view::npos ? 0 : start + 1;
  if (start >= end) return false;
  auto utf8 = to_utf8(p.substr(start, end - start));
  if (!utf8) return false;
  name = std::move(*utf8);
  return true;
}

DWORD attributes_of(const struct stat& st) {
  // Windows has no read-only directories in the sense of "cannot create inside", so
  // a directory's write bits are not reported.
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;
  if (is_read_only(st)) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes;
}

bool times_of(int dirfd, const char* path, int flags, Times& out) {
  struct statx sx;
  if (statx(dirfd, path, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return false;
  auto ts = [](const struct statx_timestamp& t) { return timespec{t.tv_sec, static_cast<long>(t.tv_nsec)}; };
  out.access = filetime_of(ts(sx.stx_atime));
  out.write = filetime_of(ts(sx.stx_mtime));
  // statx can succeed on a file system that records no birth time, so the mask decides whether
  // stx_btime holds anything.
  out.creation = (sx.stx_mask & STATX_BTIME) ? filetime_of(ts(sx.stx_btime)) : out.write;
  return true;
}

}  // namespace vqwin::files

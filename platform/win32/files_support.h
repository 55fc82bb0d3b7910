// Helpers shared by the file and directory functions: host errors as Windows errors,
// argument paths mapped to host paths, Windows attributes and times of host files.
// (The C entry points' barrier is api_barrier.h.)
// Internal to the stand-in; thread-safe; calls that stat files may block on the disk.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/win32/win_types.h"

namespace vqwin::files {

// The Windows error for a host errno (ENOENT gives ERROR_FILE_NOT_FOUND; see
// missing_error for the file/path distinction).
DWORD error_of_errno(int error);

// ERROR_FILE_NOT_FOUND when the folder that would hold `host` exists, else
// ERROR_PATH_NOT_FOUND: Windows tells a missing file from a missing folder.
DWORD missing_error(const std::string& host);

// error_of_errno, with ENOENT refined by missing_error. Sets the last error.
void set_error_for(int error, const std::string& host);

// error_of_errno for a call whose missing entry can only be a folder (making a folder
// or a file in it, listing one): ENOENT and ENOTDIR give ERROR_PATH_NOT_FOUND.
DWORD folder_error_of_errno(int error);

// `name` inside host folder `folder` ("/" + name in the root).
inline std::string child_of(const std::string& folder, const std::string& name) {
  return (folder == "/" ? std::string() : folder) + "/" + name;
}

// Maps a path argument. A null or empty path answers ERROR_PATH_NOT_FOUND, as the
// Windows file functions do; otherwise host_path's errors. Sets the last error.
bool map_argument(const WCHAR* path, std::string& host);

// map_argument, then lstat of the host path; false with the last error set (as
// set_error_for sets it) when either fails.
bool lstat_argument(const WCHAR* path, std::string& host, struct stat& st);

// The last component of a Windows path, as the caller spelled it, in UTF-8.
bool literal_last_component(const WCHAR* path, std::string& name);

// A host file without any write bit is what Windows calls read-only.
inline bool is_read_only(const struct stat& st) { return (st.st_mode & 0222) == 0; }

// FILE_ATTRIBUTE_* of a host file: DIRECTORY, or ARCHIVE (as Windows marks every new
// file) plus READONLY when it has no write bit. Never HIDDEN.
DWORD attributes_of(const struct stat& st);

struct Times {
  FILETIME creation;
  FILETIME access;
  FILETIME write;
};

// The file's times: creation is the birth time where the file system records one,
// else the last write time. `dirfd`/`path`/`flags` as for statx.
bool times_of(int dirfd, const char* path, int flags, Times& out);

}  // namespace vqwin::files

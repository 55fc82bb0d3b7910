// Mapping between the system's Windows path forms and host paths.
//
// The system keeps Windows forms ("C:\Data\A.DAT", "\\server\share", relative names);
// the stand-in maps them here, at its file boundary: C: is KORDB_ROOT/drive_c, Z: the
// host root, another letter KORDB_DRIVE_<X> or nothing (ERROR_PATH_NOT_FOUND). Both
// "\" and "/" separate. A component that does not exist exactly is matched without
// regard to ASCII case. The current directory is the process's, in Windows form.
// Thread-safe; the mapping reads directories, never changes them.
#pragma once

#include <string>
#include <string_view>

#include "platform/win32/win_types.h"

namespace vqwin {

// Longest file path the stand-in takes, in units (Linux's PATH_MAX, not MAX_PATH).
constexpr size_t kMaxFilePath = 4096;

// The absolute, normalised Windows form of `path` ("." and ".." resolved, "/" turned
// into "\", relative names taken from the current directory), as GetFullPathNameW
// gives it. False with the last error set for an empty, over-long or malformed path.
bool full_windows_path(std::u16string_view path, std::u16string& out);

// The host path of a Windows path. False with the last error set: ERROR_PATH_NOT_FOUND
// for an unmapped drive or a UNC name, ERROR_FILENAME_EXCED_RANGE for an over-long
// path, ERROR_INVALID_NAME for a malformed one.
bool host_path(std::u16string_view path, std::string& out);

// The Windows form of an absolute host path: under a mapped drive's folder its letter,
// else Z: with the host path.
std::u16string windows_path(std::string_view host);

// The folder that holds a host path: "/" for a name in the root, "." for a bare name.
std::string host_parent(std::string_view host);

// The process's current directory in Windows form (at start: the host's, as Z:\...).
std::u16string current_directory();

// Changes it; false with ERROR_PATH_NOT_FOUND or ERROR_DIRECTORY when `path` names no
// directory.
bool set_current_directory(std::u16string_view path);

}  // namespace vqwin

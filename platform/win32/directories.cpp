/*
 * Implements the Win32 calls for folders, file searches, path names and temporary files on top of
 * POSIX calls. The exported functions at the end run their work inside api_barrier; the helpers
 * above them turn Windows paths into host paths and report failures through SetLastError. A search
 * reads the whole folder in FindFirstFileW, filters and sorts the names, and keeps them in a
 * FindObject behind a handle. FindNextFileW takes further entries from that object until FindClose
 * ends the handle. Attributes, sizes and times are read only when an entry is reported.
 */
#include "platform/win32/directories.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/api_barrier.h"
#include "platform/win32/environment.h"
#include "platform/win32/files_support.h"
#include "platform/win32/handle_table.h"
#include "platform/win32/kernel_object.h"
#include "platform/win32/path_map.h"
#include "platform/win32/utf.h"

namespace vqwin {
namespace {

// Both forms are kept: the wide one is matched and reported, while stat needs the exact bytes the
// folder gave.
struct FoundName {
  std::string host;     // the name on disk
  std::u16string wide;  // the name as reported
};

// A running search: the names found when it started, reported one by one.
class FindObject final : public KernelObject {
 public:
  FindObject(std::string folder, std::vector<FoundName> names) : folder_(std::move(folder)), names_(std::move(names)) {}

  // Fills the next entry that still exists; false when none is left.
  bool next(WIN32_FIND_DATAW& data) {
    std::lock_guard lock(mutex_);
    while (next_ < names_.size()) {
      // next_ moves on before the entry is looked at, so a file deleted since the search began is
      // skipped for good. The lock gives each entry to one caller when threads share a handle.
      const FoundName& found = names_[next_++];
      if (fill(found, data)) return true;
    }
    return false;
  }

 private:
  bool fill(const FoundName& found, WIN32_FIND_DATAW& data) const {
    std::string path = files::child_of(folder_, found.host);
    struct stat st;
    int follow = 0;
    if (stat(path.c_str(), &st) != 0) {
      // A dangling symbolic link is still an entry: report the link itself.
      if (lstat(path.c_str(), &st) != 0) return false;
      follow = AT_SYMLINK_NOFOLLOW;
    }
    files::Times times{};
    files::times_of(AT_FDCWD, path.c_str(), follow, times);
    // Clears the whole structure first, which also supplies the zero that ends cFileName after the
    // copy below.
    data = WIN32_FIND_DATAW{};
    data.dwFileAttributes = files::attributes_of(st);
    data.ftCreationTime = times.creation;
    data.ftLastAccessTime = times.access;
    data.ftLastWriteTime = times.write;
    uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    // The size is split into two 32-bit halves: 5 GiB, 0x140000000, gives high 1 and low
    // 0x40000000.
    data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data.nFileSizeLow = static_cast<DWORD>(size);
    // Host names are at most 255 bytes, so they always fit with the terminator.
    size_t n = std::min<size_t>(found.wide.size(), MAX_PATH - 1);
    std::copy_n(found.wide.begin(), n, data.cFileName);
    return true;
  }

  std::mutex mutex_;
  const std::string folder_;
  const std::vector<FoundName> names_;
  size_t next_ = 0;  // guarded by mutex_
};

// Matches without recursion by remembering the last star and where its text ends. On a mismatch
// that star swallows one more character and matching resumes behind it. With "a*bc" and "abbc" the
// star first takes nothing, "b" matches, "c" fails against the second "b"; the star then takes the
// first "b" and the rest fits.
bool matches_from(std::u16string_view pattern, std::u16string_view name) {
  size_t p = 0, n = 0;
  size_t star = std::u16string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == u'*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && (pattern[p] == u'?' || ascii_lower(pattern[p]) == ascii_lower(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::u16string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  // The name is used up, so only stars may be left in the pattern: "abc*" matches "abc", but
  // "abc?" does not, since ? needs a character here.
  return p == pattern.size();
}

// Windows' wildcard rule as the system uses it; see FindFirstFileW in the header.
bool matches(std::u16string_view pattern, std::u16string_view name) {
  if (matches_from(pattern, name)) return true;
  // A pattern that ends in ".*" also matches names without a dot, by trying it without those two
  // characters: "*.*" finds "README" through "*".
  return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == u".*" &&
         name.find(u'.') == std::u16string_view::npos && matches_from(pattern.substr(0, pattern.size() - 2), name);
}

// Folds ASCII letters only; other characters sort by their code units.
std::u16string sort_key(std::u16string_view name) {
  std::u16string key(name);
  for (WCHAR& c : key) c = ascii_lower(c);
  return key;
}

HANDLE find_first(LPCWSTR pattern_text, WIN32_FIND_DATAW* data) {
  if (!data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (!pattern_text || !*pattern_text) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::u16string_view pattern = wide_view(pattern_text);
  std::u16string_view folder_part, spec;
  // Splits the pattern at the last separator: "C:\\data\\*.txt" gives the folder "C:\\data\\" and
  // the pattern "*.txt". Without one, "C:*.txt" searches the current folder of the drive, and a
  // bare "*.txt" the current folder.
  size_t slash = pattern.find_last_of(u"\\/");
  if (slash != std::u16string_view::npos) {
    folder_part = pattern.substr(0, slash + 1);
    spec = pattern.substr(slash + 1);
  } else if (pattern.size() >= 2 && pattern[1] == u':') {
    folder_part = pattern.substr(0, 2);
    spec = pattern.substr(2);
  } else {
    folder_part = u".";
    spec = pattern;
  }
  std::u16string folder;
  std::string host;
  if (!full_windows_path(folder_part, folder) || !host_path(folder, host)) return INVALID_HANDLE_VALUE;
  // True for a folder such as "C:\\". A Windows drive root lists no "." and "..", but the host
  // folder behind it does, so they are left out below.
  bool drive_root = folder.size() == 3 && folder[1] == u':';

  DIR* dir = opendir(host.c_str());
  if (!dir) {
    SetLastError(files::folder_error_of_errno(errno));
    return INVALID_HANDLE_VALUE;
  }
  std::vector<FoundName> names;
  // Building the strings can throw, and the DIR has no owner that would close it, so it is closed
  // here before the exception goes on.
  try {
    while (dirent* entry = readdir(dir)) {
      std::string_view name = entry->d_name;
      if (drive_root && (name == "." || name == "..")) continue;
      std::u16string wide = to_utf16(name);
      // A pattern that ends in a separator leaves spec empty and finds nothing, so the search ends
      // in ERROR_FILE_NOT_FOUND.
      if (!spec.empty() && matches(spec, wide)) names.push_back({std::string(name), std::move(wide)});
    }
  } catch (...) {
    closedir(dir);
    throw;
  }
  closedir(dir);
  // readdir promises no order. "." and ".." come first, then the rest without regard to ASCII
  // case.
  std::sort(names.begin(), names.end(), [](const FoundName& a, const FoundName& b) {
    auto rank = [](const FoundName& f) { return f.host == "." ? 0 : f.host == ".." ? 1 : 2; };
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    return sort_key(a.wide) < sort_key(b.wide);
  });

  auto search = std::make_shared<FindObject>(host, std::move(names));
  // The first entry is delivered before a handle is made, so a search that finds nothing leaves no
  // handle to close.
  if (!search->next(*data)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE handle = HandleTable::instance().insert(std::move(search));
  // A failed insert gives null, but callers of FindFirstFileW test for INVALID_HANDLE_VALUE.
  return handle ? handle : INVALID_HANDLE_VALUE;
}

BOOL create_directory(LPCWSTR name) {
  std::string host;
  if (!files::map_argument(name, host)) return FALSE;
  if (mkdir(host.c_str(), 0700) != 0) {
    SetLastError(files::folder_error_of_errno(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL remove_directory(LPCWSTR name) {
  std::string host;
  struct stat st;
  if (!files::lstat_argument(name, host, st)) return FALSE;
  if (!S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return FALSE;
  }
  if (rmdir(host.c_str()) != 0) {
    // POSIX lets rmdir report a folder that is not empty with either of the first two codes.
    SetLastError(errno == EEXIST || errno == ENOTEMPTY ? ERROR_DIR_NOT_EMPTY
                 : errno == ENOENT                     ? files::missing_error(host)
                 : errno == EINVAL || errno == EBUSY   ? ERROR_SHARING_VIOLATION  // ".", a mount point
                                                       : files::error_of_errno(errno));
    return FALSE;
  }
  return TRUE;
}

DWORD full_path_name(LPCWSTR name, DWORD capacity, LPWSTR buffer, LPWSTR* file_part) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string full;
  if (!full_windows_path(wide_view(name), full)) return 0;
  bool fits;
  DWORD result = copy_out(full, buffer, capacity, fits);
  // The file part points into the caller's buffer, so it is set only when the path was written
  // there. For "C:\\a\\b.txt" it points at "b.txt"; a path that ends in a backslash has none and
  // gives null.
  if (fits && file_part) {
    size_t last = full.rfind(u'\\');
    *file_part = last + 1 < full.size() ? buffer + last + 1 : nullptr;
  }
  return result;
}

DWORD current_directory_name(DWORD capacity, LPWSTR buffer) {
  bool fits;
  return copy_out(current_directory(), buffer, capacity, fits);
}

// Makes a folder (0700) unless it is there; failures show when the folder is used.
void make_folder(std::u16string_view windows) {
  std::string host;
  if (host_path(windows, host)) mkdir(host.c_str(), 0700);
}

// Takes the first of TMP and TEMP that is set, not empty and a usable path, and otherwise falls
// back to a fixed folder. The result ends in a backslash in each case.
std::u16string temp_folder() {
  for (const char16_t* variable : {u"TMP", u"TEMP"}) {
    std::u16string value, full;
    if (find_environment_variable(variable, value) && !value.empty() && full_windows_path(value, full)) {
      if (full.back() != u'\\') full += u'\\';
      return full;
    }
  }
  // mkdir makes one level only, so the parent comes first.
  make_folder(u"C:\\Windows");
  make_folder(u"C:\\Windows\\Temp");
  return u"C:\\Windows\\Temp\\";
}

DWORD temp_path(DWORD capacity, LPWSTR buffer) {
  DWORD saved = GetLastError();  // a variable that is no valid path is passed over silently
  std::u16string folder = temp_folder();
  // Restored before copy_out, so that an error from the copy itself would still reach the caller.
  SetLastError(saved);
  bool fits;
  return copy_out(folder, buffer, capacity, fits);
}

std::u16string hex_of(UINT number) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string out;
  // Runs at least once, so 0 gives "0"; there are no leading zeros: 0x0A3F becomes "A3F".
  do {
    out.insert(out.begin(), kDigits[number & 0xF]);
    number >>= 4;
  } while (number != 0);
  return out;
}

// Where searches for a free number start: spread over processes and calls, so that
// parallel callers rarely try the same names.
UINT next_start() {
  static std::atomic<UINT> counter{static_cast<UINT>(time(nullptr)) ^ (static_cast<UINT>(getpid()) << 5)};
  // Each call moves the start on by 7919. The counter may wrap, because temp_file_name reduces it
  // to its own range.
  return counter.fetch_add(7919, std::memory_order_relaxed);
}

UINT temp_file_name(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR out) {
  if (!path || !out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string folder;
  if (!full_windows_path(wide_view(path), folder)) return 0;
  if (folder.back() != u'\\') folder += u'\\';
  // At most three characters of the prefix are used: "backup" becomes "bac".
  std::u16string stem = folder + std::u16string(wide_view(prefix).substr(0, 3));
  // The call has no buffer length, so the caller must provide MAX_PATH characters. Both paths
  // below check that the name is shorter than that before they deliver it, which leaves room for
  // the terminator.
  auto deliver = [&](const std::u16string& name) {
    std::copy(name.begin(), name.end(), out);
    out[name.size()] = 0;
  };
  // A number given by the caller only forms a name; no file is made or looked for. The name uses
  // the low 16 bits but the full number is returned: 0x12345 gives "2345.tmp" and answers 0x12345.
  if (unique != 0) {
    std::u16string name = stem + hex_of(unique & 0xFFFF) + u".tmp";
    if (name.size() >= MAX_PATH) {
      SetLastError(ERROR_BUFFER_OVERFLOW);
      return 0;
    }
    deliver(name);
    return unique;
  }
  UINT start = next_start();
  for (UINT attempt = 0; attempt < 0xFFFF; ++attempt) {
    // Keeps the number within 1 to 65535, since a result of 0 means failure. With a start of 65534
    // the first try is 65535 and the next one 1.
    UINT number = (start + attempt) % 0xFFFF + 1;
    std::u16string name = stem + hex_of(number) + u".tmp";
    if (name.size() >= MAX_PATH) {
      SetLastError(ERROR_BUFFER_OVERFLOW);
      return 0;
    }
    std::string host;
    if (!host_path(name, host)) return 0;
    // O_EXCL makes the creation itself the test for a free name, so two callers can never get the
    // same one. The empty file stays behind to hold the name.
    int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd >= 0) {
      close(fd);
      deliver(name);
      return number;
    }
    // Only a taken name leads to the next number; another error ends the search at once.
    if (errno == EEXIST) continue;
    SetLastError(files::folder_error_of_errno(errno));
    return 0;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

}  // namespace
}  // namespace vqwin

using vqwin::api_barrier;

// The security attributes are ignored; new folders get mode 0700.
BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES) {
  return api_barrier(FALSE, [&] { return vqwin::create_directory(lpPathName); });
}

BOOL RemoveDirectoryW(LPCWSTR lpPathName) {
  return api_barrier(FALSE, [&] { return vqwin::remove_directory(lpPathName); });
}

HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
  return api_barrier(INVALID_HANDLE_VALUE, [&] { return vqwin::find_first(lpFileName, lpFindFileData); });
}

BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData) {
  return api_barrier(FALSE, [&]() -> BOOL {
    auto search = vqwin::HandleTable::instance().get<vqwin::FindObject>(hFindFile);
    // The handle is checked before the data pointer, so a wrong handle is what gets reported when
    // both are bad.
    if (!search) return FALSE;
    if (!lpFindFileData) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    if (!search->next(*lpFindFileData)) {
      // Running out of entries is the normal end of a search, and callers tell it from a failure
      // by this code.
      SetLastError(ERROR_NO_MORE_FILES);
      return FALSE;
    }
    return TRUE;
  });
}

BOOL FindClose(HANDLE hFindFile) {
  return api_barrier(FALSE, [&]() -> BOOL {
    // Only a search handle may be closed here; a file handle stays open.
    if (!vqwin::HandleTable::instance().get<vqwin::FindObject>(hFindFile)) return FALSE;
    return vqwin::HandleTable::instance().close(hFindFile) ? TRUE : FALSE;
  });
}

DWORD GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer, LPWSTR* lpFilePart) {
  return api_barrier(DWORD{0}, [&] { return vqwin::full_path_name(lpFileName, nBufferLength, lpBuffer, lpFilePart); });
}

DWORD GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer) {
  return api_barrier(DWORD{0}, [&] { return vqwin::current_directory_name(nBufferLength, lpBuffer); });
}

BOOL SetCurrentDirectoryW(LPCWSTR lpPathName) {
  return api_barrier(FALSE, [&]() -> BOOL {
    if (!lpPathName) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    return vqwin::set_current_directory(vqwin::wide_view(lpPathName)) ? TRUE : FALSE;
  });
}

DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer) {
  return api_barrier(DWORD{0}, [&] { return vqwin::temp_path(nBufferLength, lpBuffer); });
}

UINT GetTempFileNameW(LPCWSTR lpPathName, LPCWSTR lpPrefixString, UINT uUnique, LPWSTR lpTempFileName) {
  return api_barrier(UINT{0},
                     [&] { return vqwin::temp_file_name(lpPathName, lpPrefixString, uUnique, lpTempFileName); });
}

#include "platform/win32/path_map.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/win32/kordb_root.h"
#include "platform/win32/utf.h"

extern char** environ;

namespace vqwin {
namespace {

bool is_separator(WCHAR c) { return c == u'\\' || c == u'/'; }

bool is_drive_letter(WCHAR c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

WCHAR upper_letter(WCHAR c) { return c >= u'a' && c <= u'z' ? static_cast<WCHAR>(c - 32) : c; }

// Characters Windows refuses inside a file name component.
bool is_invalid_name_char(WCHAR c) {
  return c < 0x20 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|' || c == u'?' ||
         c == u'*';
}

std::mutex cwd_mutex;
std::u16string cwd;  // guarded by cwd_mutex; empty until first use

std::u16string current_directory_locked() {
  if (cwd.empty()) {
    std::vector<char> buf(kMaxFilePath + 1);
    cwd = getcwd(buf.data(), buf.size()) ? windows_path(buf.data()) : std::u16string(u"Z:\\");
  }
  return cwd;
}

// Splits a Windows path into its prefix ("C:\", "\\server\share\") and the rest, made
// absolute against the current directory.
bool absolute_form(std::u16string_view path, std::u16string& prefix, std::u16string& rest) {
  std::u16string p(path);
  for (WCHAR& c : p) {
    if (c == u'/') c = u'\\';
  }
  if (p.size() >= 2 && p[0] == u'\\' && p[1] == u'\\') {
    // UNC: \\server\share\rest
    size_t server_end = p.find(u'\\', 2);
    if (server_end == 2 || server_end == std::u16string::npos) return false;
    size_t share_end = p.find(u'\\', server_end + 1);
    if (share_end == server_end + 1) return false;
    if (share_end == std::u16string::npos) share_end = p.size();
    prefix = p.substr(0, share_end) + u"\\";
    rest = share_end < p.size() ? p.substr(share_end + 1) : std::u16string();
    return true;
  }
  std::u16string base;
  {
    std::lock_guard lock(cwd_mutex);
    base = current_directory_locked();
  }
  if (p.size() >= 2 && is_drive_letter(p[0]) && p[1] == u':') {
    prefix = p.substr(0, 2) + u"\\";
    if (p.size() >= 3 && p[2] == u'\\') {
      rest = p.substr(3);
    } else if (upper_letter(base[0]) == upper_letter(p[0]) && base.size() > 1 && base[1] == u':') {
      // "C:name" is relative to the current directory when that is on drive C.
      rest = base.substr(3) + u"\\" + p.substr(2);
    } else {
      rest = p.substr(2);
    }
    return true;
  }
  // Relative and root-relative names take the current directory's drive or share.
  std::u16string base_prefix, base_rest;
  if (base.size() >= 3 && base[1] == u':') {
    base_prefix = base.substr(0, 3);
    base_rest = base.substr(3);
  } else {
    absolute_form(base, base_prefix, base_rest);
  }
  prefix = base_prefix;
  rest = !p.empty() && p[0] == u'\\' ? p.substr(1) : base_rest + u"\\" + p;
  return true;
}

// Resolves "." and ".." (never above the prefix) and drops empty components.
std::vector<std::u16string> components_of(const std::u16string& rest) {
  std::vector<std::u16string> parts;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find(u'\\', start);
    if (end == std::u16string::npos) end = rest.size();
    std::u16string part = rest.substr(start, end - start);
    if (part == u"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != u".") {
      parts.push_back(std::move(part));
    }
    start = end + 1;
  }
  return parts;
}

std::string env_drive_folder(WCHAR letter) {
  char name[] = "KORDB_DRIVE_X";
  name[12] = static_cast<char>(letter);
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : std::string();
}

// Drive C's folder under the root, made the first time this thread sees that root:
// drive calls ask for it often, and a mkdir of an existing folder still walks its path.
// Empty when the root cannot be made.
std::string root_drive_c() {
  thread_local std::string made;
  std::string folder = kordb_root() + "/drive_c";
  if (folder == made) return folder;
  std::string root = ensure_kordb_root();
  if (root.empty()) return {};
  folder = root + "/drive_c";
  if (mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) made = folder;
  return folder;
}

// Host folder of a drive letter, or empty when the letter is not mapped.
std::string drive_folder(WCHAR letter) {
  letter = upper_letter(letter);
  std::string folder = env_drive_folder(letter);
  if (folder.empty() && letter == u'C') {
    folder = root_drive_c();
    if (folder.empty()) return {};
  }
  if (folder.empty()) return letter == u'Z' ? std::string("/") : folder;
  // Trailing slashes go, but a folder of slashes alone stays the host root.
  size_t last = folder.find_last_not_of('/');
  folder.resize(last == std::string::npos ? 1 : last + 1);
  return folder;
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The entry of `dir` whose name equals `name` without regard to ASCII case.
bool find_case_insensitive(const std::string& dir, const std::string& name, std::string& found) {
  DIR* d = opendir(dir.empty() ? "/" : dir.c_str());
  if (!d) return false;
  bool hit = false;
  while (dirent* e = readdir(d)) {
    if (iequals_ascii(std::string_view(e->d_name), name)) {
      found = e->d_name;
      hit = true;
      break;
    }
  }
  closedir(d);
  return hit;
}

}  // namespace

bool full_windows_path(std::u16string_view path, std::u16string& out) {
  if (path.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  if (path.size() > kMaxFilePath) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  std::u16string prefix, rest;
  if (!absolute_form(path, prefix, rest)) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  std::u16string result = prefix;
  auto parts = components_of(rest);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) result += u'\\';
    result += parts[i];
  }
  if (!parts.empty() && is_separator(path.back())) result += u'\\';
  if (result.size() > kMaxFilePath) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  out = std::move(result);
  return true;
}

bool host_path(std::u16string_view path, std::string& out) {
  std::u16string full;
  if (!full_windows_path(path, full)) return false;
  if (full.size() < 3 || full[1] != u':') {  // UNC names reach no host folder
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  std::string host = drive_folder(full[0]);
  if (host.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  bool resolving = true;  // once a component is missing, nothing below it exists
  for (const auto& part : components_of(full.substr(3))) {
    for (WCHAR c : part) {
      if (is_invalid_name_char(c)) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
      }
    }
    auto name = to_utf8(part);
    if (!name) {
      SetLastError(ERROR_INVALID_NAME);
      return false;
    }
    std::string candidate = (host == "/" ? "" : host) + "/" + *name;
    if (resolving && !exists(candidate)) {
      std::string found;
      if (find_case_insensitive(host, *name, found)) {
        candidate = (host == "/" ? "" : host) + "/" + found;
      } else {
        resolving = false;
      }
    }
    host = std::move(candidate);
  }
  if (host.size() > kMaxFilePath) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  out = std::move(host);
  return true;
}

std::string host_parent(std::string_view host) {
  size_t slash = host.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return slash == 0 ? std::string("/") : std::string(host.substr(0, slash));
}

std::u16string windows_path(std::string_view host) {
  std::string abs(host);
  if (abs.empty() || abs[0] != '/') {
    std::vector<char> buf(kMaxFilePath + 1);
    abs = std::string(getcwd(buf.data(), buf.size()) ? buf.data() : "/") + "/" + abs;
  }
  // The longest mapped drive folder that holds the path names its letter.
  WCHAR best_letter = 0;
  size_t best_length = 0;
  auto consider = [&](WCHAR letter, const std::string& folder) {
    if (folder.empty() || folder == "/") return;
    bool inside = abs.compare(0, folder.size(), folder) == 0 &&
                  (abs.size() == folder.size() || abs[folder.size()] == '/');
    if (inside && folder.size() > best_length) {
      best_letter = letter;
      best_length = folder.size();
    }
  };
  std::string c_folder = env_drive_folder(u'C');
  consider(u'C', c_folder.empty() ? kordb_root() + "/drive_c" : c_folder);
  for (char** e = environ; e && *e; ++e) {
    if (std::strncmp(*e, "KORDB_DRIVE_", 12) == 0 && (*e)[12] && (*e)[13] == '=' && (*e)[12] != 'C') {
      WCHAR letter = upper_letter(static_cast<WCHAR>((*e)[12]));
      if (is_drive_letter(letter)) consider(letter, drive_folder(letter));
    }
  }
  std::u16string out;
  std::string rest;
  if (best_letter) {
    out = std::u16string(1, best_letter) + u":";
    rest = abs.substr(best_length);
  } else {
    out = u"Z:";
    rest = abs;
  }
  std::u16string wide = to_utf16(rest);
  for (WCHAR& c : wide) {
    if (c == u'/') c = u'\\';
  }
  out += wide.empty() ? u"\\" : wide;
  return out;
}

std::u16string current_directory() {
  std::lock_guard lock(cwd_mutex);
  return current_directory_locked();
}

bool set_current_directory(std::u16string_view path) {
  std::u16string full;
  std::string host;
  if (!full_windows_path(path, full) || !host_path(full, host)) return false;
  struct stat st;
  if (stat(host.c_str(), &st) != 0) {
    SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return false;
  }
  if (full.size() > 3 && full.back() == u'\\') full.pop_back();
  std::lock_guard lock(cwd_mutex);
  cwd = std::move(full);
  return true;
}

}  // namespace vqwin

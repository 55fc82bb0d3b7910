#include "platform/vcde/server/client_path.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "platform/vcde/server/uri_location.h"
#include "platform/win32/path_map.h"
#include "platform/win32/utf.h"

namespace vcde::server {

namespace {

// The name's text: up to its zero byte or the end of the buffer.
std::string_view nameIn(std::span<const uint8_t> keyBuffer) {
  auto end = std::find(keyBuffer.begin(), keyBuffer.end(), uint8_t(0));
  return std::string_view(reinterpret_cast<const char*>(keyBuffer.data()), size_t(end - keyBuffer.begin()));
}

bool mapped(std::u16string_view name, ClientPath* out) {
  ClientPath path;
  if (!vqwin::full_windows_path(name, path.asOpened)) return false;
  if (!vqwin::host_path(path.asOpened, path.host)) return false;
  path.canonical = vqwin::windows_path(path.host);
  *out = std::move(path);
  return true;
}

// Whether the host path is missing, as far as stat can tell (a refused look answers
// no: the store's own open or create reports what it meets).
bool missing(const std::string& host) {
  struct stat st;
  return ::stat(host.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

bool folderMissing(const std::string& host) {
  struct stat st;
  std::string folder = vqwin::host_parent(host);
  if (::stat(folder.c_str(), &st) == 0) return !S_ISDIR(st.st_mode);
  return errno == ENOENT || errno == ENOTDIR;
}

}  // namespace

bool ClientPath::resolve(std::span<const uint8_t> keyBuffer, ClientPath* out) {
  std::string_view name = nameIn(keyBuffer);
  return !name.empty() && vqwin::is_valid_utf8(name) && mapped(vqwin::to_utf16(name), out);
}

store::Status ClientPath::locate(std::span<const uint8_t> keyBuffer, Use use, ClientPath* out) {
  std::string_view name = nameIn(keyBuffer);
  if (name.empty() || !vqwin::is_valid_utf8(name)) return kStatusInvalidFileName;
  UriLocation location;
  if (UriLocation::isUri(name)) {
    if (store::Status status = UriLocation::read(name, &location)) return status;
    name = location.file;
  }
  std::u16string wide = vqwin::to_utf16(name);
  if (!isAbsoluteWindowsPath(wide)) return kStatusInvalidFileName;
  if (wide[1] != u':') return store::kStatusFileNotFound;  // \\server\share: another computer
  ClientPath path;
  if (!mapped(wide, &path)) return kStatusInvalidFileName;
  if (use == Use::kExistingFile && missing(path.host)) return store::kStatusFileNotFound;
  if (use == Use::kNewFile && folderMissing(path.host)) return store::kStatusDirectoryError;
  *out = std::move(path);
  return store::kStatusSuccess;
}

}  // namespace vcde::server

#include "platform/vcde/server/client_path.h"

#include <algorithm>
#include <string_view>

#include "platform/win32/path_map.h"
#include "platform/win32/utf.h"

namespace vcde::server {

bool ClientPath::resolve(std::span<const uint8_t> keyBuffer, ClientPath* out) {
  auto end = std::find(keyBuffer.begin(), keyBuffer.end(), uint8_t(0));
  std::string_view name(reinterpret_cast<const char*>(keyBuffer.data()), size_t(end - keyBuffer.begin()));
  if (name.empty() || !vqwin::is_valid_utf8(name)) return false;
  ClientPath path;
  if (!vqwin::full_windows_path(vqwin::to_utf16(name), path.asOpened)) return false;
  if (!vqwin::host_path(path.asOpened, path.host)) return false;
  path.canonical = vqwin::windows_path(path.host);
  *out = std::move(path);
  return true;
}

}  // namespace vcde::server

/*
 * Rewrites relative file names inside an outgoing request, in place, before it is encoded.
 * makeNamesAbsolute picks the buffers that hold names from the operation and key number, and
 * absoluteName either returns a zero-terminated replacement or declines, which leaves the buffer
 * untouched. The returned flags tell the caller which buffers no longer hold what was passed in.
 */
#include "platform/vcde/client/absolute_names.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/path_map.h"
#include "platform/win32/utf.h"

namespace vcde::client {

namespace {

constexpr uint32_t kOpen = 0;
constexpr uint32_t kFileOperation = 14;
constexpr int32_t kRename = -127;
constexpr std::string_view kUriScheme = "tvrn:";

bool isRelative(std::string_view name) {
  if (name.empty() || name[0] == '\\' || name[0] == '/') return false;
  bool letter = (name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z');
  // A drive letter alone is enough, so "c:rel.dat" counts as not relative and goes out unchanged.
  if (letter && name.size() >= 2 && name[1] == ':') return false;
  return !vqwin::iequals_ascii(name.substr(0, kUriScheme.size()), kUriScheme);
}

// The absolute form of the name in `bytes` (up to its zero), with a terminator;
// nullopt when it is not a relative name or cannot be made absolute.
std::optional<std::vector<uint8_t>> absoluteName(const std::vector<uint8_t>& bytes) {
  // Without a zero, the whole buffer is the name.
  auto end = std::find(bytes.begin(), bytes.end(), uint8_t(0));
  std::string_view name(reinterpret_cast<const char*>(bytes.data()), size_t(end - bytes.begin()));
  if (!isRelative(name) || !vqwin::is_valid_utf8(name)) return std::nullopt;
  std::u16string full;
  if (!vqwin::full_windows_path(vqwin::to_utf16(name), full)) return std::nullopt;
  std::optional<std::string> text = vqwin::to_utf8(full);
  if (!text) return std::nullopt;
  std::vector<uint8_t> out(text->begin(), text->end());
  out.push_back(0);
  return out;
}

}  // namespace

RewrittenNames makeNamesAbsolute(wire::RecordRequest& request) {
  RewrittenNames rewritten;
  // The hundreds are dropped, so 114 is treated as 14.
  uint32_t operation = request.op % 100;
  if (operation != kOpen && operation != kFileOperation) return rewritten;
  if (auto name = absoluteName(request.key)) {
    request.key = std::move(*name);
    request.keyLength = uint32_t(request.key.size());
    // The declared room must cover the longer name: ".\t.dat" takes 8 bytes with its zero,
    // "C:\db\t.dat" takes 12. It never shrinks.
    request.keyBufferSize = std::max(request.keyBufferSize, request.keyLength);
    rewritten.key = true;
  }
  // Only the low byte counts, so 129 and -127 both select the rename.
  if (operation == kFileOperation && int8_t(uint8_t(request.keyNumber)) == kRename) {
    if (auto name = absoluteName(request.data)) {
      request.data = std::move(*name);
      request.dataBufferSize = std::max(request.dataBufferSize, uint32_t(request.data.size()));
      rewritten.data = true;
    }
  }
  return rewritten;
}

}  // namespace vcde::client

// Arbitrary bytes through the UTF-8 tools and the UTF-16 conversions: every call gets a
// heap area of exactly its capacity, so a read or write past one is a sanitizer report.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "classlib/vqcl_init.h"
#include "clcache/support/text_encoding.h"
#include "clcache/support/utf8_tools.h"

namespace {

struct Library {
  Library() { VQCLLibInit(); }
};

void throughTools(const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    std::vector<uint8_t> rest(data + i, data + size);
    Utf8DecodeChar(rest.data(), rest.data() + rest.size() - 1);
    for (int32_t length = 1; length <= 6 && size_t(length) <= rest.size(); ++length) Utf8IsLegal(length, rest.data());
  }
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // up to the first zero byte
  size_t half = text.size() / 2;
  std::string left = text.substr(0, half);
  std::string right = text.substr(half);
  Utf8CompareNoCase(left.c_str(), right.c_str());
  Utf8CompareNoCase(text.c_str(), text.c_str());
  for (size_t n = 1; n <= text.size() + 1; ++n) {
    std::vector<char> out(n);
    Utf8CopyTruncate(out.data(), text.c_str(), n);
    if (std::strlen(out.data()) >= n) __builtin_trap();
  }
}

void throughConversions(const uint8_t* data, size_t size) {
  for (size_t capacity = 0; capacity <= size; ++capacity) {
    std::vector<char16_t> wide(capacity ? capacity : 1);
    int32_t sourceCount = int32_t(size);
    int32_t wideCount = int32_t(capacity);
    int flag = 1;
    BytesToWide(data, &sourceCount, u"UTF-8", wide.data(), &wideCount, capacity % 2 ? &flag : nullptr);
    if (wideCount < 0 || size_t(wideCount) > capacity || sourceCount < 0 || size_t(sourceCount) > size)
      __builtin_trap();

    std::vector<char16_t> units(size / 2 + 1);
    std::memcpy(units.data(), data, size / 2 * 2);
    std::vector<uint8_t> narrow(capacity ? capacity : 1);
    int32_t unitCount = int32_t(size / 2);
    int32_t narrowCount = int32_t(capacity);
    WideToBytes(units.data(), &unitCount, narrow.data(), &narrowCount, u"UTF-8", capacity % 2 ? "?" : nullptr);
    if (narrowCount < 0 || size_t(narrowCount) > capacity) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Library library;
  // The conversions try every capacity: keep inputs short so each run stays quick.
  if (size > 512) size = 512;
  throughTools(data, size);
  throughConversions(data, size);
  return 0;
}

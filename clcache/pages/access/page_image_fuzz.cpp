// Arbitrary page images of every format, page size and asked kind through the load-time
// checks and the owner decoding: no read past the page, and a page whose counts fit
// keeps fitting after a decode round trip (the XOR is its own inverse).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "clcache/pages/access/page_decode.h"
#include "clcache/pages/access/page_validate.h"

namespace {

constexpr uint16_t kFormats[] = {0x500, 0x600, 0x610, 0x620, 0x700, 0x800, 0x900, 0x950};
constexpr uint32_t kPageSizes[] = {512, 1024, 4096};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 12) return 0;
  const uint16_t format = kFormats[data[0] % 8];
  const uint32_t pageSize = kPageSizes[data[1] % 3];
  const uint16_t kind = uint16_t(data[2] | data[3] << 8);
  const std::optional<uint32_t> entryLength = data[4] ? std::optional<uint32_t>(data[4]) : std::nullopt;
  const uint8_t* keys = data + 5;  // 7 bytes of input and the pattern bit
  uint8_t key[kPageOwnerKeyBytes];
  std::memcpy(key, keys, 7);
  key[7] = data[11];
  std::vector<uint8_t> page(pageSize, 0);  // exactly the page: a read past it is caught
  std::memcpy(page.data(), data + 12, std::min<size_t>(size - 12, pageSize));

  PageKindAccepted(format, page.data(), kind);
  const bool fits = PageCountsFit(format, page.data(), pageSize, entryLength);
  std::vector<uint8_t> copy = page;
  XorPageImage(copy.data(), pageSize, key, data[11] & 1);
  XorPageImage(copy.data(), pageSize, key, data[11] & 1);
  if (copy != page || PageCountsFit(format, copy.data(), pageSize, entryLength) != fits) std::abort();
  return 0;
}

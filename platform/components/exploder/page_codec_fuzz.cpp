// Arbitrary bytes as a compressed page image: inflating into a page-sized buffer
// must refuse or fill it, never read or write outside.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/components/exploder/page_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t pageSize = size_t(512) << (data[0] % 4);
  std::vector<uint8_t> page(pageSize);
  std::span<const uint8_t> stream(data + 1, size - 1);
  if (vq::exploder::pageInflate(stream, page)) {
    std::vector<uint8_t> again;
    vq::exploder::pageCompress(page, &again);
  }
  return 0;
}

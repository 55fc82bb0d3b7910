/*
 * Packs a page and puts an 18-byte head before the stream, refusing when the result would not be
 * smaller than the page. `page` may view `*image` itself, because the output is built apart and
 * moved in last.
 */
#include "clcache/server/compressed_page.h"

#include <algorithm>

#include "clcache/files/format/fcr_format.h"
#include "clcache/files/format/pointer_codecs.h"
#include "platform/components/exploder/page_codec.h"

namespace clcache::server {

bool CompressPageImage(std::span<const uint8_t> page, std::vector<uint8_t>* image) {
  using namespace clcache::format;
  std::vector<uint8_t> packed;
  // The stream length must also fit the head's 16-bit field.
  if (page.size() < kCompressedPageHead || !vq::exploder::pageCompress(page, &packed) ||
      kCompressedPageHead + packed.size() >= page.size() || packed.size() > 0xFFFF) {
    return false;
  }
  std::vector<uint8_t> out(kCompressedPageHead + packed.size());
  std::copy_n(page.begin(), 6, out.begin());
  putU16(out.data() + 6, uint16_t(getU16(page.data() + 6) | 1));
  // The checksum covers the page before packing, so it verifies the unpacked result.
  putU32(out.data() + 8, crc32(page));
  putU32(out.data() + 12, 0);
  putU16(out.data() + 16, uint16_t(packed.size()));
  std::copy(packed.begin(), packed.end(), out.begin() + kCompressedPageHead);
  *image = std::move(out);
  return true;
}

}  // namespace clcache::server

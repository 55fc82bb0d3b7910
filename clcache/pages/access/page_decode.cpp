/*
 * Turns a stored page image back into its plain form, in place. XorPageImage applies a repeating
 * key to the whole image, while DecipherPageImage hands everything after the first 8 bytes to
 * VcdeDecipher and then updates the page flags.
 */
#include "clcache/pages/access/page_decode.h"

#include <algorithm>

#include "clcache/files/format/page_format.h"
#include "clcache/network/security_provider.h"

namespace {

uint32_t LoadU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void XorWord(uint8_t* p, uint32_t key) {
  const uint32_t value = LoadU32(p) ^ key;
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(value >> (8 * i));
}

constexpr uint32_t kCipherOffset = 8;

}  // namespace

void XorPageImage(uint8_t* page, uint32_t size, const uint8_t keys[kPageOwnerKeyBytes], bool quarters) {
  const uint32_t words = size / 4;
  if (quarters) {
    const uint32_t perQuarter = words / 4;
    for (uint32_t w = 0; w < words; ++w) {
      // For 512 bytes there are 32 words to a quarter, so word 40 takes q = 1 and key bytes 2 and
      // 3. The cap at 3 gives leftover words to the last quarter; under 16 bytes every word uses
      // it.
      const uint32_t q = perQuarter ? std::min<uint32_t>(w / perQuarter, 3) : 3;
      const uint32_t k = uint32_t(keys[2 * q]) | uint32_t(keys[2 * q + 1]) << 8;
      XorWord(page + 4 * w, k * 0x00010001u);
    }
    return;
  }
  const uint32_t k[2] = {LoadU32(keys), LoadU32(keys + 4)};
  for (uint32_t w = 0; w < words; ++w) XorWord(page + 4 * w, k[w & 1]);
}

VQRESULT DecipherPageImage(const void* module, uint8_t* page, uint32_t size, const uint8_t* key, uint32_t keyLength) {
  // Without this check a size below 8 would wrap around in the subtraction.
  if (size < kCipherOffset) return static_cast<VQRESULT>(0x80070057);
  const uint32_t length = size - kCipherOffset;
  if (VQRESULT r = VcdeDecipher(module, page + kCipherOffset, length, length, key, keyLength); r < 0) return r;
  namespace fmt = clcache::format;
  // Cleared only after success, so a failed image still reads as encoded.
  fmt::putU16(page + fmt::kPageFlagsOffset950,
              uint16_t(fmt::getU16(page + fmt::kPageFlagsOffset950) & ~fmt::kPageFlagEncoded));
  return 0;
}

/*
 * Adapts the page-compression component to the level 2's codec interface, turning its growing
 * output vector into a caller's buffer of fixed room.
 */
#include "clcache/pages/l2/l2_codec.h"

#include <cstring>
#include <vector>

#include "clcache/support/compressor/page_decompressor.h"
#include "platform/components/exploder/page_codec.h"

bool CodecPageCompressor::compress(const uint8_t* in, uint32_t n, uint8_t* out, uint32_t* length) {
  std::vector<uint8_t> packed;
  // When the result does not fit, neither `out` nor *length has been changed.
  if (!vq::exploder::pageCompress({in, n}, &packed) || packed.size() > *length) return false;
  std::memcpy(out, packed.data(), packed.size());
  *length = uint32_t(packed.size());
  return true;
}

bool CodecPageCompressor::decompress(const uint8_t* in, uint32_t n, uint8_t* out, uint32_t* length) {
  return clcache::compressor::CodecDecompressor().decompress(in, n, out, length);
}

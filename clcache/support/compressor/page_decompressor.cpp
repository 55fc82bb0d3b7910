/*
 * Inflates a page by calling the codec directly, with no component to create first and no state
 * between calls.
 */
#include "clcache/support/compressor/page_decompressor.h"

#include "platform/components/exploder/page_codec.h"

namespace clcache::compressor {

bool CodecDecompressor::decompress(const uint8_t* in, uint32_t n, uint8_t* out, uint32_t* length) {
  size_t written = 0;
  // On failure *length still holds the room given.
  if (vq::exploder::pageInflateInto({in, n}, {out, *length}, &written) != vq::exploder::InflateResult::kDone) return false;
  *length = uint32_t(written);
  return true;
}

}  // namespace clcache::compressor

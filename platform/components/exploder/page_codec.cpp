/*
 * Packs and unpacks a page as a single raw deflate stream, each in one go. A call sets up and ends
 * a z_stream of its own, so calls share no state. pageInflateInto does the decoding and sorts the
 * outcome into done, too small or corrupt; pageInflate builds on it and also demands that the
 * output fill its span.
 */
#include "platform/components/exploder/page_codec.h"

#include <zlib.h>

#include <climits>

namespace vq::exploder {

namespace {

constexpr int kWindowBits = -15;  // raw deflate: no zlib header or trailer
constexpr int kLevel = 1;
constexpr int kMemoryLevel = 8;

}  // namespace

bool pageCompress(std::span<const uint8_t> in, std::vector<uint8_t>* out) {
  // zlib counts input in a uInt; a larger size would be cut by the cast below and part of the
  // input silently left out.
  if (in.size() > UINT_MAX) return false;
  z_stream z{};
  if (deflateInit2(&z, kLevel, Z_DEFLATED, kWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  // Asked after deflateInit2, since the bound depends on the stream's settings. With that much
  // room a single Z_FINISH call can end the stream.
  out->resize(deflateBound(&z, uLong(in.size())));
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = uInt(in.size());
  z.next_out = out->data();
  z.avail_out = uInt(out->size());
  int result = deflate(&z, Z_FINISH);
  out->resize(z.total_out);
  deflateEnd(&z);
  return result == Z_STREAM_END;
}

InflateResult pageInflateInto(std::span<const uint8_t> in, std::span<uint8_t> out, size_t* length) {
  *length = 0;
  if (in.size() > UINT_MAX || out.size() > UINT_MAX) return InflateResult::kCorrupt;
  z_stream z{};
  if (inflateInit2(&z, kWindowBits) != Z_OK) return InflateResult::kCorrupt;
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = uInt(in.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  int result = inflate(&z, Z_FINISH);
  InflateResult answer = InflateResult::kCorrupt;
  // Input left over after the end of the stream does not count as done; it falls through to
  // kCorrupt.
  if (result == Z_STREAM_END && z.avail_in == 0) {
    answer = InflateResult::kDone;
  } else if (z.avail_out == 0 && (result == Z_BUF_ERROR || result == Z_OK)) {
    // The room is full: one more byte tells a longer stream from one that ends here.
    uint8_t spare = 0;
    // With a room of 4096, a stream of 4096 bytes may stop before its end mark is read; the second
    // call reads it and leaves spare unused, which is kDone. A stream of 4097 bytes fills spare
    // and is kTooSmall. One that breaks off does neither and stays kCorrupt.
    z.next_out = &spare;
    z.avail_out = 1;
    int more = inflate(&z, Z_FINISH);
    if (more == Z_STREAM_END && z.avail_out == 1 && z.avail_in == 0) {
      answer = InflateResult::kDone;
    } else if (z.avail_out == 0) {
      answer = InflateResult::kTooSmall;
    }
  }
  *length = answer == InflateResult::kDone ? z.total_out : 0;
  inflateEnd(&z);
  return answer;
}

bool pageInflate(std::span<const uint8_t> in, std::span<uint8_t> out) {
  size_t length = 0;
  // A stream that ends early also fails: 4000 bytes into a span of 4096 give false, though those
  // bytes have been written.
  return pageInflateInto(in, out, &length) == InflateResult::kDone && length == out.size();
}

}  // namespace vq::exploder

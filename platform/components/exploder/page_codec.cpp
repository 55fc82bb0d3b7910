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
  if (in.size() > UINT_MAX) return false;
  z_stream z{};
  if (deflateInit2(&z, kLevel, Z_DEFLATED, kWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK) return false;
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

bool pageInflate(std::span<const uint8_t> in, std::span<uint8_t> out) {
  if (in.size() > UINT_MAX || out.size() > UINT_MAX) return false;
  z_stream z{};
  if (inflateInit2(&z, kWindowBits) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = uInt(in.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  int result = inflate(&z, Z_FINISH);
  bool whole = result == Z_STREAM_END && z.total_out == out.size();
  inflateEnd(&z);
  return whole;
}

}  // namespace vq::exploder

/*
 * Turns a compressed page image back into the plain page in place. PageInflate tests the header
 * before it touches the stream, inflates into the file's shared buffer, and copies back only once
 * size and CRC-32 both agree, so a failed call leaves the image as it came.
 */
#include "clcache/files/fcr/page_inflate.h"

#include <algorithm>
#include <new>

#include "clcache/files/fcr/fcr_fields.h"
#include "clcache/files/format/page_format.h"

namespace clcache::fcr {
namespace {

using namespace clcache::format;

constexpr uint32_t kCrcAt = 8;
constexpr uint32_t kLengthAt = 16;
constexpr uint32_t kStreamAt = 18;
constexpr uint16_t kCompressedFlag = 0x0001;
constexpr uint16_t kCompressionOff = 197;
constexpr uint16_t kPageFailed = 2;
constexpr uint16_t kNoMemory = 101;

uint16_t failed(InflateSite& site, int64_t error) {
  if (site.report) site.report(error);
  return kPageFailed;
}

}  // namespace

uint16_t PageInflate(InflateSite& site, uint16_t version, uint32_t pageSize, std::vector<uint8_t>& image) {
  if (image.size() == pageSize) return 0;
  if (!site.decompressor) return kCompressionOff;
  // The size test runs before getU16 reads the flags, and it keeps the later subtraction of 18
  // from wrapping below zero.
  if (version < kFormat950 || image.size() < kStreamAt || !(getU16(image.data() + kPageFlagsOffset950) & kCompressedFlag))
    return failed(site, kInflateNotCompressed);
  const uint32_t length = getU16(image.data() + kLengthAt);
  // A length past the page, or past the bytes sent.
  if (length > pageSize || image.size() - kStreamAt < length) return failed(site, kInflateTooLong);
  std::vector<uint8_t>& buffer = *site.inflateBuffer;
  if (buffer.size() < kInflateBufferBytes) {
    try {
      buffer.resize(kInflateBufferBytes);
    } catch (const std::bad_alloc&) {
      return kNoMemory;
    }
  }
  // Going in, out is the room to write; coming back, the bytes written. A page larger than the
  // buffer therefore fails the size comparison.
  uint32_t out = uint32_t(std::min<size_t>(buffer.size(), pageSize));
  if (!site.decompressor->decompress(image.data() + kStreamAt, length, buffer.data(), &out) || out != pageSize ||
      Crc32(buffer.data(), out) != getU32(image.data() + kCrcAt))
    return failed(site, kInflateBadPage);
  image.assign(buffer.begin(), buffer.begin() + pageSize);
  putU16(image.data() + kPageFlagsOffset950, uint16_t(getU16(image.data() + kPageFlagsOffset950) & ~kCompressedFlag));
  return 0;
}

}  // namespace clcache::fcr

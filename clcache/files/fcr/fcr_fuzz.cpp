// FCR images from outside (a server's reply, a file's page 0) through the format check,
// the geometry, the size limits and the owner data: no read past the image, no
// division by zero, no wrap of the largest data page below -1. The same bytes as a
// compressed 0x950 page image through PageInflate.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "clcache/files/fcr/fcr_fields.h"
#include "clcache/files/fcr/file_geometry.h"
#include "clcache/files/fcr/page_inflate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace clcache::fcr;
  if (size < 8) return 0;
  // The first 4 bytes pick pages per segment and the size settings; the rest is the
  // image, on a heap block of exactly its size.
  const uint32_t pagesPerSegment = uint32_t(data[0]) << 16 | uint32_t(data[1]) << 4;
  GeometrySettings settings;
  settings.largestFileKb = data[2] & 0x80 ? uint64_t(data[2]) << 12 : 0;
  settings.largeSegments = data[3] & 1;
  settings.engineFormat = data[3] & 2 ? 0x800 : 0x950;
  settings.diagnostics = data[3] & 4 ? 0x400 : 0;
  std::vector<uint8_t> image(data + 4, data + std::min<size_t>(size, 4096 + 4));

  {
    clcache::compressor::CodecDecompressor codec;
    std::vector<uint8_t> buffer;
    InflateSite site{&codec, &buffer, nullptr};
    std::vector<uint8_t> page = image;
    const uint32_t pageSize = 1024u << (data[3] & 3);
    if (PageInflate(site, 0x950, pageSize, page) == 0 && page.size() != pageSize)
      std::abort();
  }

  uint16_t version;
  uint32_t pageSize;
  bool owner;
  if (FcrCheck(image, &version, &pageSize, &owner) != 0) return 0;
  VcdeOpenFile file;
  if (FcrApply(file, image, settings) != 0) return 0;
  file.reservedBits = FcrReservedBits(image.data(), version);
  file.pagesPerSegment = pagesPerSegment;
  FileSizeLimits(file, settings);
  if (file.largestDataPage < -1) std::abort();
  if (MaxDataPages(FcrPageCount(image.data(), version), file) < -1) std::abort();
  uint8_t out[27];
  uint32_t length = data[3] >> 3;
  FcrOwnerInfo(image.data(), out, &length, version, owner);
  (void)FcrUsageCount(version, image.data());
  (void)FcrStamp(image.data(), version);
  (void)FcrStoredDataRef(image.data(), version);
  return 0;
}

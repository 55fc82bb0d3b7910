// PageInflate: restores a compressed page image as a 0x950 server sends it (flags @6
// bit 0, CRC-32 of the whole page @8, compressed length @16, the stream at 18) into
// the plain page, checked by its CRC-32.
//
// The caller holds the file's mutex (the inflate buffer is the file's).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "clcache/support/compressor/page_decompressor.h"

namespace clcache::fcr {

// Errors of a compressed page, reported with message 2111.
inline constexpr int64_t kInflateNotCompressed = 250;
inline constexpr int64_t kInflateTooLong = 251;
inline constexpr int64_t kInflateBadPage = 252;
inline constexpr size_t kInflateBufferBytes = 32832;

struct InflateSite {
  // Null when page compression is off for the process: a compressed page answers 197.
  compressor::PageDecompressor* decompressor = nullptr;
  std::vector<uint8_t>* inflateBuffer = nullptr;  // the file's, made on first use
  std::function<void(int64_t error)> report;      // the engine's error report
};

// 0 with `image` the page (an image of the page's size is left as it is), 2 after a
// reported error, 101 when the inflate buffer cannot be made, 197 with compression off.
uint16_t PageInflate(InflateSite& site, uint16_t version, uint32_t pageSize, std::vector<uint8_t>& image);

}  // namespace clcache::fcr

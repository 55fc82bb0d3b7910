// The compressed form of a 0x950 page as a server sends it: identity u32 @0 and kind
// u16 @4 as in the page, flags u16 @6 with bit 0 set, the CRC-32 of the whole page @8,
// u32 0 @12, the stream length C @16, then C bytes of the page compressor's stream.
// A pure function: safe from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace clcache::server {

inline constexpr size_t kCompressedPageHead = 18;

// False, leaving `image` alone, when the page does not shrink (or does not compress).
bool CompressPageImage(std::span<const uint8_t> page, std::vector<uint8_t>* image);

}  // namespace clcache::server

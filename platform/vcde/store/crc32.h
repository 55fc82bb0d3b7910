// CRC-32 (IEEE 802.3, reflected, polynomial 0xEDB88320) of a byte run: the page and
// delta-record checksum of the store. Pure function: thread-safe, never blocks.
#pragma once

#include <cstdint>
#include <span>

namespace vcde::store {

// `seed` continues an earlier crc32 over the bytes that came before.
uint32_t crc32(std::span<const uint8_t> bytes, uint32_t seed = 0);

}  // namespace vcde::store

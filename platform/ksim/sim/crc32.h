// CRC-32 (reflected, polynomial 0xEDB88320) of a byte run: the SimFs image's checksum
// and the test stamps'. Pure function.
#pragma once

#include <cstdint>
#include <span>

#include "platform/ksim/kernel_types.h"

namespace ksim {

// `seed` continues an earlier Crc32 over the bytes that came before.
KSIM_EXPORT uint32_t Crc32(std::span<const uint8_t> bytes, uint32_t seed = 0);

}  // namespace ksim

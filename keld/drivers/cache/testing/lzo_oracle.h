// The test-only decodability check: a stream decoded by the LZO library's safe
// decompressor. Never linked into a deliverable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace keld::testing {

// What lzo1x_decompress_safe makes of `stream` (at most 4096 bytes out), or nothing
// when it reports an error.
std::optional<std::vector<uint8_t>> LzoOracleDecode(const uint8_t* stream, size_t length);

}  // namespace keld::testing

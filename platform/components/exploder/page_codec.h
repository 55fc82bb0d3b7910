// The page compressor's codec: zlib raw deflate (window bits -15) at level 1, which
// the engine uses for compressed page replies and the page-compression component
// wraps. Pure functions over byte runs: thread-safe, never block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vq::exploder {

// Compresses all of `in` into `out` (resized to the compressed length); false when
// zlib fails.
bool pageCompress(std::span<const uint8_t> in, std::vector<uint8_t>* out);
// Inflates `in` into `out`, which must be exactly filled: false for a stream that is
// corrupt, truncated, longer than `out` or shorter than it.
bool pageInflate(std::span<const uint8_t> in, std::span<uint8_t> out);

}  // namespace vq::exploder

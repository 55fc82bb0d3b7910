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
enum class InflateResult { kDone, kTooSmall, kCorrupt };
// Inflates all of `in` into the start of `out` and sets *length to the bytes written:
// kTooSmall when the output does not fit `out`, kCorrupt for a stream that is corrupt,
// truncated or followed by more bytes.
InflateResult pageInflateInto(std::span<const uint8_t> in, std::span<uint8_t> out, size_t* length);
// Inflates `in` into `out`, which must be exactly filled: false for a stream that is
// corrupt, truncated, longer than `out` or shorter than it.
bool pageInflate(std::span<const uint8_t> in, std::span<uint8_t> out);

}  // namespace vq::exploder

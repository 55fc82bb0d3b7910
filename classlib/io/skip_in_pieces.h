// The skip of the stream and reader bases: reads and discards through a small buffer
// of the caller's unit type. Internal to the library; stateless.
#pragma once

#include <algorithm>
#include <cstdint>

namespace vq::io::detail {

// Pieces of at most 256 units are read until `count` are gone or a read answers less
// than 1 (end of input, or nothing delivered: stopping there keeps a stream that
// answers 0 from spinning the loop). Answers the number skipped; 0 for a count of 0
// or less.
template <class Unit, class Read>
int32_t skipInPieces(int32_t count, Read read) {
  constexpr int32_t kPiece = 256;
  Unit piece[kPiece];
  int32_t skipped = 0;
  while (skipped < count) {
    int32_t got = read(piece, std::min(kPiece, count - skipped));
    if (got < 1) break;
    skipped += got;
  }
  return skipped;
}

}  // namespace vq::io::detail

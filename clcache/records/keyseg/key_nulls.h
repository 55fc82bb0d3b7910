// Null keys: whether a key image must stay out of its index, and whether a key has
// (or a search key sets) a null indicator.
//
// A segment is null when every byte of it holds its null value; a null-indicator pair
// (the indicator and the value segment after it) is null when its indicator byte is
// non-zero. Segments that an image is too short for are not null. Pure functions:
// thread-safe, never block.
#pragma once

#include <cstdint>
#include <span>

#include "clcache/records/keyseg/key_spec.h"

namespace clcache::keyseg {

// Only keys with kSegmentNullWhenAny or kSegmentNullWhenAll can be null: with the
// first, any null segment makes the key null; with the second alone, every segment
// must be null.
bool KeyIsNull(std::span<const uint8_t> key, const KeySpec& spec);

// A segment of the key is a null indicator.
bool KeyHasNullIndicator(const KeySpec& spec);

// A null indicator of `key` is non-zero.
bool SearchKeyHasNull(std::span<const uint8_t> key, const KeySpec& spec);

}  // namespace clcache::keyseg

// The numbered data-file names a new table steps through when its file cannot be made
// at its location: the base (the location up to its first ".", cut so that a numbered
// name fits the 64-character location) and, for n from 0 to 998, the base, n in three
// digits and ".vkd".
//
// Pure functions: thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int32_t kMostNumberedName = 998;

// The base of `location` into `base` (room for 65 bytes), at most `most` characters
// (but never so long that a numbered name exceeds 64).
void RecmgrNumberedNameBase(const char* location, size_t most, char* base);
// `base`, `n` in three digits and ".vkd" into `name` (room for 65 bytes).
void RecmgrNumberedName(const char* base, int32_t n, char* name);

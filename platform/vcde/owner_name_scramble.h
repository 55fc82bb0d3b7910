// The scrambled form of a file's owner name, shared by the engine (which answers the
// file query with it), the backup event handler (which turns it back into the open
// credential) and the record-access library (ScramblePasswordA / ScramblePasswordB).
//
// Both transforms work in place on a 9-byte area. Plain form: the 8-byte owner name
// (blank-padded) in bytes 0-7. Scrambled form: a check byte (the sum modulo 256 of
// plain bytes 0-6), then four little-endian 16-bit words. The check byte's low bit
// picks one of two fixed arrangements of the plain words w0..w3:
//   0: rotl(w0,3), rotr(w1,5), -w2, rotl(w3,7)
//   1: rotr(w3,7), rotl(w2,5), -w1, rotr(w0,3)
// Every module that meets the scrambled form must use these functions, so the
// arrangements are written down once, here.
//
// Header-only, standard library only; pure functions: thread-safe, never block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vcde {

inline constexpr size_t kOwnerNameBytes = 8;
inline constexpr size_t kOwnerNameAreaBytes = 9;

namespace owner_name_detail {

constexpr uint16_t rotl16(uint16_t v, unsigned n) { return uint16_t((v << n) | (v >> (16 - n))); }
constexpr uint16_t rotr16(uint16_t v, unsigned n) { return uint16_t((v >> n) | (v << (16 - n))); }
constexpr uint16_t negate16(uint16_t v) { return uint16_t(0u - v); }
constexpr uint16_t getWord(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
constexpr void putWord(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

}  // namespace owner_name_detail

// The four words of a plain name (8 bytes at `plain`) in arrangement `arrangement`
// (0 or 1), written as 8 bytes to `out`; the page format's owner image picks the
// arrangement by its own rule.
constexpr void arrangeOwnerWords(const uint8_t* plain, unsigned arrangement, uint8_t* out) {
  using namespace owner_name_detail;
  uint16_t w[4] = {getWord(plain), getWord(plain + 2), getWord(plain + 4), getWord(plain + 6)};
  uint16_t s[4];
  if ((arrangement & 1) == 0) {
    s[0] = rotl16(w[0], 3);
    s[1] = rotr16(w[1], 5);
    s[2] = negate16(w[2]);
    s[3] = rotl16(w[3], 7);
  } else {
    s[0] = rotr16(w[3], 7);
    s[1] = rotl16(w[2], 5);
    s[2] = negate16(w[1]);
    s[3] = rotr16(w[0], 3);
  }
  for (size_t i = 0; i < 4; ++i) putWord(out + 2 * i, s[i]);
}

// Plain name in bytes 0-7 of `area` (9 bytes) -> scrambled form in bytes 0-8.
constexpr void scrambleOwnerName(uint8_t* area) {
  uint8_t check = 0;
  for (size_t i = 0; i < 7; ++i) check = uint8_t(check + area[i]);
  uint8_t plain[kOwnerNameBytes] = {};
  for (size_t i = 0; i < kOwnerNameBytes; ++i) plain[i] = area[i];
  area[0] = check;
  arrangeOwnerWords(plain, check, area + 1);
}

// Scrambled form in bytes 0-8 of `area` -> plain name in bytes 0-7 and a zero in byte 8.
constexpr void unscrambleOwnerName(uint8_t* area) {
  using namespace owner_name_detail;
  uint16_t s[4] = {getWord(area + 1), getWord(area + 3), getWord(area + 5), getWord(area + 7)};
  uint16_t w[4];
  if ((area[0] & 1) == 0) {
    w[0] = rotr16(s[0], 3);
    w[1] = rotl16(s[1], 5);
    w[2] = negate16(s[2]);
    w[3] = rotr16(s[3], 7);
  } else {
    w[3] = rotl16(s[0], 7);
    w[2] = rotr16(s[1], 5);
    w[1] = negate16(s[2]);
    w[0] = rotl16(s[3], 3);
  }
  for (size_t i = 0; i < 4; ++i) putWord(area + 2 * i, w[i]);
  area[8] = 0;
}

}  // namespace vcde

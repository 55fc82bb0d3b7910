// vq::text::charset::detail::SingleByteCodePage: the constant tables of one
// table-driven single-byte code page, shared by all its converters: the character of
// each byte and, for encoding, a page index (the offset in the byte data of the page
// of each high byte of a UTF-16 unit) over byte pages in which 0 means "no byte"
// (except for U+0000 itself). Pages without a mapped character share one zero page,
// so every lookup is two array reads. The encoder pages are built at compile time as
// the exact inverse of the byte-to-character table. Immutable; any thread may read.
#pragma once

#include <array>
#include <cstdint>

namespace vq::text::charset::detail {

struct SingleByteCodePage {
  const char16_t* name;      // canonical encoding name
  const char16_t* toChar;    // 256 units; U+FFFD: the byte has no character
  const int32_t* pageIndex;  // 256 offsets into toByte
  const uint8_t* toByte;
};

const SingleByteCodePage& cp437CodePage();
const SingleByteCodePage& cp1252CodePage();

// The inverse of a byte-to-character table, as encoder pages.
template <int32_t Pages>
struct EncoderPages {
  int32_t pageIndex[256];
  uint8_t toByte[Pages * 256];
};

using ByteToCharTable = std::array<char16_t, 256>;

// The encoder pages a table needs: one per high byte that has a mapped character,
// and the shared zero page.
constexpr int32_t encoderPagesNeeded(const ByteToCharTable& toChar) {
  bool used[256] = {};
  int32_t pages = 1;
  for (char16_t c : toChar) {
    if (c != 0xFFFD && !used[c >> 8]) {
      used[c >> 8] = true;
      ++pages;
    }
  }
  return pages;
}

// Fails to compile when two bytes map to one character, since the encoder could not
// be the exact inverse then.
template <int32_t Pages>
constexpr EncoderPages<Pages> invertTable(const ByteToCharTable& toChar) {
  EncoderPages<Pages> pages{};
  int32_t next = 1;
  for (char16_t c : toChar) {
    if (c != 0xFFFD && pages.pageIndex[c >> 8] == 0) pages.pageIndex[c >> 8] = 256 * next++;
  }
  bool taken[Pages * 256] = {};
  for (int32_t byte = 0; byte < 256; ++byte) {
    const char16_t c = toChar[byte];
    if (c == 0xFFFD) continue;
    const int32_t slot = pages.pageIndex[c >> 8] + (c & 0xFF);
    if (taken[slot]) throw "two bytes map to one character";
    taken[slot] = true;
    pages.toByte[slot] = static_cast<uint8_t>(byte);
  }
  return pages;
}

}  // namespace vq::text::charset::detail

/*
 * Checks, decodes, encodes, compares and truncates UTF-8 by working on the bytes directly. The
 * length announced by a first byte drives nearly everything: decoding passes it to Utf8IsLegal
 * before computing a value, and the comparison and the copy use it to find character boundaries. A
 * decoded value of 0 means failure, which the comparison relies on to fall back to the raw byte.
 */
#include "clcache/support/utf8_tools.h"

#include <cstring>

#include "clcache/support/unicode_upper.h"

namespace {

// Sequence length announced by a first byte; 0 for a continuation byte.
constexpr uint8_t sequenceLength(uint8_t first) {
  if (first < 0x80) return 1;
  if (first < 0xC0) return 0;
  if (first < 0xE0) return 2;
  if (first < 0xF0) return 3;
  if (first < 0xF8) return 4;
  if (first < 0xFC) return 5;
  return 6;
}

// Without the test, the length 0 of a continuation byte would wrap to 255.
constexpr uint8_t trailingBytes(uint8_t first) {
  uint8_t length = sequenceLength(first);
  return length ? uint8_t(length - 1) : 0;
}

// What accumulating n bytes six bits at a time adds beyond the code point.
constexpr uint32_t kOffsets[6] = {0x00000000, 0x00003080, 0x000E2080, 0x03C82080, 0xFA082080, 0x82082080};

bool isContinuation(uint8_t byte) { return byte >= 0x80 && byte <= 0xBF; }

// Decodes at `text` bounded by its terminator: the trailing bytes are read only while
// none of them is the terminator.
uint32_t decodeTerminated(const uint8_t* text) {
  uint8_t trailing = trailingBytes(text[0]);
  for (uint8_t i = 1; i <= trailing; ++i)
    if (text[i] == 0) return 0;
  return Utf8DecodeChar(text, text + trailing);
}

// Bytes to step over at `text`: its sequence length (1 for a continuation byte), not
// past the terminator.
size_t stepOver(const uint8_t* text) {
  size_t length = sequenceLength(text[0]);
  if (length == 0) length = 1;
  size_t step = 1;
  while (step < length && text[step] != 0) ++step;
  return step;
}

}  // namespace

uint8_t Utf8SequenceLength(uint8_t first) { return sequenceLength(first); }

// The length is not checked against the first byte, so the caller must pass the one that byte
// announces.
bool Utf8IsLegal(int32_t length, const uint8_t* first) {
  if (length < 1 || length > 4) return false;
  for (int32_t i = 2; i < length; ++i)
    if (!isContinuation(first[i])) return false;
  if (length >= 2) {
    uint8_t second = first[1];
    if (second > 0xBF) return false;
    // The limits on the second byte depend on the first: after E0 and F0 they exclude overlong
    // forms, after F4 anything above U+10FFFF.
    switch (first[0]) {
      case 0xE0:
        if (second < 0xA0) return false;
        break;
      case 0xF0:
        if (second < 0x90) return false;
        break;
      case 0xF4:
        if (second > 0x8F || second < 0x80) return false;
        break;
      default:
        if (second < 0x80) return false;
    }
  }
  return !(first[0] >= 0x80 && first[0] < 0xC2) && first[0] <= 0xF4;
}

uint32_t Utf8DecodeChar(const uint8_t* first, const uint8_t* last) {
  uint8_t trailing = trailingBytes(first[0]);
  if (last < first || size_t(last - first) < trailing) return 0;
  if (!Utf8IsLegal(trailing + 1, first)) return 0;
  uint32_t value = 0;
  // The marker bits are added in too and taken off in one subtraction. E2 82 AC sums to 0xE412C;
  // less 0xE2080 that is 0x20AC.
  for (uint8_t i = 0; i <= trailing; ++i) value = (value << 6) + first[i];
  value -= kOffsets[trailing];
  return value >= 0x110000 ? 0xFFFD : value;
}

int32_t Utf8EncodeChar(uint32_t codePoint, uint8_t* start, uint8_t* end) {
  if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x1FFFFF) return -1;
  ptrdiff_t length = codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint <= 0xFFFF ? 3 : 4;
  if (end - start < length) return -2;
  static constexpr uint8_t kLengthMark[5] = {0, 0x00, 0xC0, 0xE0, 0xF0};
  // Filled from the end, since the low six bits come off first: 0x20AC gives AC, then 82, and the
  // remaining 2 joins the mark E0 as E2.
  for (ptrdiff_t i = length - 1; i > 0; --i) {
    start[i] = uint8_t(0x80 | (codePoint & 0x3F));
    codePoint >>= 6;
  }
  start[0] = uint8_t(kLengthMark[length] | codePoint);
  return 0;
}

int32_t Utf8CompareNoCase(const char* left, const char* right) {
  auto a = reinterpret_cast<const uint8_t*>(left);
  auto b = reinterpret_cast<const uint8_t*>(right);
  for (;;) {
    if (*a == 0 || *b == 0) return int32_t(int8_t(*a)) - int32_t(int8_t(*b));
    uint32_t codeA = decodeTerminated(a);
    uint32_t codeB = decodeTerminated(b);
    uint32_t valueA = codeA ? UnicodeToUpper(codeA) : *a;
    uint32_t valueB = codeB ? UnicodeToUpper(codeB) : *b;
    if (valueA != valueB) return int32_t(valueA) - int32_t(valueB);
    // Each side steps by its own length, because equal characters can differ in size: U+017F takes
    // two bytes, its match "s" one.
    a += stepOver(a);
    b += stepOver(b);
  }
}

void Utf8CopyTruncate(char* destination, const char* source, size_t n) {
  if (n == 0) return;
  size_t length = std::strlen(source);
  // Signed: n - 4 wraps for n below 4.
  if (int64_t(length) <= int64_t(n) - 4 || length == 0) {
    std::memcpy(destination, source, length + 1);
    return;
  }
  auto bytes = reinterpret_cast<const uint8_t*>(source);
  size_t kept = length < n - 1 ? length : n - 1;
  if (kept > 0) {
    size_t start = kept - 1;
    while (start > 0 && isContinuation(bytes[start])) --start;
    // Drops the last character if its full length does not fit. For "ab" and a euro sign with n =
    // 5, `start` goes back to 2, where 2 bytes of room are too few for 3, so "ab" remains.
    if (n - 1 - start < sequenceLength(bytes[start])) kept = start;
  }
  std::memcpy(destination, source, kept);
  destination[kept] = 0;
}

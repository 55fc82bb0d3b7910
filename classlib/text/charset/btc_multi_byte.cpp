/*
 * Runs the decoding loop for encodings whose subclass supplies decodeChar. Each round offers the
 * bytes left, receives a code point and the number of bytes used, writes the units or the
 * substitution, and only then advances the input. The local positions reach the caller through
 * stop(), on return and before each throw.
 */
#include "classlib/text/charset/btc_multi_byte.h"

#include <algorithm>

#include "classlib/result_exception.h"
#include "classlib/text/charset/charset_exceptions.h"

namespace vq::text::charset {

BTCMultiByte::~BTCMultiByte() = default;

int32_t BTCMultiByte::convert(const uint8_t* input, int32_t& inputIndex, int32_t inputEnd, char16_t* output,
                              int32_t& outputIndex, int32_t outputEnd) {
  checkRange(input, inputIndex, inputEnd);
  checkRange(output, outputIndex, outputEnd);
  int32_t in = inputIndex;
  int32_t out = outputIndex;
  const int32_t start = out;
  auto stop = [&] {
    inputIndex = in;
    outputIndex = out;
    return out - start;
  };
  while (in < inputEnd) {
    const int32_t available = inputEnd - in;
    // Goes in as the bytes available and comes back as the bytes used.
    int32_t count = available;
    const uint32_t c = decodeChar(input + in, count);
    // "More input needed" comes first: the adapter presets U+FFFD, so a sequence cut
    // by the end of the input would otherwise turn into substitutions.
    if (count == 0) break;
    // A count outside the range would move the input position out of the buffer.
    if (count < 0 || count > available) {
      stop();
      throw ResultException(E_FAIL);
    }
    // Checked after decoding, so the character is dropped here and decoded again on the next call.
    if (out == outputEnd) break;
    if (c == 0xFFFD || c > 0x10FFFF) {
      if (!isSubstitutionMode()) {
        stop();
        throw UnmappableCharacterException();
      }
      const int32_t length = substitutionLength();
      // Breaking before the input advances keeps the bytes for a call with more room.
      if (outputEnd - out < length) break;
      std::copy_n(substitutionChars(), length, output + out);
      out += length;
    } else if (c <= 0xFFFF) {
      if (c >= 0xD800 && c <= 0xDFFF) {
        stop();
        throw InvalidCharacterException(String(u"Invalid byte sequence (decoded chars in surrogate range)"));
      }
      output[out++] = static_cast<char16_t>(c);
    } else {
      if (outputEnd - out < 2) break;
      // For U+1F600 the offset is 0xF600: its upper bits 0x3D give 0xD83D and its lower ten bits
      // 0x200 give 0xDE00.
      output[out++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      output[out++] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
    in += count;
  }
  return stop();
}

int32_t BTCMultiByte::flush(char16_t* output, int32_t& outputIndex, int32_t outputEnd) {
  checkRange(output, outputIndex, outputEnd);
  return 0;
}

void BTCMultiByte::reset() {}

const char16_t* BTCMultiByte::getCharacterEncoding() const { return m_name.getData(); }

int32_t BTCMultiByte::getMaxBytesPerChar() const { return m_maxBytesPerChar; }

int32_t BTCMultiByte::getMaxCharsPerByte() const { return m_maxCharsPerByte; }

}  // namespace vq::text::charset

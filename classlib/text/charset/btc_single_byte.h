// vq::text::charset::BTCSingleByte: the base of the decoders whose every byte is one
// character (ASCII, ISO8859_1 and the table-driven code pages).
//
// Keeps nothing between calls. A byte without a character (decodeChar U+FFFD) takes
// the substitution, which is exactly one character: setSubstitutionChars refuses any
// other count, so a byte is never silently dropped. One stream at a time, not
// thread-safe; nothing blocks.
#pragma once

#include <cstdint>

#include "classlib/text/charset/byte_to_char_converter.h"
#include "classlib/text/charset/charset_exceptions.h"
#include "classlib/vqcl_api.h"

namespace vq::text::charset {

class VQCL_API BTCSingleByte : public ByteToCharConverter {
 public:
  ~BTCSingleByte() override;

  // Writes nothing.
  int32_t flush(char16_t* output, int32_t& outputIndex, int32_t outputEnd) override;
  void reset() override;                        // nothing to forget
  int32_t getMaxBytesPerChar() const override;  // 1
  int32_t getMaxCharsPerByte() const override;  // 1
  // vq::RangeErrorException for any count but 1.
  void setSubstitutionChars(const char16_t* source, int32_t count) override;

 protected:
  // Each concrete decoder has one map from a byte to its character, U+FFFD when it has
  // none; its convert and decodeChar both go through it, so convert runs the map
  // inline instead of a virtual call per byte.

  // The loop of convert over `map`.
  template <class Map>
  int32_t decodeBytes(Map map, const uint8_t* input, int32_t& inputIndex, int32_t inputEnd, char16_t* output,
                      int32_t& outputIndex, int32_t outputEnd);
  // decodeChar over `map`: the character of the first byte (count 1), or U+FFFD with
  // count 0 when no byte is available.
  template <class Map>
  static uint32_t decodeOne(Map map, const uint8_t* input, int32_t& count) {
    if (count < 1 || !input) {
      count = 0;
      return 0xFFFD;
    }
    count = 1;
    return map(*input);
  }
};

template <class Map>
int32_t BTCSingleByte::decodeBytes(Map map, const uint8_t* input, int32_t& inputIndex, int32_t inputEnd,
                                   char16_t* output, int32_t& outputIndex, int32_t outputEnd) {
  checkRange(input, inputIndex, inputEnd);
  checkRange(output, outputIndex, outputEnd);
  int32_t in = inputIndex;
  int32_t out = outputIndex;
  const int32_t start = out;
  while (in < inputEnd && out < outputEnd) {
    char16_t c = map(input[in]);
    if (c == 0xFFFD) {
      if (!isSubstitutionMode()) {
        inputIndex = in;
        outputIndex = out;
        throw UnmappableCharacterException();
      }
      c = substitutionChars()[0];
    }
    output[out++] = c;
    ++in;
  }
  inputIndex = in;
  outputIndex = out;
  return out - start;
}

}  // namespace vq::text::charset

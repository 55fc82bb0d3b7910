// vq::text::charset::CTBSingleByte: the base of the encoders whose every character is
// one byte (ASCII, ISO8859_1 and the table-driven code pages).
//
// Keeps one pending high surrogate between convert calls: no single-byte encoding
// maps a surrogate pair, but the pair must be seen whole to become one substitution.
// The substitution is exactly one byte: setSubstitutionBytes refuses any other length,
// so an unmappable character is never silently dropped. One stream at a time, not
// thread-safe; nothing blocks.
#pragma once

#include <algorithm>
#include <cstdint>

#include "classlib/text/charset/char_to_byte_converter.h"
#include "classlib/text/charset/charset_exceptions.h"
#include "classlib/string.h"
#include "classlib/vqcl_api.h"

namespace vq::text::charset {

class VQCL_API CTBSingleByte : public CharToByteConverter {
 public:
  ~CTBSingleByte() override;

  // Writes nothing; InvalidCharacterException "leading surrogate without trailing"
  // while a high surrogate is pending.
  int32_t flush(uint8_t* output, int32_t& outputIndex, int32_t outputEnd) override;
  // Drops the pending high surrogate.
  void reset() override;
  int32_t getMaxBytesPerChar() const override;  // 1
  int32_t getMaxCharsPerByte() const override;  // 1
  // vq::RangeErrorException for any length but 1.
  void setSubstitutionBytes(const uint8_t* source, int32_t length) override;

 protected:
  // Each concrete encoder has one map from a UTF-16 unit to its byte, 0 when it has
  // none (U+0000 itself maps to 0); its convert and encodeChar both go through it, so
  // convert runs the map inline instead of a virtual call per unit.

  // The loop of convert over `map`.
  template <class Map>
  int32_t encodeUnits(Map map, const char16_t* input, int32_t& inputIndex, int32_t inputEnd, uint8_t* output,
                      int32_t& outputIndex, int32_t outputEnd);
  // encodeChar over `map`: one byte, or 0 when the code point has none.
  template <class Map>
  static int32_t encodeOne(Map map, uint32_t codePoint, uint8_t* destination, int32_t room) {
    if (codePoint > 0xFFFF || room < 1 || !destination) return 0;
    const uint8_t c = map(static_cast<char16_t>(codePoint));
    if (c == 0 && codePoint != 0) return 0;
    *destination = c;
    return 1;
  }

 private:
  char16_t m_pendingHigh = 0;  // 0: none
};

template <class Map>
int32_t CTBSingleByte::encodeUnits(Map map, const char16_t* input, int32_t& inputIndex, int32_t inputEnd,
                                   uint8_t* output, int32_t& outputIndex, int32_t outputEnd) {
  checkRange(input, inputIndex, inputEnd);
  checkRange(output, outputIndex, outputEnd);
  // Locals only in the loop: byte stores may alias any member, which would reload it
  // for every unit.
  int32_t in = inputIndex;
  int32_t out = outputIndex;
  char16_t pending = m_pendingHigh;
  const int32_t start = out;
  // The indexes and the pending surrogate reach the object on every way out, a throw
  // included.
  auto stop = [&] {
    inputIndex = in;
    outputIndex = out;
    m_pendingHigh = pending;
    return out - start;
  };
  while (in < inputEnd) {
    if (pending == 0) {
      // The run of mapped units, as far as both sides allow: one test per unit.
      const int32_t n = std::min(inputEnd - in, outputEnd - out);
      int32_t i = 0;
      for (; i < n; ++i) {
        const char16_t u = input[in + i];
        const uint8_t c = map(u);
        if (c == 0 && u != 0) break;
        output[out + i] = c;
      }
      in += i;
      out += i;
      if (i == n) break;  // input used up or output full
    }
    // A unit without a byte, or one after a pending high surrogate.
    const char16_t u = input[in];
    if (pending == 0) {
      if (u >= 0xD800 && u <= 0xDBFF) {
        pending = u;
        ++in;
        continue;
      }
      if (u >= 0xDC00 && u <= 0xDFFF) {
        stop();
        throw InvalidCharacterException(String(u"trailing surrogate without leading"));
      }
    } else if (u < 0xDC00 || u > 0xDFFF) {
      pending = 0;
      stop();
      throw InvalidCharacterException(String(u"leading surrogate without trailing"));
    }
    // Unmappable: the unit, or the pair that the pending surrogate begins.
    if (!isSubstitutionMode()) {
      pending = 0;
      stop();
      throw UnmappableCharacterException();
    }
    if (out == outputEnd) break;
    output[out++] = substitutionBytes()[0];
    pending = 0;
    ++in;
  }
  return stop();
}

}  // namespace vq::text::charset

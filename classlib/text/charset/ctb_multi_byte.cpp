/*
 * Turns UTF-16 units into the bytes that a subclass's encodeChar supplies for each code point. A
 * high surrogate without bytes of its own is parked in m_pendingHigh and joined with the next
 * unit; convert clears it only once the pair's bytes or its substitution are written. Input may
 * end with one still pending, so flush has to follow the last convert to report it.
 */
#include "classlib/text/charset/ctb_multi_byte.h"

#include <cstring>

#include "classlib/text/charset/charset_exceptions.h"

namespace vq::text::charset {

CTBMultiByte::~CTBMultiByte() = default;

int32_t CTBMultiByte::convert(const char16_t* input, int32_t& inputIndex, int32_t inputEnd, uint8_t* output,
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
  uint8_t bytes[kCharRoom];
  while (in < inputEnd) {
    const char16_t u = input[in];
    const bool low = u >= 0xDC00 && u <= 0xDFFF;
    uint32_t codePoint = u;
    if (m_pendingHigh != 0) {
      if (!low) {
        stop();
        throw InvalidCharacterException(String(u"leading surrogate without trailing"));
      }
      // D83D then DE00 gives 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600.
      codePoint = 0x10000 + (static_cast<uint32_t>(m_pendingHigh) - 0xD800) * 0x400 + (u - 0xDC00);
    }
    // Asked even for a lone surrogate, which becomes pending or an error only if it gets no bytes;
    // -1 is handled like 0.
    const int32_t n = encodeChar(codePoint, bytes, kCharRoom);
    if (n > 0) {
      // The unit stays unconsumed and a pending surrogate stays set, so the next call encodes the
      // same code point again.
      if (outputEnd - out < n) break;
      std::memcpy(output + out, bytes, static_cast<size_t>(n));
      out += n;
      m_pendingHigh = 0;
      ++in;
      continue;
    }
    if (m_pendingHigh == 0 && u >= 0xD800 && u <= 0xDBFF) {
      m_pendingHigh = u;
      ++in;
      continue;
    }
    if (m_pendingHigh == 0 && low) {
      stop();
      throw InvalidCharacterException(String(u"trailing surrogate without leading"));
    }
    if (!isSubstitutionMode()) {
      stop();
      throw UnmappableCharacterException();
    }
    const int32_t length = substitutionLength();
    if (outputEnd - out < length) break;
    std::memcpy(output + out, substitutionBytes(), static_cast<size_t>(length));
    out += length;
    m_pendingHigh = 0;
    ++in;
  }
  return stop();
}

int32_t CTBMultiByte::flush(uint8_t* output, int32_t& outputIndex, int32_t outputEnd) {
  checkRange(output, outputIndex, outputEnd);
  if (m_pendingHigh != 0) throw InvalidCharacterException(String(u"leading surrogate without trailing"));
  return 0;
}

void CTBMultiByte::reset() { m_pendingHigh = 0; }

const char16_t* CTBMultiByte::getCharacterEncoding() const { return m_name.getData(); }

int32_t CTBMultiByte::getMaxBytesPerChar() const { return m_maxBytesPerChar; }

int32_t CTBMultiByte::getMaxCharsPerByte() const { return m_maxCharsPerByte; }

}  // namespace vq::text::charset

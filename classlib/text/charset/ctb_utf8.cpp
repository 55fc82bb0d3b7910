#include "classlib/text/charset/ctb_utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "classlib/text/charset/utf16_units.h"
#include "classlib/text/charset/utf_surrogate_error.h"

namespace vq::text::charset {

namespace {

inline uint8_t* put2(uint8_t* out, uint32_t v) {
  out[0] = static_cast<uint8_t>(0xC0 | (v >> 6));
  out[1] = static_cast<uint8_t>(0x80 | (v & 0x3F));
  return out + 2;
}

inline uint8_t* put3(uint8_t* out, uint32_t v) {
  out[0] = static_cast<uint8_t>(0xE0 | (v >> 12));
  out[1] = static_cast<uint8_t>(0x80 | ((v >> 6) & 0x3F));
  out[2] = static_cast<uint8_t>(0x80 | (v & 0x3F));
  return out + 3;
}

inline uint8_t* put4(uint8_t* out, uint32_t v) {
  out[0] = static_cast<uint8_t>(0xF0 | (v >> 18));
  out[1] = static_cast<uint8_t>(0x80 | ((v >> 12) & 0x3F));
  out[2] = static_cast<uint8_t>(0x80 | ((v >> 6) & 0x3F));
  out[3] = static_cast<uint8_t>(0x80 | (v & 0x3F));
  return out + 4;
}

// Encodes blocks of eight units below U+0800 (ASCII and Latin text) while input and
// room last; stops at the first block with anything else, which the caller encodes
// unit by unit.
inline void encodeLatinBlocks(const char16_t*& in, const char16_t* inEnd, uint8_t*& out, const uint8_t* outEnd) {
#if defined(__SSE2__)
  const __m128i aboveLatin = _mm_set1_epi16(static_cast<short>(0xF800));
  const __m128i aboveAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
  while (inEnd - in >= 8 && outEnd - out >= 16) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, aboveAscii), _mm_setzero_si128())) == 0xFFFF) {
      // ASCII: sixteen units at once where the next eight are ASCII too.
      if (inEnd - in >= 16) {
        const __m128i more = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(more, aboveAscii), _mm_setzero_si128())) == 0xFFFF) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(units, more));
          in += 16;
          out += 16;
          continue;
        }
      }
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(units, units));
      in += 8;
      out += 8;
      continue;
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, aboveLatin), _mm_setzero_si128())) != 0xFFFF) break;
    // The two bytes of every unit as if it took the two-byte form, and whether it
    // does, then stored without a branch per unit (which form comes next is as good
    // as random in Latin text): the second byte of a one-byte form goes to a scratch
    // byte, so nothing lands past the output produced.
    const __m128i isTwo = _mm_cmpgt_epi16(units, _mm_set1_epi16(0x7F));
    const __m128i lead = _mm_or_si128(_mm_srli_epi16(units, 6), _mm_set1_epi16(0xC0));
    const __m128i trail = _mm_or_si128(_mm_and_si128(units, _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80));
    alignas(16) uint16_t first[8];
    alignas(16) uint16_t second[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(first),
                    _mm_or_si128(_mm_and_si128(isTwo, lead), _mm_andnot_si128(isTwo, units)));
    _mm_store_si128(reinterpret_cast<__m128i*>(second), _mm_and_si128(isTwo, trail));
    uint8_t scratch;
    for (int32_t i = 0; i < 8; ++i) {
      const int32_t two = second[i] != 0;
      out[0] = static_cast<uint8_t>(first[i]);
      *(two != 0 ? out + 1 : &scratch) = static_cast<uint8_t>(second[i]);
      out += 1 + two;
    }
    in += 8;
  }
#endif
}

}  // namespace

CTBUTF8::~CTBUTF8() = default;

int32_t CTBUTF8::convert(const char16_t* input, int32_t& inputIndex, int32_t inputEnd, uint8_t* output,
                         int32_t& outputIndex, int32_t outputEnd) {
  checkRange(input, inputIndex, inputEnd);
  checkRange(output, outputIndex, outputEnd);
  const char16_t* in = input + inputIndex;
  const char16_t* const inEnd = input + inputEnd;
  uint8_t* const outStart = output + outputIndex;
  uint8_t* out = outStart;
  const uint8_t* const outEnd = output + outputEnd;
  // A local copy: the byte stores could alias the member and force a reload per unit.
  char16_t pendingHigh = m_pendingHigh;
  bool paired = true;
  while (in < inEnd && out < outEnd) {
    const uint32_t unit = *in;
    if (pendingHigh != 0) {
      if (!utf16::isLowSurrogate(unit)) {
        paired = false;
        break;
      }
      if (outEnd - out < 4) break;
      out = put4(out, utf16::combine(pendingHigh, unit));
      pendingHigh = 0;
    } else if (unit < 0x800) {
      const char16_t* const before = in;
      encodeLatinBlocks(in, inEnd, out, outEnd);
      if (in != before) continue;
      if (unit < 0x80) {
        *out++ = static_cast<uint8_t>(unit);
      } else {
        if (outEnd - out < 2) break;
        out = put2(out, unit);
      }
    } else if (utf16::isHighSurrogate(unit)) {
      pendingHigh = static_cast<char16_t>(unit);
    } else {
      if (outEnd - out < 3) break;
      // A run of three-byte forms (CJK text) in a loop of its own.
      do {
        out = put3(out, *in++);
      } while (in < inEnd && outEnd - out >= 3 && *in >= 0x800 && !utf16::isHighSurrogate(*in));
      continue;
    }
    ++in;
  }
  m_pendingHigh = pendingHigh;
  inputIndex = static_cast<int32_t>(in - input);
  outputIndex = static_cast<int32_t>(out - output);
  if (!paired) throwLeadingSurrogateWithoutTrailing();
  return static_cast<int32_t>(out - outStart);
}

int32_t CTBUTF8::flush(uint8_t* output, int32_t& outputIndex, int32_t outputEnd) {
  checkRange(output, outputIndex, outputEnd);
  if (m_pendingHigh != 0) throwLeadingSurrogateWithoutTrailing();
  return 0;
}

void CTBUTF8::reset() { m_pendingHigh = 0; }

const char16_t* CTBUTF8::getCharacterEncoding() const { return u"UTF-8"; }

int32_t CTBUTF8::getMaxBytesPerChar() const { return 6; }

int32_t CTBUTF8::getMaxCharsPerByte() const { return 1; }

}  // namespace vq::text::charset

#include "classlib/text/charset/btc_utf8.h"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "classlib/string.h"
#include "classlib/text/charset/charset_exceptions.h"
#include "classlib/text/charset/utf16_units.h"
#include "classlib/text/charset/utf_decoder_substitution.h"

namespace vq::text::charset {

namespace {

inline bool isContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Decodes blocks of sixteen bytes that hold only ASCII and well-formed two-byte forms
// (most Latin text) while input and room last; stops at the first block with anything
// else, which the caller decodes form by form.
inline void decodeLatinBlocks(const uint8_t*& in, const uint8_t* inEnd, char16_t*& out, const char16_t* outEnd) {
#if defined(__SSE2__)
  while (inEnd - in >= 16 && outEnd - out >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const uint32_t high = static_cast<uint32_t>(_mm_movemask_epi8(bytes));
    if (high == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(bytes, _mm_setzero_si128()));
      in += 16;
      out += 16;
      continue;
    }
    // As signed bytes, continuations 80..BF are below -64 and leads C2..DF lie
    // between -63 and -32 (both excluded).
    const uint32_t continuations = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmplt_epi8(bytes, _mm_set1_epi8(-64))));
    const uint32_t leads = static_cast<uint32_t>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(-63)), _mm_cmplt_epi8(bytes, _mm_set1_epi8(-32)))));
    // Any other byte (C0, C1, E0..FF), or a lead and a continuation out of step.
    if ((high & ~(continuations | leads)) != 0 || ((leads << 1) & 0xFFFF) != continuations) break;
    // A lead in the last byte waits for the next block, which starts with it.
    const int32_t length = (leads & 0x8000) != 0 ? 15 : 16;
    const uint32_t starts = ~continuations & ((1u << length) - 1);
    // The character of every byte as if a form started there: ((lead & 1F) << 6) |
    // (next & 3F) for a lead, the byte itself for ASCII.
    const __m128i zero = _mm_setzero_si128();
    const __m128i next = _mm_srli_si128(bytes, 1);
    alignas(16) uint16_t chars[16];
    for (int32_t half = 0; half < 2; ++half) {
      const __m128i own = half == 0 ? _mm_unpacklo_epi8(bytes, zero) : _mm_unpackhi_epi8(bytes, zero);
      const __m128i following = half == 0 ? _mm_unpacklo_epi8(next, zero) : _mm_unpackhi_epi8(next, zero);
      const __m128i twoByte = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(own, _mm_set1_epi16(0x1F)), 6),
                                           _mm_and_si128(following, _mm_set1_epi16(0x3F)));
      const __m128i isLead = _mm_cmpgt_epi16(own, _mm_set1_epi16(0xBF));
      _mm_store_si128(reinterpret_cast<__m128i*>(chars + 8 * half),
                      _mm_or_si128(_mm_and_si128(isLead, twoByte), _mm_andnot_si128(isLead, own)));
    }
    // Keep the characters of the bytes that start a form, without a branch per byte
    // (which form comes next is as good as random in Latin text): the others go to a
    // scratch unit, so nothing lands past the output produced.
    char16_t scratch;
    for (int32_t i = 0; i < 16; ++i) {
      const uint32_t start = (starts >> i) & 1;
      *(start != 0 ? out : &scratch) = chars[i];
      out += start;
    }
    in += length;
  }
#endif
}

// Decodes a run of well-formed three-byte forms (CJK text) while input and room last.
inline void decodeThreeByteRun(const uint8_t*& in, const uint8_t* inEnd, char16_t*& out, const char16_t* outEnd) {
  while (inEnd - in >= 3 && out < outEnd && (in[0] & 0xF0) == 0xE0 && isContinuation(in[1]) && isContinuation(in[2])) {
    const uint32_t codePoint = ((in[0] & 0x0F) << 12) | ((in[1] & 0x3F) << 6) | (in[2] & 0x3F);
    // Not overlong (E0 80..9F) and not a surrogate (ED A0..BF).
    if (codePoint < 0x800 || utf16::isSurrogate(codePoint)) break;
    *out++ = static_cast<char16_t>(codePoint);
    in += 3;
  }
}

enum class Form { kComplete, kCutShort, kInvalid };

// The length is the sequence's bytes when complete, the bytes there when cut short,
// and the maximal invalid part when invalid.
struct Sequence {
  Form form;
  int32_t length;
  uint32_t codePoint;
};

// Reads the sequence of lead byte in[0] (80..FF) from `available` bytes.
inline Sequence readSequence(const uint8_t* in, ptrdiff_t available) {
  const uint8_t lead = in[0];
  int32_t length;
  uint32_t codePoint;
  // The range of the second byte: narrower after E0, ED, F0 and F4, which rules out
  // overlong forms, surrogates and values above U+10FFFF.
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  if (lead < 0xC2) {
    return {Form::kInvalid, 1, 0};
  } else if (lead < 0xE0) {
    length = 2;
    codePoint = lead & 0x1F;
  } else if (lead < 0xF0) {
    length = 3;
    codePoint = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead < 0xF5) {
    length = 4;
    codePoint = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {Form::kInvalid, 1, 0};
  }
  for (int32_t k = 1; k < length; ++k) {
    if (k >= available) return {Form::kCutShort, k, 0};
    const uint8_t next = in[k];
    if (next < low || next > high) return {Form::kInvalid, k, 0};
    low = 0x80;
    high = 0xBF;
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  return {Form::kComplete, length, codePoint};
}

enum class Outcome { kStopped, kSurrogate, kUnmappable };

}  // namespace

BTCUTF8::~BTCUTF8() = default;

int32_t BTCUTF8::convert(const uint8_t* input, int32_t& inputIndex, int32_t inputEnd, char16_t* output,
                         int32_t& outputIndex, int32_t outputEnd) {
  checkRange(input, inputIndex, inputEnd);
  checkRange(output, outputIndex, outputEnd);
  const UtfDecoderSubstitution substitution(isSubstitutionMode(), substitutionChars(), substitutionLength());
  const uint8_t* in = input + inputIndex;
  const uint8_t* const inEnd = input + inputEnd;
  char16_t* const outStart = output + outputIndex;
  char16_t* out = outStart;
  const char16_t* const outEnd = output + outputEnd;
  Outcome outcome = Outcome::kStopped;
  while (in < inEnd && out < outEnd) {
    const uint8_t* const before = in;
    if (*in < 0xE0) {
      decodeLatinBlocks(in, inEnd, out, outEnd);
      if (in != before) continue;
    }
    const uint8_t lead = *in;
    const ptrdiff_t available = inEnd - in;
    // The common forms inline; readSequence below sorts out everything else.
    if (lead < 0x80) {
      *out++ = lead;
      ++in;
      continue;
    }
    if (lead >= 0xC2 && lead < 0xE0 && available >= 2 && isContinuation(in[1])) {
      *out++ = static_cast<char16_t>(((lead & 0x1F) << 6) | (in[1] & 0x3F));
      in += 2;
      continue;
    }
    if ((lead & 0xF0) == 0xE0) {
      decodeThreeByteRun(in, inEnd, out, outEnd);
      if (in != before) continue;
    }
    const Sequence sequence = readSequence(in, available);
    if (sequence.form == Form::kCutShort) break;
    if (sequence.form == Form::kComplete) {
      if (sequence.codePoint < utf16::kFirstAstral) {
        *out++ = static_cast<char16_t>(sequence.codePoint);
      } else {
        if (outEnd - out < 2) break;
        *out++ = utf16::highOf(sequence.codePoint);
        *out++ = utf16::lowOf(sequence.codePoint);
      }
    } else if (!substitution.enabled()) {
      // ED A0..BF starts the encoded form of a surrogate.
      const bool surrogate = lead == 0xED && available >= 2 && in[1] >= 0xA0 && in[1] <= 0xBF;
      outcome = surrogate ? Outcome::kSurrogate : Outcome::kUnmappable;
      break;
    } else if (!substitution.write(out, outEnd)) {
      break;
    }
    in += sequence.length;
  }
  inputIndex = static_cast<int32_t>(in - input);
  outputIndex = static_cast<int32_t>(out - output);
  if (outcome == Outcome::kSurrogate)
    throw InvalidCharacterException(String(u"Invalid UTF-8 sequence (decoded chars in surrogate range)"));
  if (outcome == Outcome::kUnmappable) throw UnmappableCharacterException();
  return static_cast<int32_t>(out - outStart);
}

int32_t BTCUTF8::flush(char16_t* output, int32_t& outputIndex, int32_t outputEnd) {
  checkRange(output, outputIndex, outputEnd);
  return 0;
}

void BTCUTF8::reset() {}

const char16_t* BTCUTF8::getCharacterEncoding() const { return u"UTF-8"; }

int32_t BTCUTF8::getMaxBytesPerChar() const { return 6; }

int32_t BTCUTF8::getMaxCharsPerByte() const { return 4; }

}  // namespace vq::text::charset

/*
 * Decodes AMP-7 bytes to UTF-16 and keeps nothing between calls. convert copies plain bytes itself
 * and passes a "&" to readEntity, which looks ahead without consuming and answers complete, cut
 * short or invalid; convert then writes the character, stops or substitutes. Errors are noted as
 * an Outcome and thrown only after both indexes are written back, so a caller that catches one
 * knows how far the decoding came.
 */
#include "classlib/text/charset/btc_amp7.h"

#include <cstddef>

#include "classlib/string.h"
#include "classlib/text/charset/charset_exceptions.h"
#include "classlib/text/charset/utf16_units.h"
#include "classlib/text/charset/utf_decoder_substitution.h"

namespace vq::text::charset {

namespace {

// kCutShort means that further bytes could still complete the form, kInvalid that none could; only
// the first may wait for more input.
enum class Form { kComplete, kCutShort, kInvalid };

struct Entity {
  Form form;
  int32_t length;  // complete: its bytes
  uint32_t codePoint;
};

struct Named {
  const char* text;
  int32_t length;
  char16_t character;
};

// The lengths count the "&" and the ";", since a match consumes that many input bytes.
constexpr Named kNamed[] = {{"&AMP;", 5, u'&'}, {"&APOS;", 6, u'\''}, {"&QUOT;", 6, u'"'}};

constexpr int32_t hexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads the form that starts with the "&" at in[0] from `available` bytes.
Entity readEntity(const uint8_t* in, ptrdiff_t available) {
  if (available < 2) return {Form::kCutShort, 0, 0};
  if (in[1] == '_') {
    uint32_t value = 0;
    for (ptrdiff_t k = 2;; ++k) {
      if (k >= available) return {Form::kCutShort, 0, 0};
      if (in[k] == ';') return {Form::kComplete, static_cast<int32_t>(k + 1), value};
      const int32_t digit = hexValue(in[k]);
      // k - 2 is the number of digits already read, so a sixth is refused and the value cannot
      // exceed 0xFFFFF. For "&_1F600;" the ";" is met at k = 7, which gives length 8 and value
      // 0x1F600.
      if (digit < 0 || k - 2 == 5) return {Form::kInvalid, 0, 0};
      value = value * 16 + static_cast<uint32_t>(digit);
    }
  }
  // The verdict waits until all names are tried: "&AP" fails against "&AMP;" but runs out of input
  // inside "&APOS;", so it is cut short and not invalid.
  bool cutShort = false;
  for (const Named& named : kNamed) {
    ptrdiff_t matched = 1;
    while (matched < named.length && matched < available && in[matched] == static_cast<uint8_t>(named.text[matched]))
      ++matched;
    if (matched == named.length) return {Form::kComplete, named.length, named.character};
    if (matched == available) cutShort = true;
  }
  return {cutShort ? Form::kCutShort : Form::kInvalid, 0, 0};
}

enum class Outcome { kStopped, kSurrogate, kUnmappable };

}  // namespace

BTCAMP7::~BTCAMP7() = default;

int32_t BTCAMP7::convert(const uint8_t* input, int32_t& inputIndex, int32_t inputEnd, char16_t* output,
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
  // Without room for one unit no byte is examined, so an invalid byte is reported only once there
  // is room.
  while (in < inEnd && out < outEnd) {
    const uint8_t byte = *in;
    if (byte < 0x80 && byte != '&') {
      *out++ = byte;
      ++in;
      continue;
    }
    const Entity entity = byte == '&' ? readEntity(in, inEnd - in) : Entity{Form::kInvalid, 0, 0};
    if (entity.form == Form::kCutShort) break;
    if (entity.form == Form::kComplete) {
      // Tested before the substitution mode is looked at, so a surrogate value is an error in both
      // modes.
      if (utf16::isSurrogate(entity.codePoint)) {
        outcome = Outcome::kSurrogate;
        break;
      }
      if (entity.codePoint < utf16::kFirstAstral) {
        *out++ = static_cast<char16_t>(entity.codePoint);
      } else {
        // Stopping before the first half keeps the pair together; the whole form is read again on
        // the next call.
        if (outEnd - out < 2) break;
        *out++ = utf16::highOf(entity.codePoint);
        *out++ = utf16::lowOf(entity.codePoint);
      }
      in += entity.length;
      continue;
    }
    if (!substitution.enabled()) {
      outcome = Outcome::kUnmappable;
      break;
    }
    // A substitution that does not fit leaves the byte unconsumed for a call with more room.
    if (!substitution.write(out, outEnd)) break;
    ++in;
  }
  // Must come before the throws, which would otherwise leave the caller with the old indexes.
  inputIndex = static_cast<int32_t>(in - input);
  outputIndex = static_cast<int32_t>(out - output);
  if (outcome == Outcome::kSurrogate)
    throw InvalidCharacterException(String(u"Invalid AMP-7 sequence (decoded chars in surrogate range)"));
  if (outcome == Outcome::kUnmappable) throw UnmappableCharacterException();
  return static_cast<int32_t>(out - outStart);
}

int32_t BTCAMP7::flush(char16_t* output, int32_t& outputIndex, int32_t outputEnd) {
  checkRange(output, outputIndex, outputEnd);
  return 0;
}

void BTCAMP7::reset() {}

const char16_t* BTCAMP7::getCharacterEncoding() const { return u"AMP-7"; }

// The longest form, such as "&_10000;", has eight bytes.
int32_t BTCAMP7::getMaxBytesPerChar() const { return 8; }

// Even a surrogate pair comes from an eight-byte form, so a byte yields at most one unit.
int32_t BTCAMP7::getMaxCharsPerByte() const { return 1; }

}  // namespace vq::text::charset

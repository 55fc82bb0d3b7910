/*
 * Decodes groups of four bytes into UTF-16. convert checks both ranges, picks a byte order by
 * probing the subclass's byteOrder32, and hands moving pointers to decode. decode reports an
 * outcome instead of throwing, so convert can store both indices before it raises the matching
 * exception.
 */
#include "classlib/text/charset/btc_utf32.h"

#include "classlib/string.h"
#include "classlib/text/charset/charset_exceptions.h"
#include "classlib/text/charset/utf16_units.h"
#include "classlib/text/charset/utf_byte_order.h"
#include "classlib/text/charset/utf_decoder_substitution.h"

namespace vq::text::charset {

namespace {

// kStopped covers each ordinary end, including a lack of room; the other two become exceptions in
// convert.
enum class Outcome { kStopped, kSurrogate, kUnmappable };

// Decodes until input, room or a substitution runs short, or an error (`in` stays at
// the offending group).
template <class Order>
Outcome decode(const uint8_t*& in, const uint8_t* inEnd, char16_t*& out, const char16_t* outEnd,
               const UtfDecoderSubstitution& substitution, Order order) {
  while (inEnd - in >= 4 && out < outEnd) {
    const uint32_t value = order(utf_order::load<uint32_t>(in));
    if (value < utf16::kFirstAstral) {
      if (utf16::isSurrogate(value)) return Outcome::kSurrogate;
      *out++ = static_cast<char16_t>(value);
    } else if (value <= utf16::kMaxCodePoint) {
      // Leaving before `in` moves makes the next call read this group again, so a pair is never
      // split. For example, 0x1F600 needs room for both D83D and DE00.
      if (outEnd - out < 2) break;
      *out++ = utf16::highOf(value);
      *out++ = utf16::lowOf(value);
    } else {
      if (!substitution.enabled()) return Outcome::kUnmappable;
      // A substitution that does not fit also leaves the group unconsumed, to be retried with more
      // room.
      if (!substitution.write(out, outEnd)) break;
    }
    in += 4;
  }
  return Outcome::kStopped;
}

}  // namespace

BTCUTF32::~BTCUTF32() = default;

int32_t BTCUTF32::convert(const uint8_t* input, int32_t& inputIndex, int32_t inputEnd, char16_t* output,
                          int32_t& outputIndex, int32_t outputEnd) {
  checkRange(input, inputIndex, inputEnd);
  checkRange(output, outputIndex, outputEnd);
  const UtfDecoderSubstitution substitution(isSubstitutionMode(), substitutionChars(), substitutionLength());
  const uint8_t* in = input + inputIndex;
  char16_t* const outStart = output + outputIndex;
  char16_t* out = outStart;
  Outcome outcome = Outcome::kStopped;
  // decode is instantiated per order, so only the kOther case pays for a virtual call per group.
  switch (utf_order::kindOf32(byteOrder32(utf_order::kProbe32))) {
    case utf_order::Kind::kUnchanged:
      outcome = decode(in, input + inputEnd, out, output + outputEnd, substitution, utf_order::Unchanged());
      break;
    case utf_order::Kind::kSwapped:
      outcome = decode(in, input + inputEnd, out, output + outputEnd, substitution, utf_order::Swapped());
      break;
    case utf_order::Kind::kOther:
      outcome = decode(in, input + inputEnd, out, output + outputEnd, substitution,
                       [this](uint32_t value) { return byteOrder32(value); });
      break;
  }
  // Stored before the throws below, so the caller keeps the output decoded so far and can find the
  // offending group.
  inputIndex = static_cast<int32_t>(in - input);
  outputIndex = static_cast<int32_t>(out - output);
  if (outcome == Outcome::kSurrogate)
    throw InvalidCharacterException(String(u"Illegal UTF-32 char in surrogate range"));
  if (outcome == Outcome::kUnmappable) throw UnmappableCharacterException();
  return static_cast<int32_t>(out - outStart);
}

int32_t BTCUTF32::flush(char16_t* output, int32_t& outputIndex, int32_t outputEnd) {
  checkRange(output, outputIndex, outputEnd);
  return 0;
}

void BTCUTF32::reset() {}

int32_t BTCUTF32::getMaxBytesPerChar() const { return 4; }

int32_t BTCUTF32::getMaxCharsPerByte() const { return 4; }

}  // namespace vq::text::charset

/*
 * Encodes UTF-16 as ASCII text: plain characters stand for themselves, an ampersand becomes
 * "&AMP;" and other code points become "&_<hex>;". A leading surrogate at the end of one convert
 * call waits in m_pendingHigh for the next, so one converter serves one text at a time. flush
 * reports a surrogate still waiting, and reset drops it.
 */
#include "classlib/text/charset/ctb_amp7.h"

#include <algorithm>
#include <cstddef>

#include "classlib/text/charset/charset_exceptions.h"
#include "classlib/text/charset/utf16_units.h"
#include "classlib/text/charset/utf_surrogate_error.h"

namespace vq::text::charset {

namespace {

// The first code point that five hexadecimal digits cannot carry in this form.
constexpr uint32_t kFirstUnmappable = 0xFFFFF;

constexpr bool standsForItself(uint32_t c) {
  return c == 9 || c == 10 || c == 13 || (c >= 0x20 && c <= 0x7E && c != '&');
}

// "&_<hex>;" of `codePoint` (below U+FFFFF) into `form`; answers its length (4 to 8).
int32_t hexForm(uint32_t codePoint, uint8_t* form) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Starting at 1 gives U+0000 a digit. U+20AC needs four, so the form is "&_20AC;" and the answer
  // 4 + 3 = 7.
  int32_t digits = 1;
  while ((codePoint >> (4 * digits)) != 0) ++digits;
  form[0] = '&';
  form[1] = '_';
  for (int32_t i = 0; i < digits; ++i) form[2 + i] = kDigits[(codePoint >> (4 * (digits - 1 - i))) & 0xF];
  form[2 + digits] = ';';
  return digits + 3;
}

enum class Outcome { kStopped, kUnpairedHigh, kUnmappable };

}  // namespace

CTBAMP7::~CTBAMP7() = default;

int32_t CTBAMP7::convert(const char16_t* input, int32_t& inputIndex, int32_t inputEnd, uint8_t* output,
                         int32_t& outputIndex, int32_t outputEnd) {
  checkRange(input, inputIndex, inputEnd);
  checkRange(output, outputIndex, outputEnd);
  const char16_t* in = input + inputIndex;
  const char16_t* const inEnd = input + inputEnd;
  uint8_t* const outStart = output + outputIndex;
  uint8_t* out = outStart;
  const uint8_t* const outEnd = output + outputEnd;
  Outcome outcome = Outcome::kStopped;
  while (in < inEnd && out < outEnd) {
    const char16_t unit = *in;
    uint32_t codePoint = unit;
    if (m_pendingHigh != 0) {
      if (!utf16::isLowSurrogate(unit)) {
        // Neither the unit nor the waiting surrogate is consumed, so another call fails the same
        // way until reset.
        outcome = Outcome::kUnpairedHigh;
        break;
      }
      codePoint = utf16::combine(m_pendingHigh, unit);
    } else if (utf16::isHighSurrogate(unit)) {
      // Consumed without output; the pair is written when its second half arrives, perhaps in a
      // later call.
      m_pendingHigh = unit;
      ++in;
      continue;
    }
    const ptrdiff_t room = outEnd - out;
    if (standsForItself(codePoint)) {
      *out++ = static_cast<uint8_t>(codePoint);
    } else if (codePoint == '&') {
      static constexpr uint8_t kAmpersand[] = {'&', 'A', 'M', 'P', ';'};
      if (room < 5) break;
      out = std::copy_n(kAmpersand, 5, out);
    } else if (codePoint < kFirstUnmappable) {
      uint8_t form[8];
      const int32_t length = hexForm(codePoint, form);
      // Stopping here leaves the unit unread and m_pendingHigh set, so a form is never split and
      // the next call starts it again.
      if (room < length) break;
      out = std::copy_n(form, length, out);
    } else if (!isSubstitutionMode()) {
      outcome = Outcome::kUnmappable;
      break;
    } else {
      if (room < substitutionLength()) break;
      out = std::copy_n(substitutionBytes(), substitutionLength(), out);
    }
    // Cleared only once the output is written; a pair counts as one character, so it takes one
    // form or one substitution.
    m_pendingHigh = 0;
    ++in;
  }
  // The indices are stored before anything is thrown, so the caller learns how far the conversion
  // got.
  inputIndex = static_cast<int32_t>(in - input);
  outputIndex = static_cast<int32_t>(out - output);
  if (outcome == Outcome::kUnpairedHigh) throwLeadingSurrogateWithoutTrailing();
  if (outcome == Outcome::kUnmappable) throw UnmappableCharacterException();
  return static_cast<int32_t>(out - outStart);
}

int32_t CTBAMP7::flush(uint8_t* output, int32_t& outputIndex, int32_t outputEnd) {
  checkRange(output, outputIndex, outputEnd);
  if (m_pendingHigh != 0) throwLeadingSurrogateWithoutTrailing();
  return 0;
}

void CTBAMP7::reset() { m_pendingHigh = 0; }

const char16_t* CTBAMP7::getCharacterEncoding() const { return u"AMP-7"; }

// Five hexadecimal digits and the three characters around them.
int32_t CTBAMP7::getMaxBytesPerChar() const { return 8; }

int32_t CTBAMP7::getMaxCharsPerByte() const { return 1; }

}  // namespace vq::text::charset

/*
 * Joins UTF-16 surrogate pairs into code points and stores each as four bytes. convert learns the
 * subclass's byte order from one probe value, runs the encode loop specialised for it, then turns
 * the pointers back into indexes. encode takes m_pendingHigh by reference, so a pair split across
 * calls is joined in the later one; flush after the last input reports a surrogate left alone.
 */
#include "classlib/text/charset/ctb_utf32.h"

#include "classlib/text/charset/utf16_units.h"
#include "classlib/text/charset/utf_byte_order.h"
#include "classlib/text/charset/utf_surrogate_error.h"

namespace vq::text::charset {

namespace {

// Encodes until the input is used up or the room is short; false when a pending high
// surrogate meets a unit that is not a low surrogate (`in` stays at that unit).
template <class Order>
bool encode(const char16_t*& in, const char16_t* inEnd, uint8_t*& out, const uint8_t* outEnd, char16_t& pendingHigh,
            Order order) {
  // The room test comes before every unit, so with under 4 bytes left even a high surrogate, which
  // writes nothing, stays unconsumed.
  while (in < inEnd && outEnd - out >= 4) {
    const char16_t unit = *in;
    uint32_t value = unit;
    if (pendingHigh != 0) {
      // pendingHigh is still set here, so a retry at the same unit fails again until reset is
      // called.
      if (!utf16::isLowSurrogate(unit)) return false;
      value = utf16::combine(pendingHigh, unit);
      pendingHigh = 0;
    } else if (utf16::isHighSurrogate(unit)) {
      pendingHigh = unit;
      ++in;
      continue;
    }
    utf_order::store<uint32_t>(out, order(value));
    out += 4;
    ++in;
  }
  return true;
}

}  // namespace

CTBUTF32::~CTBUTF32() = default;

int32_t CTBUTF32::convert(const char16_t* input, int32_t& inputIndex, int32_t inputEnd, uint8_t* output,
                          int32_t& outputIndex, int32_t outputEnd) {
  checkRange(input, inputIndex, inputEnd);
  checkRange(output, outputIndex, outputEnd);
  const char16_t* in = input + inputIndex;
  uint8_t* const outStart = output + outputIndex;
  uint8_t* out = outStart;
  bool paired = true;
  switch (utf_order::kindOf32(byteOrder32(utf_order::kProbe32))) {
    case utf_order::Kind::kUnchanged:
      paired = encode(in, input + inputEnd, out, output + outputEnd, m_pendingHigh, utf_order::Unchanged());
      break;
    case utf_order::Kind::kSwapped:
      paired = encode(in, input + inputEnd, out, output + outputEnd, m_pendingHigh, utf_order::Swapped());
      break;
    case utf_order::Kind::kOther:
      paired = encode(in, input + inputEnd, out, output + outputEnd, m_pendingHigh,
                      [this](uint32_t value) { return byteOrder32(value); });
      break;
  }
  // Written back before the throw, so code points already stored stay counted and the input index
  // points at the offending unit.
  inputIndex = static_cast<int32_t>(in - input);
  outputIndex = static_cast<int32_t>(out - output);
  if (!paired) throwLeadingSurrogateWithoutTrailing();
  return static_cast<int32_t>(out - outStart);
}

int32_t CTBUTF32::flush(uint8_t* output, int32_t& outputIndex, int32_t outputEnd) {
  checkRange(output, outputIndex, outputEnd);
  if (m_pendingHigh != 0) throwLeadingSurrogateWithoutTrailing();
  return 0;
}

void CTBUTF32::reset() { m_pendingHigh = 0; }

int32_t CTBUTF32::getMaxBytesPerChar() const { return 4; }

int32_t CTBUTF32::getMaxCharsPerByte() const { return 4; }

}  // namespace vq::text::charset

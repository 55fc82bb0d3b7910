/*
 * Writes each UTF-16 unit as two bytes without looking at surrogates. convert sizes the run up
 * front from input and room, learns the subclass's byte order from one probe value, then copies or
 * swaps the whole run. Both indexes move only after the run is written, and no state is kept, so
 * flush has nothing to write and reset nothing to clear.
 */
#include "classlib/text/charset/ctb_utf16.h"

#include <algorithm>
#include <cstring>

#include "classlib/text/charset/utf_byte_order.h"

namespace vq::text::charset {

namespace {

template <class Order>
void storeUnits(const char16_t* from, uint8_t* to, int32_t count, Order order) {
  for (int32_t i = 0; i < count; ++i) utf_order::store<uint16_t>(to + 2 * i, order(static_cast<uint16_t>(from[i])));
}

}  // namespace

CTBUTF16::~CTBUTF16() = default;

int32_t CTBUTF16::convert(const char16_t* input, int32_t& inputIndex, int32_t inputEnd, uint8_t* output,
                          int32_t& outputIndex, int32_t outputEnd) {
  checkRange(input, inputIndex, inputEnd);
  checkRange(output, outputIndex, outputEnd);
  // 10 units and 7 bytes of room give min(10, 3) = 3 units, 6 bytes.
  const int32_t count = std::min(inputEnd - inputIndex, (outputEnd - outputIndex) / 2);
  if (count == 0) return 0;
  const char16_t* from = input + inputIndex;
  uint8_t* to = output + outputIndex;
  switch (utf_order::kindOf16(byteOrder16(utf_order::kProbe16))) {
    case utf_order::Kind::kUnchanged:
      std::memcpy(to, from, 2 * static_cast<size_t>(count));
      break;
    case utf_order::Kind::kSwapped:
      storeUnits(from, to, count, utf_order::Swapped());
      break;
    // An order that is neither unchanged nor swapped costs a virtual call per unit.
    case utf_order::Kind::kOther:
      storeUnits(from, to, count, [this](uint16_t unit) { return byteOrder16(unit); });
      break;
  }
  inputIndex += count;
  outputIndex += 2 * count;
  return 2 * count;
}

int32_t CTBUTF16::flush(uint8_t* output, int32_t& outputIndex, int32_t outputEnd) {
  checkRange(output, outputIndex, outputEnd);
  return 0;
}

void CTBUTF16::reset() {}

int32_t CTBUTF16::getMaxBytesPerChar() const { return 4; }

int32_t CTBUTF16::getMaxCharsPerByte() const { return 4; }

}  // namespace vq::text::charset

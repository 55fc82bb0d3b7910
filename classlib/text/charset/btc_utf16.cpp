/*
 * Turns byte pairs into UTF-16 units, as many as both input and room allow. The subclass supplies
 * the byte order through byteOrder16, which convert probes once to choose between a block copy and
 * a loop.
 */
#include "classlib/text/charset/btc_utf16.h"

#include <algorithm>
#include <cstring>

#include "classlib/text/charset/utf_byte_order.h"

namespace vq::text::charset {

namespace {

template <class Order>
void loadUnits(const uint8_t* from, char16_t* to, int32_t count, Order order) {
  for (int32_t i = 0; i < count; ++i) to[i] = static_cast<char16_t>(order(utf_order::load<uint16_t>(from + 2 * i)));
}

}  // namespace

BTCUTF16::~BTCUTF16() = default;

int32_t BTCUTF16::convert(const uint8_t* input, int32_t& inputIndex, int32_t inputEnd, char16_t* output,
                          int32_t& outputIndex, int32_t outputEnd) {
  checkRange(input, inputIndex, inputEnd);
  checkRange(output, outputIndex, outputEnd);
  // Five bytes with room for four units give min(2, 4) = 2: four bytes are read and the fifth
  // stays.
  const int32_t count = std::min((inputEnd - inputIndex) / 2, outputEnd - outputIndex);
  if (count == 0) return 0;
  const uint8_t* from = input + inputIndex;
  char16_t* to = output + outputIndex;
  // One virtual call on a probe value picks the loop, so the first two cases need none per unit.
  switch (utf_order::kindOf16(byteOrder16(utf_order::kProbe16))) {
    case utf_order::Kind::kUnchanged:
      std::memcpy(to, from, 2 * static_cast<size_t>(count));
      break;
    case utf_order::Kind::kSwapped:
      loadUnits(from, to, count, utf_order::Swapped());
      break;
    case utf_order::Kind::kOther:
      // An order that is neither plain nor swapped still works, at one virtual call per unit.
      loadUnits(from, to, count, [this](uint16_t unit) { return byteOrder16(unit); });
      break;
  }
  inputIndex += 2 * count;
  outputIndex += count;
  return count;
}

int32_t BTCUTF16::flush(char16_t* output, int32_t& outputIndex, int32_t outputEnd) {
  checkRange(output, outputIndex, outputEnd);
  return 0;
}

void BTCUTF16::reset() {}

int32_t BTCUTF16::getMaxBytesPerChar() const { return 4; }

int32_t BTCUTF16::getMaxCharsPerByte() const { return 4; }

}  // namespace vq::text::charset

// Bad input for the decimal text readers: the bytes, cut at the first zero byte or
// kept whole, through ParseNumberText and DecFromText with a precision, scale and
// buffer size from the first bytes; an accepted number must write back as digits and
// read again to the same words. The text lives in an exactly sized heap area.
//
// Input: byte 0 the precision (0-255), byte 1 the scale (signed), byte 2 the size (its
// low bit: 37 or 38); the rest is the text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "recmgr/multiword_decimal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int32_t precision = data[0];
  const int32_t scale = int8_t(data[1]);
  const uint32_t room = (data[2] & 1) ? 38 : 37;
  const size_t length = size - 3;
  std::unique_ptr<char[]> text(new char[length + 1]);
  std::memcpy(text.get(), data + 3, length);
  text[length] = '\0';
  NumberTextParts parts;
  if (ParseNumberText(text.get(), &parts) == 1) {
    const size_t end = std::strlen(text.get());
    if (parts.integerStart + parts.integerCount > end || parts.fractionStart + parts.fractionCount > end) abort();
  }
  RecmgrDecimal d;
  const int32_t answer = DecFromText(text.get(), &d, room, precision, scale);
  if (answer != 0 && answer != -7 && answer != -8 && answer != -9) abort();
  if (answer == 0 || answer == -7) {
    if (!DecIsValid(&d)) abort();
    char digits[80];
    if (DecToDigits(&d, sizeof digits, int16_t(d.words[1]), digits) != 1) abort();
    RecmgrDecimal again;
    DecFromDigits(&again, sizeof digits, int16_t(d.words[1]), digits);
    if (DecIsNegative(&d)) DecNegate(&again);
    if (std::memcmp(again.words, d.words, sizeof(uint16_t) * (3 + d.words[2])) != 0) abort();
  }
  return 0;
}

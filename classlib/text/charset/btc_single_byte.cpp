/*
 * Supplies the stateless part of a single-byte decoder; the converting loop itself is the header's
 * decodeBytes template.
 */
#include "classlib/text/charset/btc_single_byte.h"

#include "classlib/exceptions.h"

namespace vq::text::charset {

BTCSingleByte::~BTCSingleByte() = default;

int32_t BTCSingleByte::flush(char16_t* output, int32_t& outputIndex, int32_t outputEnd) {
  checkRange(output, outputIndex, outputEnd);
  return 0;
}

void BTCSingleByte::reset() {}

int32_t BTCSingleByte::getMaxBytesPerChar() const { return 1; }

int32_t BTCSingleByte::getMaxCharsPerByte() const { return 1; }

void BTCSingleByte::setSubstitutionChars(const char16_t* source, int32_t count) {
  // decodeBytes reads substitutionChars()[0] without looking at a length. The check comes before
  // the base call, so a refused count never reaches it.
  if (count != 1) throw RangeErrorException();
  ByteToCharConverter::setSubstitutionChars(source, count);
}

}  // namespace vq::text::charset

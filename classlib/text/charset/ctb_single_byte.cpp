/*
 * Supplies what the single-byte encoders share outside the conversion loop: the end-of-stream
 * check for a pending high surrogate, its reset, the fixed sizes and the substitution length rule.
 */
#include "classlib/text/charset/ctb_single_byte.h"

#include "classlib/exceptions.h"

namespace vq::text::charset {

CTBSingleByte::~CTBSingleByte() = default;

int32_t CTBSingleByte::flush(uint8_t* output, int32_t& outputIndex, int32_t outputEnd) {
  checkRange(output, outputIndex, outputEnd);
  if (m_pendingHigh != 0) throw InvalidCharacterException(String(u"leading surrogate without trailing"));
  return 0;
}

void CTBSingleByte::reset() { m_pendingHigh = 0; }

int32_t CTBSingleByte::getMaxBytesPerChar() const { return 1; }

int32_t CTBSingleByte::getMaxCharsPerByte() const { return 1; }

void CTBSingleByte::setSubstitutionBytes(const uint8_t* source, int32_t length) {
  // encodeUnits makes room for and writes only the first substitution byte, so a longer sequence
  // would be cut.
  if (length != 1) throw RangeErrorException();
  CharToByteConverter::setSubstitutionBytes(source, length);
}

}  // namespace vq::text::charset

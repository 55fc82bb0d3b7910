/*
 * Finds an encoder by name and supplies what encoders share: substitution bytes, argument checks
 * and an encodeChar that encodes nothing. A null name tries the default encoding, then ASCII;
 * other unresolved names throw.
 */
#include "classlib/text/charset/char_to_byte_converter.h"

#include <algorithm>
#include <cstring>

#include "classlib/exceptions.h"
#include "classlib/result_exception.h"
#include "classlib/string.h"
#include "classlib/text/charset/ctb_ascii.h"
#include "classlib/text/charset/charset_exceptions.h"
#include "classlib/text/charset/codec_lookup.h"

namespace vq::text::charset {

CharToByteConverter::~CharToByteConverter() = default;

CharToByteConverter* CharToByteConverter::getConverter(const char16_t* encoding) {
  if (!encoding) {
    char16_t name[40];
    detail::defaultEncodingName(name);
    // An empty default name skips the lookup and goes straight to ASCII.
    if (name[0]) {
      try {
        if (CharToByteConverter* converter = getConverter(name)) return converter;
      } catch (const Exception&) {
        // An unusable default falls back to ASCII.
      }
    }
    return new CTBASCII();
  }
  Object* made = detail::resolveConverter(encoding, detail::Direction::kEncoder);
  if (!made) throw UnknownEncodingException(String(encoding));
  return detail::asConverter<CharToByteConverter>(made);
}

bool CharToByteConverter::isSubstitutionMode() const { return m_substitutionMode; }

void CharToByteConverter::setSubstitutionMode(bool mode) { m_substitutionMode = mode; }

int32_t CharToByteConverter::getSubstitutionBytes(uint8_t* destination, int32_t room) const {
  if (!destination) return m_substitutionLength;
  if (room < 0) throw RangeErrorException();
  int32_t count = std::min(room, m_substitutionLength);
  std::memcpy(destination, m_substitutionBytes, static_cast<size_t>(count));
  return count;
}

void CharToByteConverter::setSubstitutionBytes(const uint8_t* source, int32_t length) {
  // Both checks run before any write, so a rejected call, such as length 9, leaves the old
  // substitution intact.
  if (length < 0 || length > kSubstitutionRoom) throw RangeErrorException();
  if (!source && length > 0) throw ResultException(E_POINTER);
  // memcpy must not be given a null source, even for zero bytes. Length 0 is valid and leaves an
  // empty substitution.
  if (length > 0) std::memcpy(m_substitutionBytes, source, static_cast<size_t>(length));
  m_substitutionLength = length;
}

// Answering 0 reports every code point as not encodable.
int32_t CharToByteConverter::encodeChar(uint32_t, uint8_t*, int32_t) { return 0; }

void CharToByteConverter::checkRange(const void* array, int32_t index, int32_t end) {
  // A negative end fails too, since index would be negative or past it.
  if (index < 0 || index > end) throw RangeErrorException();
  if (!array && index < end) throw ResultException(E_POINTER);
}

}  // namespace vq::text::charset

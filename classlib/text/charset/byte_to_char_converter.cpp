/*
 * Finds a decoder by name and supplies the behaviour decoders share: substitution settings,
 * argument checks and a fallback decodeChar. A null name goes through the default encoding and
 * ends at ASCII, whereas a given name that can't be resolved throws.
 */
#include "classlib/text/charset/byte_to_char_converter.h"

#include <algorithm>

#include "classlib/exceptions.h"
#include "classlib/result_exception.h"
#include "classlib/string.h"
#include "classlib/text/charset/btc_ascii.h"
#include "classlib/text/charset/charset_exceptions.h"
#include "classlib/text/charset/codec_lookup.h"

namespace vq::text::charset {

ByteToCharConverter::~ByteToCharConverter() = default;

ByteToCharConverter* ByteToCharConverter::getConverter(const char16_t* encoding) {
  if (!encoding) {
    char16_t name[40];
    detail::defaultEncodingName(name);
    if (name[0]) {
      try {
        // The name is non-null here, so the recursion goes one level deep.
        if (ByteToCharConverter* converter = getConverter(name)) return converter;
      } catch (const Exception&) {
        // An unusable default falls back to ASCII.
      }
    }
    return new BTCASCII();
  }
  Object* made = detail::resolveConverter(encoding, detail::Direction::kDecoder);
  if (!made) throw UnknownEncodingException(String(encoding));
  return detail::asConverter<ByteToCharConverter>(made);
}

bool ByteToCharConverter::isSubstitutionMode() const { return m_substitutionMode; }

void ByteToCharConverter::setSubstitutionMode(bool mode) { m_substitutionMode = mode; }

int32_t ByteToCharConverter::getSubstitutionChars(char16_t* destination, int32_t room) const {
  // Tested before room, so a null destination gets the length even with a negative room.
  if (!destination) return m_substitutionLength;
  if (room < 0) throw RangeErrorException();
  int32_t count = std::min(room, m_substitutionLength);
  std::copy_n(m_substitutionChars, count, destination);
  return count;
}

void ByteToCharConverter::setSubstitutionChars(const char16_t* source, int32_t count) {
  if (count < 0 || count > kSubstitutionRoom) throw RangeErrorException();
  if (!source && count > 0) throw ResultException(E_POINTER);
  // A null source gets here only with count 0; the member array then merely avoids passing null.
  std::copy_n(source ? source : m_substitutionChars, count, m_substitutionChars);
  m_substitutionLength = count;
}

uint32_t ByteToCharConverter::decodeChar(const uint8_t*, int32_t& count) {
  // Taking one byte lets a caller move past undecodable input; 0 means nothing was available.
  count = count > 0 ? 1 : 0;
  return 0xFFFD;
}

void ByteToCharConverter::checkRange(const void* array, int32_t index, int32_t end) {
  if (index < 0 || index > end) throw RangeErrorException();
  // A null array passes when index equals end, as with 0 and 0.
  if (!array && index < end) throw ResultException(E_POINTER);
}

}  // namespace vq::text::charset

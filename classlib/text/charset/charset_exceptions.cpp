/*
 * Ties each converter exception to one fixed result code through the virtual getResult, so a
 * handler that catches the base Exception by reference still gets the specific code.
 */
#include "classlib/text/charset/charset_exceptions.h"

namespace vq::text::charset {

InvalidCharacterException::~InvalidCharacterException() = default;
HRESULT InvalidCharacterException::getResult() const { return VQ_E_INVALID_CHARACTER; }

UnmappableCharacterException::~UnmappableCharacterException() = default;
HRESULT UnmappableCharacterException::getResult() const { return VQ_E_UNMAPPABLE_CHARACTER; }

UnknownEncodingException::~UnknownEncodingException() = default;
HRESULT UnknownEncodingException::getResult() const { return VQ_E_UNKNOWN_ENCODING; }

}  // namespace vq::text::charset

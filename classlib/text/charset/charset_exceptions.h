// The character-set converters' exceptions, each with a result code of its own:
// InvalidCharacterException 0x8BB34101 (an invalid character or sequence),
// UnmappableCharacterException 0x8BB34102 (no mapping in the target encoding),
// UnknownEncodingException 0x8BB34103 (no converter for the name). Immutable.
#pragma once

#include "classlib/exception.h"
#include "classlib/vqcl_api.h"

namespace vq::text::charset {

inline constexpr HRESULT VQ_E_INVALID_CHARACTER = static_cast<HRESULT>(0x8BB34101);
inline constexpr HRESULT VQ_E_UNMAPPABLE_CHARACTER = static_cast<HRESULT>(0x8BB34102);
inline constexpr HRESULT VQ_E_UNKNOWN_ENCODING = static_cast<HRESULT>(0x8BB34103);

class VQCL_API InvalidCharacterException : public Exception {
 public:
  InvalidCharacterException() = default;
  InvalidCharacterException(const InvalidCharacterException& other) = default;
  explicit InvalidCharacterException(const String& description) : Exception(description) {}
  ~InvalidCharacterException() override;
  HRESULT getResult() const override;
};

class VQCL_API UnmappableCharacterException : public Exception {
 public:
  UnmappableCharacterException() = default;
  UnmappableCharacterException(const UnmappableCharacterException& other) = default;
  ~UnmappableCharacterException() override;
  HRESULT getResult() const override;
};

class VQCL_API UnknownEncodingException : public Exception {
 public:
  UnknownEncodingException() = default;
  UnknownEncodingException(const UnknownEncodingException& other) = default;
  // `name`: the encoding name as the caller gave it.
  explicit UnknownEncodingException(const String& name) : Exception(name) {}
  ~UnknownEncodingException() override;
  HRESULT getResult() const override;
};

}  // namespace vq::text::charset

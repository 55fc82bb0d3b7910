// vq::text::charset::CharToByteConverter: the base of every encoder from the library's
// UTF-16 text to the bytes of one encoding, and the lookup of encoders by name.
//
// A converter is made by getConverter with count 0; the caller takes the first
// reference and the last release frees it. It holds the substitution (mode and bytes)
// and, in subclasses, per-stream state such as a pending high surrogate, so it serves
// one stream of text at a time and is not thread-safe; getConverter itself may be
// called from any thread once the library is started. Nothing here blocks, except
// that looking up a name the tables do not know may load an outside codec component.
//
// Index convention of convert and flush: positions index the arrays (in units of the
// element type), ends are exclusive; both positions advance past what was consumed
// and produced, also when an exception leaves the call.
#pragma once

#include <cstdint>

#include "classlib/object.h"
#include "classlib/vqcl_api.h"

namespace vq::text::charset {

class VQCL_API CharToByteConverter : public Object {
 public:
  // Room of the substitution bytes.
  static constexpr int32_t kSubstitutionRoom = 8;

  CharToByteConverter() = default;
  ~CharToByteConverter() override;

  // A new encoder (count 0) for `encoding` (zero-terminated; null: the default
  // encoding, falling back to ASCII). vq::text::charset::UnknownEncodingException
  // carrying the name when nothing resolves it; vq::ResultException when an outside
  // codec component fails its set-up calls.
  static CharToByteConverter* getConverter(const char16_t* encoding);

  // Encodes input[inputIndex, inputEnd) into output[outputIndex, outputEnd); stops
  // early when the output is full or more input is needed. Answers the bytes written.
  // vq::ResultException E_POINTER for a null array with a non-empty range;
  // vq::RangeErrorException for a negative index or an index past its end.
  virtual int32_t convert(const char16_t* input, int32_t& inputIndex, int32_t inputEnd,
                          uint8_t* output, int32_t& outputIndex, int32_t outputEnd) = 0;
  // Writes what the pending state still owes; answers the bytes written.
  virtual int32_t flush(uint8_t* output, int32_t& outputIndex, int32_t outputEnd) = 0;
  // Forgets the pending state.
  virtual void reset() = 0;
  // The canonical encoding name, owned by the converter.
  virtual const char16_t* getCharacterEncoding() const = 0;
  virtual int32_t getMaxBytesPerChar() const = 0;
  virtual int32_t getMaxCharsPerByte() const = 0;

  // Substitution mode on: unmappable characters become the substitution bytes; off:
  // they throw vq::text::charset::UnmappableCharacterException.
  virtual bool isSubstitutionMode() const;
  virtual void setSubstitutionMode(bool mode);
  // Copies at most `room` substitution bytes to `destination` and answers how many;
  // a null destination answers the full length. vq::RangeErrorException for a
  // negative room.
  virtual int32_t getSubstitutionBytes(uint8_t* destination, int32_t room) const;
  // Replaces the substitution with `length` bytes of `source`.
  // vq::RangeErrorException for a length outside 0..kSubstitutionRoom (a converter
  // may narrow this), vq::ResultException E_POINTER for a null source with a length.
  virtual void setSubstitutionBytes(const uint8_t* source, int32_t length);

 protected:
  // The bytes of `codePoint` written to `destination` (at most `room`); answers
  // their number, 0 or less when the converter cannot encode it. This base encodes
  // nothing; converters that go character by character override it.
  virtual int32_t encodeChar(uint32_t codePoint, uint8_t* destination, int32_t room);

  // The argument checks of convert and flush (see convert).
  static void checkRange(const void* array, int32_t index, int32_t end);

  const uint8_t* substitutionBytes() const { return m_substitutionBytes; }
  int32_t substitutionLength() const { return m_substitutionLength; }

 private:
  bool m_substitutionMode = true;
  uint8_t m_substitutionBytes[kSubstitutionRoom] = {'?'};
  int32_t m_substitutionLength = 1;
};

}  // namespace vq::text::charset

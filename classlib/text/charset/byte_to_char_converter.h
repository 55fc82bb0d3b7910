// vq::text::charset::ByteToCharConverter: the base of every decoder from the bytes of
// one encoding to the library's UTF-16 text, and the lookup of decoders by name.
//
// A converter is made by getConverter with count 0; the caller takes the first
// reference and the last release frees it. It holds the substitution (mode and
// characters) and, in subclasses, per-stream state, so it serves one stream of bytes
// at a time and is not thread-safe; getConverter itself may be called from any
// thread once the library is started. Nothing here blocks, except that looking up a
// name the tables do not know may load an outside codec component.
//
// Index convention of convert and flush: positions index the arrays (in units of the
// element type), ends are exclusive; both positions advance past what was consumed
// and produced, also when an exception leaves the call.
#pragma once

#include <cstdint>

#include "classlib/object.h"
#include "classlib/vqcl_api.h"

namespace vq::text::charset {

class VQCL_API ByteToCharConverter : public Object {
 public:
  // Room of the substitution characters.
  static constexpr int32_t kSubstitutionRoom = 3;

  ByteToCharConverter() = default;
  ~ByteToCharConverter() override;

  // A new decoder (count 0) for `encoding` (zero-terminated; null: the default
  // encoding, falling back to ASCII). vq::text::charset::UnknownEncodingException
  // carrying the name when nothing resolves it; vq::ResultException when an outside
  // codec component fails its set-up calls.
  static ByteToCharConverter* getConverter(const char16_t* encoding);

  // Decodes input[inputIndex, inputEnd) into output[outputIndex, outputEnd); stops
  // early when the output is full or more input is needed. Answers the characters
  // written. vq::ResultException E_POINTER for a null array with a non-empty range;
  // vq::RangeErrorException for a negative index or an index past its end.
  virtual int32_t convert(const uint8_t* input, int32_t& inputIndex, int32_t inputEnd,
                          char16_t* output, int32_t& outputIndex, int32_t outputEnd) = 0;
  // Writes what the pending state still owes; answers the characters written.
  virtual int32_t flush(char16_t* output, int32_t& outputIndex, int32_t outputEnd) = 0;
  // Forgets the pending state.
  virtual void reset() = 0;
  // The canonical encoding name, owned by the converter.
  virtual const char16_t* getCharacterEncoding() const = 0;
  virtual int32_t getMaxBytesPerChar() const = 0;
  virtual int32_t getMaxCharsPerByte() const = 0;

  // Substitution mode on: undecodable bytes become the substitution characters; off:
  // they throw vq::text::charset::UnmappableCharacterException.
  virtual bool isSubstitutionMode() const;
  virtual void setSubstitutionMode(bool mode);
  // Copies at most `room` substitution characters to `destination` and answers how
  // many; a null destination answers the full count. vq::RangeErrorException for a
  // negative room.
  virtual int32_t getSubstitutionChars(char16_t* destination, int32_t room) const;
  // Replaces the substitution with `count` characters of `source`.
  // vq::RangeErrorException for a count outside 0..kSubstitutionRoom (a converter may
  // narrow this), vq::ResultException E_POINTER for a null source with a count.
  virtual void setSubstitutionChars(const char16_t* source, int32_t count);

 protected:
  // The code point of the character at `input`; `count` is in: the bytes available,
  // out: the bytes it takes (0: more input needed). U+FFFD when the bytes cannot be
  // decoded (with `count` at least 1). This base decodes nothing; converters that go
  // character by character override it.
  virtual uint32_t decodeChar(const uint8_t* input, int32_t& count);

  // The argument checks of convert and flush (see convert).
  static void checkRange(const void* array, int32_t index, int32_t end);

  const char16_t* substitutionChars() const { return m_substitutionChars; }
  int32_t substitutionLength() const { return m_substitutionLength; }

 private:
  bool m_substitutionMode = true;
  char16_t m_substitutionChars[kSubstitutionRoom] = {u'\uFFFD'};
  int32_t m_substitutionLength = 1;
};

}  // namespace vq::text::charset

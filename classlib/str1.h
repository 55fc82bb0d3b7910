// vq::Str1: the light string, a small text type outside the object model, used as the
// key of the string-keyed light maps and for short-lived text such as encoding names.
//
// A light string views `length` characters at `offset` in a vq::StrBuf1. Copies share
// the buffer until one of them writes; a write into a shared buffer copies first, so
// no light string ever changes another's text. Room grows by a factor of 1.25 rounded
// to 16 characters. The text is not zero-terminated. Counts are plain integers: one
// thread at a time may use a light string and every light string sharing its buffer.
// Nothing blocks. Failures throw (the allocator's failure; vq::RangeErrorException for
// a text beyond the 24-bit capacity a buffer can carry).
//
// A buffer marked static belongs to the light string that embeds it
// (vq::Str1Fixed<N>) and dies with it, so copying from such a string copies the
// characters instead of sharing that buffer.
#pragma once

#include <cstdint>

#include "classlib/str_buf1.h"
#include "classlib/vqcl_api.h"

namespace vq {

class String;

class VQCL_API Str1 {
 public:
  // Empty: no buffer.
  Str1() = default;
  // `count` bytes of `text` (-1: up to its first zero) decoded from `encoding` (null:
  // the library default) as appendA does, raising what the decoder raises.
  Str1(const char* text, int32_t count, const char16_t* encoding);
  // Shares `other`'s buffer as setTo does.
  Str1(const Str1& other);
  Str1& operator=(const Str1& other);
  virtual ~Str1();

  // A buffer of at least `capacity` characters that this string may switch to without
  // allocating, or null. A plain light string has none.
  virtual StrBuf1* fastAllocBuffer(int32_t capacity);

  // Replaces the text by `count` characters of `text` (-1: up to its first zero).
  void copy(const char16_t* text, int32_t count = -1);
  // Appends `count` characters of `text` (-1: up to its first zero); nothing for 0 or
  // less.
  void append(const char16_t* text, int32_t count = -1);
  // Appends `character` `repeat` times; nothing for 0 or less.
  void append(char16_t character, int32_t repeat);
  // Shares `other`'s buffer (or copies its characters when that buffer is static) and
  // takes its offset and length.
  void setTo(const Str1& other);
  // Upper-cases the text with the core runtime's VQToUpperW. A text that holds nothing
  // to change is left alone, and a shared buffer is not copied for it.
  void toUpper();

  // Status-answering conversions (0, or the raised exception's result code:
  // E_OUTOFMEMORY for exhausted memory, E_FAIL for a failure without a code).
  //
  // Appends `count` bytes of `bytes` (-1: up to the first zero) decoded from
  // `encoding` (null: the library default).
  int32_t appendA(const char* bytes, int32_t count, const char16_t* encoding);
  // Encodes the text from `*position` (null: from 0) into `destination`, at most
  // `size` - 1 bytes and a terminator (nothing at all for a size below 1). `*written`
  // gets the bytes written before the terminator and `*position` the index of the
  // first character not converted (either may be null). 0x80004009 when not all of
  // the text fitted.
  int32_t convertToAZ(char* destination, int32_t size, const char16_t* encoding, int32_t* written,
                      int32_t* position) const;
  // The bytes the text from index `start` needs in `encoding`, without terminator.
  int32_t getLengthA(int32_t* length, const char16_t* encoding, int32_t start) const;
  // The text as a library string.
  String toVQString() const;

  // The index of the first `character` at or after `start`, or -1.
  int32_t indexOf(char16_t character, int32_t start = 0) const;
  bool startsWith(const Str1& prefix) const;
  bool startsWith(const char16_t* prefix) const;
  // The characters from `begin` up to `end` (-1 or beyond the length: to the end),
  // sharing the buffer as setTo does; empty when `begin` is not below the end.
  Str1 substring(int32_t begin, int32_t end = -1) const;
  // The character at `index`; no check (the caller keeps to 0 .. length - 1).
  char16_t operator[](int32_t index) const { return getData()[index]; }

  // Equal lengths and equal characters.
  bool equals(const Str1& other) const;
  // The zero-terminated length of `text` equals the length and the characters are
  // equal (a null text counts as empty).
  bool equals(const char16_t* text) const;
  bool operator==(const Str1& other) const { return equals(other); }
  bool operator==(const char16_t* text) const { return equals(text); }

  // The first character; never null (an empty string gives an empty text).
  const char16_t* getData() const;
  int32_t getLength() const { return m_length; }
  bool isEmpty() const { return m_length == 0; }
  // The current buffer, or null; for tests and for the light maps' diagnostics.
  const StrBuf1* getBuffer() const { return m_buffer; }

 protected:
  // Makes room for `capacity` characters from the offset, keeping the characters from
  // index `keepStart` up to `keepEnd` (-1: the length), which end up at the start of
  // the room when the buffer changes or is compacted. Returns the room available from
  // the offset.
  int32_t reserve(int32_t capacity, int32_t keepStart, int32_t keepEnd);
  // Takes `buffer` as the current buffer (adds a reference, releases the old one).
  void adoptBuffer(StrBuf1* buffer);
  // Releases the current buffer and empties the string.
  void dropBuffer();

  StrBuf1* m_buffer = nullptr;  // holds one reference, or null
  int32_t m_offset = 0;         // characters from the buffer's start to the text
  int32_t m_length = 0;         // characters of the text

 private:
  char16_t* writableData() const { return m_buffer->getData() + m_offset; }
  // Appends `count` characters produced by `fill` at the end of the text.
  template <typename Fill>
  void appendWith(int32_t count, Fill fill);
};

}  // namespace vq

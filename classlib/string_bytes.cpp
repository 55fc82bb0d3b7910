// vq::String byte forms: construction from 8-bit text in a named encoding, toBytes,
// and the cached byte form of getBytes.
#include <algorithm>
#include <cstring>
#include <new>

#include "classlib/exceptions.h"
#include "classlib/reference.h"
#include "classlib/string.h"
#include "classlib/string_internal.h"
#include "classlib/text/charset/byte_to_char_converter.h"
#include "classlib/text/charset/char_to_byte_converter.h"
#include "classlib/text/charset/charset_exceptions.h"
#include "classlib/text/charset/encoding_name.h"

namespace vq {

using text::charset::ByteToCharConverter;
using text::charset::CharToByteConverter;

String::String(const uint8_t* bytes, int32_t length, const char16_t* encoding, int32_t capacity) : String() {
  setTo(bytes, length, encoding, capacity);
}

String::String(const char* bytes, int32_t length, const char16_t* encoding, int32_t capacity)
    : String(reinterpret_cast<const uint8_t*>(bytes), length, encoding, capacity) {}

String& String::setTo(const char* bytes, int32_t length, const char16_t* encoding, int32_t capacity) {
  return setTo(reinterpret_cast<const uint8_t*>(bytes), length, encoding, capacity);
}

// Decodes into a separate string and takes over its buffer at the end, so a throw on the way
// leaves the text as it was. A negative length means the bytes end at a zero; null then counts as
// empty.
String& String::setTo(const uint8_t* bytes, int32_t length, const char16_t* encoding, int32_t capacity) {
  if (length < 0) {
    const size_t measured = bytes ? std::strlen(reinterpret_cast<const char*>(bytes)) : 0;
    if (measured > static_cast<size_t>(string_internal::kMaxLength)) string_internal::throwTooLong();
    length = static_cast<int32_t>(measured);
  }
  // Dropped before decoding, so a failed conversion keeps the text but costs the cached bytes,
  // which getBytes then encodes again.
  dropCachedBytes();
  // Returns before the encoding is looked up: an unknown name goes unnoticed for empty input,
  // unless a capacity is asked for.
  if (length <= 0 && capacity <= 0) {
    m_buffer = String().m_buffer;
    return *this;
  }
  Reference<ByteToCharConverter> decoder(ByteToCharConverter::getConverter(encoding));
  // Room for the most characters the bytes can give, and for one substitution of a
  // sequence cut short by the end of the bytes.
  const int64_t most = static_cast<int64_t>(length) * std::max(decoder->getMaxCharsPerByte(), 1) +
                       ByteToCharConverter::kSubstitutionRoom;
  // Characters only; the capacity below adds one unit for the terminator.
  const int32_t room = string_internal::roomFor(most) - 1;
  String decoded(std::max(capacity, room + 1));
  {
    WriteLock lock(decoded, room, 0);
    int32_t in = 0;
    int32_t out = 0;
    decoder->convert(bytes, in, length, lock.data(), out, room);
    decoder->flush(lock.data(), out, room);
    // What the decoder left waits for bytes that will never come: an invalid sequence
    // like any other, rather than text silently lost.
    if (in < length) {
      // For the UTF-8 bytes 61 E2 82 the two left over give a single substitution after the "a",
      // not one each.
      if (!decoder->isSubstitutionMode()) throw text::charset::UnmappableCharacterException();
      out += decoder->getSubstitutionChars(lock.data() + out, room - out);
    }
    lock.finish(out);
  }
  m_buffer = decoded.m_buffer;
  return *this;
}

// Returns the bytes written, counting the terminating zero if it fitted. "hé" in UTF-8 takes 3
// bytes: size 8 returns 4, size 3 returns 3 with no zero. Characters that do not fit are dropped
// without an error, so a result equal to size does not tell whether the text is complete.
int32_t String::encodeInto(CharToByteConverter& encoder, uint8_t* output, int32_t size) const {
  if (size < 0) throw RangeErrorException();
  ReadLock lock(m_buffer.get());
  int32_t in = 0;
  int32_t out = 0;
  encoder.convert(lock.data(), in, lock.length(), output, out, size);
  encoder.flush(output, out, size);
  if (out < size) output[out++] = 0;
  return out;
}

int32_t String::toBytes(char* output, int32_t size, const char16_t* encoding) const {
  if (size < 0) throw RangeErrorException();
  Reference<CharToByteConverter> encoder(CharToByteConverter::getConverter(encoding));
  return encodeInto(*encoder, reinterpret_cast<uint8_t*>(output), size);
}

// The pointer belongs to this string's cache: an edit, or a call with another encoding name,
// replaces the bytes behind it.
const char* String::getBytes(const char16_t* encoding) const {
  if (m_cachedBytes && m_cachedBytes->isFor(encoding)) return reinterpret_cast<const char*>(m_cachedBytes->getData());
  Reference<CharToByteConverter> encoder(CharToByteConverter::getConverter(encoding));
  // The worst case plus the zero: 2 characters of at most 3 bytes each give 7.
  const int64_t size = static_cast<int64_t>(std::max(encoder->getMaxBytesPerChar(), 1)) * currentLength() + 1;
  if (size > INT32_MAX) throw std::bad_alloc();
  Reference<AnsiBytes> bytes(new AnsiBytes(encoding));
  uint8_t* data = bytes->getWriteLock(static_cast<int32_t>(size));
  bytes->releaseWriteLock(encodeInto(*encoder, data, static_cast<int32_t>(size)));
  // Stored only after encoding succeeded, so a throw above keeps the earlier bytes.
  m_cachedBytes = bytes;
  return reinterpret_cast<const char*>(data);
}

// The flag tells null, the default encoding, from an empty name; both leave m_encoding empty.
String::AnsiBytes::AnsiBytes(const char16_t* encoding)
    : m_encoding(encoding ? String(encoding) : String()), m_hasEncoding(encoding != nullptr) {}

String::AnsiBytes::~AnsiBytes() = default;

bool String::AnsiBytes::isFor(const char16_t* encoding) const {
  return text::charset::detail::sameEncodingName(m_hasEncoding ? m_encoding.getData() : nullptr, encoding);
}

}  // namespace vq

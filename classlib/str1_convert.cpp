// The light string's conversions between its UTF-16 text and bytes in a named
// encoding, answering statuses instead of raising.
#include <algorithm>
#include <cstring>
#include <new>

#include "classlib/exception.h"
#include "classlib/exceptions.h"
#include "classlib/reference.h"
#include "classlib/str1.h"
#include "classlib/string.h"
#include "classlib/text/charset/byte_to_char_converter.h"
#include "classlib/text/charset/char_to_byte_converter.h"
#include "classlib/text/charset/charset_exceptions.h"

namespace vq {
namespace {

using text::charset::ByteToCharConverter;
using text::charset::CharToByteConverter;

// All three have the top bit set, so they are negative as int32_t and a caller can test for a
// status below 0.
constexpr int32_t kBufferTooSmall = static_cast<int32_t>(0x80004009);
constexpr int32_t kOutOfMemory = static_cast<int32_t>(0x8007000E);
constexpr int32_t kFail = static_cast<int32_t>(0x80004005);

// Runs body and turns whatever it throws into a status, so no exception leaves the conversions
// built on it.
template <class Body>
int32_t statusOf(Body body) {
  try {
    return body();
  } catch (const Exception& e) {
    return e.getResult();
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  } catch (...) {
    return kFail;
  }
}

}  // namespace

Str1::Str1(const char* text, int32_t count, const char16_t* encoding) {
  const int32_t status = appendA(text, count, encoding);
  if (status == kOutOfMemory) throw std::bad_alloc();
  if (status < 0) throw text::charset::UnmappableCharacterException();
}

int32_t Str1::appendA(const char* bytes, int32_t count, const char16_t* encoding) {
  return statusOf([&] {
    if (count < 0) {
      const size_t n = bytes ? std::strlen(bytes) : 0;
      if (n > static_cast<size_t>(StrBuf1::kMaxCapacity)) throw RangeErrorException();
      count = static_cast<int32_t>(n);
    }
    // Leaves before the converter is looked up, so empty input succeeds whatever the encoding
    // name.
    if (count == 0) return 0;
    Reference<ByteToCharConverter> decoder(ByteToCharConverter::getConverter(encoding));
    // Room for the worst case, reserved once so that the buffer need not grow while decoding. With
    // 10 bytes and at most 1 character per byte this is 10 plus the substitution room; what stays
    // unused serves later appends.
    const int64_t most = static_cast<int64_t>(count) * std::max(decoder->getMaxCharsPerByte(), 1) +
                         ByteToCharConverter::kSubstitutionRoom;
    if (m_length + most > StrBuf1::kMaxCapacity) throw RangeErrorException();
    const int32_t room = static_cast<int32_t>(most);
    reserve(m_length + room, 0, -1);
    // Taken after reserve, which may have changed buffer and offset.
    char16_t* to = m_buffer->getData() + m_offset + m_length;
    int32_t in = 0;
    int32_t out = 0;
    const auto* from = reinterpret_cast<const uint8_t*>(bytes);
    decoder->convert(from, in, count, to, out, room);
    decoder->flush(to, out, room);
    // Bytes left over are either replaced by the decoder's substitution or refused; a refusal
    // leaves m_length alone, so the text is as before.
    if (in < count) {
      if (!decoder->isSubstitutionMode()) throw text::charset::UnmappableCharacterException();
      out += decoder->getSubstitutionChars(to + out, room - out);
    }
    m_length += out;
    return 0;
  });
}

int32_t Str1::convertToAZ(char* destination, int32_t size, const char16_t* encoding, int32_t* written,
                          int32_t* position) const {
  // in and out live outside the body so that the progress is reported even when the encoder
  // throws.
  int32_t in = position ? std::clamp(*position, 0, m_length) : 0;
  int32_t out = 0;
  const int32_t status = statusOf([&] {
    if (size < 1 || destination == nullptr) return in < m_length ? kBufferTooSmall : 0;
    auto* to = reinterpret_cast<uint8_t*>(destination);
    Reference<CharToByteConverter> encoder(CharToByteConverter::getConverter(encoding));
    // One byte is held back for the terminator, so to[out] stays inside destination.
    encoder->convert(getData(), in, m_length, to, out, size - 1);
    if (in == m_length) encoder->flush(to, out, size - 1);
    to[out] = 0;
    return in < m_length ? kBufferTooSmall : 0;
  });
  if (written) *written = out;
  if (position) *position = in;
  return status;
}

int32_t Str1::getLengthA(int32_t* length, const char16_t* encoding, int32_t start) const {
  return statusOf([&] {
    Reference<CharToByteConverter> encoder(CharToByteConverter::getConverter(encoding));
    uint8_t scratch[256];
    int32_t in = std::clamp(start, 0, m_length);
    int64_t total = 0;
    // One encoder serves all rounds of 256 bytes, carrying any state across them; a round that
    // consumes and produces nothing ends the loop, which would otherwise never finish.
    for (;;) {
      int32_t out = 0;
      const int32_t before = in;
      encoder->convert(getData(), in, m_length, scratch, out, static_cast<int32_t>(sizeof scratch));
      if (in == m_length) encoder->flush(scratch, out, static_cast<int32_t>(sizeof scratch));
      total += out;
      if (in == m_length || (in == before && out == 0)) break;
    }
    if (total > INT32_MAX) throw RangeErrorException();
    if (length) *length = static_cast<int32_t>(total);
    return 0;
  });
}

// The length goes along because the text has no terminator.
String Str1::toVQString() const { return String(getData(), m_length); }

}  // namespace vq

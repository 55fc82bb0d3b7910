/*
 * Regroups bits between 8-bit bytes and 5-bit symbols, with a shift register and a count of
 * pending bits on each side. The writer's leftover bits wait across write calls until flush pads
 * them out. The reader pulls one symbol at a time from the stream below until it has a whole byte.
 */
#include "classlib/io/alpha_num_streams.h"

#include <algorithm>
#include <cstring>

#include "classlib/exceptions.h"
#include "classlib/io/io_exceptions.h"

namespace vq::io {
namespace {

// vq::RangeErrorException unless `alphabet` holds 32 distinct symbols.
void checkAlphabet(const char* alphabet) {
  if (alphabet == nullptr) throw RangeErrorException();
  // One bit per byte value: 'A' (65) is bit 1 of seen[1]. The zero test below also stops the scan
  // at the terminator of a short string.
  uint64_t seen[4] = {};
  for (int i = 0; i < 32; ++i) {
    const auto symbol = static_cast<unsigned char>(alphabet[i]);
    if (symbol == 0 || (seen[symbol >> 6] >> (symbol & 63) & 1)) throw RangeErrorException();
    seen[symbol >> 6] |= uint64_t{1} << (symbol & 63);
  }
}

// The symbol -> value table of `alphabet`.
void buildValues(const char* alphabet, int8_t (&values)[256]) {
  checkAlphabet(alphabet);
  std::fill(std::begin(values), std::end(values), int8_t{-1});
  for (int8_t i = 0; i < 32; ++i) values[static_cast<unsigned char>(alphabet[i])] = i;
}

}  // namespace

AlphaNumOutputStream::AlphaNumOutputStream(OutputStream* stream, const char* alphabet) : m_stream(stream) {
  // Writers are made per call; only the reader needs the symbols distinct.
  if (!stream || !alphabet || std::memchr(alphabet, 0, 32) != nullptr) throw RangeErrorException();
  std::memcpy(m_alphabet, alphabet, sizeof m_alphabet);
}

AlphaNumOutputStream::~AlphaNumOutputStream() = default;

void AlphaNumOutputStream::write(const signed char* data, int32_t count) {
  if (count <= 0) return;
  // Symbols go down in small runs rather than one call per symbol.
  signed char run[64];
  int32_t used = 0;
  for (int32_t i = 0; i < count; ++i) {
    m_bits = (m_bits << 8) | static_cast<unsigned char>(data[i]);
    m_pending += 8;
    while (m_pending >= 5) {
      m_pending -= 5;
      run[used++] = static_cast<signed char>(m_alphabet[(m_bits >> m_pending) & 0x1F]);
    }
    m_bits &= (1u << m_pending) - 1;
    // At most 4 old bits plus 8 new ones give two symbols per byte, so two free places must remain
    // before the next byte.
    if (used > static_cast<int32_t>(sizeof run) - 2) {
      m_stream->write(run, used);
      used = 0;
    }
  }
  m_stream->write(run, used);
}

void AlphaNumOutputStream::flush() {
  if (m_pending > 0) {
    // After 0xFF three bits 111 are pending; shifted left by 2 they become 11100, symbol 28. Flush
    // only after the last byte, since a reader takes the fill bits for data.
    const auto symbol = static_cast<signed char>(m_alphabet[(m_bits << (5 - m_pending)) & 0x1F]);
    m_bits = 0;
    m_pending = 0;
    m_stream->write(symbol);
  }
  m_stream->flush();
}

void AlphaNumOutputStream::close() {
  flush();
  m_stream->close();
}

AlphaNumInputStream::AlphaNumInputStream(InputStream* stream, const char* alphabet) : m_stream(stream) {
  buildValues(alphabet, m_values);
  if (!stream) throw RangeErrorException();
}

AlphaNumInputStream::~AlphaNumInputStream() = default;

int32_t AlphaNumInputStream::next() {
  while (m_pending < 8) {
    const int32_t symbol = m_stream->read();
    if (symbol < 0) return -1;
    const int8_t value = m_values[symbol];
    if (value < 0) throw IoException(String(u"Invalid symbol in base-32 text"));
    m_bits = (m_bits << 5) | static_cast<uint32_t>(value);
    m_pending += 5;
  }
  m_pending -= 8;
  // With values 12 and 25 the register holds 01100 11001: dropping the low 2 bits gives 0x66, and
  // those 2 bits (01) start the next byte.
  const auto byte = static_cast<int32_t>((m_bits >> m_pending) & 0xFF);
  m_bits &= (1u << m_pending) - 1;
  return byte;
}

int32_t AlphaNumInputStream::read(signed char* buffer, int32_t count) {
  if (count <= 0) return 0;
  int32_t n = 0;
  while (n < count) {
    const int32_t byte = next();
    if (byte < 0) break;
    buffer[n++] = static_cast<signed char>(byte);
  }
  // The end of the symbols shows as a short count first, and as -1 only when this call produced
  // nothing.
  return n == 0 ? -1 : n;
}

void AlphaNumInputStream::close() { m_stream->close(); }

}  // namespace vq::io

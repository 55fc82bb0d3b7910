/*
 * Serves reads from a caller's memory by moving a position towards the count, after the
 * constructor has turned null memory or a negative count into an empty stream.
 */
#include "classlib/io/byte_array_input_stream.h"

#include <algorithm>
#include <cstring>

#include "classlib/io/has_units.h"

namespace vq::io {

ByteArrayInputStream::ByteArrayInputStream(const void* bytes, int32_t count)
    : m_bytes(static_cast<const unsigned char*>(bytes)), m_count(bytes ? std::max(count, 0) : 0) {}

ByteArrayInputStream::~ByteArrayInputStream() = default;

int32_t ByteArrayInputStream::read(signed char* buffer, int32_t count) {
  // Comes before the end test, so a count of 0 answers 0 even at the end.
  if (!detail::hasUnits(buffer, count)) return 0;
  if (m_position == m_count) return -1;
  const int32_t n = std::min(count, m_count - m_position);
  std::memcpy(buffer, m_bytes + m_position, static_cast<size_t>(n));
  m_position += n;
  return n;
}

int32_t ByteArrayInputStream::available() { return m_count - m_position; }

}  // namespace vq::io

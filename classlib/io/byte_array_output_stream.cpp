/*
 * Appends bytes to one contiguous array, moving them into a larger one when a write does not fit,
 * and decodes the whole on request.
 */
#include "classlib/io/byte_array_output_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "classlib/io/has_units.h"
#include "classlib/string.h"

namespace vq::io {

ByteArrayOutputStream::ByteArrayOutputStream(int32_t initialCapacity) : m_capacity(std::max(initialCapacity, 0)) {
  if (m_capacity > 0) m_bytes = std::make_unique_for_overwrite<unsigned char[]>(static_cast<size_t>(m_capacity));
}

ByteArrayOutputStream::~ByteArrayOutputStream() = default;

void ByteArrayOutputStream::write(const signed char* data, int32_t count) {
  if (!detail::hasUnits(data, count)) return;
  // Added in 64 bits, since the sum of two int32_t values could overflow before the check.
  int64_t needed = static_cast<int64_t>(m_count) + count;
  if (needed > INT32_MAX) throw std::bad_alloc();
  if (needed > m_capacity) {
    // For 257 bytes this gives 1285 / 4 = 321; near the top the cap still leaves at least
    // `needed`.
    int32_t capacity = static_cast<int32_t>(std::min<int64_t>(needed * 5 / 4, INT32_MAX));
    auto grown = std::make_unique_for_overwrite<unsigned char[]>(static_cast<size_t>(capacity));
    if (m_count > 0) std::memcpy(grown.get(), m_bytes.get(), static_cast<size_t>(m_count));
    m_bytes = std::move(grown);
    m_capacity = capacity;
  }
  std::memcpy(m_bytes.get() + m_count, data, static_cast<size_t>(count));
  m_count += count;
}

String ByteArrayOutputStream::toString() const { return String(m_bytes.get(), m_count, nullptr); }

}  // namespace vq::io

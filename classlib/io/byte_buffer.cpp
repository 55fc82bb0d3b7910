/*
 * Moves bytes between a caller's memory and streams at one shared position, keeping 0 <= position
 * <= limit <= capacity. put, get and readFully work from that position and advance it. The two
 * streams keep no position of their own, so streams on the same buffer move each other along, and
 * reading back what was written needs setPosition first.
 */
#include "classlib/io/byte_buffer.h"

#include <algorithm>
#include <cstring>

#include "classlib/exceptions.h"

namespace vq::io {

ByteBuffer::ByteBuffer(void* memory, int32_t capacity, ByteOrder order, bool readOnly)
    : m_memory(static_cast<uint8_t*>(memory)), m_capacity(capacity), m_limit(capacity), m_order(order),
      m_readOnly(readOnly) {
  if (capacity < 0 || (memory == nullptr && capacity > 0)) throw RangeErrorException();
}

ByteBuffer::~ByteBuffer() = default;

void ByteBuffer::setLimit(int32_t limit) {
  if (limit < 0 || limit > m_capacity) throw RangeErrorException();
  m_limit = limit;
  // Without this the position could pass the limit and getRemaining would turn negative.
  m_position = std::min(m_position, m_limit);
}

void ByteBuffer::setPosition(int32_t position) {
  if (position < 0 || position > m_limit) throw RangeErrorException();
  m_position = position;
}

int32_t ByteBuffer::put(const void* bytes, int32_t count) {
  if (m_readOnly) throw ReadOnlyException();
  // A negative count becomes 0, and the upper bound cannot fall below 0 because the position never
  // passes the limit.
  const int32_t n = std::clamp(count, 0, getRemaining());
  if (n > 0) std::memcpy(m_memory + m_position, bytes, static_cast<size_t>(n));
  m_position += n;
  return n;
}

int32_t ByteBuffer::get(void* bytes, int32_t count) {
  const int32_t n = std::clamp(count, 0, getRemaining());
  if (n > 0) std::memcpy(bytes, m_memory + m_position, static_cast<size_t>(n));
  m_position += n;
  return n;
}

int32_t ByteBuffer::readFully(InputStream& stream) {
  if (m_readOnly) throw ReadOnlyException();
  const int32_t start = m_position;
  while (m_position < m_limit) {
    const int32_t n = stream.read(reinterpret_cast<signed char*>(m_memory + m_position), getRemaining());
    // Stopping at 0 as well as -1 keeps a stream that delivers nothing from looping forever.
    if (n <= 0) break;
    m_position += n;
  }
  return m_position - start;
}

ByteBufferOutputStream::ByteBufferOutputStream(ByteBuffer* buffer) : m_buffer(buffer) {
  if (!buffer) throw RangeErrorException();
}

ByteBufferOutputStream::~ByteBufferOutputStream() = default;

void ByteBufferOutputStream::write(const signed char* data, int32_t count) {
  if (count <= 0) return;
  if (m_buffer->put(data, count) < count) m_overflow = true;
}

ByteBufferInputStream::ByteBufferInputStream(ByteBuffer* buffer) : m_buffer(buffer) {
  if (!buffer) throw RangeErrorException();
}

ByteBufferInputStream::~ByteBufferInputStream() = default;

int32_t ByteBufferInputStream::read(signed char* buffer, int32_t count) {
  if (count <= 0) return 0;
  // get would answer 0 at the limit, so the end has to be told apart first.
  if (m_buffer->getRemaining() == 0) return -1;
  return m_buffer->get(buffer, count);
}

int32_t ByteBufferInputStream::available() { return m_buffer->getRemaining(); }

}  // namespace vq::io

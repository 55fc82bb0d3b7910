/*
 * Holds UTF-16 units in one heap block, sized in characters and resized through setCapacity.
 * Writers call getWriteLock, fill the characters, then set the valid length with releaseWriteLock.
 * Growth may move the block, which makes pointers from earlier calls stale.
 */
#include "classlib/util/rw_char_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "classlib/exceptions.h"
#include "classlib/util/buffer_detail.h"

namespace vq::util {

RWCharBuffer::RWCharBuffer(int32_t capacity) { setCapacity(capacity); }

RWCharBuffer::RWCharBuffer(const char16_t* data, int32_t count, int32_t capacity) {
  // From here a positive count implies non-null data, which the memcpy below relies on.
  if (data == nullptr || count < 0) count = 0;
  // The larger value wins before rounding: a count of 20 with a capacity of 5 allocates 32
  // characters, so the copy fits.
  setCapacity(std::max(capacity, count));
  if (count > 0) std::memcpy(m_data, data, static_cast<size_t>(count) * sizeof(char16_t));
  m_length = count;
}

RWCharBuffer::~RWCharBuffer() { std::free(m_data); }

int32_t RWCharBuffer::getLength() const { return m_length; }
char16_t* RWCharBuffer::getData() const { return m_data; }
char16_t* RWCharBuffer::getReadLock() const { return m_data; }
void RWCharBuffer::releaseReadLock() const {}
bool RWCharBuffer::isWritable() const { return true; }
char16_t* RWCharBuffer::getWriteLock(int32_t capacity) { return ensureCapacity(capacity); }

char16_t* RWCharBuffer::ensureCapacity(int32_t capacity) {
  if (m_capacity < capacity) setCapacity(capacity);
  return m_data;
}

void RWCharBuffer::releaseWriteLock(int32_t length) {
  if (length < 0) return;
  // A length beyond the storage would let later readers run past it.
  if (length > m_capacity) throw RangeErrorException();
  m_length = length;
}

void RWCharBuffer::freeExtra() { setCapacity(m_length); }

void RWCharBuffer::setCapacity(int32_t capacity) { detail::setStorageCapacity(m_data, m_capacity, m_length, capacity); }

}  // namespace vq::util

/*
 * Holds bytes in one heap block that the constructor, write lock and freeExtra all resize through
 * setCapacity. A writer takes the pointer from getWriteLock, fills it, then reports the valid
 * length with releaseWriteLock. A resize may move the block, so earlier pointers must be fetched
 * again.
 */
#include "classlib/util/rw_byte_buffer.h"

#include <cstdlib>

#include "classlib/exceptions.h"
#include "classlib/util/buffer_detail.h"

namespace vq::util {

RWByteBuffer::RWByteBuffer(int32_t capacity) { setCapacity(capacity); }

RWByteBuffer::~RWByteBuffer() { std::free(m_data); }

int32_t RWByteBuffer::getLength() const { return m_length; }
uint8_t* RWByteBuffer::getData() const { return m_data; }
uint8_t* RWByteBuffer::getReadLock() const { return m_data; }
void RWByteBuffer::releaseReadLock() const {}
bool RWByteBuffer::isWritable() const { return true; }
uint8_t* RWByteBuffer::getWriteLock(int32_t capacity) { return ensureCapacity(capacity); }

uint8_t* RWByteBuffer::ensureCapacity(int32_t capacity) {
  // Never shrinks: with 32 bytes allocated, a request for 20 changes nothing and one for 40 grows
  // to 48.
  if (m_capacity < capacity) setCapacity(capacity);
  return m_data;
}

void RWByteBuffer::releaseWriteLock(int32_t length) {
  if (length < 0) return;
  // A length beyond the storage would let later readers run past it.
  if (length > m_capacity) throw RangeErrorException();
  m_length = length;
}

void RWByteBuffer::freeExtra() { setCapacity(m_length); }

void RWByteBuffer::setCapacity(int32_t capacity) { detail::setStorageCapacity(m_data, m_capacity, m_length, capacity); }

}  // namespace vq::util

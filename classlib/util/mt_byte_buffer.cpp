/*
 * Puts m_lock around the read-write byte buffer: a get call leaves its hold in place, and the
 * matching release call ends it.
 */
#include "classlib/util/mt_byte_buffer.h"

#include "classlib/sync/lock_steps.h"
#include "classlib/sync/scoped_lock.h"

namespace vq::util {

MTByteBuffer::~MTByteBuffer() = default;

uint8_t* MTByteBuffer::getReadLock() const {
  m_lock.acquireRead();
  // Read only under the hold, since a writer may move the storage.
  return m_data;
}

void MTByteBuffer::releaseReadLock() const { m_lock.releaseRead(); }

uint8_t* MTByteBuffer::getWriteLock(int32_t capacity) {
  return sync::detail::acquireThen(m_lock, [&] { return ensureCapacity(capacity); });
}

void MTByteBuffer::releaseWriteLock(int32_t length) {
  sync::detail::releaseAfter(m_lock, [&] { RWByteBuffer::releaseWriteLock(length); });
}

void MTByteBuffer::freeExtra() {
  sync::ScopedLock hold(&m_lock);
  RWByteBuffer::freeExtra();
}

}  // namespace vq::util

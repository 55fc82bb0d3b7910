/*
 * Puts m_lock around the read-write character buffer; holds span the caller's work between a get
 * and its release.
 */
#include "classlib/util/mt_char_buffer.h"

#include "classlib/sync/lock_steps.h"
#include "classlib/sync/scoped_lock.h"

namespace vq::util {

MTCharBuffer::~MTCharBuffer() = default;

char16_t* MTCharBuffer::getReadLock() const {
  m_lock.acquireRead();
  return m_data;
}

void MTCharBuffer::releaseReadLock() const { m_lock.releaseRead(); }

char16_t* MTCharBuffer::getWriteLock(int32_t capacity) {
  return sync::detail::acquireThen(m_lock, [&] { return ensureCapacity(capacity); });
}

void MTCharBuffer::releaseWriteLock(int32_t length) {
  sync::detail::releaseAfter(m_lock, [&] { RWCharBuffer::releaseWriteLock(length); });
}

void MTCharBuffer::freeExtra() {
  // Covers the whole base call and ends with the scope, also when an exception leaves it.
  sync::ScopedLock hold(&m_lock);
  RWCharBuffer::freeExtra();
}

}  // namespace vq::util

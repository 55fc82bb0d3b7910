/*
 * Carries one length from the start of a write to its end; the held flag lets release() and the
 * destructor end the write once between them.
 */
#include "classlib/util/char_buffer_write_lock.h"

#include <exception>

#include "classlib/result_exception.h"

namespace vq::util {

CharBufferWriteLock::CharBufferWriteLock(IVQCharBuffer* buffer, int32_t capacity)
    : m_buffer(buffer), m_uncaught(std::uncaught_exceptions()) {
  if (buffer == nullptr) throw ResultException(E_POINTER);
  m_length = buffer->GetLength();
  check(buffer->GetWriteLock(capacity, &m_data));
  m_held = true;
}

CharBufferWriteLock::~CharBufferWriteLock() noexcept(false) {
  if (!m_held) return;
  m_held = false;
  HRESULT result = m_buffer->ReleaseWriteLock(m_length);
  // More exceptions in flight than at construction means this scope is being unwound.
  if (result < 0 && std::uncaught_exceptions() <= m_uncaught) throw ResultException(result);
}

void CharBufferWriteLock::release() {
  if (!m_held) return;
  m_held = false;
  check(m_buffer->ReleaseWriteLock(m_length));
}

}  // namespace vq::util

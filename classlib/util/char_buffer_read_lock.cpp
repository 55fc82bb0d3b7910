/*
 * Turns the buffer's result codes into exceptions around one read; the held flag, set last in the
 * constructor, tells release() and the destructor whether a ReleaseReadLock is still owed.
 */
#include "classlib/util/char_buffer_read_lock.h"

#include <exception>

#include "classlib/result_exception.h"

namespace vq::util {

CharBufferReadLock::CharBufferReadLock(IVQCharBuffer* buffer)
    : m_buffer(buffer), m_uncaught(std::uncaught_exceptions()) {
  if (buffer == nullptr) throw ResultException(E_POINTER);
  m_length = buffer->GetLength();
  check(buffer->GetReadLock(&m_data));
  m_held = true;
}

CharBufferReadLock::~CharBufferReadLock() noexcept(false) {
  if (!m_held) return;
  m_held = false;
  HRESULT result = m_buffer->ReleaseReadLock();
  if (result < 0 && std::uncaught_exceptions() <= m_uncaught) throw ResultException(result);
}

void CharBufferReadLock::release() {
  if (!m_held) return;
  // Cleared before the call, so a failing release is not repeated by the destructor.
  m_held = false;
  check(m_buffer->ReleaseReadLock());
}

}  // namespace vq::util

// vq::util::CharBufferWriteLock: a scoped write bracket on an IVQCharBuffer.
//
// Construction takes the buffer's length and its write lock with room for at least
// `capacity` characters; the holder writes through getData() and says the new length
// with setLength(). Destruction (or an earlier release()) ends the write with the
// length held, which starts as the length the buffer had. Every negative code throws
// vq::ResultException with that code, also the release in the destructor, except while
// another exception unwinds through it (then the code is dropped). The buffer is not
// referenced: the caller keeps it alive. One thread uses a lock object; it blocks only
// where the buffer's GetWriteLock does (multi-thread buffers).
#pragma once

#include <cstdint>

#include "classlib/util/char_buffer.h"
#include "classlib/vqcl_api.h"

namespace vq::util {

class VQCL_API CharBufferWriteLock {
 public:
  // vq::ResultException(E_POINTER) for a null buffer.
  CharBufferWriteLock(IVQCharBuffer* buffer, int32_t capacity);
  CharBufferWriteLock(const CharBufferWriteLock&) = delete;
  CharBufferWriteLock& operator=(const CharBufferWriteLock&) = delete;
  ~CharBufferWriteLock() noexcept(false);

  // Ends the write now with the length held; the destructor then does nothing.
  void release();

  char16_t* getData() const { return m_data; }
  int32_t getLength() const { return m_length; }
  // The length the write ends with.
  void setLength(int32_t length) { m_length = length; }

 private:
  IVQCharBuffer* m_buffer;
  char16_t* m_data = nullptr;
  int32_t m_length = 0;
  int m_uncaught;  // exceptions in flight when the lock was taken
  bool m_held = false;
};

}  // namespace vq::util

// vq::util::CharBufferReadLock: a scoped read bracket on an IVQCharBuffer.
//
// Construction takes the buffer's length and its read lock; destruction (or an
// earlier release()) gives the read lock back. Every negative code throws
// vq::ResultException with that code, also the release in the destructor, except
// while another exception unwinds through it (then the code is dropped, since two
// exceptions at once would end the process). The buffer is not referenced: the caller
// keeps it alive. One thread uses a lock object; it blocks only where the buffer's
// GetReadLock does (multi-thread buffers).
#pragma once

#include <cstdint>

#include "classlib/util/char_buffer.h"
#include "classlib/vqcl_api.h"

namespace vq::util {

class VQCL_API CharBufferReadLock {
 public:
  // vq::ResultException(E_POINTER) for a null buffer.
  explicit CharBufferReadLock(IVQCharBuffer* buffer);
  CharBufferReadLock(const CharBufferReadLock&) = delete;
  CharBufferReadLock& operator=(const CharBufferReadLock&) = delete;
  ~CharBufferReadLock() noexcept(false);

  // Gives the read lock back now; the destructor then does nothing.
  void release();

  const char16_t* getData() const { return m_data; }
  int32_t getLength() const { return m_length; }

 private:
  IVQCharBuffer* m_buffer;
  char16_t* m_data = nullptr;
  int32_t m_length = 0;
  int m_uncaught;  // exceptions in flight when the lock was taken
  bool m_held = false;
};

}  // namespace vq::util

/*
 * Serves borrowed bytes for reading and refuses to write them: the class library's own methods
 * throw, while the IVQByteBuffer ones return a code.
 */
#include "classlib/util/ro_byte_buffer.h"

#include "classlib/exceptions.h"

namespace vq::util {

// A null pointer or a length below 1 gives length 0, so the length never promises bytes that are
// not there.
ROByteBuffer::ROByteBuffer(const uint8_t* data, int32_t length)
    : m_data(data), m_length(data != nullptr && length > 0 ? length : 0) {}

ROByteBuffer::~ROByteBuffer() = default;

int32_t ROByteBuffer::getLength() const { return m_length; }
// The interface hands out a writable pointer; writers are refused before they get one.
uint8_t* ROByteBuffer::getData() const { return const_cast<uint8_t*>(m_data); }
uint8_t* ROByteBuffer::getReadLock() const { return const_cast<uint8_t*>(m_data); }
// Read locks are not counted, as the buffer has nothing to release.
void ROByteBuffer::releaseReadLock() const {}
bool ROByteBuffer::isWritable() const { return false; }
uint8_t* ROByteBuffer::getWriteLock(int32_t) { throw ReadOnlyException(); }
uint8_t* ROByteBuffer::ensureCapacity(int32_t) { throw ReadOnlyException(); }
void ROByteBuffer::releaseWriteLock(int32_t) { throw ReadOnlyException(); }
void ROByteBuffer::freeExtra() {}

// Clearing the out pointer keeps a caller that ignores the code from using a stale address.
HRESULT ROByteBuffer::GetWriteLock(int32_t, uint8_t** data) {
  if (data == nullptr) return E_POINTER;
  *data = nullptr;
  return E_NOTIMPL;
}

HRESULT ROByteBuffer::EnsureCapacity(int32_t, uint8_t** data) {
  if (data == nullptr) return E_POINTER;
  *data = nullptr;
  return E_NOTIMPL;
}

HRESULT ROByteBuffer::ReleaseWriteLock(int32_t) { return E_NOTIMPL; }

}  // namespace vq::util

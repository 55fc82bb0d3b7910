/*
 * Lends out characters owned elsewhere for reading only, with two forms of refusal for writers: an
 * exception from the class library's methods, a code from those of IVQCharBuffer.
 */
#include "classlib/util/ro_char_buffer.h"

#include "classlib/exceptions.h"

namespace vq::util {

// The length counts 16-bit units, not bytes, and becomes 0 for a null pointer or a value below 1.
ROCharBuffer::ROCharBuffer(const char16_t* data, int32_t length)
    : m_data(data), m_length(data != nullptr && length > 0 ? length : 0) {}

ROCharBuffer::~ROCharBuffer() = default;

int32_t ROCharBuffer::getLength() const { return m_length; }
// The interface hands out a writable pointer; writers are refused before they get one.
char16_t* ROCharBuffer::getData() const { return const_cast<char16_t*>(m_data); }
char16_t* ROCharBuffer::getReadLock() const { return const_cast<char16_t*>(m_data); }
// getReadLock records nothing, so there is nothing to undo.
void ROCharBuffer::releaseReadLock() const {}
bool ROCharBuffer::isWritable() const { return false; }
char16_t* ROCharBuffer::getWriteLock(int32_t) { throw ReadOnlyException(); }
char16_t* ROCharBuffer::ensureCapacity(int32_t) { throw ReadOnlyException(); }
void ROCharBuffer::releaseWriteLock(int32_t) { throw ReadOnlyException(); }
void ROCharBuffer::freeExtra() {}

HRESULT ROCharBuffer::GetWriteLock(int32_t, char16_t** data) {
  if (data == nullptr) return E_POINTER;
  *data = nullptr;
  return E_NOTIMPL;
}

// A null `data` is tested first because the refusal itself writes through it.
HRESULT ROCharBuffer::EnsureCapacity(int32_t, char16_t** data) {
  if (data == nullptr) return E_POINTER;
  *data = nullptr;
  return E_NOTIMPL;
}

HRESULT ROCharBuffer::ReleaseWriteLock(int32_t) { return E_NOTIMPL; }

}  // namespace vq::util

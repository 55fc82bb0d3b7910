/*
 * Connects the IVQCharBuffer interface to the same template as the byte buffer, here with char16_t
 * as the unit. The methods add no checks or state of their own, so the two classes must stay alike
 * in everything but the unit type and interface.
 */
#include "classlib/util/abstract_char_buffer.h"

#include "classlib/util/buffer_detail.h"

namespace vq::util {

using Face = detail::BufferFace<AbstractCharBuffer, char16_t>;

AbstractCharBuffer::~AbstractCharBuffer() = default;

// Without the chain entry, queries for the base object's own interfaces would no longer reach its
// map.
VQ_BEGIN_INTERFACE_MAP(AbstractCharBuffer)
  VQ_INTERFACE_ENTRY(IVQCharBuffer, IID_IVQCharBuffer)
  VQ_CHAIN_TO_OBJECT()
VQ_END_INTERFACE_MAP()

int32_t AbstractCharBuffer::GetLength() { return Face::getLength(*this); }
char16_t* AbstractCharBuffer::GetData() { return Face::getData(*this); }
HRESULT AbstractCharBuffer::GetReadLock(char16_t** data) { return Face::getReadLock(*this, data); }
HRESULT AbstractCharBuffer::ReleaseReadLock() { return Face::releaseReadLock(*this); }
int16_t AbstractCharBuffer::IsWritable() { return Face::isWritable(*this); }
HRESULT AbstractCharBuffer::GetWriteLock(int32_t capacity, char16_t** data) {
  return Face::getWriteLock(*this, capacity, data);
}
HRESULT AbstractCharBuffer::EnsureCapacity(int32_t capacity, char16_t** data) {
  return Face::ensureCapacity(*this, capacity, data);
}
HRESULT AbstractCharBuffer::ReleaseWriteLock(int32_t length) { return Face::releaseWriteLock(*this, length); }
HRESULT AbstractCharBuffer::FreeExtra() { return Face::freeExtra(*this); }

}  // namespace vq::util

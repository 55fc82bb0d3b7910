/*
 * Connects the IVQByteBuffer interface to the shared buffer template: each interface method hands
 * this object and its arguments to Face, whose result goes back unchanged. Changes in behaviour
 * therefore belong in the template, where they also reach the character buffer.
 */
#include "classlib/util/abstract_byte_buffer.h"

#include "classlib/util/buffer_detail.h"

namespace vq::util {

using Face = detail::BufferFace<AbstractByteBuffer, uint8_t>;

AbstractByteBuffer::~AbstractByteBuffer() = default;

// Answers IID_IVQByteBuffer here and passes other identifiers on to the base object's map.
VQ_BEGIN_INTERFACE_MAP(AbstractByteBuffer)
  VQ_INTERFACE_ENTRY(IVQByteBuffer, IID_IVQByteBuffer)
  VQ_CHAIN_TO_OBJECT()
VQ_END_INTERFACE_MAP()

int32_t AbstractByteBuffer::GetLength() { return Face::getLength(*this); }
uint8_t* AbstractByteBuffer::GetData() { return Face::getData(*this); }
HRESULT AbstractByteBuffer::GetReadLock(uint8_t** data) { return Face::getReadLock(*this, data); }
HRESULT AbstractByteBuffer::ReleaseReadLock() { return Face::releaseReadLock(*this); }
int16_t AbstractByteBuffer::IsWritable() { return Face::isWritable(*this); }
HRESULT AbstractByteBuffer::GetWriteLock(int32_t capacity, uint8_t** data) {
  return Face::getWriteLock(*this, capacity, data);
}
HRESULT AbstractByteBuffer::EnsureCapacity(int32_t capacity, uint8_t** data) {
  return Face::ensureCapacity(*this, capacity, data);
}
HRESULT AbstractByteBuffer::ReleaseWriteLock(int32_t length) { return Face::releaseWriteLock(*this, length); }
HRESULT AbstractByteBuffer::FreeExtra() { return Face::freeExtra(*this); }

}  // namespace vq::util

// vq::util::ROByteBuffer: a read-only byte buffer over bytes it does not
// own, which must outlive it.
//
// Reading gives the bytes; every write throws vq::ReadOnlyException, and through
// IVQByteBuffer GetWriteLock, EnsureCapacity and ReleaseWriteLock answer E_NOTIMPL
// with a null out pointer. Immutable after construction, so any thread may read it;
// nothing blocks.
#pragma once

#include <cstdint>

#include "classlib/util/abstract_byte_buffer.h"
#include "classlib/vqcl_api.h"

namespace vq::util {

class VQCL_API ROByteBuffer : public AbstractByteBuffer {
 public:
  // Empty: no bytes.
  ROByteBuffer() = default;
  // Over `length` bytes at `data` (a null `data` or a negative length is empty).
  ROByteBuffer(const uint8_t* data, int32_t length);
  ROByteBuffer(const ROByteBuffer&) = delete;
  ROByteBuffer& operator=(const ROByteBuffer&) = delete;
  ~ROByteBuffer() override;

  int32_t getLength() const override;
  uint8_t* getData() const override;
  uint8_t* getReadLock() const override;
  void releaseReadLock() const override;               // does nothing
  bool isWritable() const override;                    // false
  uint8_t* getWriteLock(int32_t capacity) override;    // vq::ReadOnlyException
  uint8_t* ensureCapacity(int32_t capacity) override;  // vq::ReadOnlyException
  void releaseWriteLock(int32_t length) override;      // vq::ReadOnlyException
  void freeExtra() override;                           // does nothing

  HRESULT GetWriteLock(int32_t capacity, uint8_t** data) override;    // E_NOTIMPL
  HRESULT EnsureCapacity(int32_t capacity, uint8_t** data) override;  // E_NOTIMPL
  HRESULT ReleaseWriteLock(int32_t length) override;                  // E_NOTIMPL

 protected:
  const uint8_t* m_data = nullptr;  // not owned
  int32_t m_length = 0;
};

}  // namespace vq::util

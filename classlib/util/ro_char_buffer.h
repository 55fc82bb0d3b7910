// vq::util::ROCharBuffer: a read-only character buffer over characters it does not
// own, which must outlive it (literals, static text).
//
// Reading gives the characters; every write throws vq::ReadOnlyException, and through
// IVQCharBuffer GetWriteLock, EnsureCapacity and ReleaseWriteLock answer E_NOTIMPL
// with a null out pointer. Immutable after construction, so any thread may read it;
// nothing blocks.
#pragma once

#include <cstdint>

#include "classlib/util/abstract_char_buffer.h"
#include "classlib/vqcl_api.h"

namespace vq::util {

class VQCL_API ROCharBuffer : public AbstractCharBuffer {
 public:
  // Empty: no characters.
  ROCharBuffer() = default;
  // Over `length` characters at `data` (a null `data` or a negative length is empty).
  ROCharBuffer(const char16_t* data, int32_t length);
  ROCharBuffer(const ROCharBuffer&) = delete;
  ROCharBuffer& operator=(const ROCharBuffer&) = delete;
  ~ROCharBuffer() override;

  int32_t getLength() const override;
  char16_t* getData() const override;
  char16_t* getReadLock() const override;
  void releaseReadLock() const override;                // does nothing
  bool isWritable() const override;                     // false
  char16_t* getWriteLock(int32_t capacity) override;    // vq::ReadOnlyException
  char16_t* ensureCapacity(int32_t capacity) override;  // vq::ReadOnlyException
  void releaseWriteLock(int32_t length) override;       // vq::ReadOnlyException
  void freeExtra() override;                            // does nothing

  HRESULT GetWriteLock(int32_t capacity, char16_t** data) override;    // E_NOTIMPL
  HRESULT EnsureCapacity(int32_t capacity, char16_t** data) override;  // E_NOTIMPL
  HRESULT ReleaseWriteLock(int32_t length) override;                   // E_NOTIMPL

 protected:
  const char16_t* m_data = nullptr;  // not owned
  int32_t m_length = 0;
};

}  // namespace vq::util

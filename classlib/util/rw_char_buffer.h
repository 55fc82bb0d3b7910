// vq::util::RWCharBuffer: a read-write character buffer that owns growable storage
// from the C library's heap.
//
// Every capacity request is rounded up to a multiple of 16 characters; growing
// reallocates and keeps the contents; a request for 0 frees the storage and sets the
// length to 0. When the heap cannot give the memory the standard allocation failure
// ("bad allocation") is thrown and the buffer is unchanged. The length never exceeds
// the capacity: releaseWriteLock refuses a longer one. Read and write "locks" lock
// nothing: one thread at a time may write (vq::util::MTCharBuffer adds a lock).
// Nothing blocks.
#pragma once

#include <cstdint>

#include "classlib/util/abstract_char_buffer.h"
#include "classlib/vqcl_api.h"

namespace vq::util {

class VQCL_API RWCharBuffer : public AbstractCharBuffer {
 public:
  // Empty, without storage.
  RWCharBuffer() = default;
  // Empty, with room for `capacity` characters (none for 0 or less).
  explicit RWCharBuffer(int32_t capacity);
  // A copy of `count` characters of `data` (none for a count of 0 or less or a null
  // `data`), with room for the larger of `capacity` and `count`.
  RWCharBuffer(const char16_t* data, int32_t count, int32_t capacity);
  RWCharBuffer(const RWCharBuffer&) = delete;
  RWCharBuffer& operator=(const RWCharBuffer&) = delete;
  ~RWCharBuffer() override;

  int32_t getLength() const override;
  char16_t* getData() const override;
  char16_t* getReadLock() const override;
  void releaseReadLock() const override;  // does nothing
  bool isWritable() const override;       // true
  // ensureCapacity(capacity).
  char16_t* getWriteLock(int32_t capacity) override;
  // Grows the storage to `capacity` (rounded up to 16) when it is smaller; returns the
  // characters.
  char16_t* ensureCapacity(int32_t capacity) override;
  // Sets the length to `length`; a negative one leaves it, one above the capacity
  // throws vq::RangeErrorException and leaves it.
  void releaseWriteLock(int32_t length) override;
  // Shrinks the storage to the length (rounded up to 16); a length of 0 frees it.
  void freeExtra() override;

  // Characters allocated.
  int32_t getCapacity() const { return m_capacity; }

 protected:
  // The growth rule: rounds `capacity` up to 16 and reallocates to it unless it is the
  // present capacity; 0 frees the storage and sets the length to 0.
  void setCapacity(int32_t capacity);

  char16_t* m_data = nullptr;  // owned, from malloc/realloc
  int32_t m_capacity = 0;      // characters allocated
  int32_t m_length = 0;        // characters valid, never above m_capacity
};

}  // namespace vq::util

// vq::util::RWByteBuffer: a read-write byte buffer that owns growable storage
// from the C library's heap.
//
// Every capacity request is rounded up to a multiple of 16 bytes; growing
// reallocates and keeps the contents; a request for 0 frees the storage and sets the
// length to 0. When the heap cannot give the memory the standard allocation failure
// ("bad allocation") is thrown and the buffer is unchanged. The length never exceeds
// the capacity: releaseWriteLock refuses a longer one. Read and write "locks" lock
// nothing: one thread at a time may write (vq::util::MTByteBuffer adds a lock).
// Nothing blocks.
#pragma once

#include <cstdint>

#include "classlib/util/abstract_byte_buffer.h"
#include "classlib/vqcl_api.h"

namespace vq::util {

class VQCL_API RWByteBuffer : public AbstractByteBuffer {
 public:
  // Empty, without storage.
  RWByteBuffer() = default;
  // Empty, with room for `capacity` bytes (none for 0 or less).
  explicit RWByteBuffer(int32_t capacity);
  RWByteBuffer(const RWByteBuffer&) = delete;
  RWByteBuffer& operator=(const RWByteBuffer&) = delete;
  ~RWByteBuffer() override;

  int32_t getLength() const override;
  uint8_t* getData() const override;
  uint8_t* getReadLock() const override;
  void releaseReadLock() const override;  // does nothing
  bool isWritable() const override;       // true
  // ensureCapacity(capacity).
  uint8_t* getWriteLock(int32_t capacity) override;
  // Grows the storage to `capacity` (rounded up to 16) when it is smaller; returns the
  // bytes.
  uint8_t* ensureCapacity(int32_t capacity) override;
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

  uint8_t* m_data = nullptr;  // owned, from malloc/realloc
  int32_t m_capacity = 0;     // bytes allocated
  int32_t m_length = 0;       // bytes valid, never above m_capacity
};

}  // namespace vq::util

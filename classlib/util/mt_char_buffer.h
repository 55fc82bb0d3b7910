// vq::util::MTCharBuffer: a read-write character buffer guarded by an unnamed
// reader/writer lock, for text that several threads share.
//
// Between getReadLock and releaseReadLock the caller holds a read, between
// getWriteLock and releaseWriteLock the write side: several readers or one writer at
// a time, each hold on the calling thread. A write hold never outlives a failing
// call: when getWriteLock cannot grow the storage, or releaseWriteLock refuses the
// length (vq::RangeErrorException, length unchanged), the hold is released before the
// exception leaves. freeExtra takes the write side itself; getLength, getData and
// ensureCapacity take no lock (call them inside a hold). May block in the lock
// operations.
#pragma once

#include <cstdint>

#include "classlib/sync/reader_writer_lock.h"
#include "classlib/util/rw_char_buffer.h"
#include "classlib/vqcl_api.h"

namespace vq::util {

class VQCL_API MTCharBuffer : public RWCharBuffer {
 public:
  // Empty, without storage.
  MTCharBuffer() = default;
  ~MTCharBuffer() override;

  // Takes a read hold; returns the characters.
  char16_t* getReadLock() const override;
  void releaseReadLock() const override;
  // Takes the write hold, then ensureCapacity(capacity).
  char16_t* getWriteLock(int32_t capacity) override;
  // Sets the length as the read-write buffer does, then releases the write hold.
  void releaseWriteLock(int32_t length) override;
  // Shrinks the storage under the write hold.
  void freeExtra() override;

 protected:
  // Read holds are taken through const operations.
  mutable sync::ReaderWriterLock m_lock;
};

}  // namespace vq::util

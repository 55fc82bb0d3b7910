// Internal to the buffer classes (not a public header): the growth rule of the
// read-write buffers and the barrier bodies of the buffer interfaces, shared by the
// character and the byte forms.
//
// Not synchronised (the callers are); nothing blocks. Storage comes from the C
// library's heap; its failure throws the standard allocation failure with the text
// "bad allocation" and leaves the storage as it was.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>

#include "classlib/com_barrier.h"
#include "classlib/exceptions.h"

namespace vq::util::detail {

// The standard allocation failure, with the text the library reports for it.
class HeapAllocationFailure : public std::bad_alloc {
 public:
  const char* what() const noexcept override { return "bad allocation"; }
};

// Every capacity request is rounded up to a multiple of 16 elements; 0 frees.
// Storage is reallocated (contents kept) unless the rounded request is the present
// capacity. A request at or below 0 counts as 0.
template <class T>
void setStorageCapacity(T*& data, int32_t& capacity, int32_t& length, int32_t request) {
  int64_t rounded = request <= 0 ? 0 : (static_cast<int64_t>(request) + 15) / 16 * 16;
  if (rounded > INT32_MAX) throw HeapAllocationFailure();
  if (rounded == capacity) return;
  if (rounded == 0) {
    std::free(data);
    data = nullptr;
    capacity = 0;
    length = 0;
    return;
  }
  void* grown = std::realloc(data, static_cast<size_t>(rounded) * sizeof(T));
  if (grown == nullptr) throw HeapAllocationFailure();
  data = static_cast<T*>(grown);
  capacity = static_cast<int32_t>(rounded);
  if (length > capacity) length = capacity;
}

// The interface operations of AbstractCharBuffer and AbstractByteBuffer over their
// class methods.
template <class Buffer, class T>
struct BufferFace {
  static int32_t getLength(Buffer& self) {
    int32_t length = 0;
    comBarrier([&] { length = self.getLength(); });
    return length;
  }
  static T* getData(Buffer& self) {
    T* data = nullptr;
    comBarrier([&] { data = self.getData(); });
    return data;
  }
  static HRESULT getReadLock(Buffer& self, T** data) {
    if (data == nullptr) return E_POINTER;
    *data = nullptr;
    return comBarrier([&] { *data = self.getReadLock(); });
  }
  static HRESULT releaseReadLock(Buffer& self) {
    return comBarrier([&] { self.releaseReadLock(); });
  }
  static int16_t isWritable(Buffer& self) {
    int16_t writable = 0;
    comBarrier([&] { writable = self.isWritable() ? 1 : 0; });
    return writable;
  }
  static HRESULT getWriteLock(Buffer& self, int32_t capacity, T** data) {
    if (data == nullptr) return E_POINTER;
    *data = nullptr;
    return comBarrier([&] { *data = self.getWriteLock(capacity); });
  }
  static HRESULT ensureCapacity(Buffer& self, int32_t capacity, T** data) {
    if (data == nullptr) return E_POINTER;
    *data = nullptr;
    return comBarrier([&] { *data = self.ensureCapacity(capacity); });
  }
  static HRESULT releaseWriteLock(Buffer& self, int32_t length) {
    return comBarrier([&]() -> HRESULT {
      try {
        self.releaseWriteLock(length);
      } catch (const RangeErrorException&) {
        // A length beyond the room: the caller's argument is wrong.
        return E_INVALIDARG;
      }
      return S_OK;
    });
  }
  static HRESULT freeExtra(Buffer& self) {
    return comBarrier([&] { self.freeExtra(); });
  }
};

}  // namespace vq::util::detail

// IVQCharBuffer (base vq::util::ICharBuffer): the component-style buffer of 16-bit
// characters through which components hand text to each other, in this module or
// another.
//
// A binary contract between modules: pure virtual, slot order is declaration order
// (after QueryInterface, AddRef, Release), no virtual destructor. Every operation
// except GetLength, GetData and IsWritable answers a result code; out pointers are set
// to null before anything else and stay null on failure; no exception ever leaves an
// operation. Read and write "locks" are brackets: a plain buffer does not lock, a
// multi-thread buffer (vq::util::MTCharBuffer) takes a reader/writer lock and may
// block there. Thread safety otherwise is the implementing object's.
#pragma once

#include <cstdint>

#include "classlib/unknown.h"
#include "classlib/vqcl_api.h"
#include "platform/win32/win_types.h"

namespace vq::util {

struct VQCL_API ICharBuffer : IVQUnknown {
  // The number of valid characters (a plain value, not a code).
  virtual int32_t GetLength() = 0;
  // The characters (may be null for a buffer without storage).
  virtual char16_t* GetData() = 0;
  // *data: the characters for reading until ReleaseReadLock.
  virtual HRESULT GetReadLock(char16_t** data) = 0;
  virtual HRESULT ReleaseReadLock() = 0;
  // Non-zero when the buffer can be written.
  virtual int16_t IsWritable() = 0;
  // *data: room for at least `capacity` characters for writing until ReleaseWriteLock.
  // A read-only buffer answers E_NOTIMPL.
  virtual HRESULT GetWriteLock(int32_t capacity, char16_t** data) = 0;
  // Grows the room to at least `capacity` characters without locking.
  virtual HRESULT EnsureCapacity(int32_t capacity, char16_t** data) = 0;
  // Ends the write and sets the length; a negative `length` leaves it as it was, a
  // length beyond the room answers E_INVALIDARG and changes nothing.
  virtual HRESULT ReleaseWriteLock(int32_t length) = 0;
  // Gives back the room beyond the length.
  virtual HRESULT FreeExtra() = 0;

 protected:
  ~ICharBuffer() = default;
};

}  // namespace vq::util

struct VQCL_API IVQCharBuffer : vq::util::ICharBuffer {
 protected:
  ~IVQCharBuffer() = default;
};

// {1F2639A2-1EBC-4E20-8560-0AA59F8ACB39}
inline constexpr IID IID_IVQCharBuffer = {0x1F2639A2, 0x1EBC, 0x4E20, {0x85, 0x60, 0x0A, 0xA5, 0x9F, 0x8A, 0xCB, 0x39}};

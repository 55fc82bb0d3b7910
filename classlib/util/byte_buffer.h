// IVQByteBuffer (base vq::util::IByteBuffer): the component-style buffer of bytes
// through which components hand bytes to each other, in this module or another.
//
// A binary contract between modules: pure virtual, slot order is declaration order
// (after QueryInterface, AddRef, Release), no virtual destructor. Every operation
// except GetLength, GetData and IsWritable answers a result code; out pointers are set
// to null before anything else and stay null on failure; no exception ever leaves an
// operation. Read and write "locks" are brackets: a plain buffer does not lock, a
// multi-thread buffer (vq::util::MTByteBuffer) takes a reader/writer lock and may
// block there. Thread safety otherwise is the implementing object's.
#pragma once

#include <cstdint>

#include "classlib/unknown.h"
#include "classlib/vqcl_api.h"
#include "platform/win32/win_types.h"

namespace vq::util {

struct VQCL_API IByteBuffer : IVQUnknown {
  // The number of valid bytes (a plain value, not a code).
  virtual int32_t GetLength() = 0;
  // The bytes (may be null for a buffer without storage).
  virtual uint8_t* GetData() = 0;
  // *data: the bytes for reading until ReleaseReadLock.
  virtual HRESULT GetReadLock(uint8_t** data) = 0;
  virtual HRESULT ReleaseReadLock() = 0;
  // Non-zero when the buffer can be written.
  virtual int16_t IsWritable() = 0;
  // *data: room for at least `capacity` bytes for writing until ReleaseWriteLock.
  // A read-only buffer answers E_NOTIMPL.
  virtual HRESULT GetWriteLock(int32_t capacity, uint8_t** data) = 0;
  // Grows the room to at least `capacity` bytes without locking.
  virtual HRESULT EnsureCapacity(int32_t capacity, uint8_t** data) = 0;
  // Ends the write and sets the length; a negative `length` leaves it as it was, a
  // length beyond the room answers E_INVALIDARG and changes nothing.
  virtual HRESULT ReleaseWriteLock(int32_t length) = 0;
  // Gives back the room beyond the length.
  virtual HRESULT FreeExtra() = 0;

 protected:
  ~IByteBuffer() = default;
};

}  // namespace vq::util

struct VQCL_API IVQByteBuffer : vq::util::IByteBuffer {
 protected:
  ~IVQByteBuffer() = default;
};

// {BD454BEB-D847-40F3-AABF-3083AC2AC54B}
inline constexpr IID IID_IVQByteBuffer = {0xBD454BEB, 0xD847, 0x40F3, {0xAA, 0xBF, 0x30, 0x83, 0xAC, 0x2A, 0xC5, 0x4B}};

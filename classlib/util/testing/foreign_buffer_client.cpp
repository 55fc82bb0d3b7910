// A client module that knows the character buffer only as IVQCharBuffer: it includes
// the interface header and links nothing of the class library, as a component of
// another module would. Used by the buffer tests to call the raw slots from outside.
#include <cstdint>
#include <cstring>

#include "classlib/util/char_buffer.h"

#define FOREIGN_API extern "C" __attribute__((visibility("default")))

// Appends `count` characters through GetLength, GetWriteLock and ReleaseWriteLock.
FOREIGN_API HRESULT ForeignAppend(IVQCharBuffer* buffer, const char16_t* text, int32_t count) {
  int32_t length = buffer->GetLength();
  char16_t* data = nullptr;
  HRESULT result = buffer->GetWriteLock(length + count, &data);
  if (result < 0) return result;
  std::memcpy(data + length, text, static_cast<size_t>(count) * sizeof(char16_t));
  return buffer->ReleaseWriteLock(length + count);
}

// Ends an empty write with `length`: what a careless component might say.
FOREIGN_API HRESULT ForeignSetLength(IVQCharBuffer* buffer, int32_t length) {
  char16_t* data = nullptr;
  HRESULT result = buffer->GetWriteLock(0, &data);
  if (result < 0) return result;
  return buffer->ReleaseWriteLock(length);
}

// Reads the characters under the read lock into `out` (room for `size`); answers the
// count copied, or the failure code.
FOREIGN_API int32_t ForeignRead(IVQCharBuffer* buffer, char16_t* out, int32_t size) {
  int32_t length = buffer->GetLength();
  char16_t* data = nullptr;
  HRESULT result = buffer->GetReadLock(&data);
  if (result < 0) return result;
  int32_t count = length < size ? length : size;
  if (count > 0) std::memcpy(out, data, static_cast<size_t>(count) * sizeof(char16_t));
  result = buffer->ReleaseReadLock();
  return result < 0 ? result : count;
}

// Asks an object for its character buffer.
FOREIGN_API HRESULT ForeignQueryCharBuffer(IVQUnknown* object, IVQCharBuffer** out) {
  return object->QueryInterface(IID_IVQCharBuffer, reinterpret_cast<void**>(out));
}

// Drops a reference from this module.
FOREIGN_API uint32_t ForeignRelease(IVQUnknown* object) { return object->Release(); }

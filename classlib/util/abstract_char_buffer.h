// vq::util::AbstractCharBuffer: the base of every character buffer class (read-only,
// read-write, multi-thread, and vq::String): a vq::Object that answers IVQCharBuffer
// at its third sub-object.
//
// Subclasses give the nine class methods below, which throw vq::Exception subclasses
// (and the standard allocation failure when storage cannot grow). The IVQCharBuffer
// operations call them under the component barrier: a vq::Exception becomes its
// result code, an allocation failure E_OUTOFMEMORY, anything else E_FAIL, and a
// vq::RangeErrorException from releaseWriteLock (a length beyond the room)
// E_INVALIDARG. Null out pointers answer E_POINTER. Thread safety is the subclass's:
// plain buffers are not synchronised; only the multi-thread buffers lock (and may
// block).
#pragma once

#include <cstdint>

#include "classlib/object.h"
#include "classlib/pcom/interface_data.h"
#include "classlib/util/char_buffer.h"
#include "classlib/vqcl_api.h"

namespace vq::util {

class VQCL_API AbstractCharBuffer : public Object, public IVQCharBuffer {
 public:
  AbstractCharBuffer() = default;
  // A fresh object (count 0, no owner), as for every vq::Object.
  AbstractCharBuffer(const AbstractCharBuffer&) : AbstractCharBuffer() {}
  AbstractCharBuffer& operator=(const AbstractCharBuffer&) { return *this; }
  ~AbstractCharBuffer() override;

  // Map: IVQCharBuffer at its sub-object, then a chaining row to vq::Object's map.
  VQ_DECLARE_INTERFACE_MAP()

  // The class methods, in slot order after the ten of vq::Object.
  virtual int32_t getLength() const = 0;
  virtual char16_t* getData() const = 0;
  virtual char16_t* getReadLock() const = 0;
  virtual void releaseReadLock() const = 0;
  virtual bool isWritable() const = 0;
  // Room for at least `capacity` characters, for writing until releaseWriteLock.
  virtual char16_t* getWriteLock(int32_t capacity) = 0;
  virtual char16_t* ensureCapacity(int32_t capacity) = 0;
  // A negative length leaves the length unchanged; a length beyond the room throws
  // vq::RangeErrorException and changes nothing.
  virtual void releaseWriteLock(int32_t length) = 0;
  virtual void freeExtra() = 0;

  // IVQCharBuffer: the class methods under the component barrier. GetLength answers 0,
  // GetData null and IsWritable 0 when the class method throws.
  int32_t GetLength() override;
  char16_t* GetData() override;
  HRESULT GetReadLock(char16_t** data) override;
  HRESULT ReleaseReadLock() override;
  int16_t IsWritable() override;
  HRESULT GetWriteLock(int32_t capacity, char16_t** data) override;
  HRESULT EnsureCapacity(int32_t capacity, char16_t** data) override;
  HRESULT ReleaseWriteLock(int32_t length) override;
  HRESULT FreeExtra() override;
};

}  // namespace vq::util

// vq::io::OutputStream: the base of the byte streams that write (files, C runtime
// streams, memory, nowhere).
//
// The counted write of signed bytes is what each stream supplies; the other forms end
// in it. The base's flush and close do nothing. A stream is used by one thread at a
// time (no locks); whether a call blocks is the concrete stream's (files and C
// streams block on the device). Writing a null array with a positive count throws
// vq::ResultException E_POINTER.
#pragma once

#include <cstdint>

#include "classlib/object.h"
#include "classlib/vqcl_api.h"

namespace vq::io {

class VQCL_API OutputStream : public Object {
 public:
  ~OutputStream() override;

  // Both forward to the signed form.
  virtual void write(const char* data, int32_t count);
  virtual void write(const unsigned char* data, int32_t count);
  // The `count` bytes of `data`; a count of 0 or less writes nothing.
  virtual void write(const signed char* data, int32_t count) = 0;
  // The one byte, through the counted form.
  virtual void write(signed char byte);
  virtual void flush();
  virtual void close();
};

}  // namespace vq::io

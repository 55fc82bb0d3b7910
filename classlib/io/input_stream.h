// vq::io::InputStream: the base of the byte streams that read (files, the standard
// input).
//
// The counted read of signed bytes is what each stream supplies; the other forms end
// in it. A counted read answers the number of bytes read, or -1 at the end of the
// stream; reading into a null array with a positive count throws vq::ResultException
// E_POINTER. The base supports no mark. A stream is used by one thread at a time (no
// locks); whether a call blocks is the concrete stream's.
#pragma once

#include <cstdint>

#include "classlib/object.h"
#include "classlib/vqcl_api.h"

namespace vq::io {

class VQCL_API InputStream : public Object {
 public:
  ~InputStream() override;

  // Both forward to the signed form.
  virtual int32_t read(char* buffer, int32_t count);
  virtual int32_t read(unsigned char* buffer, int32_t count);
  virtual int32_t read(signed char* buffer, int32_t count) = 0;
  // One byte through the counted form: 0 to 255, or -1 when it answers less than 1.
  virtual int32_t read();
  // Reads and discards in pieces of at most 256 bytes until `count` are gone or a
  // read answers less than 1; answers the number skipped.
  virtual int32_t skip(int32_t count);
  // 0.
  virtual int32_t available();
  // Nothing.
  virtual void close();
  // false.
  virtual bool markSupported();
  // Nothing.
  virtual void mark(int32_t readLimit);
  // vq::io::IoException "mark/reset not supported".
  virtual void reset();
};

}  // namespace vq::io

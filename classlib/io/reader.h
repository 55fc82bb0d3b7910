// vq::io::Reader: the base of the readers of UTF-16 text (from byte streams through a
// converter, buffered over another reader).
//
// The counted read is what each reader supplies; it answers the number of characters
// read, or -1 at the end of the input. Reading into a null array with a positive count
// throws vq::ResultException E_POINTER. The base supports no mark. A reader is used by
// one thread at a time (no locks); it blocks only where the stream under it does.
#pragma once

#include <cstdint>

#include "classlib/object.h"
#include "classlib/vqcl_api.h"

namespace vq::io {

class VQCL_API Reader : public Object {
 public:
  ~Reader() override;

  virtual int32_t read(char16_t* buffer, int32_t count) = 0;
  // One character through the counted form: 0 to 65535, or -1 when it answers less
  // than 1.
  virtual int32_t read();
  // Reads and discards in pieces of at most 256 characters until `count` are gone or
  // a read answers less than 1; answers the number skipped.
  virtual int32_t skip(int32_t count);
  // 0.
  virtual int32_t available();
  // Nothing.
  virtual void close();
  // false.
  virtual bool markSupported();
  // Nothing.
  virtual void mark(int32_t readAheadLimit);
  // vq::io::IoException "mark/reset not supported".
  virtual void reset();
};

}  // namespace vq::io

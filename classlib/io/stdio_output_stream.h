// vq::io::StdioOutputStream: a byte stream to the process's standard output.
//
// No state: every call goes to the C runtime's standard output. Counted writes go
// straight to its file descriptor after what its buffer holds, one-byte writes go
// through its buffer, so mixed use keeps the order. close does nothing. Failures
// throw vq::io::IoException "stream write error" or "stream flush error". Calls may
// block on the device behind the standard output; one thread at a time.
#pragma once

#include <cstdint>

#include "classlib/io/output_stream.h"
#include "classlib/vqcl_api.h"

namespace vq::io {

class VQCL_API StdioOutputStream : public OutputStream {
 public:
  StdioOutputStream() = default;
  ~StdioOutputStream() override;

  using OutputStream::write;
  void write(const signed char* data, int32_t count) override;
  void write(signed char byte) override;
  void flush() override;
};

}  // namespace vq::io

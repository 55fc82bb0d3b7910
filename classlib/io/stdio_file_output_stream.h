// vq::io::StdioFileOutputStream: a byte stream to a C runtime stream given at
// construction, which it may own.
//
// Writes and flush as vq::io::StdioOutputStream's, on the stream given. close of an
// owned stream closes it once (a failure of that close is not reported) and leaves
// this object without a stream: later writes and flushes throw vq::io::IoException
// "stream closed", as they do for a null stream. A stream that is not owned stays
// open and usable through close and the destructor. Calls may block on the stream's
// device; one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>

#include "classlib/io/output_stream.h"
#include "classlib/vqcl_api.h"

namespace vq::io {

class VQCL_API StdioFileOutputStream : public OutputStream {
 public:
  StdioFileOutputStream(FILE* stream, bool ownsStream);
  // Closes an owned stream, as close does.
  ~StdioFileOutputStream() override;

  using OutputStream::write;
  void write(const signed char* data, int32_t count) override;
  void write(signed char byte) override;
  void flush() override;
  void close() override;

 private:
  FILE* openStream() const;

  FILE* m_stream;  // null once an owned stream is closed
  bool m_ownsStream;
};

}  // namespace vq::io

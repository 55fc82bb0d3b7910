// vq::io::ByteArrayInputStream: a byte stream that reads a caller's bytes in memory.
//
// Does not own the bytes: they must stay alive and unchanged while the stream is
// read. A read copies what is left up to its count; at the end it answers -1.
// available answers the bytes left; close does nothing, so the bytes stay readable.
// No mark. One thread at a time; nothing blocks.
#pragma once

#include <cstdint>

#include "classlib/io/input_stream.h"
#include "classlib/vqcl_api.h"

namespace vq::io {

class VQCL_API ByteArrayInputStream : public InputStream {
 public:
  // `count` bytes from `bytes` (a count below 0 is none; null only with no bytes).
  ByteArrayInputStream(const void* bytes, int32_t count);
  ~ByteArrayInputStream() override;

  using InputStream::read;
  // The bytes copied (at most `count`), 0 for a count of 0 or less, -1 at the end.
  int32_t read(signed char* buffer, int32_t count) override;
  int32_t available() override;

 private:
  const unsigned char* m_bytes;
  int32_t m_count;
  int32_t m_position = 0;
};

}  // namespace vq::io

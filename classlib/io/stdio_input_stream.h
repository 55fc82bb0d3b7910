// vq::io::StdioInputStream: a byte stream from the process's standard input.
//
// No state: every call goes to the C runtime's standard input. The counted read is
// line-oriented: it stops after a line feed and stores a zero byte after what it
// read, so it takes at most count - 1 bytes. The stream's error flag throws
// vq::io::IoException "stream read error" ("stream seek error" for skip). close does
// nothing; no mark. Reads block until input comes; one thread at a time.
#pragma once

#include <cstdint>

#include "classlib/io/input_stream.h"
#include "classlib/vqcl_api.h"

namespace vq::io {

class VQCL_API StdioInputStream : public InputStream {
 public:
  StdioInputStream() = default;
  ~StdioInputStream() override;

  using InputStream::read;
  // At most count - 1 bytes, up to and including a line feed, then a zero byte:
  // answers the bytes read, -1 when none were (so always for a count of 1), 0 for a
  // count of 0 or less.
  int32_t read(signed char* buffer, int32_t count) override;
  // One byte: 0 to 255, or -1 at the end of the input.
  int32_t read() override;
  // Moves the file position `count` bytes on from where it is; answers how far it
  // actually moved (0 where the input cannot seek, as a pipe).
  int32_t skip(int32_t count) override;
};

}  // namespace vq::io

// vq::io::FileOutputStream: a byte stream that writes to a core file handle, which
// it may own.
//
// Made over an open handle (owned or not), or from a path, which it opens and owns:
// created or emptied, or appended to. close gives up the handle (closing it only when
// owned); later calls go to no handle and fail through the system. The destructor
// closes an owned handle and swallows a failure; call close to see it. Failures of
// the system calls throw vq::ResultException with the mapped code. One thread at a
// time; writes and flush block on the disk.
#pragma once

#include <cstdint>

#include "classlib/io/output_stream.h"
#include "classlib/vqcl_api.h"
#include "core/vq_core.h"

namespace vq {
class String;
}

namespace vq::io {

class VQCL_API FileOutputStream : public OutputStream {
 public:
  FileOutputStream(VQHANDLE handle, bool ownsHandle);
  // Opens `path` for writing: with `append`, every write goes to the end of the file,
  // which is created when missing; without, the file is created or emptied. A new
  // file gets mode 0600. vq::ResultException with the core's code when it cannot be
  // opened.
  FileOutputStream(const String& path, bool append);
  ~FileOutputStream() override;

  using OutputStream::write;
  // Repeats the system write until every byte is written.
  void write(const signed char* data, int32_t count) override;
  // The file's data reaches the disk (fdatasync).
  void flush() override;
  void close() override;

 private:
  VQHANDLE m_handle;
  bool m_ownsHandle;
};

}  // namespace vq::io

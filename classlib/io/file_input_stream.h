// vq::io::FileInputStream: a byte stream that reads from a core file handle, which
// it may own.
//
// Made over an open handle. close gives up the handle (closing it only when owned);
// later reads go to no handle and fail through the system. The destructor closes an
// owned handle and swallows a failure. Failures of the system read throw
// vq::ResultException with the mapped code. No mark; available answers 0. One thread
// at a time; reads block on the disk (or on the pipe the handle names).
#pragma once

#include <cstdint>

#include "classlib/io/input_stream.h"
#include "classlib/vqcl_api.h"
#include "core/vq_core.h"

namespace vq::io {

class VQCL_API FileInputStream : public InputStream {
 public:
  FileInputStream(VQHANDLE handle, bool ownsHandle);
  ~FileInputStream() override;

  using InputStream::read;
  // One system read: the bytes read, -1 at the end of the file, 0 for a count of 0
  // or less.
  int32_t read(signed char* buffer, int32_t count) override;
  void close() override;

 private:
  VQHANDLE m_handle;
  bool m_ownsHandle;
};

}  // namespace vq::io

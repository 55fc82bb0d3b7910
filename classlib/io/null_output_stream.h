// vq::io::NullOutputStream: a byte stream that drops everything written to it.
//
// No state; every operation does nothing. Any thread; nothing blocks.
#pragma once

#include <cstdint>

#include "classlib/io/output_stream.h"
#include "classlib/vqcl_api.h"

namespace vq::io {

class VQCL_API NullOutputStream : public OutputStream {
 public:
  NullOutputStream() = default;
  ~NullOutputStream() override;

  using OutputStream::write;
  void write(const signed char* data, int32_t count) override;
};

}  // namespace vq::io

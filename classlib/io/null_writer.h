// vq::io::NullWriter: a writer that drops everything written to it.
//
// No state; every operation does nothing. Any thread; nothing blocks.
#pragma once

#include <cstdint>

#include "classlib/io/writer.h"
#include "classlib/vqcl_api.h"

namespace vq::io {

class VQCL_API NullWriter : public Writer {
 public:
  NullWriter() = default;
  ~NullWriter() override;

  using Writer::write;
  void write(const char16_t* text, int32_t count) override;
};

}  // namespace vq::io

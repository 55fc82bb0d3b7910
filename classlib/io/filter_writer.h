// vq::io::FilterWriter: a writer that hands every call to the writer it wraps; the
// base of writers that add to what is written.
//
// Holds one reference to the wrapped writer, given up by the destructor. One thread
// at a time; blocks where the wrapped writer does.
#pragma once

#include <cstdint>

#include "classlib/io/writer.h"
#include "classlib/reference.h"
#include "classlib/vqcl_api.h"

namespace vq::io {

class VQCL_API FilterWriter : public Writer {
 public:
  // vq::ResultException E_POINTER for a null writer.
  explicit FilterWriter(Writer* out);
  ~FilterWriter() override;

  void write(const String& text) override;
  void write(const char16_t* text) override;
  void write(const char16_t* text, int32_t count) override;
  void write(char16_t character) override;
  void flush() override;
  void close() override;

 private:
  Reference<Writer> m_out;
};

}  // namespace vq::io

// vq::io::StringWriter: a writer that collects everything written in a vq::String
// of its own.
//
// toString answers the text so far (sharing its characters until either side
// changes). flush and close do nothing. One thread at a time; nothing blocks.
#pragma once

#include <cstdint>

#include "classlib/io/writer.h"
#include "classlib/string.h"
#include "classlib/vqcl_api.h"

namespace vq::io {

class VQCL_API StringWriter : public Writer {
 public:
  // Room for `initialCapacity` characters (below 1: none yet).
  explicit StringWriter(int32_t initialCapacity);
  ~StringWriter() override;

  using Writer::write;
  // Appends the characters.
  void write(const char16_t* text, int32_t count) override;
  String toString() const override;

 private:
  String m_text;
};

}  // namespace vq::io

// vq::io::PrintWriter: a filter writer that prints values as text and ends lines
// with a single line feed (10, no carriage return), flushing after each line when
// asked to.
//
// Numbers and truth values are written as vq::String::valueOf gives them ("C"
// locale); 8-bit text is decoded with the default encoding. Holds one reference to
// the wrapped writer. One thread at a time; blocks where the wrapped writer does.
#pragma once

#include <cstdint>

#include "classlib/io/filter_writer.h"
#include "classlib/vqcl_api.h"

namespace vq::io {

class VQCL_API PrintWriter : public FilterWriter {
 public:
  // `autoFlush`: every println ends with flush. vq::ResultException E_POINTER for a
  // null writer.
  PrintWriter(Writer* out, bool autoFlush);
  ~PrintWriter() override;

  virtual void print(const String& text);
  // Zero-terminated bytes in the default encoding (null: nothing).
  virtual void print(const char* text);
  // Zero-terminated (null: nothing).
  virtual void print(const char16_t* text);
  virtual void print(double value);
  virtual void print(float value);
  virtual void print(long value);
  virtual void print(int value);
  virtual void print(char16_t character);
  virtual void print(bool value);
  virtual void println(const String& text);
  virtual void println(const char* text);
  virtual void println(const char16_t* text);
  virtual void println(double value);
  virtual void println(float value);
  virtual void println(long value);
  virtual void println(int value);
  virtual void println(char16_t character);
  virtual void println(bool value);
  // The line feed alone.
  virtual void println();

 private:
  bool m_autoFlush;
};

}  // namespace vq::io

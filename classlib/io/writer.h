// vq::io::Writer: the base of the writers of UTF-16 text (into byte streams through a
// converter, into a string, through a filter, nowhere).
//
// The counted write is what each writer supplies; the String, zero-terminated and
// one-character forms end in it. The base's flush and close do nothing. A writer is
// used by one thread at a time (no locks); it blocks only where the stream under it
// does. Writing a null array with a positive count throws vq::ResultException
// E_POINTER.
#pragma once

#include <cstdint>

#include "classlib/object.h"
#include "classlib/vqcl_api.h"

namespace vq {
class String;
}

namespace vq::io {

class VQCL_API Writer : public Object {
 public:
  ~Writer() override;

  // The string's characters, read under its read lock.
  virtual void write(const String& text);
  // The text up to its first zero (null: nothing).
  virtual void write(const char16_t* text);
  // `count` characters of `text`; a count of 0 or less writes nothing.
  virtual void write(const char16_t* text, int32_t count) = 0;
  virtual void write(char16_t character);
  virtual void flush();
  virtual void close();
};

}  // namespace vq::io

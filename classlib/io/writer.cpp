#include "classlib/io/writer.h"

#include <algorithm>
#include <cstddef>

#include "classlib/string.h"
#include "classlib/util/char_buffer_read_lock.h"
#include "core/vq_string.h"

namespace vq::io {

Writer::~Writer() = default;

void Writer::write(const String& text) {
  // The lock only reads; the interface that takes it is not const.
  util::CharBufferReadLock lock(const_cast<String*>(&text));
  write(lock.getData(), lock.getLength());
}

void Writer::write(const char16_t* text) {
  size_t length = std::min<size_t>(VQStrLenW(text), INT32_MAX);
  write(text, static_cast<int32_t>(length));
}

void Writer::write(char16_t character) { write(&character, 1); }

void Writer::flush() {}

void Writer::close() {}

}  // namespace vq::io

/*
 * Builds the single-character read and skip on the derived reader's counted read, and supplies
 * defaults for a reader without mark support.
 */
#include "classlib/io/reader.h"

#include "classlib/io/io_exceptions.h"
#include "classlib/io/skip_in_pieces.h"

namespace vq::io {

Reader::~Reader() = default;

int32_t Reader::read() {
  char16_t character;
  // An answer of 0 also becomes -1, so an unset character is never returned.
  if (read(&character, 1) < 1) return -1;
  return character;
}

int32_t Reader::skip(int32_t count) {
  return detail::skipInPieces<char16_t>(count, [this](char16_t* piece, int32_t n) { return read(piece, n); });
}

int32_t Reader::available() { return 0; }

void Reader::close() {}

bool Reader::markSupported() { return false; }

void Reader::mark(int32_t) {}

void Reader::reset() { throw IoException(u"mark/reset not supported"); }

}  // namespace vq::io

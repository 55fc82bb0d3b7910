/*
 * Reduces the other forms of reading, and skipping, to the one counted read of signed bytes that a
 * concrete stream supplies, and gives streams without a mark their default answers.
 */
#include "classlib/io/input_stream.h"

#include "classlib/io/io_exceptions.h"
#include "classlib/io/skip_in_pieces.h"

namespace vq::io {

InputStream::~InputStream() = default;

int32_t InputStream::read(char* buffer, int32_t count) { return read(reinterpret_cast<signed char*>(buffer), count); }

int32_t InputStream::read(unsigned char* buffer, int32_t count) {
  return read(reinterpret_cast<signed char*>(buffer), count);
}

int32_t InputStream::read() {
  signed char byte;
  if (read(&byte, 1) < 1) return -1;
  // Widened through unsigned char, so that byte 0xFF answers 255 and is not mistaken for the -1 of
  // the end.
  return static_cast<unsigned char>(byte);
}

int32_t InputStream::skip(int32_t count) {
  return detail::skipInPieces<signed char>(count, [this](signed char* piece, int32_t n) { return read(piece, n); });
}

int32_t InputStream::available() { return 0; }

void InputStream::close() {}

bool InputStream::markSupported() { return false; }

void InputStream::mark(int32_t) {}

void InputStream::reset() { throw IoException(u"mark/reset not supported"); }

}  // namespace vq::io

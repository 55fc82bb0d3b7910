/*
 * Puts bytes on a C stream, directly or through its buffer, and turns each failure into an
 * IoException.
 */
#include "classlib/io/stdio_calls.h"

#include <unistd.h>

#include <cerrno>

#include "classlib/io/io_exceptions.h"

namespace vq::io::detail {

namespace {

[[noreturn]] void throwWriteError() { throw IoException(u"stream write error"); }

}  // namespace

void writeUnbuffered(FILE* stream, const signed char* data, int32_t count) {
  if (std::fflush(stream) != 0) throwWriteError();
  int descriptor = fileno(stream);
  while (count > 0) {
    ssize_t written = ::write(descriptor, data, static_cast<size_t>(count));
    if (written < 0 && errno == EINTR) continue;
    // A result of 0 is a failure too: count would not shrink and the loop would not end.
    if (written <= 0) throwWriteError();
    data += written;
    count -= static_cast<int32_t>(written);
  }
  // Catches an error flag left by an earlier call on the stream; by now the new bytes have already
  // gone out.
  if (std::ferror(stream)) throwWriteError();
}

void putBuffered(FILE* stream, signed char byte) {
  if (std::fputc(static_cast<unsigned char>(byte), stream) == EOF) throwWriteError();
}

void flushBuffered(FILE* stream) {
  if (std::fflush(stream) != 0) throw IoException(u"stream flush error");
}

}  // namespace vq::io::detail

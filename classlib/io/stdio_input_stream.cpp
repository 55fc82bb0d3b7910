#include "classlib/io/stdio_input_stream.h"

#include <cstdio>

#include "classlib/io/has_units.h"
#include "classlib/io/io_exceptions.h"

namespace vq::io {

namespace {

void checkReadError() {
  if (std::ferror(stdin)) throw IoException(u"stream read error");
}

}  // namespace

StdioInputStream::~StdioInputStream() = default;

int32_t StdioInputStream::read(signed char* buffer, int32_t count) {
  if (!detail::hasUnits(buffer, count)) return 0;
  // The loop of fgets, counting as it goes: a zero byte in the input would hide the
  // length of what fgets read.
  int32_t got = 0;
  while (got < count - 1) {
    int character = std::getc(stdin);
    if (character == EOF) break;
    buffer[got++] = static_cast<signed char>(character);
    if (character == '\n') break;
  }
  buffer[got] = 0;
  checkReadError();
  return got > 0 ? got : -1;
}

int32_t StdioInputStream::read() {
  int character = std::getc(stdin);
  checkReadError();
  return character == EOF ? -1 : character;
}

int32_t StdioInputStream::skip(int32_t count) {
  long before = std::ftell(stdin);
  std::fseek(stdin, count, SEEK_CUR);
  long after = std::ftell(stdin);
  if (std::ferror(stdin)) throw IoException(u"stream seek error");
  return static_cast<int32_t>(after - before);
}

}  // namespace vq::io

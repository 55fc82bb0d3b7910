/*
 * Hands each write and flush to the shared stdio helpers with stdout as the stream.
 */
#include "classlib/io/stdio_output_stream.h"

#include <cstdio>

#include "classlib/io/has_units.h"
#include "classlib/io/stdio_calls.h"

namespace vq::io {

StdioOutputStream::~StdioOutputStream() = default;

void StdioOutputStream::write(const signed char* data, int32_t count) {
  // An empty write stops here and leaves stdout's buffer unflushed.
  if (detail::hasUnits(data, count)) detail::writeUnbuffered(stdout, data, count);
}

void StdioOutputStream::write(signed char byte) { detail::putBuffered(stdout, byte); }

void StdioOutputStream::flush() { detail::flushBuffered(stdout); }

}  // namespace vq::io

// The writes and flush that the standard-output streams share on a C runtime stream.
// Internal to the library; stateless; every call may block on the stream's device.
#pragma once

#include <cstdint>
#include <cstdio>

namespace vq::io::detail {

// The bytes written straight to the stream's file descriptor, past its buffer. What
// the buffer holds goes first, so bytes reach the device in the order they were
// written; short writes and interrupted calls are continued. vq::io::IoException
// "stream write error" when a write fails or the stream's error flag is set.
void writeUnbuffered(FILE* stream, const signed char* data, int32_t count);
// The byte through the stream's buffer; "stream write error" when that fails.
void putBuffered(FILE* stream, signed char byte);
// The stream's buffer written out; "stream flush error" when that fails.
void flushBuffered(FILE* stream);

}  // namespace vq::io::detail

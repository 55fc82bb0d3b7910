/*
 * Passes bytes to the shared stdio helpers, taking the stream from openStream on each call so that
 * a closed one is refused.
 */
#include "classlib/io/stdio_file_output_stream.h"

#include "classlib/io/has_units.h"
#include "classlib/io/io_exceptions.h"
#include "classlib/io/stdio_calls.h"

namespace vq::io {

StdioFileOutputStream::StdioFileOutputStream(FILE* stream, bool ownsStream)
    : m_stream(stream), m_ownsStream(ownsStream) {}

StdioFileOutputStream::~StdioFileOutputStream() { close(); }

void StdioFileOutputStream::write(const signed char* data, int32_t count) {
  // An empty write returns before openStream is asked, so it does not throw even after close.
  if (detail::hasUnits(data, count)) detail::writeUnbuffered(openStream(), data, count);
}

void StdioFileOutputStream::write(signed char byte) { detail::putBuffered(openStream(), byte); }

void StdioFileOutputStream::flush() { detail::flushBuffered(openStream()); }

void StdioFileOutputStream::close() {
  if (!m_ownsStream) return;
  // Ownership is given up first, so a second close, such as the destructor's, returns at the check
  // above.
  m_ownsStream = false;
  if (m_stream) std::fclose(m_stream);
  m_stream = nullptr;
}

FILE* StdioFileOutputStream::openStream() const {
  if (!m_stream) throw IoException(u"stream closed");
  return m_stream;
}

}  // namespace vq::io

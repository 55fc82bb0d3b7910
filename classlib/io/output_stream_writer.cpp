#include "classlib/io/output_stream_writer.h"

#include <algorithm>

#include "classlib/io/has_units.h"
#include "classlib/io/io_exceptions.h"
#include "classlib/result_exception.h"
#include "classlib/string.h"

namespace vq::io {

namespace {

// The smallest buffer: room for the longest form of any single-byte or UTF encoder.
constexpr int32_t kMinimumBufferSize = 6;

}  // namespace

OutputStreamWriter::OutputStreamWriter(OutputStream* out, const char16_t* encodingName, int32_t bufferSize)
    : m_out(out) {
  if (!out) throw ResultException(E_POINTER);
  m_converter = text::charset::CharToByteConverter::getConverter(encodingName);
  // A buffer shorter than one encoded form could never take that form (AMP-7 writes
  // up to 8 bytes for one character).
  m_size = std::max({bufferSize, kMinimumBufferSize, m_converter->getMaxBytesPerChar()});
  m_bytes = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(m_size));
}

OutputStreamWriter::~OutputStreamWriter() = default;

void OutputStreamWriter::write(const char16_t* text, int32_t count) {
  checkOpen();
  if (!detail::hasUnits(text, count)) return;
  int32_t index = 0;
  while (index < count) {
    int32_t consumedBefore = index;
    int32_t filledBefore = m_filled;
    m_converter->convert(text, index, count, m_bytes.get(), m_filled, m_size);
    if (m_filled == m_size || m_filled == filledBefore) {
      // Nothing taken into an empty buffer will never be taken: stop instead of
      // asking again for ever.
      if (filledBefore == 0 && index == consumedBefore) throw IoException(u"character cannot be encoded");
      writeBuffered();
    }
  }
}

void OutputStreamWriter::flush() {
  checkOpen();
  m_converter->flush(m_bytes.get(), m_filled, m_size);
  while (m_filled != 0) {
    writeBuffered();
    m_converter->flush(m_bytes.get(), m_filled, m_size);
  }
  m_out->flush();
}

void OutputStreamWriter::close() {
  if (m_converter) {
    try {
      flush();
    } catch (...) {
      // Closed all the same, so the stream is not left open behind the failure,
      // which is the one reported.
      release();
      try {
        m_out->close();
      } catch (const Exception&) {
      }
      throw;
    }
    release();
  }
  m_out->close();
}

String OutputStreamWriter::getEncodingName() const {
  checkOpen();
  return String(m_converter->getCharacterEncoding());
}

void OutputStreamWriter::checkOpen() const {
  if (!m_converter) throw IoException(u"stream closed");
}

void OutputStreamWriter::release() {
  m_converter.reset();
  m_bytes.reset();
  m_filled = 0;
}

void OutputStreamWriter::writeBuffered() {
  int32_t filled = m_filled;
  m_filled = 0;
  if (filled > 0) m_out->write(m_bytes.get(), filled);
}

}  // namespace vq::io

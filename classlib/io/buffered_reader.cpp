/*
 * Serves characters from a buffer between m_next and m_count, and calls fill when the two meet.
 * Fill reports nothing itself: callers compare the indexes again, and if they are still equal they
 * treat the input as ended. A mark is an index into the same buffer, so fill moves the marked
 * characters to the front before reading more. A null buffer is what marks the reader as closed.
 */
#include "classlib/io/buffered_reader.h"

#include <algorithm>
#include <cstring>

#include "classlib/io/has_units.h"
#include "classlib/io/io_exceptions.h"
#include "classlib/result_exception.h"
#include "classlib/string.h"

namespace vq::io {

namespace {

constexpr int32_t kMinimumBufferSize = 16;

// memmove, because fill shifts kept characters within one buffer and the ranges may overlap.
void copyChars(char16_t* to, const char16_t* from, int32_t count) {
  std::memmove(to, from, static_cast<size_t>(count) * sizeof(char16_t));
}

}  // namespace

BufferedReader::BufferedReader(Reader* in, int32_t bufferSize)
    : m_in(in), m_capacity(std::max(bufferSize, kMinimumBufferSize)) {
  if (!in) throw ResultException(E_POINTER);
  m_buffer = std::make_unique_for_overwrite<char16_t[]>(static_cast<size_t>(m_capacity));
}

BufferedReader::~BufferedReader() = default;

int32_t BufferedReader::read() {
  checkOpen();
  if (m_next >= m_count) {
    fill();
    if (m_next >= m_count) return -1;
  }
  return m_buffer[m_next++];
}

int32_t BufferedReader::read(char16_t* buffer, int32_t count) {
  checkOpen();
  if (!detail::hasUnits(buffer, count)) return 0;
  int32_t delivered = 0;
  while (delivered < count) {
    if (m_next >= m_count) {
      // Once something is delivered, a source with nothing available ends the call with a short
      // count instead of a possible wait.
      if (delivered > 0 && m_in->available() == 0) break;
      int32_t rest = count - delivered;
      if (rest >= m_capacity && m_mark < 0) {
        // Nothing to keep for a reset: the buffer would only be a detour.
        int32_t got = m_in->read(buffer + delivered, rest);
        if (got > 0) return delivered + got;
        // An end met here is held back while characters were delivered; the next call meets it
        // again.
        return delivered > 0 ? delivered : got;
      }
      fill();
      if (m_next >= m_count) return delivered > 0 ? delivered : -1;
    }
    int32_t taken = std::min(count - delivered, m_count - m_next);
    copyChars(buffer + delivered, m_buffer.get() + m_next, taken);
    delivered += taken;
    m_next += taken;
  }
  return delivered;
}

int32_t BufferedReader::skip(int32_t count) {
  checkOpen();
  int32_t skipped = 0;
  while (skipped < count) {
    if (m_next >= m_count) {
      // Skipped characters pass through the buffer like read ones, so a mark can still bring them
      // back.
      fill();
      if (m_next >= m_count) break;
    }
    int32_t taken = std::min(count - skipped, m_count - m_next);
    skipped += taken;
    m_next += taken;
  }
  return skipped;
}

int32_t BufferedReader::available() {
  checkOpen();
  // Added in 64 bits, since a source answering near INT32_MAX would overflow the sum.
  int64_t characters = static_cast<int64_t>(m_in->available()) + (m_count - m_next);
  return static_cast<int32_t>(std::min<int64_t>(characters, INT32_MAX));
}

void BufferedReader::close() {
  // Dropped before the source is closed, so this reader counts as closed even if that call throws.
  m_buffer.reset();
  m_next = m_count = 0;
  m_in->close();
}

bool BufferedReader::markSupported() {
  checkOpen();
  return true;
}

void BufferedReader::mark(int32_t readAheadLimit) {
  checkOpen();
  // Only fill tests the limit, so reset can still succeed beyond it while no refill was needed.
  m_readAheadLimit = readAheadLimit;
  m_mark = m_next;
}

void BufferedReader::reset() {
  checkOpen();
  if (m_mark == kMarkInvalid) throw IoException(u"mark invalid");
  if (m_mark == kNoMark) throw IoException(u"stream not marked");
  // The mark stays set, so reset can be repeated.
  m_next = m_mark;
}

int32_t BufferedReader::readLine(String& line) {
  checkOpen();
  if (line.getLength() > 0) line.resize(0, 0);
  int32_t length = 0;
  for (;;) {
    if (m_next >= m_count) {
      fill();
      // A last line without a terminator is still answered; -1 comes only when no character was
      // gathered.
      if (m_next >= m_count) return length > 0 ? length : -1;
    }
    const char16_t* start = m_buffer.get() + m_next;
    const char16_t* end = m_buffer.get() + m_count;
    const char16_t* stop = start;
    while (stop != end && *stop != u'\n' && *stop != u'\r') ++stop;
    int32_t taken = static_cast<int32_t>(stop - start);
    if (taken > 0) line.replace(-1, 0, start, taken);
    length += taken;
    m_next += taken;
    // The buffer ran out in mid-line: the part found is already in `line`, and the next round
    // refills and appends.
    if (stop == end) continue;
    ++m_next;
    // Tested before the fill below, which may overwrite or replace the buffer `stop` points into.
    if (*stop == u'\r') {
      // The line feed of a CR LF pair may come with the next read of the source.
      if (m_next >= m_count) fill();
      if (m_next < m_count && m_buffer[m_next] == u'\n') ++m_next;
    }
    return length;
  }
}

void BufferedReader::checkOpen() const {
  if (!m_buffer) throw IoException(u"stream closed");
}

// Call only when m_next has reached m_count: whatever lies behind m_next is overwritten.
void BufferedReader::fill() {
  int32_t start = 0;
  if (m_mark >= 0) {
    int32_t kept = m_next - m_mark;
    // With capacity 16, a mark at 4 and m_next at 16, 12 characters are kept. A limit of 20 grows
    // the buffer to 20 and leaves room for 8 more; a limit of 8 drops the mark. Since kept stays
    // below the limit and the limit fits the capacity, the read below has room for at least one
    // character.
    if (kept < m_readAheadLimit) {
      if (m_capacity < m_readAheadLimit) {
        auto grown = std::make_unique_for_overwrite<char16_t[]>(static_cast<size_t>(m_readAheadLimit));
        copyChars(grown.get(), m_buffer.get() + m_mark, kept);
        m_buffer = std::move(grown);
        m_capacity = m_readAheadLimit;
      } else {
        copyChars(m_buffer.get(), m_buffer.get() + m_mark, kept);
      }
      m_mark = 0;
      start = kept;
    } else {
      m_mark = kMarkInvalid;
    }
  }
  // Set before the read, so if the source throws, the kept characters and the mark still agree.
  m_next = m_count = start;
  int32_t got = m_in->read(m_buffer.get() + start, m_capacity - start);
  if (got > 0) m_count = start + got;
}

}  // namespace vq::io

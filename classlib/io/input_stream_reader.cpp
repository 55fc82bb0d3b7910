/*
 * Decodes a byte stream into UTF-16 characters. read draws on three places in order: characters
 * held back earlier, bytes waiting in the buffer, and a refill from the source. The converter
 * advances the byte position and the output count, and the loop judges progress by those two.
 * Where neither moves, the bytes are decoded into the small held array, replaced by a
 * substitution, or kept for a refill. close drops the converter, and its absence is what marks the
 * reader as closed.
 */
#include "classlib/io/input_stream_reader.h"

#include <algorithm>
#include <cstring>

#include "classlib/io/has_units.h"
#include "classlib/io/io_exceptions.h"
#include "classlib/result_exception.h"
#include "classlib/string.h"
#include "classlib/text/charset/charset_exceptions.h"

namespace vq::io {

namespace {

constexpr int32_t kMinimumBufferSize = 6;

}  // namespace

InputStreamReader::InputStreamReader(InputStream* in, const char16_t* encodingName, int32_t bufferSize) : m_in(in) {
  if (!in) throw ResultException(E_POINTER);
  m_converter = text::charset::ByteToCharConverter::getConverter(encodingName);
  // The unfinished part of one sequence waits in the buffer while more is read
  // behind it: the buffer must hold it and still leave room for a whole sequence.
  m_size = std::max({bufferSize, kMinimumBufferSize, 2 * m_converter->getMaxBytesPerChar()});
  m_bytes = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(m_size));
}

InputStreamReader::~InputStreamReader() = default;

int32_t InputStreamReader::read(char16_t* buffer, int32_t count) {
  checkOpen();
  if (!detail::hasUnits(buffer, count)) return 0;
  int32_t produced = 0;
  while (produced < count) {
    if (m_heldNext < m_heldCount) {
      int32_t taken = std::min(count - produced, m_heldCount - m_heldNext);
      std::memcpy(buffer + produced, m_held + m_heldNext, static_cast<size_t>(taken) * sizeof(char16_t));
      produced += taken;
      m_heldNext += taken;
      continue;
    }
    if (m_next < m_count) {
      int32_t consumedBefore = m_next;
      int32_t producedBefore = produced;
      m_converter->convert(m_bytes.get(), m_next, m_count, buffer, produced, count);
      if (m_next != consumedBefore || produced != producedBefore) continue;
      // No progress: the output is too small for the next character, or the
      // waiting bytes are an unfinished sequence.
      if (produced > 0) return produced;
      // A caller asking for 1 character has no room for a surrogate pair: the pair goes into
      // m_held, and the next rounds and calls copy it out unit by unit.
      if (count < kHeldRoom && decodeIntoHeld()) continue;
      // A full buffer cannot be refilled, as the read would ask for 0 bytes, so waiting on would
      // not help.
      if (m_sourceEnded || m_count - m_next == m_size) {
        substituteWaiting();
        continue;
      }
    } else if (m_sourceEnded) {
      m_converter->flush(buffer, produced, count);
      return produced > 0 ? produced : -1;
    }
    // Characters in hand are returned rather than risk a read that blocks; with none yet, the read
    // has to happen.
    if (produced > 0 && m_in->available() == 0) return produced;
    refill();
  }
  return produced;
}

int32_t InputStreamReader::available() {
  checkOpen();
  // Summed in 64 bits, since a source answering close to INT32_MAX plus the waiting bytes would
  // overflow 32.
  int64_t bytes = static_cast<int64_t>(m_in->available()) + (m_count - m_next);
  int64_t characters = bytes / std::max(m_converter->getMaxBytesPerChar(), 1) + (m_heldCount - m_heldNext);
  return static_cast<int32_t>(std::min<int64_t>(characters, INT32_MAX));
}

void InputStreamReader::close() {
  m_converter.reset();
  m_bytes.reset();
  m_next = m_count = 0;
  m_heldNext = m_heldCount = 0;
  // m_in is kept, so a second close reaches the source again.
  m_in->close();
}

String InputStreamReader::getEncodingName() const {
  checkOpen();
  return String(m_converter->getCharacterEncoding());
}

void InputStreamReader::checkOpen() const {
  if (!m_converter) throw IoException(u"stream closed");
}

bool InputStreamReader::decodeIntoHeld() {
  int32_t consumedBefore = m_next;
  m_heldNext = 0;
  m_heldCount = 0;
  m_converter->convert(m_bytes.get(), m_next, m_count, m_held, m_heldCount, kHeldRoom);
  return m_next != consumedBefore || m_heldCount > 0;
}

void InputStreamReader::substituteWaiting() {
  if (!m_converter->isSubstitutionMode()) throw text::charset::UnmappableCharacterException();
  m_heldNext = 0;
  m_heldCount = m_converter->getSubstitutionChars(m_held, kHeldRoom);
  // Drops the waiting bytes together, so a cut sequence gives one substitution and not one for
  // each byte.
  m_next = m_count;
}

void InputStreamReader::refill() {
  int32_t waiting = m_count - m_next;
  if (waiting > 0 && m_next > 0) std::memmove(m_bytes.get(), m_bytes.get() + m_next, static_cast<size_t>(waiting));
  m_next = 0;
  m_count = waiting;
  int32_t got = m_in->read(m_bytes.get() + waiting, m_size - waiting);
  if (got > 0) {
    m_count += got;
  } else {
    m_sourceEnded = true;
  }
}

}  // namespace vq::io

/*
 * Collects text by appending each counted write to one String.
 */
#include "classlib/io/string_writer.h"

#include "classlib/io/has_units.h"

namespace vq::io {

StringWriter::StringWriter(int32_t initialCapacity) : m_text(initialCapacity) {}

StringWriter::~StringWriter() = default;

void StringWriter::write(const char16_t* text, int32_t count) {
  // Replacing 0 characters at position -1 adds the text at the end.
  if (detail::hasUnits(text, count)) m_text.replace(-1, 0, text, count);
}

String StringWriter::toString() const { return m_text; }

}  // namespace vq::io

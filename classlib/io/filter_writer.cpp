/*
 * Forwards each writer call unchanged to the same overload of the wrapped writer, so a derived
 * class overrides just the calls it alters.
 */
#include "classlib/io/filter_writer.h"

#include "classlib/result_exception.h"
#include "classlib/string.h"

namespace vq::io {

FilterWriter::FilterWriter(Writer* out) : m_out(out) {
  // Refused here once, so that the forwarding methods can use m_out untested.
  if (!out) throw ResultException(E_POINTER);
}

FilterWriter::~FilterWriter() = default;

void FilterWriter::write(const String& text) { m_out->write(text); }

void FilterWriter::write(const char16_t* text) { m_out->write(text); }

void FilterWriter::write(const char16_t* text, int32_t count) { m_out->write(text, count); }

void FilterWriter::write(char16_t character) { m_out->write(character); }

void FilterWriter::flush() { m_out->flush(); }

void FilterWriter::close() { m_out->close(); }

}  // namespace vq::io

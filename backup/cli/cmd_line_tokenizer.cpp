/*
 * Walks a cursor through a private copy of the text, skipping delimiters and then cutting a plain
 * or a quoted token. A token given back is answered first and leaves the cursor alone. Only one is
 * held, so a second putBack replaces the first.
 */
#include "backup/cli/cmd_line_tokenizer.h"

#include "core/vq_string.h"

namespace {

constexpr char16_t kQuote = u'"';

}  // namespace

CmdLineTokenizer::CmdLineTokenizer(const vq::String& text, const char16_t* delimiters)
    : m_text(text.getData(), static_cast<size_t>(text.getLength())),
      m_cursor(m_text.data()),
      m_delimiters(delimiters) {}

bool CmdLineTokenizer::next(vq::String* token) {
  if (m_putBack) {
    *token = *m_putBack;
    m_putBack.reset();
    return true;
  }
  while (isDelimiter(*m_cursor)) ++m_cursor;
  if (*m_cursor != kQuote) {
    const char16_t* found = VQStrTokW(&m_cursor, m_delimiters);
    if (!found) return false;
    *token = vq::String(found);
    return true;
  }
  const char16_t* start = m_cursor + 1;
  char16_t* end = VQStrChrW(start, kQuote);  // an unclosed quote runs to the end
  if (!end) end = m_cursor + VQStrLenW(m_cursor);
  *token = vq::String(start, static_cast<int32_t>(end - start));
  // Steps over a closing quote, but stays on the terminator when the quote was unclosed.
  m_cursor = *end == kQuote ? end + 1 : end;
  return true;
}

void CmdLineTokenizer::putBack(const vq::String& token) { m_putBack = token; }

bool CmdLineTokenizer::isDelimiter(char16_t character) const {
  // The terminator never counts as a delimiter, so the skipping loop in next stops there.
  return character != 0 && VQStrChrW(m_delimiters, character) != nullptr;
}

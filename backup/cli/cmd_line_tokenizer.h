// CmdLineTokenizer: the tokens of one text, split at a set of delimiter characters by
// the core's VQStrTokW, with double-quote quoting: a token that begins with a double
// quote runs to the next one (delimiters kept, no quotes), and two double quotes in a
// row are the empty token.
//
// The quote is looked for after any run of delimiters, not only after a single one, so
// a quoted token keeps its blanks however many blanks stand before it (an empty
// argument leaves two blanks in a line built from arguments).
//
// Works on its own copy of the text, which it cuts in place. One thread; nothing
// blocks.
#pragma once

#include <optional>
#include <string>

#include "classlib/string.h"

class CmdLineTokenizer {
 public:
  // `delimiters` must outlive the tokenizer.
  CmdLineTokenizer(const vq::String& text, const char16_t* delimiters);
  CmdLineTokenizer(const CmdLineTokenizer&) = delete;
  CmdLineTokenizer& operator=(const CmdLineTokenizer&) = delete;

  // The next token; false when none is left.
  bool next(vq::String* token);
  // Gives `token` back: the next call of next answers it again.
  void putBack(const vq::String& token);

 private:
  bool isDelimiter(char16_t character) const;

  std::u16string m_text;
  char16_t* m_cursor;
  const char16_t* m_delimiters;
  std::optional<vq::String> m_putBack;
};

// Reading an SQL text as tokens: a token ends before a blank, tab, line break, comma
// or semicolon outside quotes and parentheses. Positions are bytes of the 8-bit text
// (UTF-8: a character's continuation bytes go with it); keywords are compared after
// the platform's upper-casing of the token alone, so that positions never move.
#include "components/sql/where_clause_locator.h"

#include <optional>

#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/text.h"

namespace vlsql {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDelimiter(char c) { return IsBlank(c) || c == ',' || c == ';'; }

// The bytes of the character at `at`: a UTF-8 lead byte takes its continuation bytes.
size_t CharacterLength(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  size_t length = 1;
  if (lead >= 0xC0) {
    const size_t most = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    while (length < most && at + length < text.size() &&
           (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80) {
      ++length;
    }
  }
  return length;
}

struct Token {
  int32_t start;  // 1-based positions of the first and the last character
  int32_t end;
  std::u16string upper;
};

class Tokens {
 public:
  explicit Tokens(std::string_view text) : text_(text) {}

  std::optional<Token> Next() {
    while (at_ < text_.size() && IsDelimiter(text_[at_])) ++at_;
    if (at_ >= text_.size()) return std::nullopt;
    const size_t start = at_;
    size_t last = at_;
    bool quoted = false;
    int depth = 0;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (!quoted && depth == 0 && IsDelimiter(c)) break;
      if (c == '\'') {
        quoted = !quoted;
      } else if (!quoted && c == '(') {
        ++depth;
      } else if (!quoted && c == ')' && depth > 0) {
        --depth;
      }
      last = at_;
      at_ += CharacterLength(text_, at_);
    }
    const std::string_view word = text_.substr(start, at_ - start);
    // Only the keywords' lengths need the upper-casing.
    std::u16string upper = word.size() == 5 || word.size() == 6 ? vcl::AnsiUpperCase(vcl::FromAnsi(word)) : u"";
    return Token{int32_t(start + 1), int32_t(last + 1), std::move(upper)};
  }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

}  // namespace

bool DetermineWhereClause(std::string_view sql, int32_t& where_start, int32_t& where_end) {
  where_start = -1;
  where_end = -1;
  Tokens tokens(sql);
  std::optional<Token> token = tokens.Next();
  if (!token || token->upper != u"SELECT") return false;
  bool is_union = false;
  while ((token = tokens.Next()) && !is_union) {
    if (token->upper == u"UNION") is_union = true;
    if (token->upper == u"WHERE") break;
  }
  if (token && !is_union) {
    bool scanning = true;
    for (token = tokens.Next(); token; token = tokens.Next()) {
      if (token->upper == u"UNION") is_union = true;
      if (!scanning) continue;
      if (is_union || token->upper == u"ORDER" || token->upper == u"GROUP" || token->upper == u"HAVING") {
        scanning = false;
        continue;
      }
      if (where_start < 0) where_start = token->start;
      where_end = token->end;
    }
  }
  if (is_union) where_end = -1;
  if (where_start < 0 || where_end < 0) where_start = where_end = -1;
  return !is_union;
}

}  // namespace vlsql

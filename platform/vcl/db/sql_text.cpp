/*
 * Reads SELECT text just far enough to find the table after FROM and the columns of ORDER BY. Both
 * entry points flatten the text with Tokenize, find their keywords at parenthesis depth 0 with
 * FindKeywords, and walk forward from there by token index. A shape they do not accept yields an
 * empty name or nil, not a partial answer. The tokens belong to one call, and nothing is shared
 * between calls.
 */
#include "platform/vcl/db/sql_text.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <vector>

#include "platform/vcl/db/data_set.h"
#include "platform/vcl/db/field.h"
#include "platform/vcl/db/fields.h"
#include "platform/vcl/db/index_defs.h"
#include "platform/vcl/rtl/numbers.h"
#include "platform/vcl/rtl/text.h"

namespace vcl {
namespace {

// Double-quoted text is kQuoted and single-quoted text is kLiteral. Neither can match a keyword,
// because IsWord takes kWord alone, but a kQuoted token still counts as a name.
enum class Kind : uint8_t { kWord, kQuoted, kLiteral, kSymbol };

struct Token {
  Kind kind;
  String text;  // without its quotes
  int32_t depth;  // of parentheses around it
};

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f' || c == u'\v'; }

// Defined by exclusion, so digits, underscores and accented letters all belong to words. That is
// why a column number such as 2 arrives as a kWord.
bool IsWordChar(char16_t c) {
  return !IsBlank(c) && c != u'"' && c != u'\'' && c != u'(' && c != u')' && c != u',' && c != u'.' && c != u';' &&
         c != u'=' && c != u'<' && c != u'>' && c != u'+' && c != u'-' && c != u'*' && c != u'/' && c != 0;
}

std::vector<Token> Tokenize(std::u16string_view sql) {
  std::vector<Token> tokens;
  int32_t depth = 0;
  size_t i = 0;
  while (i < sql.size()) {
    const char16_t c = sql[i];
    if (IsBlank(c)) {
      ++i;
    } else if (c == u'"' || c == u'\'') {
      const size_t close = sql.find(c, i + 1);
      // An unclosed quote takes the rest of the text; the min below then keeps i from passing the
      // end.
      const size_t end = close == std::u16string_view::npos ? sql.size() : close;
      tokens.push_back({c == u'"' ? Kind::kQuoted : Kind::kLiteral, String(sql.substr(i + 1, end - i - 1)), depth});
      i = std::min(sql.size(), end + 1);
    } else if (IsWordChar(c)) {
      size_t end = i;
      while (end < sql.size() && IsWordChar(sql[end])) ++end;
      tokens.push_back({Kind::kWord, String(sql.substr(i, end - i)), depth});
      i = end;
    } else {
      // The depth drops before a closing parenthesis is stored and rises after an opening one, so
      // both carry the depth outside them: in f(a), a has depth 1 and the other three tokens 0. A
      // surplus closer leaves the depth at 0.
      if (c == u')') depth = std::max(0, depth - 1);
      tokens.push_back({Kind::kSymbol, String(1, c), depth});
      if (c == u'(') ++depth;
      ++i;
    }
  }
  return tokens;
}

bool IsWord(const std::vector<Token>& tokens, size_t i, std::initializer_list<std::u16string_view> words) {
  if (i >= tokens.size() || tokens[i].kind != Kind::kWord) return false;
  return std::any_of(words.begin(), words.end(), [&](std::u16string_view w) { return SameText(tokens[i].text, w); });
}

bool IsSymbol(const std::vector<Token>& tokens, size_t i, char16_t c) {
  return i < tokens.size() && tokens[i].kind == Kind::kSymbol && tokens[i].text[0] == c;
}

bool IsName(const std::vector<Token>& tokens, size_t i) {
  return i < tokens.size() && (tokens[i].kind == Kind::kWord || tokens[i].kind == Kind::kQuoted);
}

// The words that end a table list or an order list.
constexpr std::initializer_list<std::u16string_view> kClauseEnds = {
    u"WHERE", u"GROUP", u"HAVING", u"ORDER", u"UNION", u"INTERSECT", u"EXCEPT", u"LIMIT", u"OFFSET", u"FETCH",
    u"FOR", u"WINDOW"};
constexpr std::initializer_list<std::u16string_view> kJoinWords = {
    u"JOIN", u"INNER", u"LEFT", u"RIGHT", u"FULL", u"OUTER", u"CROSS", u"NATURAL"};

// A name with its qualifiers ("s"."t"), from `i`; `i` moves past it. Empty when
// none starts there.
std::vector<String> TakeQualifiedName(const std::vector<Token>& tokens, size_t& i) {
  std::vector<String> parts;
  if (!IsName(tokens, i)) return parts;
  parts.push_back(tokens[i++].text);
  // A dot is consumed only together with a name after it. A trailing dot stays at `i`, where both
  // callers refuse it.
  while (IsSymbol(tokens, i, u'.') && IsName(tokens, i + 1)) {
    parts.push_back(tokens[i + 1].text);
    i += 2;
  }
  return parts;
}

bool AtListEnd(const std::vector<Token>& tokens, size_t i, int32_t depth) {
  return i >= tokens.size() || tokens[i].depth < depth || IsSymbol(tokens, i, u';') || IsSymbol(tokens, i, u')') ||
         IsWord(tokens, i, kClauseEnds);
}

// The index of the first token of the keyword sequence at depth 0, from the end when
// `last`; tokens.size() when there is none.
size_t FindKeywords(const std::vector<Token>& tokens, std::initializer_list<std::u16string_view> words, bool last) {
  size_t found = tokens.size();
  for (size_t i = 0; i + words.size() <= tokens.size(); ++i) {
    // Testing the first word's depth is enough: a parenthesis between the words would be a token
    // of its own and break the match.
    bool match = tokens[i].depth == 0;
    size_t k = i;
    for (std::u16string_view w : words) match = match && IsWord(tokens, k++, {w});
    if (!match) continue;
    found = i;
    if (!last) break;
  }
  return found;
}

}  // namespace

String GetTableNameFromSQL(std::u16string_view sql) {
  const std::vector<Token> tokens = Tokenize(sql);
  const size_t from = FindKeywords(tokens, {u"FROM"}, false);
  if (from == tokens.size()) return String();
  size_t i = from + 1;
  const std::vector<String> parts = TakeQualifiedName(tokens, i);
  // An unquoted keyword also passes IsName, so "from where" is turned away here, while a table
  // quoted as "where" is accepted.
  if (parts.empty() || IsWord(tokens, from + 1, kClauseEnds) || IsWord(tokens, from + 1, kJoinWords)) return String();
  if (IsWord(tokens, i, {u"AS"})) ++i;
  // Skips an alias, as o in "orders o". A join word is not taken for one, so it stays at `i` and
  // fails the list-end test below, as a comma does.
  if (IsName(tokens, i) && !IsWord(tokens, i, kClauseEnds) && !IsWord(tokens, i, kJoinWords)) ++i;
  if (!AtListEnd(tokens, i, 0)) return String();
  String name = parts[0];
  for (size_t p = 1; p < parts.size(); ++p) name += u"." + parts[p];
  return name;
}

TIndexDef* GetIndexForOrderBy(std::u16string_view sql, TDataSet* data_set) {
  const std::vector<Token> tokens = Tokenize(sql);
  // The last match is taken, so an ORDER BY that closes the whole statement wins over earlier ones
  // at depth 0.
  const size_t order = FindKeywords(tokens, {u"ORDER", u"BY"}, true);
  if (order == tokens.size()) return nullptr;
  String fields;
  String desc_fields;
  size_t i = order + 2;
  while (true) {
    std::vector<String> parts = TakeQualifiedName(tokens, i);
    if (parts.empty()) return nullptr;
    String name = parts.back();
    int32_t number = 0;
    // Only a bare, unquoted number in the range 1 to Count is a column position: with fields Id
    // and Name, 2 becomes Name. Any other number stays as its text.
    if (parts.size() == 1 && tokens[i - 1].kind == Kind::kWord && TryStrToInt(name, number) && data_set != nullptr &&
        number >= 1 && number <= data_set->Fields()->Count()) {
      name = data_set->Fields()->Fields(number - 1)->FieldName();
    }
    bool desc = false;
    if (IsWord(tokens, i, {u"ASC", u"DESC"})) desc = SameText(tokens[i++].text, u"DESC");
    if (IsWord(tokens, i, {u"NULLS"}) && IsWord(tokens, i + 1, {u"FIRST", u"LAST"})) i += 2;
    fields += (fields.empty() ? u"" : u";") + name;
    if (desc) desc_fields += (desc_fields.empty() ? u"" : u";") + name;
    if (AtListEnd(tokens, i, 0)) break;
    if (!IsSymbol(tokens, i, u',')) return nullptr;
    ++i;
  }
  // Built only once the whole list has parsed, so the nil returns above have nothing to free. It
  // belongs to no collection.
  auto* def = New<TIndexDef>(nullptr);
  def->SetFields(fields);
  def->SetDescFields(desc_fields);
  return def;
}

}  // namespace vcl

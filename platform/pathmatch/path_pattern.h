// A compiled path pattern of the pattern-matching library, and its matcher.
//
// Syntax: `*` any run of characters within one path component, `**` (or more stars)
// any run across separators, `?` one character other than a separator, `[...]` and
// `[!...]` a character class (a `]` first in the class is taken literally, `a-z` is a
// range, a `-` first or last is literal; a class never matches a separator and may not
// contain one). Every other character stands for itself; there is no escape character,
// because `\` is a separator. `\` and `/` are equal. Case is ignored through the
// stand-in's simple one-to-one case mapping of the BMP (so A=a, Ä=ä, Σ=σ=ς, but
// ß is not SS); characters outside the BMP compare exactly. The whole text must match.
// A pattern with no drive ("X:") and no root (a leading separator) is taken relative
// to the context directory, whose text is taken literally, never as a pattern.
// `**` is a plain run, so `C:\d\**\*.x` needs one folder below C:\d; `C:\d\**.x`
// takes the whole tree.
//
// Matching simulates the pattern's automaton over the text, one pass with a set of
// pattern positions, so it takes time proportional to text length times pattern
// length whatever the stars (a backtracking matcher is exponential on `**a**a**b`).
// Immutable after compile: thread-safe; no call blocks.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pathmatch {

class PathPattern {
 public:
  // The compiled pattern, or nullopt with `error` set to a message naming the
  // problem and its position (UTF-16 units from the start of `pattern`, from 0).
  static std::optional<PathPattern> compile(std::u16string_view context, std::u16string_view pattern,
                                            std::string& error);

  bool matches(std::u16string_view text) const;

 private:
  enum class Kind { kLiteral, kAnyOne, kClass, kStar, kDoubleStar };
  struct Token {
    Kind kind;
    char32_t ch = 0;   // kLiteral: the folded character
    size_t klass = 0;  // kClass: index into classes_
  };
  struct CharClass {
    bool negated = false;
    std::vector<std::pair<char32_t, char32_t>> ranges;  // as written; single chars lo == hi
    bool contains(char32_t folded) const;
  };

  bool accepts(const Token& token, char32_t folded) const;
  // Parses the class whose `[` is pattern[i]; advances `i` past its `]`.
  bool parseClass(std::u16string_view pattern, size_t& i, std::string& error);

  std::vector<Token> tokens_;
  std::vector<CharClass> classes_;
};

}  // namespace pathmatch

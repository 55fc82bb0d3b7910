/*
 * Turns a path pattern into a flat list of tokens and tests whole paths against it. compile reads
 * the pattern once and hands each `[` to parseClass; matches then steps through the text one code
 * point at a time and asks accepts about each live token. Literals and text both go through fold,
 * so they compare in one upper-case form. Character classes keep their characters as written, and
 * contains does the case work for them.
 */
#include "platform/pathmatch/path_pattern.h"

#include "platform/win32/text.h"

namespace pathmatch {
namespace {

constexpr char32_t kSeparator = U'\\';

bool isSeparator(char32_t c) { return c == U'\\' || c == U'/'; }

// The code point at units[at], advancing `at`; an unpaired surrogate stands for itself.
char32_t nextCodePoint(std::u16string_view units, size_t& at) {
  char16_t high = units[at++];
  if (high >= 0xD800 && high <= 0xDBFF && at < units.size()) {
    char16_t low = units[at];
    if (low >= 0xDC00 && low <= 0xDFFF) {
      ++at;
      // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      return 0x10000 + ((char32_t(high) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
    }
  }
  return high;
}

template <class Map>
char32_t mapBmp(char32_t c, Map map) {
  // The mapping works in place on a single UTF-16 unit, so a code point that needs two units
  // cannot go through it.
  if (c > 0xFFFF || c == 0) return c;
  char16_t unit = char16_t(c);
  map(&unit, 1);
  return unit;
}

// The form two characters share when they differ only by case; separators become one.
char32_t fold(char32_t c) {
  if (isSeparator(c)) return kSeparator;
  return mapBmp(c, CharUpperBuffW);
}

char32_t lowerOf(char32_t folded) { return mapBmp(folded, CharLowerBuffW); }

bool hasDriveOrRoot(std::u16string_view pattern) {
  if (!pattern.empty() && isSeparator(pattern[0])) return true;
  // `C:name` counts as having a drive even without a separator, so no context is put before it.
  return pattern.size() >= 2 && pattern[1] == u':' &&
         ((pattern[0] >= u'A' && pattern[0] <= u'Z') || (pattern[0] >= u'a' && pattern[0] <= u'z'));
}

std::string positioned(const char* what, size_t position) {
  return std::string(what) + " at " + std::to_string(position);
}

}  // namespace

bool PathPattern::CharClass::contains(char32_t folded) const {
  char32_t lower = lowerOf(folded);
  for (auto [lo, hi] : ranges) {
    // Range ends stay unfolded, so both cases of the text character are tried: `[a-z]` takes Q
    // because q lies inside. A single character is folded instead, which lets `[ς]` match σ, whose
    // lower-case form alone would miss it.
    if (lo == hi ? fold(lo) == folded : (folded >= lo && folded <= hi) || (lower >= lo && lower <= hi)) return true;
  }
  return false;
}

std::optional<PathPattern> PathPattern::compile(std::u16string_view context, std::u16string_view pattern,
                                                std::string& error) {
  PathPattern compiled;
  if (!context.empty() && !hasDriveOrRoot(pattern)) {
    for (size_t i = 0; i < context.size();) {
      compiled.tokens_.push_back({Kind::kLiteral, fold(nextCodePoint(context, i))});
    }
    // With context `C:\d`, the pattern `*.x` becomes `C:\d\*.x`; a context such as `C:\` already
    // ends in a separator and gets no second one.
    if (!isSeparator(context.back())) compiled.tokens_.push_back({Kind::kLiteral, kSeparator});
  }
  for (size_t i = 0; i < pattern.size();) {
    char16_t unit = pattern[i];
    if (unit == u'*') {
      size_t run = pattern.find_first_not_of(u'*', i);
      // For `a**b`, i is 1 and the next other character is at 3, so the run is 2; a run that ends
      // the pattern is measured to its end.
      run = (run == std::u16string_view::npos ? pattern.size() : run) - i;
      compiled.tokens_.push_back({run == 1 ? Kind::kStar : Kind::kDoubleStar});
      i += run;
    } else if (unit == u'?') {
      compiled.tokens_.push_back({Kind::kAnyOne});
      ++i;
    } else if (unit == u'[') {
      if (!compiled.parseClass(pattern, i, error)) return std::nullopt;
    } else {
      compiled.tokens_.push_back({Kind::kLiteral, fold(nextCodePoint(pattern, i))});
    }
  }
  return compiled;
}

bool PathPattern::parseClass(std::u16string_view pattern, size_t& i, std::string& error) {
  const size_t open = i++;
  CharClass klass;
  if (i < pattern.size() && pattern[i] == u'!') {
    klass.negated = true;
    ++i;
  }
  // Taken after the `!`, so in `[!]]` the first `]` is a member and the second closes the class.
  const size_t first = i;
  for (;;) {
    // The class must close within its path component.
    if (i >= pattern.size() || isSeparator(pattern[i])) {
      error = positioned("unterminated character class", open);
      return false;
    }
    if (pattern[i] == u']' && i != first) break;
    const size_t start = i;
    char32_t lo = nextCodePoint(pattern, i);
    char32_t hi = lo;
    // `[a-]` fails this test and yields a and then `-` as single characters. In `[a-c-e]` the
    // second `-` starts a new item, so it is a literal too.
    if (i + 1 < pattern.size() && pattern[i] == u'-' && pattern[i + 1] != u']' && !isSeparator(pattern[i + 1])) {
      ++i;
      hi = nextCodePoint(pattern, i);
      // The ends are compared as written, before any folding, so `[a-Z]` is refused: Z is 0x5A and
      // a is 0x61.
      if (hi < lo) {
        error = positioned("invalid range in character class", start);
        return false;
      }
    }
    klass.ranges.emplace_back(lo, hi);
  }
  ++i;  // the closing ]
  // The index is taken before the class is appended, so it names the slot that the next line
  // fills.
  tokens_.push_back({Kind::kClass, 0, classes_.size()});
  classes_.push_back(std::move(klass));
  return true;
}

bool PathPattern::accepts(const Token& token, char32_t folded) const {
  switch (token.kind) {
    case Kind::kLiteral:
      return token.ch == folded;
    case Kind::kAnyOne:
    case Kind::kStar:
      return folded != kSeparator;
    case Kind::kDoubleStar:
      return true;
    case Kind::kClass:
      // The separator test stands apart from the negation; otherwise `[!a]` would accept a
      // separator.
      return folded != kSeparator && classes_[token.klass].contains(folded) != classes_[token.klass].negated;
  }
  return false;
}

bool PathPattern::matches(std::u16string_view text) const {
  const size_t n = tokens_.size();
  // live[i]: the text read so far can be matched by tokens [0, i).
  std::vector<char> live(n + 1, 0), next(n + 1, 0);
  // A star may match nothing, so a live star makes the position after it live too.
  auto close = [&](std::vector<char>& set) {
    // Going upwards carries a live position through several stars in a row in one pass.
    for (size_t i = 0; i < n; ++i) {
      if (set[i] && (tokens_[i].kind == Kind::kStar || tokens_[i].kind == Kind::kDoubleStar)) set[i + 1] = 1;
    }
  };
  live[0] = 1;
  close(live);
  for (size_t at = 0; at < text.size();) {
    char32_t c = fold(nextCodePoint(text, at));
    std::fill(next.begin(), next.end(), 0);
    bool any = false;
    for (size_t i = 0; i < n; ++i) {
      if (!live[i] || !accepts(tokens_[i], c)) continue;
      bool stays = tokens_[i].kind == Kind::kStar || tokens_[i].kind == Kind::kDoubleStar;
      // A star keeps its own position and close adds the one after it. For `a*b` over `acb` the
      // live sets are {0}, {1,2}, {1,2}, {1,2,3}; 3 is the end, so the text matches.
      next[stays ? i : i + 1] = 1;
      any = true;
    }
    // With no live position left, no further text can revive the match.
    if (!any) return false;
    close(next);
    live.swap(next);
  }
  return live[n] != 0;
}

}  // namespace pathmatch

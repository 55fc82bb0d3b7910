#include "components/core/pattern.h"

#include <algorithm>

#include "platform/vcl/rtl/text.h"

namespace vl {
namespace {

using View = std::u16string_view;
using vcl::String;
constexpr size_t npos = View::npos;

// Removing the first k characters removes nothing for k <= 0 and everything past the end.
void RemoveFirst(View& s, long k) {
  if (k > 0) s.remove_prefix(std::min(static_cast<size_t>(k), s.size()));
}

View First(View s, long k) { return k <= 0 ? View() : s.substr(0, std::min(static_cast<size_t>(k), s.size())); }

// 1-based position of `part` in `s`, 0 when it does not occur.
long PositionOf(View s, View part) {
  size_t at = s.find(part);
  return at == npos ? 0 : static_cast<long>(at) + 1;
}

long NextStar(View m) {
  size_t at = m.find(u'*');
  return at == npos ? static_cast<long>(m.size()) + 1 : static_cast<long>(at) + 1;
}

bool StartsWith(View s, View prefix) { return s.substr(0, prefix.size()) == prefix; }

// Stars first in every run of wildcards, and a run of "?" that ends the mask after a
// star dropped. Most masks need neither and stay as they are.
View Normalise(View mask, String& storage) {
  if (mask.find(u"?*") == npos && mask.back() != u'?') return mask;
  storage = mask;
  String& s = storage;
  for (size_t at = s.find(u"?*"); at != npos; at = s.find(u"?*", at == 0 ? 0 : at - 1)) s.replace(at, 2, u"*?");
  for (size_t l = s.size(); l >= 2 && s[l - 1] == u'?'; --l) {
    if (s[l - 2] == u'*') {
      s.resize(l - 1);
      break;
    }
  }
  return s;
}

// Text in the locale's upper case, kept on the stack when it is short. For ASCII the
// locale's mapping is ASCII's, which spares its conversion for the common table name.
class UpperText {
 public:
  explicit UpperText(View text) {
    if (text.size() <= kSmall && AsciiUpper(text)) {
      view_ = View(small_, text.size());
    } else {
      large_ = vcl::AnsiUpperCase(text);
      view_ = large_;
    }
  }
  UpperText(const UpperText&) = delete;
  UpperText& operator=(const UpperText&) = delete;
  View view() const { return view_; }

 private:
  static constexpr size_t kSmall = 64;

  // Fills small_ in one pass; false at the first character beyond ASCII.
  bool AsciiUpper(View text) {
    for (size_t i = 0; i < text.size(); ++i) {
      char16_t c = text[i];
      if (c >= 0x80) return false;
      small_[i] = c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - (u'a' - u'A')) : c;
    }
    return true;
  }

  char16_t small_[kSmall];
  String large_;
  View view_;
};

// The anchored prefix: `seg` against the first characters of `t`, "?" taking one.
bool MatchAnchored(View seg, View t) {
  for (size_t q = seg.find(u'?'); q != npos; q = seg.find(u'?')) {
    if (t.substr(0, q) != seg.substr(0, q)) return false;
    RemoveFirst(seg, static_cast<long>(q) + 1);
    RemoveFirst(t, static_cast<long>(q) + 1);
  }
  return seg == t;
}

// A floating segment: searched in `n`, which loses what it matched.
bool MatchFloating(View seg, View& n, View m) {
  size_t q = seg.find(u'?');
  if (q == npos) {
    if (seg.empty()) return true;
    long p = PositionOf(n, seg);
    if (p == 0) return false;
    RemoveFirst(n, p - 1 + static_cast<long>(seg.size()));
    return true;
  }
  View lit = seg.substr(0, q);
  long p = 1;
  if (q != 0) {
    p = PositionOf(n, lit);
    if (p == 0) return false;
  }
  RemoveFirst(n, p + static_cast<long>(lit.size()));
  RemoveFirst(seg, static_cast<long>(q) + 1);
  for (q = seg.find(u'?'); q != npos; q = seg.find(u'?')) {
    if (n.empty() && !seg.empty() && m.empty()) return false;
    if (n.substr(0, q) != seg.substr(0, q)) return false;
    RemoveFirst(n, static_cast<long>(q) + 1);
    RemoveFirst(seg, static_cast<long>(q) + 1);
  }
  if (!StartsWith(n, seg)) return false;
  RemoveFirst(n, static_cast<long>(seg.size()));
  return true;
}

}  // namespace

bool IsConfirmCase(std::u16string_view mask, std::u16string_view name, bool case_sensitive) {
  if (mask.empty()) return true;
  if (name.empty()) return mask == u"*";
  String normalised;
  const View s = Normalise(mask, normalised);
  const UpperText upper_mask(case_sensitive ? View() : s);
  const UpperText upper_name(case_sensitive ? View() : name);
  View m = case_sensitive ? s : upper_mask.view();
  View n = case_sensitive ? name : upper_name.view();
  size_t star = m.find(u'*');
  long a = star == npos ? 0 : static_cast<long>(star) + 1;
  bool first = true;
  while (!m.empty() && !n.empty()) {
    long q = 0;
    if (a > 0) {
      while (static_cast<size_t>(a + q) < m.size() && m[static_cast<size_t>(a + q)] == u'?') ++q;
    }
    View seg = First(m, a - 1);
    RemoveFirst(m, a);
    if (first) {
      if (!MatchAnchored(seg, First(n, a - 1))) return false;
      RemoveFirst(n, a - 1);
    } else if (!MatchFloating(seg, n, m)) {
      return false;
    }
    first = false;
    a = NextStar(m);
    if (q > 0) {
      // What follows the question marks must start more than q characters into the name.
      View next = m.substr(std::min(static_cast<size_t>(q), m.size()), static_cast<size_t>(a - 1 - q));
      next = next.substr(0, next.find(u'?'));
      RemoveFirst(m, q);
      if (!next.empty()) {
        if (PositionOf(n, next) <= q) return false;
      } else if (n.size() < static_cast<size_t>(q)) {
        return false;
      }
      a = NextStar(m);
    }
  }
  if (!n.empty() && s.back() != u'*') return false;
  return m.empty();
}

bool IsConfirm(std::u16string_view mask, std::u16string_view name) { return IsConfirmCase(mask, name, false); }

}  // namespace vl

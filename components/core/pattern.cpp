#include "components/core/pattern.h"

#include <algorithm>

#include "platform/vcl/rtl/text.h"

namespace vl {
namespace {

using vcl::String;
constexpr size_t npos = String::npos;

// Removing the first k characters removes nothing for k <= 0 and everything past the end.
void RemoveFirst(String& s, long k) {
  if (k <= 0) return;
  s.erase(0, std::min(static_cast<size_t>(k), s.size()));
}

String First(const String& s, long k) { return k <= 0 ? String() : s.substr(0, std::min(static_cast<size_t>(k), s.size())); }

// 1-based position of the first `c` in `s`, 0 when none.
long PositionOf(const String& s, char16_t c) {
  size_t at = s.find(c);
  return at == npos ? 0 : static_cast<long>(at) + 1;
}

// 1-based position of `part` in `s`, 0 when it does not occur.
long PositionOf(const String& s, const String& part) {
  size_t at = s.find(part);
  return at == npos ? 0 : static_cast<long>(at) + 1;
}

long NextStar(const String& m) {
  long a = PositionOf(m, u'*');
  return a == 0 ? static_cast<long>(m.size()) + 1 : a;
}

// Stars first in every run of wildcards, and a run of "?" that ends the mask after a
// star dropped.
String Normalise(std::u16string_view mask) {
  String s(mask);
  for (size_t at = s.find(u"?*"); at != npos; at = s.find(u"?*")) s.replace(at, 2, u"*?");
  for (size_t l = s.size(); l >= 2 && s[l - 1] == u'?'; --l) {
    if (s[l - 2] == u'*') {
      s.resize(l - 1);
      break;
    }
  }
  return s;
}

// The anchored prefix: `seg` against the first characters of `t`, "?" taking one.
bool MatchAnchored(String seg, String t) {
  for (size_t q = seg.find(u'?'); q != npos; q = seg.find(u'?')) {
    if (t.compare(0, q, seg, 0, q) != 0 || t.size() < q) return false;
    RemoveFirst(seg, static_cast<long>(q) + 1);
    RemoveFirst(t, static_cast<long>(q) + 1);
  }
  return seg == t;
}

// A floating segment: searched in `n`, which loses what it matched.
bool MatchFloating(String seg, String& n, const String& m) {
  size_t q = seg.find(u'?');
  if (q == npos) {
    if (seg.empty()) return true;
    long p = PositionOf(n, seg);
    if (p == 0) return false;
    RemoveFirst(n, p - 1 + static_cast<long>(seg.size()));
    return true;
  }
  String lit = seg.substr(0, q);
  long p = 1;
  if (q != 0) {
    p = PositionOf(n, lit);
    if (p == 0) return false;
  }
  RemoveFirst(n, p + static_cast<long>(lit.size()));
  RemoveFirst(seg, static_cast<long>(q) + 1);
  for (q = seg.find(u'?'); q != npos; q = seg.find(u'?')) {
    if (n.empty() && !seg.empty() && m.empty()) return false;
    if (n.compare(0, q, seg, 0, q) != 0 || n.size() < q) return false;
    RemoveFirst(n, static_cast<long>(q) + 1);
    RemoveFirst(seg, static_cast<long>(q) + 1);
  }
  if (n.compare(0, seg.size(), seg) != 0) return false;
  RemoveFirst(n, static_cast<long>(seg.size()));
  return true;
}

}  // namespace

bool IsConfirmCase(std::u16string_view mask, std::u16string_view name, bool case_sensitive) {
  if (mask.empty()) return true;
  if (name.empty()) return mask == u"*";
  const String s = Normalise(mask);
  String m = s;
  String n(name);
  if (!case_sensitive) {
    m = vcl::AnsiUpperCase(m);
    n = vcl::AnsiUpperCase(n);
  }
  long a = PositionOf(m, u'*');
  bool first = true;
  while (!m.empty() && !n.empty()) {
    long q = 0;
    if (a > 0) {
      while (static_cast<size_t>(a + q) < m.size() && m[static_cast<size_t>(a + q)] == u'?') ++q;
    }
    String seg = a <= 1 ? String() : First(m, a - 1);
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
      String next = m.size() > static_cast<size_t>(q) ? m.substr(static_cast<size_t>(q), static_cast<size_t>(a - 1 - q)) : String();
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

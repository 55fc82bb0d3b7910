// The parameter markers of an SQL text.
#include <string>

#include "platform/vcl/db/params.h"

namespace vcl {
namespace {

// Past ASCII every unit counts, so that names in other scripts stay whole.
bool IsNameChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c >= 0x80;
}

}  // namespace

String TParams::ParseSQL(std::u16string_view text, bool create) {
  // One update for the whole list, however many markers the text holds.
  if (create) {
    BeginUpdate();
    Clear();
  }
  try {
    return ReplaceMarkers(text, create);
  } catch (...) {
    if (create) EndUpdate();
    throw;
  }
}

String TParams::ReplaceMarkers(std::u16string_view text, bool create) {
  String result;
  result.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const char16_t c = text[i];
    if (c == u'\'' || c == u'"') {
      // A quoted literal or identifier runs to its closing quote, or to the end.
      const size_t close = text.find(c, i + 1);
      const size_t end = close == std::u16string_view::npos ? text.size() : close + 1;
      result.append(text.substr(i, end - i));
      i = end;
      continue;
    }
    if (c != u':' || i + 1 == text.size()) {
      result.push_back(c);
      ++i;
      continue;
    }
    const char16_t next = text[i + 1];
    if (next == u':') {
      result.push_back(u':');
      i += 2;
      continue;
    }
    String name;
    size_t end = i + 1;
    if (next == u'"') {
      const size_t close = text.find(u'"', i + 2);
      // An unclosed or empty quoted name is no marker: the text stays as it is.
      if (close != std::u16string_view::npos && close > i + 2) {
        name = String(text.substr(i + 2, close - i - 2));
        end = close + 1;
      }
    } else {
      while (end < text.size() && IsNameChar(text[end])) ++end;
      name = String(text.substr(i + 1, end - i - 1));
    }
    if (name.empty()) {
      result.push_back(c);
      ++i;
      continue;
    }
    result.push_back(u'?');
    if (create) CreateParam(ftUnknown, name, ptInput);
    i = end;
  }
  if (create) EndUpdate();
  return result;
}

}  // namespace vcl

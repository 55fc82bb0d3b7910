/*
 * Converts strictly in both directions: malformed text is refused, not patched with replacement
 * characters. Comparison and upper case share one mapping that works unit by unit and keeps the
 * length, which is why sameNoCase can compare sizes first.
 */
#include "clcache/files/io/wide_names.h"

#include "clcache/support/unicode_upper.h"
#include "platform/win32/text.h"

namespace clcache::io {

bool widen(const char* utf8, std::u16string* wide) {
  int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
  if (units <= 0) return false;
  wide->assign(size_t(units), u'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, wide->data(), units) != units) return false;
  // The count included the terminator, which is dropped here.
  wide->resize(size_t(units) - 1);
  return true;
}

std::string narrowName(const std::u16string& wide, size_t maxBytes) {
  std::string out;
  for (size_t at = 0; at < wide.size();) {
    // A high surrogate is converted together with the unit after it, so the cut at maxBytes cannot
    // split a character. An unpaired surrogate fails the conversion and empties the whole result.
    size_t units = (wide[at] >= 0xD800 && wide[at] < 0xDC00 && at + 1 < wide.size()) ? 2 : 1;
    char bytes[8];
    int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data() + at, int(units), bytes, sizeof bytes,
                                nullptr, nullptr);
    if (n <= 0) return {};
    if (out.size() + size_t(n) > maxBytes) break;
    out.append(bytes, size_t(n));
    at += units;
  }
  return out;
}

std::u16string uncServer(const std::u16string& path) {
  // Expects a name that passed isUncForm: in "\\SRV\SHARE" the search finds 5 and the server is
  // the 3 units from 2.
  size_t end = path.find(u'\\', 2);
  return path.substr(2, end == std::u16string::npos ? std::u16string::npos : end - 2);
}

namespace {

// Surrogates stay as they are: only the BMP has simple mappings here.
char16_t upper(char16_t c) { return c >= 0xD800 && c < 0xE000 ? c : char16_t(UnicodeToUpper(c)); }

}  // namespace

bool sameNoCase(const std::u16string& a, const std::u16string& b) {
  return a.size() == b.size() && startsNoCase(a, b);
}

bool startsNoCase(const std::u16string& text, const std::u16string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (upper(text[i]) != upper(prefix[i])) return false;
  }
  return true;
}

void upperCase(std::u16string& text) {
  for (char16_t& c : text) c = upper(c);
}

}  // namespace clcache::io

// vq::String::format: positional placeholders "{0}", "{1}", ... filled with texts.
//
// Format texts come from message bundles, so the placeholders are not to be trusted:
// only the arguments actually passed are read, and a placeholder beyond them stays in
// the text as it is.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "classlib/string.h"
#include "classlib/string_internal.h"
#include "core/vq_string.h"

namespace vq {

namespace {

struct Occurrence {
  int32_t index;     // in the format text
  int32_t argument;  // the placeholder's number
  int32_t length;    // of the placeholder
};

// "{" n "}" into `out` (room for 16); answers its length.
int32_t placeholder(size_t n, char16_t* out) {
  char16_t digits[12];
  int32_t count = 0;
  do {
    digits[count++] = static_cast<char16_t>(u'0' + n % 10);
    n /= 10;
  } while (n);
  int32_t length = 0;
  out[length++] = u'{';
  while (count) out[length++] = digits[--count];
  out[length++] = u'}';
  return length;
}

// Every index of `needle` in `text`, searching again after each one.
void findAll(std::u16string_view text, std::u16string_view needle, int32_t argument,
             std::vector<Occurrence>& found) {
  for (size_t at = text.find(needle); at != std::u16string_view::npos; at = text.find(needle, at + needle.size())) {
    found.push_back({static_cast<int32_t>(at), argument, static_cast<int32_t>(needle.size())});
  }
}

}  // namespace

String& String::format(String formatText, std::initializer_list<const char16_t*> arguments) {
  ReadLock lock(formatText.m_buffer.get());
  return formatChecked(lock.data(), lock.length(), arguments.begin(), arguments.size());
}

String& String::format(const char16_t* formatText, int32_t length, std::initializer_list<const char16_t*> arguments) {
  // The whole result is built before this string changes, so the text may be its own.
  length = string_internal::resolveLength(formatText, length);
  return formatChecked(formatText ? formatText : u"", length, arguments.begin(), arguments.size());
}

String& String::formatChecked(const char16_t* formatText, int32_t length, const char16_t* const* arguments,
                              size_t count) {
  std::u16string_view text(formatText, static_cast<size_t>(length));
  std::vector<Occurrence> found;
  // Numbering stops at the first placeholder the text lacks, or when the arguments run
  // out: an argument that was not passed is never read.
  for (size_t n = 0; n < count; ++n) {
    char16_t name[16];
    int32_t nameLength = placeholder(n, name);
    size_t before = found.size();
    findAll(text, std::u16string_view(name, static_cast<size_t>(nameLength)), static_cast<int32_t>(n), found);
    if (found.size() == before) break;
  }
  // Placeholders never overlap (each begins with "{" and holds no other), so replacing
  // in order of index in one pass gives the text that replacing one after the other
  // from a moving position gives, without searching an argument's own text.
  std::sort(found.begin(), found.end(), [](const Occurrence& a, const Occurrence& b) { return a.index < b.index; });
  std::u16string result;
  size_t from = 0;
  for (const Occurrence& occurrence : found) {
    result.append(text.substr(from, static_cast<size_t>(occurrence.index) - from));
    if (const char16_t* argument = arguments[occurrence.argument]) result.append(argument);
    from = static_cast<size_t>(occurrence.index + occurrence.length);
  }
  result.append(text.substr(from));
  if (result.size() > static_cast<size_t>(string_internal::kMaxLength)) throw std::bad_alloc();
  return replace(0, -1, result.data(), static_cast<int32_t>(result.size()), 0);
}

}  // namespace vq

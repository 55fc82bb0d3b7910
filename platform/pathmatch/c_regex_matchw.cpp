/*
 * Wraps PathPattern as a C function: it compiles the pattern against its context, tests the text
 * and maps the outcome to a return value and *errLen. Errors and exceptions leave through
 * reportError, so no C++ exception reaches the caller.
 */
#include "platform/pathmatch/c_regex_matchw.h"

#include <algorithm>
#include <new>
#include <string>

#include "platform/pathmatch/path_pattern.h"
#include "platform/win32/utf.h"

namespace {

constexpr size_t kMaxMessage = 1023;

int reportError(std::string_view message, char16_t* err, int* errLen) {
  if (!errLen) return 0;
  const size_t length = std::min(message.size(), kMaxMessage);
  // Read before *errLen is overwritten, as the same variable brings the capacity in and takes the
  // length out. With capacity 5 and a 33-character message, 4 characters and a zero are written
  // and *errLen becomes 4.
  const int capacity = *errLen;
  if (err && capacity >= 2) {
    // Messages are ASCII, one unit per byte.
    const size_t written = std::min(length, size_t(capacity - 1));
    std::copy_n(message.begin(), written, err);
    err[written] = u'\0';
    *errLen = int(written);
  } else {
    *errLen = int(length);
  }
  return 0;
}

}  // namespace

PATHMATCH_API int c_regex_matchw(const char16_t* context, const char16_t* pattern, const char16_t* text, char16_t* err,
                                 int* errLen) {
  try {
    if (!pattern) return reportError("null pattern", err, errLen);
    if (!text) return reportError("null text", err, errLen);
    std::string error;
    std::optional<pathmatch::PathPattern> compiled =
        pathmatch::PathPattern::compile(vqwin::wide_view(context), vqwin::wide_view(pattern), error);
    if (!compiled) return reportError(error, err, errLen);
    const bool match = compiled->matches(vqwin::wide_view(text));
    if (errLen) *errLen = 0;
    return match ? 1 : 0;
  } catch (const std::bad_alloc&) {
    return reportError("out of memory", err, errLen);
  } catch (...) {
    return reportError("internal error", err, errLen);
  }
}

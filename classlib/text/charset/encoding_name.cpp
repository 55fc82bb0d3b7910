/*
 * Folds and compares encoding names by upper-casing a to z alone, so key and comparison treat case
 * alike.
 */
#include "classlib/text/charset/encoding_name.h"

namespace vq::text::charset::detail {

Str1 encodingKey(const char16_t* name) {
  Str1 key;
  // Copy runs that need no folding in one piece.
  const char16_t* run = name;
  const char16_t* p = name;
  for (; *p; ++p) {
    if (*p >= u'a' && *p <= u'z') {
      key.append(run, static_cast<int32_t>(p - run));
      key.append(asciiUpper(*p), 1);
      run = p + 1;
    }
  }
  key.append(run, static_cast<int32_t>(p - run));
  return key;
}

bool sameEncodingName(const char16_t* a, const char16_t* b) {
  if (!a || !b) return a == b;
  // Stops at the first difference or the end of a; the final comparison then tells equal names
  // from a prefix.
  for (; *a && asciiUpper(*a) == asciiUpper(*b); ++a, ++b) {
  }
  return asciiUpper(*a) == asciiUpper(*b);
}

}  // namespace vq::text::charset::detail

// Encoding names as the converter lookup and the string byte forms compare them:
// upper-cased in ASCII only (a to z), whatever the locale, so that under a Turkish
// locale "windows-1252" or "latin1" still fold to the registered keys. Stateless and
// thread-safe; nothing blocks.
#pragma once

#include <cstdint>

#include "classlib/str1.h"

namespace vq::text::charset::detail {

constexpr char16_t asciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// `name` (zero-terminated, not null) upper-cased as the key of the lookup tables.
Str1 encodingKey(const char16_t* name);

// The same name ignoring the case of a to z; two null names are the same, a null and
// a non-null name are not.
bool sameEncodingName(const char16_t* a, const char16_t* b);

}  // namespace vq::text::charset::detail

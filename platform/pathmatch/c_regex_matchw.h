// libw64pathmatch.so: the path-pattern test the event handler imports.
//
// c_regex_matchw tests `text` against `pattern` (syntax: path_pattern.h), the pattern
// taken relative to `context` when it has no drive and no root. All texts are UTF-16,
// zero-terminated; a null context is empty. `*errLen` goes in as the capacity of `err`
// in UTF-16 units. Answers 1 on a match (*errLen = 0); 0 with *errLen = 0 when the
// text does not match; 0 with *errLen = the message length (at most 1023) and the
// zero-terminated message in `err` when the pattern cannot be evaluated (a bad
// pattern, a null pattern or text). When `err` is null or has room for no character,
// *errLen still gets the length, so an error never reads as "no match"; with a null
// errLen an error reads as no match. Thread-safe; never blocks.
#pragma once

#define PATHMATCH_API extern "C" __attribute__((visibility("default")))

PATHMATCH_API int c_regex_matchw(const char16_t* context, const char16_t* pattern, const char16_t* text, char16_t* err,
                                 int* errLen);

// The core runtime's string functions: lengths, comparison, copies, case mapping,
// number conversion and ANSI conversion for wide text (UTF-16, char16_t) and 8-bit
// text.
//
// Thin C entry points in the manner of the C runtime's text routines. The caller owns
// every buffer and makes destinations large enough from the lengths it measured; none
// of these functions allocates, takes a lock, blocks or reports failure through a
// result code. Null text arguments count as the empty text and a null destination
// receives nothing, so bad pointers never crash.
//
// Locale: case mapping (VQToUpperW, VQToLowerW, VQStrNICmpW, VQStrToUpperW,
// VQStrToLowerW) follows the C runtime locale's LC_CTYPE for characters outside ASCII;
// ASCII letters always map a-z <-> A-Z, whatever the locale. Surrogates, and
// characters whose mapping would leave the 16-bit range, map to themselves. Numbers
// are read and written in the "C" locale. The ANSI code page is UTF-8.
//
// Thread-safe: each call touches only its arguments. "long" means 32 bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/vq_core.h"

// Lengths before the terminator. The _32 forms are what 64-bit callers use; a text
// longer than 4294967295 units answers 4294967295.
VQCORE_API size_t VQStrLenA(const char* text);
VQCORE_API size_t VQStrLenW(const char16_t* text);
VQCORE_API uint32_t VQStrLenA_32(const char* text);
VQCORE_API uint32_t VQStrLenW_32(const char16_t* text);

// -1, 0 or 1: the first differing unit decides, as unsigned 16-bit numbers; a text
// that ends first is smaller.
VQCORE_API int32_t VQStrCmpW(const char16_t* a, const char16_t* b);

// At most n characters, each folded to lower case first: negative, 0 or positive (the
// difference of the first folded pair that differs); 0 when n is 0.
VQCORE_API int32_t VQStrNICmpW(const char16_t* a, const char16_t* b, size_t n);
// As VQStrNICmpW for 8-bit texts, folding A-Z only (bytes are compared unsigned), so
// a multi-byte UTF-8 character compares as it is written.
VQCORE_API int32_t VQStrNICmpA(const char* a, const char* b, size_t n);

// Copies with the terminator; returns the destination.
VQCORE_API char16_t* VQStrCpyW(char16_t* destination, const char16_t* source);
VQCORE_API char* VQStrCpyA(char* destination, const char* source);

// Copies at most n units and fills the rest of the n with zeros: no terminator is
// written when the source has n units or more. Returns the destination.
VQCORE_API char16_t* VQStrNCpyW(char16_t* destination, const char16_t* source, size_t n);

// Appends the source with its terminator at the destination's terminator.
VQCORE_API char16_t* VQStrCatW(char16_t* destination, const char16_t* source);

// As the C runtime's strchr, wcschr, wcsrchr and wcsstr: the terminator itself can be
// found; an empty needle is found at the start.
VQCORE_API char* VQStrChrA(const char* text, int32_t character);
VQCORE_API char16_t* VQStrChrW(const char16_t* text, char16_t character);
VQCORE_API char16_t* VQStrRChrW(const char16_t* text, char16_t character);
VQCORE_API char16_t* VQStrStrW(const char16_t* text, const char16_t* needle);

// Signed 32-bit value of the text: leading white space (ASCII) skipped, an optional
// sign, then digits of the radix (2-36; letters in either case). Radix 0 takes the base
// from the prefix ("0x" 16, "0" 8, else 10); radix 16 also accepts "0x". Overflow gives
// the largest or smallest value. *end (when end is not null) marks the first character
// not taken, or the text itself when no digit was read. Another radix answers 0.
VQCORE_API int32_t VQStrToLW(const char16_t* text, char16_t** end, int32_t radix);

// As VQStrToLW, unsigned: a minus sign negates the value in 32 bits ("-1" gives
// 0xFFFFFFFF); overflow gives 0xFFFFFFFF.
VQCORE_API uint32_t VQStrToULW(const char16_t* text, char16_t** end, int32_t radix);

// As the C runtime's _wtoi: decimal, saturating at the 32-bit limits.
VQCORE_API int32_t VQStrToIW(const char16_t* text);

// Writes the digits (0-9, then a-z) with a terminator and returns the buffer, which
// must hold 33 units. A minus sign only in radix 10; other radixes write the 32-bit
// pattern as an unsigned number (-1 in radix 16 is "ffffffff"). A radix outside 2-36
// writes the empty text.
VQCORE_API char16_t* VQLToStrW(int32_t value, char16_t* buffer, int32_t radix);

// UTF-16 -> UTF-8 into at most `size` bytes (the terminator included when it fits; a
// character whose bytes do not all fit ends the conversion). Returns the bytes
// written without the terminator, or SIZE_MAX (all ones) when the text holds an
// unpaired surrogate. A null destination asks for the byte count of the whole text.
VQCORE_API size_t VQUnicodeToAnsi(char* destination, const char16_t* source, size_t size);

// UTF-8 -> UTF-16 into at most `size` units (the terminator included when it fits; a
// surrogate pair is never split). Each invalid sequence becomes one U+FFFD. Returns
// the units written without the terminator; a null destination asks for the count.
VQCORE_API size_t VQAnsiToUnicode(char16_t* destination, const char* source, size_t size);

// One character's case forms, or the character itself.
VQCORE_API char16_t VQToUpperW(char16_t character);
VQCORE_API char16_t VQToLowerW(char16_t character);

// Case-maps the text in place; returns it.
VQCORE_API char16_t* VQStrToUpperW(char16_t* text);
VQCORE_API char16_t* VQStrToLowerW(char16_t* text);

// The next token of *cursor: leading delimiters are skipped, the token is ended in
// place at the next delimiter and *cursor moves past that delimiter (or to the end).
// Null when no token is left (*cursor then points at the terminator).
VQCORE_API char16_t* VQStrTokW(char16_t** cursor, const char16_t* delimiters);

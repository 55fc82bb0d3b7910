// Small UTF-8 tools that work without the character converters: one-character
// validity test, decode and encode, a case-blind comparison and a copy that never cuts
// a character. Pure functions over caller memory: safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

// The sequence length that a first byte announces (1 to 6); 0 for a continuation byte.
uint8_t Utf8SequenceLength(uint8_t first);
// Whether the `length` bytes at `first` (1 to 4; 5 and 6 are never legal) form one
// well-formed sequence. Surrogate code points (first byte 0xED) are not refused.
bool Utf8IsLegal(int32_t length, const uint8_t* first);
// The code point of the sequence at `first`, reading no byte past `last` (the last
// readable byte); 0 when it is incomplete or not well formed, U+FFFD above U+10FFFF.
uint32_t Utf8DecodeChar(const uint8_t* first, const uint8_t* last);
// Writes the UTF-8 form of `codePoint` into [start, end): 0 when written, -1 for a
// surrogate (U+D800-U+DFFF) or a code point above U+1FFFFF, -2 when it does not fit.
// Nothing is written on failure.
int32_t Utf8EncodeChar(uint32_t codePoint, uint8_t* start, uint8_t* end);
// 0 when the two zero-terminated texts are equal without regard to case (simple upper
// case of each decoded character; undecodable bytes compare as themselves); otherwise
// a signed difference. Meant for equality: the order is not a collation.
int32_t Utf8CompareNoCase(const char* left, const char* right);
// Copies at most n - 1 bytes of the zero-terminated `source`, never cutting a
// character, and terminates; n = 1 gives "", n = 0 writes nothing.
void Utf8CopyTruncate(char* destination, const char* source, size_t n);

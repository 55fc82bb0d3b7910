// Simple upper-case mapping of the Basic Multilingual Plane pages the engine's texts
// use (Latin, Greek, Cyrillic, Armenian, Latin Extended Additional, Greek Extended,
// letter-like numbers, enclosed letters and full-width forms). A constant table: safe
// from any thread.
#pragma once

#include <cstdint>

// The upper-case code point of `codePoint`; code points without a mapping, and every
// one above U+FFFF, come back unchanged.
uint32_t UnicodeToUpper(uint32_t codePoint);

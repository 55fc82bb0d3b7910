// The reserved-word test of the identifier check: the 233 words that the relational
// catalog's language reserves, grouped by first letter. Stateless and thread-safe.
#pragma once

#include <cstdint>

#include "classlib/string.h"

// 1 when the whole text equals a reserved word, ASCII letters compared without regard
// to case; else 0 (also for a first character outside A-Z and a-z). Never throws.
int16_t isReservedWord(const vq::String& text);


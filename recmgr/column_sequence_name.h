// The name of a column's collating sequence as a database's collating look-up takes
// it: an at sign, the table name up to the first "|" and the column name up to the end,
// each of 1 to 20 characters, nothing more. Pure: thread-safe.
#pragma once

#include <cstddef>

inline constexpr size_t kColumnSequencePartChars = 20;

// True for a well-formed name (at sign first), with both parts terminated.
bool RecmgrParseColumnSequenceName(const char* text, char (&table)[kColumnSequencePartChars + 1],
                                   char (&column)[kColumnSequencePartChars + 1]);

/*
 * Splits a name of the form "@table|column" into its two terminated parts, refusing it when a part
 * is empty or too long.
 */
#include "recmgr/column_sequence_name.h"

#include <cstring>

namespace {

// A part of 1 to 20 characters from `from` up to `end`.
bool takePart(const char* from, const char* end, char (&part)[kColumnSequencePartChars + 1]) {
  const size_t length = size_t(end - from);
  // Tested before the copy, so that 20 characters and the terminator just fill the array.
  if (length == 0 || length > kColumnSequencePartChars) return false;
  std::memcpy(part, from, length);
  part[length] = '\0';
  return true;
}

}  // namespace

bool RecmgrParseColumnSequenceName(const char* text, char (&table)[kColumnSequencePartChars + 1],
                                   char (&column)[kColumnSequencePartChars + 1]) {
  if (!text || text[0] != '@') return false;
  const char* tableStart = text + 1;
  const char* bar = std::strchr(tableStart, '|');
  if (!bar || !takePart(tableStart, bar, table)) return false;
  const char* columnStart = bar + 1;
  // The table part is already written by now, so the outputs count only when the answer is true.
  if (std::strchr(columnStart, '|')) return false;
  return takePart(columnStart, columnStart + std::strlen(columnStart), column);
}

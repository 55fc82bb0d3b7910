/*
 * Makes, copies and compares counted strings. Lengths are in bytes while buffers are indexed in
 * 16-bit units, hence the divisions by the unit size.
 */
#include <cstring>

#include "platform/ksim/rtl.h"

namespace {

WCHAR FoldAsciiUpper(WCHAR c) { return (c >= u'a' && c <= u'z') ? static_cast<WCHAR>(c - u'a' + u'A') : c; }

}  // namespace

void RtlInitUnicodeString(PUNICODE_STRING destination, PCWSTR source) {
  size_t units = 0;
  if (source) {
    // Counted lengths are 16-bit byte counts; a longer text is cut to what they hold.
    while (source[units] && units < 0x7FFE) ++units;
  }
  // No text is copied: the string borrows `source`, which must outlive it.
  destination->Buffer = const_cast<PWSTR>(source);
  destination->Length = static_cast<USHORT>(units * sizeof(WCHAR));
  // At the longest cut Length is 0xFFFC, so adding the terminator gives 0xFFFE and still fits 16
  // bits.
  destination->MaximumLength = source ? static_cast<USHORT>(destination->Length + sizeof(WCHAR)) : 0;
}

void RtlCopyUnicodeString(PUNICODE_STRING destination, PCUNICODE_STRING source) {
  if (!source || !source->Buffer) {
    destination->Length = 0;
    return;
  }
  const USHORT bytes = source->Length < destination->MaximumLength ? source->Length : destination->MaximumLength;
  // Clearing the low bit keeps a unit from being split: room for 7 bytes takes 6. memmove allows
  // the buffers to overlap.
  std::memmove(destination->Buffer, source->Buffer, bytes & ~1u);
  destination->Length = static_cast<USHORT>(bytes & ~1u);
  // A text that fills the destination is left unterminated; Length alone marks its end.
  if (destination->Length + sizeof(WCHAR) <= destination->MaximumLength) {
    destination->Buffer[destination->Length / sizeof(WCHAR)] = 0;
  }
}

BOOLEAN RtlEqualUnicodeString(PCUNICODE_STRING first, PCUNICODE_STRING second, BOOLEAN case_insensitive) {
  if (first->Length != second->Length) return FALSE;
  for (size_t i = 0; i < first->Length / sizeof(WCHAR); ++i) {
    WCHAR a = first->Buffer[i];
    WCHAR b = second->Buffer[i];
    if (case_insensitive) {
      a = FoldAsciiUpper(a);
      b = FoldAsciiUpper(b);
    }
    if (a != b) return FALSE;
  }
  return TRUE;
}

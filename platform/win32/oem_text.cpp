/*
 * Copies text unchanged between two buffers: the exported functions pass their arguments to two
 * helpers, one for terminated text and one for a given length.
 */
#include "platform/win32/oem_text.h"

#include <cstring>

namespace {

BOOL copy_text(const char* source, char* destination) {
  if (!source || !destination) return FALSE;
  // memmove, because the buffers may be the same; the extra byte is the terminator.
  std::memmove(destination, source, std::strlen(source) + 1);
  return TRUE;
}

// Nulls are copied like other bytes, and no terminator is added.
BOOL copy_bytes(const char* source, char* destination, DWORD length) {
  if (!source || !destination) return FALSE;
  std::memmove(destination, source, length);
  return TRUE;
}

}  // namespace

BOOL CharToOemA(const char* source, char* destination) { return copy_text(source, destination); }
BOOL OemToCharA(const char* source, char* destination) { return copy_text(source, destination); }
BOOL CharToOemBuffA(const char* source, char* destination, DWORD length) {
  return copy_bytes(source, destination, length);
}
BOOL OemToCharBuffA(const char* source, char* destination, DWORD length) {
  return copy_bytes(source, destination, length);
}

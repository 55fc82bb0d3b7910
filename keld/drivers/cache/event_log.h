// The cache driver's event-log writer.
//
// An event's text is formatted into 52 bytes (at most 51 characters, so a longer text
// is cut) and split at line feeds into insertion strings. It is written only while
// logging is enabled and the caller runs below DISPATCH_LEVEL; until the settings have
// been read, logging counts as enabled, so the start's earliest failures are reported.
#pragma once

#include "platform/ksim/kernel.h"

void KcLogEvent(ULONG id, ULONG unique_value, const char* format, ...) __attribute__((format(printf, 3, 4)));
// One insertion string made of a single space.
void KcLogEventId(ULONG id);
// " Verbose: " and the text with verbose logging (2 or more), else a single space.
void KcLogEventText(ULONG id, ULONG unique_value, const char* text);
// A value coerced into its range: name, value, low, high, replacement.
void KcLogEventRange(ULONG id, const char* name, LONG value, LONG low, LONG high, LONG replacement);
// A failed allocation: its size, then what it was for.
void KcLogEventAlloc(ULONG id, const char* what, ULONG size);

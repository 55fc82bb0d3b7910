/*
 * Turns a printf-style message into an error-log packet with insertion strings. The public
 * functions all end in KcLogEvent, which formats into a fixed zero-filled buffer and hands it to
 * Write. Write tests the logging switch and the IRQL, counts the strings, and copies the text into
 * the packet as 16-bit characters. Nothing is reported back to the caller when an event is
 * dropped.
 */
#include "keld/drivers/cache/event_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "keld/drivers/cache/driver_entry.h"

namespace {

constexpr ULONG kTextBytes = 52;
constexpr UCHAR kEntryBytes = 152;
constexpr USHORT kStringOffset = 40;

// A negative setting also enables logging, but the signed comparison in KcLogEventText keeps it
// from being verbose.
bool LoggingEnabled() {
  return !KcDriver.LoggingSettled || static_cast<LONG>(KcSettings.EnableEventLogging) != 0;
}

void Write(ULONG id, ULONG unique_value, const char (&text)[kTextBytes]) {
  if (!LoggingEnabled() || KeGetCurrentIrql() >= DISPATCH_LEVEL) return;
  USHORT strings = 0;
  ULONG piece = 0;  // characters since the last line feed
  // Each line feed closes a string, even an empty one, and leftover characters make one more:
  // "a\nbc\n\nd" gives 4, "size\nname\n" gives 2.
  for (ULONG i = 0; i < kTextBytes && text[i] != '\0'; ++i) {
    if (text[i] == '\n') {
      ++strings;
      piece = 0;
    } else {
      ++piece;
    }
  }
  if (piece != 0) ++strings;
  auto* packet = static_cast<PIO_ERROR_LOG_PACKET>(IoAllocateErrorLogEntry(KcDriver.DriverObject, kEntryBytes));
  if (!packet) return;
  packet->MajorFunctionCode = 0;
  packet->RetryCount = 0;
  packet->DumpDataSize = 0;
  packet->NumberOfStrings = strings;
  packet->StringOffset = kStringOffset;
  packet->EventCategory = 0;
  packet->ErrorCode = static_cast<NTSTATUS>(id);
  packet->UniqueErrorValue = unique_value;
  packet->FinalStatus = 0;
  packet->SequenceNumber = 0;
  auto* out = reinterpret_cast<UCHAR*>(packet) + kStringOffset;
  // All 52 units are copied, so the zeros after the text end the last string. They fill bytes 40
  // to 143 of the 152-byte entry.
  for (ULONG i = 0; i < kTextBytes; ++i) {
    // Line feeds end their strings.
    const char16_t unit = text[i] == '\n' ? u'\0' : static_cast<char16_t>(static_cast<UCHAR>(text[i]));
    std::memcpy(out + 2 * i, &unit, sizeof unit);
  }
  IoWriteErrorLogEntry(packet);
}

}  // namespace

void KcLogEvent(ULONG id, ULONG unique_value, const char* format, ...) {
  char text[kTextBytes] = {};
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  Write(id, unique_value, text);
}

// The space matters: an empty text would count as no insertion string at all.
void KcLogEventId(ULONG id) { KcLogEvent(id, 0, " "); }

void KcLogEventText(ULONG id, ULONG unique_value, const char* text) {
  if (text && static_cast<LONG>(KcSettings.EnableEventLogging) >= 2) {
    // The prefix takes 10 of the 51 characters, which leaves 41 for the text.
    KcLogEvent(id, unique_value, " Verbose: %s", text);
  } else {
    KcLogEvent(id, unique_value, " ");
  }
}

void KcLogEventRange(ULONG id, const char* name, LONG value, LONG low, LONG high, LONG replacement) {
  KcLogEvent(id, 0, "%s\n%d\n%d\n%d\n%d", name, value, low, high, replacement);
}

void KcLogEventAlloc(ULONG id, const char* what, ULONG size) {
  KcLogEvent(id, 0, "%d\n%s\n", static_cast<LONG>(size), what);
}

// The record-access library's diagnostic trace: channels whose switches live in the
// per-user ODBC settings of the registry, and the writers that put line pieces on a
// channel's output (the debugger output, a standard stream or a file).
//
// Channels and outputs live until the process ends; there are at most 256 channels, and
// outputs are shared by name (without regard to case). Opening is serialised by one
// lock; the line buffer is per thread, and each output writes a whole line under its
// own lock, so lines of concurrent threads never mix (their order is the race's). A
// writer blocks on its output's writes.
#pragma once

#include <cstdint>

using RecmgrTraceChannel = int32_t;
inline constexpr RecmgrTraceChannel kRecmgrNoChannel = -1;
inline constexpr int32_t kRecmgrTraceChannels = 256;

// Where the switches live: "OdbcTrace" of the section "Odbc" (defaults in "Trace").
inline constexpr const char* kRecmgrTraceLocation = "\\\\HKEY_CURRENT_USER\\Software\\Odbc\\odbc.ini";
inline constexpr const char* kRecmgrTraceSection = "Odbc";
inline constexpr const char* kRecmgrTraceLevelValue = "OdbcTrace";

// Opens a channel as the switches under `location` say; kRecmgrNoChannel for a level of
// 0 (or none), for a trace file that cannot be opened and once 256 channels are open.
RecmgrTraceChannel RecmgrTraceOpen(const char* location, const char* section, const char* valueName);

// The writers do nothing for kRecmgrNoChannel. A line holds at most 1024 characters.
// A plain piece, without marker.
void RecmgrTracePrint(RecmgrTraceChannel channel, const char* format, ...) __attribute__((format(printf, 2, 3)));
// An entry line: marker ">", the text, the time piece when time stamps are on, a line
// feed.
void RecmgrTraceEnter(RecmgrTraceChannel channel, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A return line: "<name returned value." and a line feed (with time stamps
// "<name returned value:", the time, a line feed).
void RecmgrTraceLeave(RecmgrTraceChannel channel, const char* name, int32_t value);

// The library's current channel: the one the last RecmgrSemCreate opened.
RecmgrTraceChannel RecmgrTraceCurrent();
void RecmgrTraceSetCurrent(RecmgrTraceChannel channel);

// For tests: forgets every channel and output (closing their files) and the current
// channel, as a new process starts; only while no other thread traces.
void RecmgrTraceForgetForTesting();
// For tests: where the debugger output's pieces go (null: OutputDebugStringA).
void RecmgrTraceSetDebugWriterForTesting(void (*writer)(const char* piece));

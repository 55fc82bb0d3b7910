// FILETIME arithmetic: 100-nanosecond ticks since 1601-01-01 UTC, and the host's
// Unix times. Shared by the file, find and time functions. Header-only, thread-safe.
#pragma once

#include <ctime>

#include "platform/win32/win_types.h"

namespace vqwin {

// Ticks between 1601-01-01 and 1970-01-01.
constexpr uint64_t kUnixEpochTicks = 116444736000000000ULL;

constexpr uint64_t ticks_of(const FILETIME& ft) {
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

constexpr FILETIME filetime_of(uint64_t ticks) {
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

inline FILETIME filetime_of(const timespec& ts) {
  return filetime_of(kUnixEpochTicks + static_cast<uint64_t>(ts.tv_sec) * 10000000ULL +
                     static_cast<uint64_t>(ts.tv_nsec) / 100);
}

inline timespec timespec_of(const FILETIME& ft) {
  int64_t since_unix = static_cast<int64_t>(ticks_of(ft) - kUnixEpochTicks);
  timespec ts{};
  ts.tv_sec = since_unix / 10000000;
  ts.tv_nsec = (since_unix % 10000000) * 100;
  if (ts.tv_nsec < 0) {
    ts.tv_nsec += 1000000000;
    ts.tv_sec -= 1;
  }
  return ts;
}

}  // namespace vqwin

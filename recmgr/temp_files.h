// Uniquely named empty temporary files, as a table rebuild uses them.
//
// A candidate name is created exclusively (CREATE_NEW), so a name another thread or
// process takes first moves on to the next candidate instead of sharing the file.
// Candidates after the first are the prefix and a number drawn from a generator seeded
// per process. Thread-safe; blocks on the file system.
#pragma once

#include <cstdint>

#include "platform/win32/win_types.h"

inline constexpr int32_t kRecmgrTempFileFailed = 4003;
inline constexpr int32_t kRecmgrTempFileTries = 301;

// Creates an empty file in `directory` (null or "": ".") and writes its name into
// `fileName` (MAX_PATH bytes): 0, or 4003 after 301 candidates failed.
int32_t RecmgrCreateTempFile(const char* directory, const char* prefix, char* fileName);
// With a non-empty directory, RecmgrCreateTempFile there. Otherwise the operating
// system makes a temporary file with the prefix in its temporary folder and its name is
// answered; with mode 3 that file is deleted again and only its folder (the name up to
// its last backslash) is answered. 0.
int32_t RecmgrGetTempFileName(const char* prefix, const char* directory, char* fileName, int32_t mode);

// For tests: the exclusive create of a candidate (null: CreateFileW with CREATE_NEW).
void RecmgrSetTempCreateForTesting(HANDLE (*create)(const char16_t* path));

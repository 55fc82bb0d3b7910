// BackupCommand and BackupReplyChar: the bytes of the backup command protocol, shared
// by the asking side (the backup API) and the answering side (the event handler).
//
// A command is an engine request with operation 42 and key number -1 whose data
// buffer holds the command letter and a zero byte; the handler overwrites those two
// bytes with the reply character and a zero byte. Constants only: no state, nothing
// blocks.
#pragma once

#include <cstdint>

enum class BackupCommand : char {
  kOn = 'A',
  kOff = 'B',
  kStatus = 'C',
};

enum class BackupReplyChar : char {
  kOn = '0',
  kOnWithErrors = '1',
  kOff = '2',
  kFailed = '3',
  kBusy = '4',
  // The engine refused continuous operation with status 41: it has no event-handler
  // support.
  kNoEngineSupport = '5',
};

// The request fields that mark a backup command.
inline constexpr uint32_t kBackupCommandOperation = 42;
inline constexpr int32_t kBackupCommandKeyNumber = -1;
// Command letter (or reply character) and its zero byte.
inline constexpr uint32_t kBackupCommandDataLength = 2;

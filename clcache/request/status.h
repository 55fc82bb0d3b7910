// The engine's 16-bit request statuses. Every request ends in one of them; kDeadlockRetry
// and kLockWait steer the dispatcher's retry loop, kPageBusy never leaves the page layer.
#pragma once

#include <cstdint>

enum class VcdeStatus : uint16_t {
  kSuccess = 0,
  kNotServed = 1,             // the operation is not served by this engine
  kPageRead = 2,              // page read failed, not a data page, offset outside the page
  kNotOpen = 3,               // position block not open, unknown or foreign cursor
  kBadKeyNumber = 6,
  kBadPathName = 11,          // open: plain path empty or longer than 259 bytes
  kIndexPathExhausted = 19,
  kNotStarted = 20,           // engine not started, or detached by the host
  kBufferTooShort = 22,
  kZeroRecordLength = 30,
  kBadOpenModeClient = 41,
  kNotUsedRecord = 43,
  kDamagedPage = 54,
  kIncompleteIndex = 56,
  kBadChunkDescriptor = 62,
  kLockWait = 77,             // the dispatcher waits and retries
  kRecordDeadlock = 78,
  kPendingChange = 80,
  kEmptyDuplicateLinks = 82,
  kRecordLocked = 84,
  kFileLocked = 85,
  kIncompatibleMode = 88,
  kLockKindConflict = 93,
  kOutOfMemory = 101,
  kChunkBeyondRecord = 103,
  kChunkOnChangedRecord = 106,
  kNotSupportedByFile = 107,
  kNoWaitEvent = 109,
  kNotServerOpen = 116,
  kEmptyPointer = 123,
  kClientIdRefused = 160,
  kNoClientRecord = 162,
  kPageBusy = 167,            // internal to page fetches: never answered by the entry
  kBadTavrinName = 175,
  kNoCandidateLocation = 176,
  kStartFailed = 1021,
  kNoServerOpen = 3012,
  kDeadlockRetry = 0xFFBD,    // -67: yield and run the handler again
};

constexpr uint16_t VcdeStatusValue(VcdeStatus status) { return static_cast<uint16_t>(status); }

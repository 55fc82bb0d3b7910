// The record operations a client sends, by their numbers on the wire. Shared by the
// engine that serves them and the engine's own clients (the control tool, the
// management service), so that a number is named once.
#pragma once

#include <cstdint>

namespace vcde::wire {

enum Operation : uint32_t {
  kOpen = 0,
  kClose = 1,
  kInsert = 2,
  kUpdate = 3,
  kDelete = 4,
  kGetEqual = 5,
  kGetNext = 6,
  kGetPrevious = 7,
  kGetGreater = 8,
  kGetGreaterOrEqual = 9,
  kGetLess = 10,
  kGetLessOrEqual = 11,
  kGetFirst = 12,
  kGetLast = 13,
  kCreate = 14,
  kStat = 15,
  kBeginTransaction = 19,
  kEndTransaction = 20,
  kAbortTransaction = 21,
  kGetPosition = 22,
  kGetDirect = 23,
  kStepNext = 24,
  kStop = 25,
  kVersion = 26,
  kReset = 28,
  kSetOwner = 29,
  kClearOwner = 30,
  kCreateIndex = 31,
  kDropIndex = 32,
  kStepFirst = 33,
  kStepLast = 34,
  kStepPrevious = 35,
  kGetNextExtended = 36,
  kGetPreviousExtended = 37,
  kStepNextExtended = 38,
  kStepPreviousExtended = 39,
  kSecurityRecord = 41,
  kContinuousOperation = 42,
  kGetByPercentage = 44,
  kFindPercentage = 45,
  kUpdateChunk = 53,
  kOpenVariant = 64,
  kExtendedStatus = 65,
};

}  // namespace vcde::wire

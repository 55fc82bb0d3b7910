// VcdeClient: one record per client identity, taken from the client pool. The fields the
// request path reads; the client table (its own issue) links and guards them: the record's
// own mutex guards its state and cursors, the client list's mutex its links.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/vq_core.h"

struct VcdeCursor;
struct VcdeRequestFrame;

struct VcdeClient {
  static constexpr size_t kNameSize = 52;
  static constexpr int16_t kReleased = 0, kBusy = 1, kIdle = 2;
  static constexpr uint32_t kNotWaiting = 10;
  static constexpr uint32_t kClassMark = 0x40000000;    // clients of class 0x00200000
  static constexpr uint32_t kSessionMark = 0x20000000;  // session clients

  int32_t clientNumber;  // the pool slot's number; -1 once released
  int32_t referenceCount;
  VcdeClient* listNext;
  VcdeClient* listPrevious;
  VcdeClient** hashBucket;
  VcdeClient* nextInBucket;
  VQHANDLE mutex;  // "CL Mutex %p"
  VcdeRequestFrame* currentFrame;
  uint32_t clientMarks;
  uint8_t identity[16];
  uint32_t nameLength;
  char names[3][kNameSize];  // client name, composed name, second name
  uint8_t networkAddress[16];
  uint16_t transactionLevels[3];  // level, nesting, current level
  uint64_t creationTime;
  VcdeCursor* firstCursor;
  int16_t state;
  int32_t openCursors;
  VcdeClient* blockedBy;
  uint32_t waitStart;
  uint8_t blockingDetails[20];
  VcdeClient* waitListNext;
  VcdeClient* waitListPrevious;
  VcdeClient* blockedByChain;
  int32_t chainCount;
  VcdeClient* blockerListNext;
  VcdeClient* blockerListPrevious;
  uint32_t processId;
  VQHANDLE waitEvent;
  uint32_t wrapperWord;
  uint32_t waitType;
  uint32_t deadlockTestMark;  // bit 0 while waiting with the deadlock test
  void* waitList;
  void* waitRecord;
  VcdeClient* waitersOnIt;
  void* waitersTarget;
};

static_assert(offsetof(VcdeClient, clientNumber) == 0, "the client number is the record's first word");

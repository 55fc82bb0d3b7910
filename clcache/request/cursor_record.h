// VcdeCursor: one open of a file by a client. Its first 90 bytes have the layout of
// position-block bytes 38-127, so the dispatcher copies the position part to and from
// the caller's block as one run. Guarded by the owning client's mutex while a request
// works on it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "clcache/request/position_block.h"

struct VcdeClient;
struct VcdeOpenFile;
struct VcdeRecordLock;

struct VcdeCursor {
  // Position-block bytes 38-127: marker at 0, last operation at 1, addresses at 3, 7, 11,
  // key number at 15, index-path depth at 17, index path at 19, physical position at 56,
  // handle at 52, record word at 62, returned key length at 83, extended-operation word
  // at 84.
  static constexpr size_t kPositionSize = VcdePositionBlock::kSize - VcdePositionBlock::kMarker;
  uint8_t position[kPositionSize];
  uint8_t ownerIdentity[16];
  VcdeRecordLock* recordLocks;  // -1 (all ones) when none
  VcdeOpenFile* openFile;
  VcdeCursor* nextOnFile;
  VcdeCursor* nextOfClient;
  VcdeClient* client;
  int16_t clientNumber;
  void* fileWorkRecord;
  uint8_t exemptionBits;   // 0x8: exempt from a pending file status at open
  uint8_t pendingChange;   // 0 none; 4 allowed for updates and deletes
  uint8_t stateFlags;      // bit 0: in use
  uint16_t informationFlags;  // 0x100: opened for file information
  uint8_t closingState;
  uint8_t chunkState[60];  // chunk offset, chunk record address, 52-byte work buffer
  uint32_t fileChangeCount;
  uint8_t shareCount;
  uint8_t readOnlyByOwner;
  uint8_t extendedState[24];
  uint32_t pendingValue;
  uint32_t serverHandles[2];
  uint8_t* serverBuffer;      // 2048 bytes for server opens
  uint8_t* secondSaveBuffer;  // 2048-byte copy for operations with flag 0x400
  uint32_t readTime;
  uint32_t pageWord;
  uint16_t recordWord;
  int16_t reopenMark;  // 1 for mode -12 opens
};

static_assert(VcdeCursor::kPositionSize == 90);
static_assert(offsetof(VcdeCursor, position) == 0, "the position part leads the record");
static_assert(sizeof(VcdeCursor::chunkState) == 60 && sizeof(VcdeCursor::extendedState) == 24);

// VcdeRequestFrame: the per-request record that the builders fill on their stack and every
// handler works on. Only the builder's thread touches it. The builders clear everything
// all but the two text buffers before each request (VcdeClearFrame).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct VcdeClient;
struct VcdeCursor;
struct VcdeOpenFile;
struct Pch;

struct VcdeSavedPositions {
  uint32_t current, nextDuplicate, previousDuplicate;
  uint32_t physicalPosition;
  uint32_t firstEntryId;
  int16_t recordWord;
};

struct VcdeTempBuffer {
  uint8_t* data;
  uint32_t size;
};

struct VcdeChunkState {
  uint32_t flags, count, offset, length, skip;
  uint8_t* data;
  uint32_t distance;
  void* list;
};

// The request's page pins: blocks of 8 slots; the first block lives in the frame, the
// others come from the heap and go at the request's end.
struct VcdePinSlot {
  Pch* buffer;
  int32_t sequence;  // -1: kept to the request's end, never reused
};
struct VcdePinBlock {
  static constexpr int kSlots = 8;
  VcdePinSlot slots[kSlots];
  VcdePinBlock* next;
};

// The pages a request read from a server-routed file, with their validity windows.
struct VcdePageEntry {
  uint32_t page, low, high;
};
struct VcdePageStack {
  static constexpr uint32_t kDepth = 64;
  VcdePageEntry entries[kDepth];
  uint32_t depth;
};

struct VcdeRequestFrame {
  static constexpr size_t kSystemDataSize = 40;  // kind 2 copies 40 bytes
  static constexpr size_t kSystemWord1 = 12, kSystemWord2 = 16;  // go to block offsets 26, 30
  static constexpr size_t kTextUnits = 256;
  static constexpr int kTempBuffers = 3;

  uint32_t threadId;
  uint32_t processId;
  int16_t operation;
  void* cursor;  // the block's byte 38 before binding; the bound cursor after
  uint8_t* dataBuffer;
  uint32_t* dataLength;
  uint32_t dataBufferSize;
  uint8_t* keyBuffer;
  uint32_t keyLength;
  int32_t keyNumber;
  const uint8_t* clientIdentity;  // 16 bytes
  uint16_t status;
  uint32_t secondProcessId;
  void* workArea;
  uint32_t cursorHandle;
  VcdeClient* client;
  VcdeCursor* workCursor;
  VcdeOpenFile* openFile;
  void* fileWorkRecord;
  void* fileData;
  uint32_t pendingValue;
  int16_t clientNumber;  // -1 when none
  int16_t decodedOperation;
  int16_t operationNumber;  // code % 100
  uint16_t transactionLevel;
  uint16_t biasBits;
  uint32_t operationFlags;
  void* messageContext;
  uint8_t openOptions;
  uint16_t requestFlags;  // bit 0: no client binding; bit 2: exclusive gate already held
  VcdeSavedPositions savedPositions;
  VcdeTempBuffer tempBuffers[kTempBuffers];
  VcdeChunkState chunk;
  uint8_t savedChunkBlock[60];
  uint64_t variablePartPosition;
  int16_t positionSelector;
  VcdeSavedPositions secondSavedPositions;
  uint8_t secondSavedChunkBlock[60];
  uint32_t lowFlagsByte;
  uint8_t systemDataFlag;
  uint8_t systemData[kSystemDataSize];
  uint8_t systemDataState;  // 0x4: the system key returned system data
  uint32_t clientFlags;
  uint16_t interfaceVersion;  // 0x0620, 0x0700, 0x0701 or 0x0790
  uint32_t transactionStateWord;
  uint16_t serverOpenFlag;
  uint32_t serverHandle1, serverHandle2, serverValue;
  int16_t stopMarker;
  void* dispatcherData;
  uint32_t savedPageWord;
  int16_t savedRecordWord;
  void* extensionBlock;
  uint32_t sequenceNumber;
  uint64_t timeStamp;  // engine clock, ms at dispatch
  uint32_t wrapperWord;
  uint32_t openFlags;
  uint32_t previousHandle;
  uint16_t candidateIndex, candidateCount;
  uint8_t force;  // set by the dispatcher: the page memory may grow for this request
  VcdePinBlock pins;
  int32_t pinSequence;
  VcdePageStack pageStack;
  char16_t clientName[kTextUnits];
  char16_t tableName[kTextUnits];
};

// The builders' clearing before each request: every field before the two text buffers,
// and the first unit of each buffer.
inline void VcdeClearFrame(VcdeRequestFrame& frame) {
  std::memset(&frame, 0, offsetof(VcdeRequestFrame, clientName));
  frame.clientName[0] = 0;
  frame.tableName[0] = 0;
}
static_assert(sizeof(VcdeRequestFrame::systemData) >= VcdeRequestFrame::kSystemWord2 + 4);

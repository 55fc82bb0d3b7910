// The request's page pins. A pinned buffer's use count keeps it out of reclaim until
// the request ends (`ReleaseAllPins`, called by the dispatcher). Slots live in blocks of
// 8, the first inside the request frame; a request that pins more buffers takes further
// blocks from the heap and, when none can be had, reuses its least recently pinned slot.
//
// Only the request's thread touches its slots; use counts are atomic because other
// requests read them without the cache-domain mutex.
#pragma once

#include <atomic>
#include <cstdint>

#include "clcache/request/request_frame.h"

struct IML1Cache;

// Pin mode bit 0: the slot keeps the buffer to the request's end and is never reused.
inline constexpr uint32_t kPinToEnd = 0x1;

// Where pins take their further blocks; `failBlocks` is a test seam (no block can be
// had).
struct VcdePinEnvironment {
  IML1Cache* level1 = nullptr;
  std::atomic<bool> failBlocks{false};
};

// Pins `buffer` for the frame's request and moves it to the level-1 list's tail (unless
// it is listed or kept); a buffer entering that list is marked not loaded, identity to
// check. `slot`, when given, gets the slot used. 0, or 100 when every slot is kept to
// the end and no block can be had.
uint16_t PinBuffer(VcdePinEnvironment& environment, VcdeRequestFrame& frame, Pch* buffer, VcdePinSlot** slot,
                   uint32_t mode);
// Drops the request's pin of `buffer`, if any.
void UnpinBuffer(VcdeRequestFrame& frame, Pch* buffer);
// Drops every pin of the request and frees its further blocks.
void ReleaseAllPins(VcdeRequestFrame& frame);
// Drops the pins taken after pin sequence `sequence` (slots kept to the end stay).
void UnpinAfter(VcdeRequestFrame& frame, int32_t sequence);

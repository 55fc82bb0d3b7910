/*
 * Keeps a request's pins in a chain of slot blocks that starts inside its frame. Pinning looks for
 * the buffer in the whole chain, then takes a free slot, a new block or the oldest reusable slot,
 * in that order. A slot that holds a buffer stands for exactly one use count, which drop() gives
 * back. The slot's sequence number orders pins for reuse and for rewinding, and -1 exempts it from
 * both.
 */
#include "clcache/pages/buffers/pin_list.h"

#include <new>

#include "clcache/pages/l1/l1_interfaces.h"
#include "clcache/pages/page_headers.h"

namespace {

constexpr int kSlots = VcdePinBlock::kSlots;

template <typename F>
void forEachSlot(VcdeRequestFrame& frame, F f) {
  for (VcdePinBlock* block = &frame.pins; block; block = block->next) {
    for (VcdePinSlot& slot : block->slots) f(slot);
  }
}

// Pch addresses are aligned, so without the division they would tend to start at the same slot.
// Address 64 gives 21 and slot 5, address 72 gives 24 and slot 0.
int firstProbe(const Pch* buffer) { return int((reinterpret_cast<uintptr_t>(buffer) / 3) % kSlots); }

// The slot holding `buffer`, else the first free one in probe order, else null; `last`
// gets the chain's last block.
VcdePinSlot* findSlot(VcdeRequestFrame& frame, Pch* buffer, VcdePinBlock** last) {
  const int start = firstProbe(buffer);
  VcdePinSlot* free = nullptr;
  for (VcdePinBlock* block = &frame.pins; block; block = block->next) {
    *last = block;
    for (int i = 0; i < kSlots; ++i) {
      VcdePinSlot& slot = block->slots[(start + i) % kSlots];
      if (slot.buffer == buffer) return &slot;
      // A free slot does not end the search: unpinning leaves holes, and the buffer may sit behind
      // one. Stopping here could pin it twice.
      if (!slot.buffer && !free) free = &slot;
    }
  }
  return free;
}

VcdePinSlot* oldestReusable(VcdeRequestFrame& frame) {
  VcdePinSlot* oldest = nullptr;
  forEachSlot(frame, [&](VcdePinSlot& slot) {
    if (slot.sequence != -1 && (!oldest || slot.sequence < oldest->sequence)) oldest = &slot;
  });
  return oldest;
}

// Resetting the sequence to 0 also ends a pin kept to the end, so the slot can be used again.
void drop(VcdePinSlot& slot) {
  if (slot.buffer) slot.buffer->useCount.fetch_sub(1, std::memory_order_acq_rel);
  slot = {nullptr, 0};
}

}  // namespace

uint16_t PinBuffer(VcdePinEnvironment& environment, VcdeRequestFrame& frame, Pch* buffer, VcdePinSlot** slotOut,
                   uint32_t mode) {
  // Raised first, so that this pin is newer than any mark taken before it.
  ++frame.pinSequence;
  if (!(buffer->flags & (kPchListed | kPchKept)) && environment.level1) {
    // Tested before PushTail puts the buffer in the list; one already there keeps its loaded
    // state.
    if (!(buffer->flags & kPchInList)) buffer->flags |= kPchStale | kPchCheckIdentity;
    environment.level1->PushTail(buffer);
  }
  VcdePinBlock* last = nullptr;
  VcdePinSlot* slot = findSlot(frame, buffer, &last);
  if (!slot) {
    auto* block = environment.failBlocks.load(std::memory_order_relaxed) ? nullptr : new (std::nothrow) VcdePinBlock{};
    if (block) {
      last->next = block;
      slot = &block->slots[firstProbe(buffer)];
    } else {
      slot = oldestReusable(frame);
      if (!slot) return 100;
    }
  }
  // Pinning the same buffer again adds no count, so a single drop is enough to release it.
  if (slot->buffer != buffer) {
    drop(*slot);
    buffer->useCount.fetch_add(1, std::memory_order_acq_rel);
    slot->buffer = buffer;
  }
  // Once -1, the sequence stays so until the slot is dropped, even if a later pin asks for less.
  if (slot->sequence != -1) slot->sequence = (mode & kPinToEnd) ? -1 : frame.pinSequence;
  if (slotOut) *slotOut = slot;
  return 0;
}

void UnpinBuffer(VcdeRequestFrame& frame, Pch* buffer) {
  VcdePinBlock* last = nullptr;
  VcdePinSlot* slot = findSlot(frame, buffer, &last);
  // findSlot may also return a free slot, which must not be taken for the buffer's own.
  if (slot && slot->buffer == buffer) drop(*slot);
}

void ReleaseAllPins(VcdeRequestFrame& frame) {
  forEachSlot(frame, [](VcdePinSlot& slot) { drop(slot); });
  // Starts at the second block, since the first is part of the frame and must not be deleted.
  for (VcdePinBlock* block = frame.pins.next; block;) {
    VcdePinBlock* next = block->next;
    delete block;
    block = next;
  }
  frame.pins.next = nullptr;
}

void UnpinAfter(VcdeRequestFrame& frame, int32_t sequence) {
  forEachSlot(frame, [&](VcdePinSlot& slot) {
    if (slot.buffer && slot.sequence != -1 && slot.sequence > sequence) drop(slot);
  });
}

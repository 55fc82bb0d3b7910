/*
 * Counts references to kernel objects and maps handles to them through a table of slots. An open
 * handle owns one reference, taken by Insert and dropped by Close, and a freed slot is kept for a
 * later Insert.
 */
#include "platform/ksim/core/kernel_object.h"

#include "platform/ksim/core/verifier.h"

namespace ksim {

namespace {

// Handle n stands for slot n / 4 - 1: multiples of 4 from 4, as the kernel's are.
HANDLE HandleOf(size_t slot) { return reinterpret_cast<HANDLE>((slot + 1) << 2); }

bool SlotOf(HANDLE handle, size_t slots, size_t* slot) {
  const auto value = reinterpret_cast<uintptr_t>(handle);
  // With two slots, handle 8 gives slot 1, while 0, 6 and 12 are refused.
  if (value == 0 || (value & 3) != 0 || (value >> 2) > slots) return false;
  *slot = (value >> 2) - 1;
  return true;
}

}  // namespace

void ReferenceObject(ObjectHeader* object) { object->references.fetch_add(1, std::memory_order_relaxed); }

void DereferenceObject(Verifier& verifier, ObjectHeader* object) {
  const LONG before = object->references.fetch_sub(1, std::memory_order_acq_rel);
  if (before <= 0) {
    object->references.fetch_add(1, std::memory_order_relaxed);
    verifier.Record(ViolationKind::kObject, "ObDereferenceObject on an object without references");
  } else if (before == 1 && object->last_reference) {
    object->last_reference(object);
  }
}

HANDLE KernelHandles::Insert(ObjectHeader* object) {
  std::lock_guard guard(lock_);
  size_t slot;
  if (!free_.empty()) {
    slot = free_.back();
    free_.pop_back();
    slots_[slot] = object;
  } else {
    slot = slots_.size();
    slots_.push_back(object);
  }
  ReferenceObject(object);
  return HandleOf(slot);
}

ObjectHeader* KernelHandles::Reference(HANDLE handle) {
  std::lock_guard guard(lock_);
  size_t slot;
  if (!SlotOf(handle, slots_.size(), &slot) || !slots_[slot]) return nullptr;
  // Counted under the lock, so a concurrent Close cannot drop the table's reference first.
  ReferenceObject(slots_[slot]);
  return slots_[slot];
}

bool KernelHandles::Close(Verifier& verifier, HANDLE handle) {
  ObjectHeader* object;
  {
    std::lock_guard guard(lock_);
    size_t slot;
    if (!SlotOf(handle, slots_.size(), &slot) || !slots_[slot]) return false;
    object = slots_[slot];
    slots_[slot] = nullptr;
    free_.push_back(slot);
  }
  // Done outside the lock because dropping the last reference runs a callback, and one that used
  // this table would deadlock on lock_.
  DereferenceObject(verifier, object);
  return true;
}

}  // namespace ksim

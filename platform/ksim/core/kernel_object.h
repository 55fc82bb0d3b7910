// Kernel objects and the kernel's handle table.
//
// Every object a handle or a reference can name is an ObjectBlock: a reference-counted
// header followed by the body that kernel callers see (a thread object's body starts
// with its DISPATCHER_HEADER, so KeWaitForSingleObject takes it). The handle table is
// the machine's; a HANDLE is a small number, never an address, so a stale handle is
// refused instead of followed. Thread-safe.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

#include "platform/ksim/kernel_types.h"

namespace ksim {

class Verifier;

enum class ObjectKind : uint32_t { kThread = 1, kDevice = 2, kFile = 3, kDriver = 4, kKey = 5 };

struct ObjectHeader {
  std::atomic<LONG> references{0};
  ObjectKind kind;
  // Called when the last reference goes (files close, deleted devices are freed); null
  // for objects that outlive their references (threads).
  void (*last_reference)(ObjectHeader* object) = nullptr;
};

template <class Body>
struct ObjectBlock {
  ObjectHeader header;
  Body body;
};

// The header of an object body (the body of an ObjectBlock).
inline ObjectHeader* HeaderOf(void* body) {
  return reinterpret_cast<ObjectHeader*>(static_cast<char*>(body) - sizeof(ObjectHeader));
}

inline void* BodyOf(ObjectHeader* header) { return header + 1; }

template <class Body>
Body* BodyOf(ObjectBlock<Body>& block) {
  static_assert(offsetof(ObjectBlock<Body>, body) == sizeof(ObjectHeader));
  return &block.body;
}

void ReferenceObject(ObjectHeader* object);
// A reference dropped below zero is recorded and undone.
void DereferenceObject(Verifier& verifier, ObjectHeader* object);

class KernelHandles {
 public:
  // A new handle holding a reference to `object`.
  HANDLE Insert(ObjectHeader* object);
  // A new reference to the object behind `handle`; null when the handle is not open.
  ObjectHeader* Reference(HANDLE handle);
  // Drops the handle and its reference; false when it was not open.
  bool Close(Verifier& verifier, HANDLE handle);

 private:
  std::mutex lock_;
  std::vector<ObjectHeader*> slots_;  // guarded by lock_; null for a free slot
  std::vector<size_t> free_;          // guarded by lock_
};

}  // namespace ksim

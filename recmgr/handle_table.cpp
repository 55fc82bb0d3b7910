#include "recmgr/handle_table.h"

#include <array>
#include <atomic>
#include <mutex>
#include <new>

#include "recmgr/recmgr_allocated.h"

namespace {

constexpr uint32_t kIndexBits = 20;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr uint32_t kGenerationMask = (1u << (32 - kIndexBits)) - 1;
constexpr uint32_t kChunkSlots = 4096;
constexpr uint32_t kChunks = kIndexMask / kChunkSlots + 1;
constexpr uint32_t kNoSlot = ~0u;

// The tag packs the generation and the kind, so that a lookup checks both with one
// load, without the lock: it reads the tag, the object and the tag again, and takes the
// object only when the tag stayed.
uint32_t tagOf(uint32_t generation, RecmgrHandleKind kind) { return (generation << 8) | uint32_t(kind); }

struct Entry {
  std::atomic<uint32_t> tag{0};  // kind kNone while free
  std::atomic<void*> object{nullptr};
  uint32_t generation = 0;       // under the lock
  uint32_t nextFree = kNoSlot;   // under the lock
};

struct Table {
  std::mutex mutex;                                // guards adding and removing
  std::array<std::atomic<Entry*>, kChunks> chunks{};  // kept until the library's end
  std::atomic<uint32_t> used{0};                   // slots handed out at least once
  uint32_t freeList = kNoSlot;
};

// Constant-initialised and never destroyed (nothing in it needs it), so it outlives
// every static user of the exports; the chunks go at the library's end.
constinit Table g_table;

Table& table() { return g_table; }

Entry* entryAt(Table& t, uint32_t index) {
  return &t.chunks[index / kChunkSlots].load(std::memory_order_acquire)[index % kChunkSlots];
}

// The entry of `handle` when its tag is that of `kind` and the handle's generation.
Entry* candidate(Table& t, uint32_t handle, RecmgrHandleKind kind, uint32_t* tag) {
  uint32_t low = handle & kIndexMask;
  if (low == 0 || kind == RecmgrHandleKind::kNone || low > t.used.load(std::memory_order_acquire)) return nullptr;
  Entry* e = entryAt(t, low - 1);
  *tag = tagOf(handle >> kIndexBits, kind);
  return e->tag.load(std::memory_order_acquire) == *tag ? e : nullptr;
}

}  // namespace

uint32_t RecmgrHandleAdd(RecmgrHandleKind kind, void* object) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  uint32_t index = t.freeList;
  if (index != kNoSlot) {
    t.freeList = entryAt(t, index)->nextFree;
  } else {
    index = t.used.load(std::memory_order_relaxed);
    if (index == kIndexMask) throw std::bad_alloc();
    if (!t.chunks[index / kChunkSlots].load(std::memory_order_relaxed)) {
      auto* chunk = static_cast<Entry*>(RecmgrAllocate(sizeof(Entry) * kChunkSlots));
      for (uint32_t i = 0; i < kChunkSlots; ++i) new (chunk + i) Entry;
      t.chunks[index / kChunkSlots].store(chunk, std::memory_order_release);
    }
    t.used.store(index + 1, std::memory_order_release);
  }
  Entry* e = entryAt(t, index);
  e->nextFree = kNoSlot;
  e->object.store(object, std::memory_order_release);
  e->tag.store(tagOf(e->generation, kind), std::memory_order_release);
  return (e->generation << kIndexBits) | (index + 1);
}

void* RecmgrHandleFind(uint32_t handle, RecmgrHandleKind kind) {
  Table& t = table();
  uint32_t tag = 0;
  Entry* e = candidate(t, handle, kind, &tag);
  if (!e) return nullptr;
  void* object = e->object.load(std::memory_order_acquire);
  return e->tag.load(std::memory_order_acquire) == tag ? object : nullptr;
}

void* RecmgrHandleRemove(uint32_t handle, RecmgrHandleKind kind) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  uint32_t tag = 0;
  Entry* e = candidate(t, handle, kind, &tag);
  if (!e) return nullptr;
  e->tag.store(tagOf(e->generation, RecmgrHandleKind::kNone), std::memory_order_release);
  void* object = e->object.exchange(nullptr, std::memory_order_acq_rel);
  e->generation = (e->generation + 1) & kGenerationMask;
  e->nextFree = t.freeList;
  t.freeList = (handle & kIndexMask) - 1;
  return object;
}

void RecmgrHandleTableFree() {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  for (std::atomic<Entry*>& chunk : t.chunks) {
    // Entries hold atomics and numbers only: nothing to destroy.
    if (Entry* block = chunk.exchange(nullptr, std::memory_order_acq_rel)) RecmgrRelease(block);
  }
  t.used.store(0, std::memory_order_release);
  t.freeList = kNoSlot;
}

/*
 * Provides one process-wide allocator object over the C heap, reachable through IMalloc or through
 * the CoTaskMem functions. Both routes end in heap_alloc, heap_realloc and std::free, so a block
 * may be allocated by one and resized or freed by the other. The object's only state is its
 * reference count, which has no bearing on the blocks.
 */
#include "platform/win32/task_allocator.h"

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

bool same_iid(REFIID a, REFIID b) { return std::memcmp(&a, &b, sizeof(IID)) == 0; }

// Requests above PTRDIFF_MAX can never be met; answering null at once keeps such a
// request from reaching allocators that abort on it (sanitizers) instead of failing.
bool too_large(SIZE_T bytes) { return bytes > static_cast<SIZE_T>(PTRDIFF_MAX); }

void* heap_alloc(SIZE_T bytes) { return too_large(bytes) ? nullptr : std::malloc(bytes); }

// The null test comes first, so a null block with size 0 allocates instead of freeing. A request
// that is too large returns null before realloc is reached, and the old block stays valid and
// still belongs to the caller.
void* heap_realloc(void* block, SIZE_T bytes) {
  if (!block) return heap_alloc(bytes);
  if (bytes == 0) {
    std::free(block);
    return nullptr;
  }
  return too_large(bytes) ? nullptr : std::realloc(block, bytes);
}

class TaskAllocator final : public IMalloc {
 public:
  constexpr TaskAllocator() = default;

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    // Single inheritance lets one pointer serve both interface ids.
    if (same_iid(iid, IID_IUnknown) || same_iid(iid, IID_IMalloc)) {
      AddRef();
      *out = static_cast<IMalloc*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }

  ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

  // The allocator lives as long as the process: the count never falls below 1.
  ULONG Release() override {
    ULONG n = refs_.load(std::memory_order_relaxed);
    // A failed exchange reloads n, so the floor is tested again against the current count. From 3
    // this stores and returns 2; from 1 it stores nothing and returns 1.
    while (n > 1 && !refs_.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) {
    }
    return n > 1 ? n - 1 : 1;
  }

  void* Alloc(SIZE_T bytes) override { return heap_alloc(bytes); }
  void* Realloc(void* block, SIZE_T bytes) override { return heap_realloc(block, bytes); }
  void Free(void* block) override { std::free(block); }
  SIZE_T GetSize(void* block) override { return block ? malloc_usable_size(block) : static_cast<SIZE_T>(-1); }
  int DidAlloc(void* block) override { return -1; }
  void HeapMinimize() override { malloc_trim(0); }

 private:
  // Starts at 1 for the process itself, so the first CoGetMalloc brings it to 2.
  std::atomic<ULONG> refs_{1};
};

// Initialised at compile time, so static constructors elsewhere can already use it.
constinit TaskAllocator task_allocator;

}  // namespace

HRESULT CoGetMalloc(DWORD context, IMalloc** out) {
  if (!out) return E_INVALIDARG;
  if (context != MEMCTX_TASK) {
    *out = nullptr;
    return E_INVALIDARG;
  }
  task_allocator.AddRef();
  *out = &task_allocator;
  return S_OK;
}

LPVOID CoTaskMemAlloc(SIZE_T bytes) { return heap_alloc(bytes); }

LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T bytes) { return heap_realloc(block, bytes); }

void CoTaskMemFree(LPVOID block) { std::free(block); }

// The shared allocator and the per-thread new-handler.
//
// Each thread's record is thread-local storage: making it cannot fail, so
// VQSetNewHandler never reports a handler installed that is not, and the record goes
// with its thread, so a new thread that reuses a dead thread's identifier never
// inherits its handler.
#include <cstdlib>

#include "core/core_state.h"
#include "platform/win32/threads.h"

namespace vq::core {
namespace {

struct CVQThreadData {
  VQNewHandler handler = nullptr;
  HANDLE thread = GetCurrentThread();  // the thread handle as the thread saw it
  uint8_t flags[2] = {0, 0};
};

thread_local CVQThreadData thread_data;

// std::bad_alloc's own text is the library's; callers read "bad allocation".
class BadAllocation : public std::bad_alloc {
 public:
  const char* what() const noexcept override { return "bad allocation"; }
};

}  // namespace
}  // namespace vq::core

void* vqcore::operator new(std::size_t size) {
  if (void* block = std::malloc(size ? size : 1)) return block;
  // One call of the handler, then the throw: the allocation is not tried again.
  if (VQNewHandler handler = vq::core::thread_data.handler) handler();
  throw vq::core::BadAllocation();
}

void vqcore::operator delete(void* block) noexcept { std::free(block); }

VQNewHandler VQSetNewHandler(VQNewHandler handler) {
  VQNewHandler previous = vq::core::thread_data.handler;
  vq::core::thread_data.handler = handler;
  return previous;
}

// VQThreadCreate and VQThreadDetach over the stand-in's CreateThread.
#include <cxxabi.h>

#include "core/core_error.h"
#include "core/vq_thread.h"
#include "platform/win32/windows.h"

namespace {

using vq::core::guarded;
using vq::core::throw_last_error;

// Lives on the heap because the creating call may return before the thread reads it; once the
// thread has started, the thread owns it.
struct ThreadStart {
  VQThreadEntry entry;
  void* argument;
};

// The barrier between the caller's entry and the thread's C boundary.
DWORD run_entry(LPVOID parameter) {
  // Copied and freed before the entry runs, so nothing is left to clean up however the entry ends.
  ThreadStart start = *static_cast<ThreadStart*>(parameter);
  delete static_cast<ThreadStart*>(parameter);
  try {
    return static_cast<DWORD>(start.entry(start.argument));
  } catch (abi::__forced_unwind&) {
    throw;  // cancellation must finish unwinding the thread
  } catch (...) {
    return static_cast<DWORD>(E_FAIL);
  }
}

}  // namespace

VQRESULT VQThreadCreate(VQThreadEntry entry, void* argument, const char* name, uint32_t flags, VQHANDLE* thread,
                        uint32_t* thread_id) {
  return guarded([&]() -> VQRESULT {
    // Cleared before the checks, so a failed call leaves no stale handle with the caller.
    if (thread) *thread = VQ_NO_HANDLE;
    if (!entry || !thread) return E_INVALIDARG;
    auto* start = new ThreadStart{entry, argument};
    DWORD id = 0;
    HANDLE handle = CreateThread(nullptr, 0, run_entry, start, flags, &id);
    if (!handle) {
      // No thread was started, so the record still belongs to this call.
      delete start;
      throw_last_error();
    }
    *thread = handle;
    if (thread_id) *thread_id = id;
    return 0;
  });
}

VQRESULT VQThreadDetach(VQHANDLE thread) {
  return guarded([&]() -> VQRESULT {
    if (thread == nullptr || thread == VQ_NO_HANDLE) return E_HANDLE;
    // Closes only the handle; the thread itself runs on.
    if (!CloseHandle(thread)) throw_last_error();
    return 0;
  });
}

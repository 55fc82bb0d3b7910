#include "platform/win32/waits.h"

#include <thread>

#include "platform/win32/api_barrier.h"
#include "platform/win32/handle_table.h"
#include "platform/win32/threads.h"

namespace {

// The calling thread or process cannot end while it waits on itself.
bool names_the_caller(HANDLE handle) {
  return handle == vqwin::kCurrentThreadPseudoHandle || handle == vqwin::kCurrentProcessPseudoHandle;
}

}  // namespace

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return vqwin::api_barrier<DWORD>(WAIT_FAILED, [&]() -> DWORD {
    if (names_the_caller(handle)) {
      Sleep(milliseconds);
      return WAIT_TIMEOUT;
    }
    auto object = vqwin::HandleTable::instance().get<vqwin::KernelObject>(handle);
    if (!object) return WAIT_FAILED;  // ERROR_INVALID_HANDLE is set
    return object->wait(milliseconds);
  });
}

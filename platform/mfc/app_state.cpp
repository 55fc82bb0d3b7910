/*
 * Keeps the resource module in one atomic handle; while that is null, the program's own module is
 * answered instead.
 */
#include "platform/mfc/app_state.h"

#include <atomic>

#include "platform/win32/library.h"

namespace {
std::atomic<HINSTANCE> resource_handle{nullptr};
}  // namespace

HINSTANCE AfxGetInstanceHandle() { return GetModuleHandleW(nullptr); }

HINSTANCE AfxGetResourceHandle() {
  HINSTANCE h = resource_handle.load();
  return h ? h : AfxGetInstanceHandle();
}

void AfxSetResourceHandle(HINSTANCE module) { resource_handle.store(module); }

// The catch-all barriers of the stand-in's C entry points: no C++ exception may leave
// an exported function, so each one runs its body behind one of these.
//
// One helper per way of reporting a failure:
//   api_barrier     functions that report through the thread's last error: std::bad_alloc
//                   sets ERROR_NOT_ENOUGH_MEMORY, any other exception ERROR_GEN_FAILURE,
//                   and the call answers `failure`.
//   status_barrier  functions whose result is the error number and that leave the last
//                   error alone (the registry's LSTATUS): the result is then
//                   ERROR_NOT_ENOUGH_MEMORY or ERROR_GEN_FAILURE, and the last error is
//                   what it was before the call, also when the body changed it (handle
//                   look-ups set it).
// Internal to the stand-in. Thread-safe; blocks only as the body does.
#pragma once

#include <new>

#include "platform/win32/win_types.h"

namespace vqwin {

template <class Result, class Body>
Result api_barrier(Result failure, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  } catch (...) {
    SetLastError(ERROR_GEN_FAILURE);
  }
  return failure;
}

template <class Body>
LSTATUS status_barrier(Body&& body) noexcept {
  struct KeepLastError {
    DWORD saved = GetLastError();
    ~KeepLastError() { SetLastError(saved); }
  } keep;
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  } catch (...) {
    return ERROR_GEN_FAILURE;
  }
}

}  // namespace vqwin

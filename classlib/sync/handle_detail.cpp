/*
 * Turns core result codes into wait answers, exceptions or, for destructors, a line on standard
 * error.
 */
#include "classlib/sync/handle_detail.h"

#include <cstdio>

#include "classlib/result_exception.h"

namespace vq::sync::detail {

bool timedWaitAnswer(VQRESULT result) {
  // Must precede the sign test, which would throw for a time-out.
  if (result == VQ_E_TIMEOUT) return false;
  if (result < 0) throw ResultException(result);
  return result == 0;
}

void releaseHandleQuietly(VQRESULT (*release)(VQHANDLE), VQHANDLE handle, const char* operation) noexcept {
  if (handle == VQ_NO_HANDLE) return;
  VQRESULT result = release(handle);
  if (result < 0) reportDestructorFailure(operation, result);
}

void reportDestructorFailure(const char* operation, VQRESULT result) noexcept {
  // The cast suits %08X: a result of -1 prints as 0xFFFFFFFF.
  std::fprintf(stderr, "vq: %s failed in a destructor: 0x%08X\n", operation, static_cast<unsigned>(result));
}

}  // namespace vq::sync::detail

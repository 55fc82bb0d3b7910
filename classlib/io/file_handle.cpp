/*
 * Turns a failed system call into a result code and gives up file handles, clearing the caller's
 * variable before the close so that a second call finds nothing left to close.
 */
#include "classlib/io/file_handle.h"

#include <utility>

#include "classlib/result_exception.h"
#include "core/vq_file.h"

namespace vq::io::detail {

HRESULT lastFileError() {
  HRESULT result = VQResultFromNative(GetLastError());
  return result < 0 ? result : E_FAIL;
}

void closeFileHandle(VQHANDLE& handle, bool owns) {
  VQHANDLE closing = std::exchange(handle, VQ_NO_HANDLE);
  if (owns && closing != VQ_NO_HANDLE) check(VQFileClose(closing));
}

void closeFileHandleQuietly(VQHANDLE& handle, bool owns) noexcept {
  VQHANDLE closing = std::exchange(handle, VQ_NO_HANDLE);
  if (owns && closing != VQ_NO_HANDLE) VQFileClose(closing);
}

}  // namespace vq::io::detail

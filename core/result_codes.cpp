/*
 * Translates native error codes to VQRESULT values and throws the calling thread's last error in
 * that form.
 */
#include "core/core_error.h"

namespace vq::core {

// Call this right after the failure, since later API calls may overwrite the code.
void throw_last_error() { throw EVQCoreException(VQResultFromNative(GetLastError())); }

}  // namespace vq::core

VQRESULT VQResultFromNative(uint32_t error) {
  switch (error) {
    case ERROR_SUCCESS:
      return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return VQ_E_NOT_FOUND;
    case ERROR_ACCESS_DENIED:
      return E_ACCESSDENIED;
    case ERROR_INVALID_HANDLE:
      return E_HANDLE;
    case ERROR_OUTOFMEMORY:
      return E_OUTOFMEMORY;
    case ERROR_ALREADY_EXISTS:
      return VQ_E_ALREADY_EXISTS;
    // Codes not listed above become indistinguishable to callers.
    default:
      return E_FAIL;
  }
}

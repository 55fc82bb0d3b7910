// The process's table of stand-in handles.
//
// A HANDLE is a small number (a multiple of 4, as on Windows), never an address, so a
// stale or invented handle is answered with ERROR_INVALID_HANDLE instead of touching
// memory. Thread-safe; no call blocks beyond the table's own short lock.
#pragma once

#include <memory>

#include "platform/win32/kernel_object.h"

namespace vqwin {

class HandleTable {
 public:
  static HandleTable& instance();

  // Enters the object and returns its new handle; null with ERROR_NOT_ENOUGH_MEMORY
  // set when the table is full.
  HANDLE insert(std::shared_ptr<KernelObject> object);

  // The object behind the handle, or null with ERROR_INVALID_HANDLE set (also when
  // the object is of another kind than T).
  template <class T>
  std::shared_ptr<T> get(HANDLE handle) {
    auto object = std::dynamic_pointer_cast<T>(lookup(handle));
    if (!object) SetLastError(ERROR_INVALID_HANDLE);
    return object;
  }

  // Drops the handle; false with ERROR_INVALID_HANDLE set when it was not open.
  bool close(HANDLE handle);

 private:
  std::shared_ptr<KernelObject> lookup(HANDLE handle);
};

}  // namespace vqwin

// Closes any stand-in handle; FALSE with ERROR_INVALID_HANDLE for one that is not open.
// The pseudo-handles of GetCurrentProcess and GetCurrentThread answer TRUE and stay valid.
VQWIN_API BOOL CloseHandle(HANDLE handle);

// A stand-in HANDLE owned by a test: closed when the object goes, so a failed assertion
// leaks nothing. Null and INVALID_HANDLE_VALUE hold nothing. Not thread-safe; never
// blocks beyond what CloseHandle does.
#pragma once

#include "platform/win32/handle_table.h"

namespace vqwin::testing {

class ScopedHandle {
 public:
  // Implicit, so that `ScopedHandle event = CreateEventW(...);` reads as the API does.
  ScopedHandle(HANDLE handle = nullptr) : handle_(handle) {}
  ~ScopedHandle() { reset(); }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;

  HANDLE get() const { return handle_; }
  operator HANDLE() const { return handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

  // Closes the handle held (if any) and holds `handle` instead.
  void reset(HANDLE handle = nullptr) {
    if (valid()) CloseHandle(handle_);
    handle_ = handle;
  }
  void close() { reset(); }

 private:
  HANDLE handle_;
};

}  // namespace vqwin::testing

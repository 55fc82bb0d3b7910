// How core entry points turn failures into result codes.
//
// Inside a body a failing operating-system call raises EVQCoreException with the
// result of its last error; `guarded` runs a body and maps what escapes: the carried
// code, E_OUTOFMEMORY for std::bad_alloc, E_FAIL for anything else. Thread-safe.
#pragma once

#include <new>

#include "core/vq_core.h"

namespace vq::core {

class EVQCoreException {
 public:
  explicit EVQCoreException(VQRESULT code) : code_(code) {}
  VQRESULT code() const { return code_; }

 private:
  VQRESULT code_;
};

// Throws EVQCoreException with VQResultFromNative of the thread's last error.
[[noreturn]] void throw_last_error();

// Throws EVQCoreException(code) when `code` is a failure.
inline void check(VQRESULT code) {
  if (code < 0) throw EVQCoreException(code);
}

template <class Body>
VQRESULT guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const EVQCoreException& e) {
    return e.code();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace vq::core

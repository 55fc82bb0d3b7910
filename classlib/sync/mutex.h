// vq::sync::Mutex: a recursive lock over one core mutex handle (private to the
// process; the name serves diagnostics only).
//
// Owns the handle from construction to destruction. The holding thread may acquire
// again and releases once per acquisition; a release by another thread throws
// vq::ResultException (the core's E_FAIL). The destructor never throws: a failing
// VQMutexDestroy is reported on standard error. Thread-safe; acquire blocks.
#pragma once

#include <cstdint>

#include "classlib/sync/lock_object.h"
#include "classlib/vqcl_api.h"
#include "core/vq_core.h"

namespace vq::sync {

class VQCL_API Mutex : public LockObject {
 public:
  // `name` may be null; `flags` go to VQMutexCreate unchanged (0 everywhere in the
  // system). vq::ResultException with the core's code when it cannot be made.
  explicit Mutex(const char* name = nullptr, uint32_t flags = 0);
  ~Mutex() override;

  void acquire() override;     // VQMutexAcquire
  bool tryAcquire() override;  // VQMutexTryAcquire answered 0 or more
  void release() override;     // VQMutexRelease

 private:
  VQHANDLE m_handle = VQ_NO_HANDLE;  // set once by the constructor
};

}  // namespace vq::sync

// The library's global lock "VQCL::g_pGlobalLock": it serialises the creation and
// deletion of the module's process-wide singletons (the class registry, later the
// codec registry and the socket layer).
//
// Present between start-up and shut-down; a GlobalLockGuard made while it is absent
// (before VQCLLibInit) takes nothing. The lock is recursive; acquiring it blocks.
// Internal to the module for now.
#pragma once

#include "core/vq_core.h"

namespace vq::detail {

// The lock's core handle, or VQ_NO_HANDLE when the library is not started.
VQHANDLE globalLock();
void setGlobalLock(VQHANDLE lock);

class GlobalLockGuard {
 public:
  GlobalLockGuard();
  ~GlobalLockGuard();
  GlobalLockGuard(const GlobalLockGuard&) = delete;
  GlobalLockGuard& operator=(const GlobalLockGuard&) = delete;

 private:
  VQHANDLE m_lock;
};

}  // namespace vq::detail

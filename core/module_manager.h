// The set of modules that reported their static objects made (VQModuleSetInitialized),
// guarded by the core mutex "CVQModuleManager::m_setLock". A module is known by the
// load address of the library that holds a given code or data address.
#pragma once

#include <set>

#include "core/mutex.h"

namespace vq::core {

class CVQModuleManager {
 public:
  explicit CVQModuleManager(CVQMutexProvider& provider);
  ~CVQModuleManager();
  CVQModuleManager(const CVQModuleManager&) = delete;
  CVQModuleManager& operator=(const CVQModuleManager&) = delete;

  // False when the address lies in no loaded module.
  bool setInitialized(const void* address, bool initialized);

 private:
  CVQMutex* set_lock_ = nullptr;
  std::set<const void*> initialized_;  // module load addresses; guarded by set_lock_
};

}  // namespace vq::core

// The set of modules that reported their static objects made (VQModuleSetInitialized),
// with the libraries each opened through VQModuleLibOpen, guarded by the core mutex
// "CVQModuleManager::m_setLock". A module is known by the load address of the library
// that holds a given code or data address.
#pragma once

#include <map>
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

  // The module of `address` when it is initialised, else null.
  const void* initializedModule(const void* address);
  void addLibrary(const void* module, void* library);
  // False when `module` has no open of `library`.
  bool removeLibrary(const void* module, void* library);

 private:
  CVQMutex* set_lock_ = nullptr;
  std::set<const void*> initialized_;  // module load addresses; guarded by set_lock_
  std::multimap<const void*, void*> libraries_;  // module -> each open library; guarded by set_lock_
};

}  // namespace vq::core

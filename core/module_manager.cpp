#include "core/module_manager.h"

#include <dlfcn.h>

#include "core/core_state.h"
#include "core/vq_module.h"

namespace vq::core {
namespace {

const void* module_of(const void* address) {
  Dl_info info;
  return address && dladdr(address, &info) ? info.dli_fbase : nullptr;
}

}  // namespace

CVQModuleManager::CVQModuleManager(CVQMutexProvider& provider) {
  check(provider.create("CVQModuleManager::m_setLock", 0, &set_lock_));
}

CVQModuleManager::~CVQModuleManager() { set_lock_->dropReference(); }

bool CVQModuleManager::setInitialized(const void* address, bool initialized) {
  const void* module = module_of(address);
  if (!module) return false;
  MutexLock lock(set_lock_);
  if (initialized) {
    initialized_.insert(module);
  } else {
    initialized_.erase(module);
  }
  return true;
}

}  // namespace vq::core

VQRESULT VQModuleSetInitialized(const void* address, int32_t initialized) {
  return vq::core::guarded([&]() -> VQRESULT {
    if (initialized != 0 && initialized != 1) return E_INVALIDARG;
    return vq::core::module_manager().setInitialized(address, initialized == 1) ? 0 : E_INVALIDARG;
  });
}

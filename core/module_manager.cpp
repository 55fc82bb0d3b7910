/*
 * Ties the libraries a module opens to that module. An address anywhere in a module's code or data
 * is turned into the module's load address, which is the key of both the initialised set and the
 * library map. Opening, closing and creating objects need an initialised module and give
 * E_UNEXPECTED without one; VQModuleSetInitialized puts modules into that set and takes them out.
 * A library is recorded after it opens, and its record is removed before it closes.
 */
#include "core/module_manager.h"

#include <dlfcn.h>

#include "core/core_state.h"
#include "core/vq_com.h"
#include "core/vq_library.h"
#include "core/vq_module.h"

namespace vq::core {
namespace {

const void* module_of(const void* address) {
  Dl_info info;
  // dladdr returns 0 when no loaded object contains the address, so that case and a null address
  // both give null.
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

const void* CVQModuleManager::initializedModule(const void* address) {
  const void* module = module_of(address);
  if (!module) return nullptr;
  MutexLock lock(set_lock_);
  return initialized_.count(module) ? module : nullptr;
}

void CVQModuleManager::addLibrary(const void* module, void* library) {
  MutexLock lock(set_lock_);
  // A multimap keeps duplicates: a library opened twice by one module has two entries and needs
  // two closes.
  libraries_.emplace(module, library);
}

bool CVQModuleManager::removeLibrary(const void* module, void* library) {
  MutexLock lock(set_lock_);
  auto [first, last] = libraries_.equal_range(module);
  for (auto it = first; it != last; ++it) {
    if (it->second == library) {
      // Only one entry goes, and the search ends here because erase has invalidated the iterator.
      libraries_.erase(it);
      return true;
    }
  }
  return false;
}

}  // namespace vq::core

VQRESULT VQModuleSetInitialized(const void* address, int32_t initialized) {
  return vq::core::guarded([&]() -> VQRESULT {
    if (initialized != 0 && initialized != 1) return E_INVALIDARG;
    return vq::core::module_manager().setInitialized(address, initialized == 1) ? 0 : E_INVALIDARG;
  });
}

VQRESULT VQModuleLibOpen(const void* address, const char16_t* name, VQHANDLE* library) {
  return vq::core::guarded([&]() -> VQRESULT {
    if (!library) return E_INVALIDARG;
    *library = VQ_NO_HANDLE;
    if (!address || !name) return E_INVALIDARG;
    vq::core::CVQModuleManager& modules = vq::core::module_manager();
    const void* module = modules.initializedModule(address);
    if (!module) return E_UNEXPECTED;
    VQHANDLE opened = VQ_NO_HANDLE;
    if (VQRESULT r = VQLibOpen(name, &opened); r < 0) return r;
    modules.addLibrary(module, opened);
    *library = opened;
    return 0;
  });
}

VQRESULT VQModuleLibClose(const void* address, VQHANDLE library) {
  return vq::core::guarded([&]() -> VQRESULT {
    vq::core::CVQModuleManager& modules = vq::core::module_manager();
    const void* module = modules.initializedModule(address);
    if (!module) return E_UNEXPECTED;
    // Removing the record under the lock lets only one of two concurrent closes of a single open
    // reach VQLibClose.
    if (!modules.removeLibrary(module, library)) return E_HANDLE;
    return VQLibClose(library);
  });
}

VQRESULT VQModuleComCreateObject(const void* address, const CLSID* clsid, void* outer, const IID* iid,
                                 void** object) {
  if (object) *object = nullptr;
  if (!vq::core::guarded([&]() -> VQRESULT { return vq::core::module_manager().initializedModule(address) ? 1 : 0; })) {
    return E_UNEXPECTED;
  }
  return VQComCreateObject(clsid, outer, iid, object);
}

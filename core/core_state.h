// The core's process-wide objects, built by the first VQCoreLibInit and destroyed by
// the last VQCoreLibUninit (see startup.cpp). Start-up and shutdown run on one thread
// while no other thread uses the core; between them the objects are read-only
// pointers, so any thread may reach them.
#pragma once

#include "core/core_error.h"
#include "core/mutex.h"

struct IMalloc;

namespace vq::core {

class CVQFactoryManager;
class CVQModuleManager;

// Holds the core mutex "CVQGlobalData::m_debugMutex" (flags 0x10).
class CVQGlobalData : public CVQCoreRefCounted {
 public:
  explicit CVQGlobalData(CVQMutexProvider& provider);
  ~CVQGlobalData() override;

 private:
  CVQMutex* debug_mutex_ = nullptr;
};

// The per-process client data: the library loader has no state, and thread records
// are per-thread storage (see new_handler.cpp), so the factory manager is what it holds.
class CVQClientData : public CVQCoreRefCounted {
 public:
  explicit CVQClientData(CVQMutexProvider& provider);
  ~CVQClientData() override;
  CVQFactoryManager& factories() { return *factories_; }

 private:
  CVQFactoryManager* factories_ = nullptr;
};

struct CoreState {
  CVQMutexProvider* mutexes = nullptr;
  CVQGlobalData* global = nullptr;
  CVQModuleManager* modules = nullptr;
  CVQClientData* client = nullptr;
  IMalloc* task_allocator = nullptr;
};

// The objects, or a throw of EVQCoreException(E_FAIL) while the core is down.
CoreState& core_state();
CVQMutexProvider& mutex_provider();
CVQModuleManager& module_manager();
CVQFactoryManager& factory_manager();

// The low half of IsWow64Process for this process, read at start-up (0 in a 64-bit
// process, so root codes 0 and 3, and 1 and 4, reach the same keys).
uint16_t wow64();

}  // namespace vq::core

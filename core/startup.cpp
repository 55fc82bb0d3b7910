// VQCoreLibInit / VQCoreLibUninit and the process-wide objects they build.
#include <clocale>

#include "core/core_state.h"
#include "core/factory_manager.h"
#include "core/module_manager.h"
#include "core/wide_api.h"

namespace vq::core {
namespace {

// Changed without a lock: the host starts and stops the core from one thread.
int32_t startup_count = 0;
CoreState state;
bool nt_platform = false;
uint16_t wow64_flag = 0;

template <class T>
void destroy_ref_counted(T*& object) {
  if (object) object->dropReference();
  object = nullptr;
}

void destroy_objects() {
  try {
    destroy_ref_counted(state.client);
    delete state.modules;
    state.modules = nullptr;
    destroy_ref_counted(state.global);
    destroy_ref_counted(state.mutexes);
  } catch (...) {
    // Shutdown never fails once the count was positive.
  }
}

VQRESULT start() {
  std::setlocale(LC_ALL, "");
  // Numbers are written and read the same way whatever the user's locale.
  std::setlocale(LC_NUMERIC, "C");

  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof(version);
  nt_platform = GetVersionExW(&version) && version.dwPlatformId == 2;
  // Every platform this builds for is NT; the ANSI substitutes of other platforms
  // would never run, so there are none.
  if (!bind_wide_api()) throw_last_error();
  BOOL wow64 = 0;
  wide_api().IsWow64Process(GetCurrentProcess(), &wow64);
  wow64_flag = static_cast<uint16_t>(wow64);

  state.mutexes = new CVQMutexProvider;
  state.global = new CVQGlobalData(*state.mutexes);
  state.modules = new CVQModuleManager(*state.mutexes);
  state.client = new CVQClientData(*state.mutexes);
  return CoGetMalloc(1, &state.task_allocator);
}

}  // namespace

CVQGlobalData::CVQGlobalData(CVQMutexProvider& provider) {
  check(provider.create("CVQGlobalData::m_debugMutex", VQ_MUTEX_MARK, &debug_mutex_));
}

CVQGlobalData::~CVQGlobalData() { debug_mutex_->dropReference(); }

CVQClientData::CVQClientData(CVQMutexProvider& provider) : factories_(new CVQFactoryManager(provider)) {}

CVQClientData::~CVQClientData() { delete factories_; }

CoreState& core_state() {
  if (!state.client) throw EVQCoreException(E_FAIL);
  return state;
}

CVQMutexProvider& mutex_provider() {
  if (!state.mutexes) throw EVQCoreException(E_FAIL);
  return *state.mutexes;
}

CVQModuleManager& module_manager() {
  if (!state.modules) throw EVQCoreException(E_FAIL);
  return *state.modules;
}

CVQFactoryManager& factory_manager() { return core_state().client->factories(); }

uint16_t wow64() { return wow64_flag; }

}  // namespace vq::core

using vq::core::startup_count;
using vq::core::state;

VQRESULT VQCoreLibInit() {
  if (++startup_count != 1) return 0;
  // A failed first start-up keeps the count at 1: a later VQCoreLibUninit tears down
  // whatever was made.
  return vq::core::guarded(vq::core::start);
}

VQRESULT VQCoreLibUninit() {
  if (startup_count <= 0) return E_FAIL;
  if (--startup_count > 0) return 0;
  if (state.task_allocator) state.task_allocator->Release();
  state.task_allocator = nullptr;
  vq::core::destroy_objects();
  return 0;
}

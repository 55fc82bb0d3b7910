// Fixture library whose constructor binds a stand-in entry point through
// GetModuleHandleW and GetProcAddress while the loader is still loading it, as the
// core runtime's start-up does.
#include <dlfcn.h>

#define FIXTURE_API extern "C" __attribute__((visibility("default")))

using GetModuleHandleFn = void* (*)(const char16_t* name);
using GetProcAddressFn = void* (*)(void* module, const char* name);

extern "C" {
__attribute__((visibility("default"))) void* fixture_binder_bound = nullptr;
}

namespace {

__attribute__((constructor)) void bind_at_load() {
  auto module_handle = reinterpret_cast<GetModuleHandleFn>(dlsym(RTLD_DEFAULT, "GetModuleHandleW"));
  auto proc_address = reinterpret_cast<GetProcAddressFn>(dlsym(RTLD_DEFAULT, "GetProcAddress"));
  if (module_handle && proc_address) fixture_binder_bound = proc_address(module_handle(u"kernel32.dll"), "LoadLibraryW");
}

}  // namespace

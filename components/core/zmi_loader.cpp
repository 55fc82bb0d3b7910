/*
 * Holds the two replaceable settings of the management-interface binding, its loader and its
 * library name, and answers the platform's functions and a fixed name while they are unset.
 */
#include "components/core/zmi_loader.h"

#include <atomic>

#include "platform/win32/library.h"

namespace vl::zmi {
namespace {

constexpr const char16_t* kLibraryName = u"w3zmiv78.dll";

class PlatformLoader final : public ZmiLoader {
 public:
  void* Load(const char16_t* name) override { return LoadLibraryW(name); }
  ZmiEntryAddress Lookup(void* module, const char* name) override {
    return GetProcAddress(static_cast<HMODULE>(module), name);
  }
  void Free(void* module) override { FreeLibrary(static_cast<HMODULE>(module)); }
};

// Null means the default in both, so they are valid before any dynamic initialisation has run.
std::atomic<ZmiLoader*> current_loader{nullptr};
std::atomic<const char16_t*> library_name{nullptr};

}  // namespace

ZmiLoader& PlatformZmiLoader() {
  // Never destroyed: the package's end may unbind after static destructors ran.
  static PlatformLoader* loader = new PlatformLoader;
  return *loader;
}

// May answer null, the mark for the platform's loader, and can be handed back as it is to restore
// the former state. SetZmiLibraryName differs: it answers the default name in place of null.
ZmiLoader* SetZmiLoader(ZmiLoader* loader) { return current_loader.exchange(loader); }

ZmiLoader& CurrentZmiLoader() {
  ZmiLoader* loader = current_loader.load();
  return loader != nullptr ? *loader : PlatformZmiLoader();
}

const char16_t* SetZmiLibraryName(const char16_t* name) {
  const char16_t* previous = library_name.exchange(name);
  return previous != nullptr ? previous : kLibraryName;
}

const char16_t* ZmiLibraryName() {
  const char16_t* name = library_name.load();
  return name != nullptr ? name : kLibraryName;
}

}  // namespace vl::zmi

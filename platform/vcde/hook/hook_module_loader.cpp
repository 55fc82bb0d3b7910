/*
 * Turns the registry's list of hooks into opened libraries with their entries resolved. All name
 * and path pairs are read first and the key is closed; then each path is mapped to the host,
 * opened and searched for its three functions. A module that fails at one of these steps is logged
 * and the loop goes on with the next, so the result holds complete modules only.
 */
#include "platform/vcde/hook/hook_module_loader.h"

#include <dlfcn.h>

#include <cstdio>

#include "platform/win32/path_map.h"
#include "platform/win32/registry.h"
#include "platform/win32/utf.h"

namespace vcde::hook {

namespace {

struct RegisteredModule {
  std::u16string name;
  std::u16string path;
};

// The named text values of the key; none when the key is missing.
std::vector<RegisteredModule> registeredModules() {
  std::vector<RegisteredModule> modules;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kHookModulesKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return modules;
  // Value names have at most 16383 units; paths are grown to as the store asks.
  std::u16string name(16384, u'\0');
  // Grows when a value needs more and keeps its size for the values after it.
  std::vector<BYTE> data(1024);
  for (DWORD index = 0;;) {
    // Both lengths are in-out: the call overwrites them, so each pass sets them back to the full
    // capacity.
    DWORD nameLength = DWORD(name.size());
    DWORD dataSize = DWORD(data.size());
    DWORD type = 0;
    LSTATUS result = RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type, data.data(), &dataSize);
    if (result == ERROR_MORE_DATA) {
      data.resize(dataSize + sizeof(char16_t));
      continue;  // the same index again, with room
    }
    if (result != ERROR_SUCCESS) {
      // Running out of items is the normal end. After another error the values read so far are
      // still returned.
      if (result != ERROR_NO_MORE_ITEMS) {
        std::fprintf(stderr, "vcde: cannot read the hook modules (error %ld)\n", long(result));
      }
      break;
    }
    ++index;
    // The index has already moved on, so skipping a value here cannot repeat it.
    if (nameLength == 0 || type != REG_SZ) continue;
    // The size is in bytes: "C:\a" with its terminator is 10 bytes, so 5 units, and the loop below
    // trims it to 4.
    std::u16string path(reinterpret_cast<const char16_t*>(data.data()), dataSize / sizeof(char16_t));
    while (!path.empty() && path.back() == u'\0') path.pop_back();
    modules.push_back({name.substr(0, nameLength), path});
  }
  RegCloseKey(key);
  return modules;
}

template <typename Fn>
Fn entryOf(void* library, const char* name) {
  return reinterpret_cast<Fn>(dlsym(library, name));
}

}  // namespace

std::vector<HookModule> loadHookModules() {
  std::vector<HookModule> loaded;
  for (const RegisteredModule& registered : registeredModules()) {
    HookModule m;
    m.name = vqwin::to_utf8_replacing(registered.name);
    std::string windowsPath = vqwin::to_utf8_replacing(registered.path);
    if (!vqwin::host_path(registered.path, m.path)) {
      std::fprintf(stderr, "vcde: hook %s: no such path %s\n", m.name.c_str(), windowsPath.c_str());
      continue;
    }
    void* library = dlopen(m.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      // Reading dlerror() clears it, so the text is fetched once and kept.
      const char* why = dlerror();
      std::fprintf(stderr, "vcde: hook %s: cannot load %s: %s\n", m.name.c_str(), windowsPath.c_str(),
                   why ? why : "unknown error");
      continue;
    }
    m.init = entryOf<HookInitFn>(library, kHookInitName);
    m.startup = entryOf<HookStartupFn>(library, kHookStartupName);
    m.cleanUp = entryOf<HookCleanUpFn>(library, kHookCleanUpName);
    // The log names the first entry missing, in the order init, startup, cleanup.
    if (!m.init || !m.startup || !m.cleanUp) {
      std::fprintf(stderr, "vcde: hook %s: %s lacks %s; skipped\n", m.name.c_str(), windowsPath.c_str(),
                   !m.init ? kHookInitName : !m.startup ? kHookStartupName : kHookCleanUpName);
      continue;
    }
    std::fprintf(stderr, "vcde: hook %s: loaded %s\n", m.name.c_str(), m.path.c_str());
    loaded.push_back(m);
  }
  return loaded;
}

}  // namespace vcde::hook

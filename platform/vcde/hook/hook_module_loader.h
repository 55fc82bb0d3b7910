// Finding and loading the engine's hook modules.
//
// Every named text value of the machine key "SOFTWARE\Velqor Software\Vaultcore Server
// Engine\Version 11\Settings\Hook Modules" is one module: the value's name is its
// registration name, its data the module's path in Windows form (the registration
// lower-cases it, so the path is mapped with the case-insensitive component match).
// The default value and the subkeys are not modules. A module is opened with
// dlopen(RTLD_NOW | RTLD_LOCAL) and must export lpHookInit, hookStartup and hookClnUp;
// one that cannot be read, found, opened or that lacks an entry is logged on stderr
// and skipped. Modules are never closed again: code of theirs may run until the
// process ends. Runs the modules' constructors, so it may block on them; call it from
// one thread.
#pragma once

#include <string>
#include <vector>

#include "platform/vcde/hook_abi.h"

namespace vcde::hook {

struct HookModule {
  std::string name;  // the registration name, UTF-8
  std::string path;  // the host path it was opened from
  HookInitFn init = nullptr;
  HookStartupFn startup = nullptr;
  HookCleanUpFn cleanUp = nullptr;
};

inline constexpr char16_t kHookModulesKey[] =
    u"SOFTWARE\\Velqor Software\\Vaultcore Server Engine\\Version 11\\Settings\\Hook Modules";

// The registered modules that loaded, in the order of the key's values.
std::vector<HookModule> loadHookModules();

}  // namespace vcde::hook

/*
 * Loads the operating system's network layer and a NetWare client by name and hands out the
 * entries found in them as plain function pointers. RecmgrResolverStart fills the platform kind
 * and the two network entries, which the getters then return without a lock, so start must come
 * before their use and end after it. The NetWare client is tried at the first RecmgrNetWareClient
 * call, and its outcome, found or not, is kept. The module helpers turn failures into null, so a
 * missing library appears to callers as a null entry.
 */
#include "recmgr/network_layer.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "clcache/support/text_encoding.h"
#include "core/vq_environment.h"
#include "core/vq_library.h"
#include "core/vq_string.h"
#include "platform/win32/ansi_forms.h"

namespace {

constexpr size_t kModuleNameUnits = 255;
constexpr uint32_t kHostNameRoom = 1025;

struct NetWare {
  void* module = nullptr;
  RecmgrNetWareParsePath parse = nullptr;
};

int32_t platformKind = 0;
void* networkModule = nullptr;
RecmgrGetUniversalName universalName = nullptr;
RecmgrGetConnection connection = nullptr;

// Held by pointer because a once_flag can be neither reset nor assigned; a fresh decision needs a
// new one.
std::unique_ptr<std::once_flag> netWareOnce = std::make_unique<std::once_flag>();
NetWare netWare;  // written once under netWareOnce
std::string netWareProbe = "CLNWIN32.DLL";
std::string netWareLibrary = "CALWIN32.DLL";

std::atomic<void (*)(uint32_t)> pauseHook{nullptr};

using CallsInit = uint32_t (*)(void*, void*);

void tryNetWare() {
  void* probe = RecmgrModuleLoad(netWareProbe.c_str());
  if (!probe) return;
  // The probe only has to be loadable, so it is let go at once; the entries come from the second
  // library.
  RecmgrModuleUnload(probe);
  void* module = RecmgrModuleLoad(netWareLibrary.c_str());
  if (!module) return;
  auto init = reinterpret_cast<CallsInit>(RecmgrModuleEntry(module, "NWCallsInit"));
  RecmgrNetWareParsePath parse = nullptr;
  // The parser is looked up only after the client's own initialisation has answered 0. Without a
  // parser the module is unloaded again, so netWare holds both members or neither.
  if (init && init(nullptr, nullptr) == 0) {
    parse = reinterpret_cast<RecmgrNetWareParsePath>(RecmgrModuleEntry(module, "NWParsePath"));
  }
  if (!parse) {
    RecmgrModuleUnload(module);
    return;
  }
  netWare.module = module;
  netWare.parse = parse;
}

void unloadNetWare() {
  if (netWare.module) RecmgrModuleUnload(netWare.module);
  netWare = NetWare{};
}

}  // namespace

void* RecmgrModuleLoad(const char* name) {
  if (!name) return nullptr;
  char16_t wide[kModuleNameUnits + 1];
  size_t units = VQAnsiToUnicode(wide, name, kModuleNameUnits + 1);
  // A count above 255 would put the terminator past the 256 units of the array, so the name is
  // refused.
  if (units > kModuleNameUnits) return nullptr;
  wide[units] = 0;
  VQHANDLE module = VQ_NO_HANDLE;
  if (VQLibOpen(wide, &module) < 0) return nullptr;
  return reinterpret_cast<void*>(module);
}

void* RecmgrModuleEntry(void* module, const char* entry) {
  if (!module || !entry) return nullptr;
  char16_t wide[kModuleNameUnits + 1];
  VQAnsiToUnicode(wide, entry, kModuleNameUnits + 1);
  void* address = nullptr;
  if (VQLibGetSymbol(reinterpret_cast<VQHANDLE>(module), wide, &address) < 0) return nullptr;
  return address;
}

void RecmgrModuleUnload(void* module) {
  if (module) VQLibClose(reinterpret_cast<VQHANDLE>(module));
}

int32_t RecmgrHostName(char* out, uint32_t size) {
  if (!out || size == 0) return -1;
  char name[kHostNameRoom];
  if (VQGetHostNameA(name, kHostNameRoom) < 0) return -1;
  char converted[TextEncodingRoom(kHostNameRoom)];
  DefaultToUtf8(converted, name);
  size_t n = std::strlen(converted);
  // n + 1 counts the terminator: a 15-byte name needs a size of 16. An empty name is treated as
  // unknown.
  if (n + 1 > size || n + 1 > kHostNameRoom || n == 0) return -1;
  std::memcpy(out, converted, n + 1);
  return 0;
}

int32_t RecmgrResolverStart(const char* library) {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  platformKind = 0;
  if (GetVersionExA(&version)) {
    // Platform id 1 gives kind 6, an id with bit 2 set gives kind 2, and other ids or a failed
    // query leave 0.
    platformKind = version.dwPlatformId == 1 ? kRecmgrPlatformWin95 : (version.dwPlatformId & 2) ? kRecmgrPlatformNt : 0;
  }
  networkModule = RecmgrModuleLoad(library ? library : "mpr.dll");
  // RecmgrModuleEntry answers null for a null module, so a failed load needs no branch here.
  universalName = reinterpret_cast<RecmgrGetUniversalName>(RecmgrModuleEntry(networkModule, "WNetGetUniversalNameA"));
  connection = reinterpret_cast<RecmgrGetConnection>(RecmgrModuleEntry(networkModule, "WNetGetConnectionA"));
  return 0;
}

void RecmgrResolverEnd() {
  // The entries point into the module's code and are cleared before it is unloaded.
  universalName = nullptr;
  connection = nullptr;
  RecmgrModuleUnload(networkModule);
  networkModule = nullptr;
  unloadNetWare();
}

int32_t RecmgrPlatformKind() { return platformKind; }
RecmgrGetUniversalName RecmgrNetworkUniversalName() { return universalName; }
RecmgrGetConnection RecmgrNetworkConnection() { return connection; }

RecmgrNetWareParsePath RecmgrNetWareClient() {
  // Concurrent first callers wait here until the one attempt ends, so they all read the finished
  // result.
  std::call_once(*netWareOnce, tryNetWare);
  return netWare.parse;
}

void RecmgrPause(uint32_t milliseconds) {
  // Read once, so the pointer tested is the pointer called even if a test swaps it meanwhile.
  void (*hook)(uint32_t) = pauseHook.load();
  if (hook) {
    hook(milliseconds);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
}

void RecmgrNetWareForgetForTesting(const char* probe, const char* client) {
  unloadNetWare();
  netWareProbe = probe ? probe : "CLNWIN32.DLL";
  netWareLibrary = client ? client : "CALWIN32.DLL";
  // The new flag comes last, after the old client is gone and the new names are set, and makes the
  // next RecmgrNetWareClient call try again.
  netWareOnce = std::make_unique<std::once_flag>();
}

void RecmgrSetPauseForTesting(void (*pause)(uint32_t)) { pauseHook.store(pause); }
void RecmgrSetPlatformKindForTesting(int32_t kind) { platformKind = kind; }

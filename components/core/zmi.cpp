/*
 * Forwards calls to a library that is loaded at run time, through a table of entry addresses. An
 * exported function runs its vl::zmi namesake inside Guarded; that one goes through Call, which
 * takes the shared lock, lets CheckZmiEntry load the library if none is bound, and then jumps
 * through the table. All of them share the one Binding, whose lock exists only between
 * ZmiUnitStart and ZmiUnitEnd. Loading and unloading call the library's start and stop through the
 * same wrappers, so the lock is taken again by a thread that already holds it.
 */
#include "components/core/zmi.h"

#include <type_traits>

#include "components/core/zmi_loader.h"
#include "platform/vcl/classes/synchronizer.h"
#include "platform/vcl/rtl/exceptions.h"

namespace vl::zmi {
namespace {

// The library's entries in binding order. Its VlStop takes the 0 by value (the event
// handler calls it so); the package's own VlStop takes a pointer, as the package always
// exported it, and calls the library's with 0.
enum Entry : int {
  // The values index both kEntryNames and Binding::entries, and the macros below form them as k
  // plus the wrapper's name, so an enumerator has to keep that spelling.
  kVlConnectServer,
  kVlDisconnect,
  kVlGetServerName,
  kVlStart,
  kVlStop,
  kVlGetDbNamesData,
  kVlFreeDbNamesData,
  kVlGetDbName,
  kVlCreateDatabase,
  kVlDropDatabase,
  kVlModifyDatabase,
  kVlCheckDbInfo,
  kVlGetDbServerName,
  kVlGetDbFlags,
  kVlGetDbDictionaryPath,
  kVlGetDbDataPath,
  kVlGetDSN,
  kVlCountDSNs,
  kVlListDSNs,
  kVlCreateDSN,
  kVlDeleteDSN,
  kVlGetDSNEx,
  kVlModifyDSN,
  kVlGetEngineInformation,
  // Numbering starts at 0, so this last value is the number of entries, 24, and sizes both arrays.
  kEntryCount,
};

// The order must match Entry exactly. kVlDropDatabase is 9 and finds "VlDropDatabase" at index 9;
// a swapped pair would still compile, but would call one function through the prototype of
// another.
constexpr const char* kEntryNames[kEntryCount] = {
    "VlConnectServer",  "VlDisconnect",     "VlGetServerName",       "VlStart",         "VlStop",
    "VlGetDbNamesData", "VlFreeDbNamesData", "VlGetDbName",          "VlCreateDatabase", "VlDropDatabase",
    "VlModifyDatabase", "VlCheckDbInfo",    "VlGetDbServerName",     "VlGetDbFlags",    "VlGetDbDictionaryPath",
    "VlGetDbDataPath",  "VlGetDSN",         "VlCountDSNs",           "VlListDSNs",      "VlCreateDSN",
    "VlDeleteDSN",      "VlGetDSNEx",       "VlModifyDSN",           "VlGetEngineInformation",
};

using LibraryStop = uint16_t (*)(int32_t zero);

// Made by the unit's start; the rest is guarded by the lock (entries and module are
// written only under its exclusive side).
struct Binding {
  // Null means that the unit is not started or has ended; Call, UnloadZmiLibrary and ZmiUnitEnd
  // test it before they lock.
  vcl::TMultiReadExclusiveWriteSynchronizer* lock = nullptr;
  ZmiLoader* loader = nullptr;  // the one that loaded `module`
  void* module = nullptr;
  // An entry stays null when nothing is bound or when the lookup gave null for its name.
  ZmiEntryAddress entries[kEntryCount] = {};
};
// No destructor runs for the global at exit, so the library and the lock are released only by
// explicit calls.
static_assert(std::is_trivially_destructible_v<Binding>);
Binding binding;

// Shared side of the lock for one scope, released also when an exception passes. One thread may
// hold several at once: Call holds one while CheckZmiEntry takes another.
class ReadLock {
 public:
  ReadLock() { binding.lock->BeginRead(); }
  ~ReadLock() { binding.lock->EndRead(); }
  ReadLock(const ReadLock&) = delete;
  ReadLock& operator=(const ReadLock&) = delete;
};

// Exclusive side of the lock for one scope. LoadZmiLibrary takes it while its thread still holds
// the shared side, an upgrade during which another writer may get in first; BeginWrite's result
// tells whether that happened.
class WriteLock {
 public:
  WriteLock() : undisturbed_(binding.lock->BeginWrite()) {}
  ~WriteLock() { binding.lock->EndWrite(); }
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;
  // No other thread wrote between the call and this thread's turn.
  bool Undisturbed() const { return undisturbed_; }

 private:
  bool undisturbed_;
};

uint16_t LoadZmiLibrary() {
  WriteLock write;
  // Two threads can both see a null module and both come here. The one that waits finds the module
  // set by the first and must not load it a second time. If the first failed, the module is still
  // null and this thread makes its own attempt.
  if (!write.Undisturbed() && binding.module != nullptr) return 0;  // another thread bound it meanwhile
  uint16_t status;
  try {
    ZmiLoader& loader = CurrentZmiLoader();
    void* module = loader.Load(ZmiLibraryName());
    // The raise serves to reach the handler below, which turns it into ZMI_STATUS_LOAD_FAILED; the
    // exception itself goes no further.
    if (module == nullptr) vcl::RaiseLastOSError();
    binding.loader = &loader;
    // Must be set before VlStart is called below: that wrapper checks the module too and would
    // otherwise start loading again from inside the load.
    binding.module = module;
    // A null lookup does not fail the binding; it shows up later, as ZMI_STATUS_ENTRY_MISSING,
    // when that entry is called.
    for (int i = 0; i < kEntryCount; ++i) binding.entries[i] = loader.Lookup(module, kEntryNames[i]);
    // Runs under the exclusive lock, so no other thread's call can reach the library before it has
    // been started. A non-zero status is returned but undoes nothing.
    status = zmi::VlStart(0);
  } catch (...) {
    status = ZMI_STATUS_LOAD_FAILED;
    // Covers every stage of failure: with the module still null it returns at once, and after a
    // raise from a lookup or from VlStart it stops and frees the library.
    UnloadZmiLibrary();
  }
  return status;
}

}  // namespace

void UnloadZmiLibrary() {
  if (binding.lock == nullptr) return;
  WriteLock write;
  if (binding.module == nullptr) return;
  try {
    // Goes through the table like any other call, so the module and the entries must still be in
    // place here.
    zmi::VlStop(nullptr);  // its status does not matter, nor does a raise: the library goes
  } catch (...) {
  }
  // Freed by the loader that loaded it, even if CurrentZmiLoader would by now answer a different
  // one.
  binding.loader->Free(binding.module);
  binding.module = nullptr;
  binding.loader = nullptr;
  // These addresses point into the library just freed and must not outlive it.
  for (ZmiEntryAddress& entry : binding.entries) entry = nullptr;
}

namespace {

// Takes the entry's address, not its value, because loading fills the table in between: an entry
// that was null on the way in may be set by the time it is read.
uint16_t CheckZmiEntry(const ZmiEntryAddress* entry) {
  ReadLock read;
  uint16_t status = 0;
  if (binding.module == nullptr) status = LoadZmiLibrary();
  if (status == 0 && *entry == nullptr) status = ZMI_STATUS_ENTRY_MISSING;
  return status;
}

// Function is the type the stored address is cast to and has to be named by the caller; Args are
// deduced and convert to that function's parameters in the call.
template <class Function, class... Args>
uint16_t Call(Entry entry, Args... args) {
  if (binding.lock == nullptr) return ZMI_STATUS_LOAD_FAILED;  // the package is not started
  // Held until the library returns, not just for the check. This is what makes an unload wait for
  // running calls and keeps the entry valid between the check and the jump.
  ReadLock read;
  uint16_t status = CheckZmiEntry(&binding.entries[entry]);
  if (status != 0) return status;
  return reinterpret_cast<Function>(binding.entries[entry])(args...);
}

}  // namespace

// The wrappers whose entry has the wrapper's own prototype: name, parameters, arguments.
#define VL_ZMI_WRAPPERS(X)                                                                                          \
  X(VlConnectServer, (const char* server, const char* user, const char* password, int32_t* handle),                  \
    (server, user, password, handle))                                                                                \
  X(VlDisconnect, (int32_t handle), (handle))                                                                        \
  X(VlGetServerName, (int32_t handle, uint32_t* size, char* buffer), (handle, size, buffer))                         \
  X(VlStart, (int32_t zero), (zero))                                                                                 \
  X(VlGetDbNamesData, (int32_t handle, uint32_t* count), (handle, count))                                            \
  X(VlFreeDbNamesData, (int32_t handle), (handle))                                                                   \
  X(VlGetDbName, (int32_t handle, uint32_t index, uint32_t* size, char* buffer), (handle, index, size, buffer))     \
  X(VlCreateDatabase, (int32_t handle, const char* name, const char* dictionary, const char* data, uint32_t flags), \
    (handle, name, dictionary, data, flags))                                                                         \
  X(VlDropDatabase, (int32_t handle, const char* name, uint8_t flag), (handle, name, flag))                          \
  X(VlModifyDatabase,                                                                                                \
    (int32_t handle, const char* old_name, const char* new_name, const char* dictionary, const char* data,          \
     uint32_t flags),                                                                                                \
    (handle, old_name, new_name, dictionary, data, flags))                                                           \
  X(VlCheckDbInfo, (int32_t handle, const char* name, uint32_t flags), (handle, name, flags))                        \
  X(VlGetDbServerName, (int32_t handle, const char* name, uint32_t* size, char* buffer, uint16_t* value),           \
    (handle, name, size, buffer, value))                                                                             \
  X(VlGetDbFlags, (int32_t handle, const char* name, uint32_t* flags), (handle, name, flags))                        \
  X(VlGetDbDictionaryPath, (int32_t handle, const char* name, uint32_t* size, char* buffer),                        \
    (handle, name, size, buffer))                                                                                    \
  X(VlGetDbDataPath, (int32_t handle, const char* name, uint32_t* size, char* buffer), (handle, name, size, buffer)) \
  X(VlGetDSN,                                                                                                        \
    (int32_t handle, const char* name, uint32_t* description_size, char* description, uint32_t* database_size,      \
     char* database),                                                                                                \
    (handle, name, description_size, description, database_size, database))                                         \
  X(VlCountDSNs, (int32_t handle, uint32_t* count, char16_t filter), (handle, count, filter))                        \
  X(VlListDSNs, (int32_t handle, uint32_t* size, char* buffer, char16_t filter), (handle, size, buffer, filter))    \
  X(VlCreateDSN, (int32_t handle, const char* name, const char* description, const char* database, int32_t open_mode), \
    (handle, name, description, database, open_mode))                                                                \
  X(VlDeleteDSN, (int32_t handle, const char* name), (handle, name))                                                 \
  X(VlGetDSNEx,                                                                                                      \
    (int32_t handle, const char* name, uint32_t* description_size, char* description, uint32_t* database_size,      \
     char* database, int32_t* open_mode),                                                                            \
    (handle, name, description_size, description, database_size, database, open_mode))                              \
  X(VlModifyDSN, (int32_t handle, const char* name, const char* description, const char* database, int32_t open_mode), \
    (handle, name, description, database, open_mode))                                                                \
  X(VlGetEngineInformation,                                                                                          \
    (int32_t handle, uint8_t* engine_type, uint32_t* major, uint32_t* minor, uint32_t* reserved,                    \
     uint32_t* platform_code),                                                                                       \
    (handle, engine_type, major, minor, reserved, platform_code))

// The prototype comes from the exported declaration, so header and cast cannot drift apart. The
// argument list travels in parentheses to count as one macro argument, and VL_ZMI_UNPACK strips
// them: VlDropDatabase becomes Call<decltype(&::VlDropDatabase)>(kVlDropDatabase, handle, name,
// flag).
#define VL_ZMI_CALL(name, parameters, arguments) Call<decltype(&::name)>(k##name, VL_ZMI_UNPACK arguments)
#define VL_ZMI_UNPACK(...) __VA_ARGS__
#define VL_ZMI_DEFINE(name, parameters, arguments) \
  uint16_t name parameters { return VL_ZMI_CALL(name, parameters, arguments); }
// Defines 23 of the 24 wrappers; VlStop follows by hand because its library prototype differs from
// its own.
VL_ZMI_WRAPPERS(VL_ZMI_DEFINE)
#undef VL_ZMI_DEFINE

uint16_t VlStop(int32_t* /*zero*/) { return Call<LibraryStop>(kVlStop, int32_t{0}); }

std::span<const char* const> ZmiEntryNames() { return kEntryNames; }

// Has to run before the first wrapper call, since until then Call answers ZMI_STATUS_LOAD_FAILED
// without trying to load.
void ZmiUnitStart() { binding.lock = vcl::New<vcl::TMultiReadExclusiveWriteSynchronizer>(); }

void ZmiUnitEnd() {
  if (binding.lock == nullptr) return;
  // Unloading takes the lock, so it comes before the lock is freed. FreeAndNil then leaves null,
  // which makes a repeated end do nothing and a late call fail with a status.
  UnloadZmiLibrary();
  vcl::FreeAndNil(binding.lock);
}

}  // namespace vl::zmi

namespace {

// An exception of the library stops here.
template <class Body>
uint16_t Guarded(Body&& body) noexcept {
  // By the time the handler runs, unwinding has destroyed the ReadLock in Call, so the lock is not
  // left held.
  try {
    return body();
  } catch (...) {
    return vl::ZMI_STATUS_LOAD_FAILED;
  }
}

}  // namespace

// The vl::zmi qualifier is essential: without it the name would resolve to the exported function
// itself and recurse.
#define VL_ZMI_EXPORT(name, parameters, arguments) \
  extern "C" uint16_t name parameters { return Guarded([&] { return vl::zmi::name arguments; }); }
VL_ZMI_WRAPPERS(VL_ZMI_EXPORT)
#undef VL_ZMI_EXPORT
#undef VL_ZMI_CALL
#undef VL_ZMI_UNPACK
#undef VL_ZMI_WRAPPERS

extern "C" uint16_t VlStop(int32_t* zero) {
  return Guarded([&] { return vl::zmi::VlStop(zero); });
}

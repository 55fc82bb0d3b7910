// libw64dacore_testzmi.so: a management library with every entry but VlGetDSNEx, as an
// older library has them, for the binding's tests against a real loaded library. Each
// entry counts its calls and answers 0; TestZmiCalls(name) answers an entry's count.
#include <atomic>
#include <cstdint>
#include <cstring>

// C linkage leaves the names unmangled, so a lookup by the plain name finds each entry, and
// default visibility exports it even when the library is built with hidden symbols. The parameter
// types are no part of such a symbol, so nothing checks them at load time: keep each list equal to
// what callers pass.
#define TESTZMI_API extern "C" __attribute__((visibility("default")))

namespace {

// A name's position here is its counter's index in calls. An entry whose name is missing from this
// table still answers 0, but its calls go uncounted.
constexpr const char* kNames[] = {
    "VlConnectServer",  "VlDisconnect",      "VlGetServerName",   "VlStart",          "VlStop",
    "VlGetDbNamesData", "VlFreeDbNamesData", "VlGetDbName",       "VlCreateDatabase", "VlDropDatabase",
    "VlModifyDatabase", "VlCheckDbInfo",     "VlGetDbServerName", "VlGetDbFlags",     "VlGetDbDictionaryPath",
    "VlGetDbDataPath",  "VlGetDSN",          "VlCountDSNs",       "VlListDSNs",       "VlCreateDSN",
    "VlDeleteDSN",      "VlModifyDSN",       "VlGetEngineInformation",
};
// Zero at load as static storage and not reset afterwards, so tests that share the loaded library
// should compare counts before and after a call.
std::atomic<int> calls[std::size(kNames)];

uint16_t Count(const char* name) {
  for (size_t i = 0; i < std::size(kNames); ++i) {
    if (std::strcmp(kNames[i], name) == 0) ++calls[i];
  }
  return 0;
}

}  // namespace

// Gives -1 for a name outside the table, such as VlGetDSNEx, which keeps an unknown entry apart
// from a known one not called yet (0).
TESTZMI_API int TestZmiCalls(const char* name) {
  for (size_t i = 0; i < std::size(kNames); ++i) {
    if (std::strcmp(kNames[i], name) == 0) return calls[i].load();
  }
  return -1;
}

// The one entry that writes an output: handle must point to writable storage, and each connection
// gets the same value 1.
TESTZMI_API uint16_t VlConnectServer(const char*, const char*, const char*, int32_t* handle) {
  *handle = 1;
  return Count("VlConnectServer");
}
TESTZMI_API uint16_t VlDisconnect(int32_t) { return Count("VlDisconnect"); }
TESTZMI_API uint16_t VlGetServerName(int32_t, uint32_t*, char*) { return Count("VlGetServerName"); }
TESTZMI_API uint16_t VlStart(int32_t) { return Count("VlStart"); }
TESTZMI_API uint16_t VlStop(int32_t) { return Count("VlStop"); }
TESTZMI_API uint16_t VlGetDbNamesData(int32_t, uint32_t*) { return Count("VlGetDbNamesData"); }
TESTZMI_API uint16_t VlFreeDbNamesData(int32_t) { return Count("VlFreeDbNamesData"); }
TESTZMI_API uint16_t VlGetDbName(int32_t, uint32_t, uint32_t*, char*) { return Count("VlGetDbName"); }
TESTZMI_API uint16_t VlCreateDatabase(int32_t, const char*, const char*, const char*, uint32_t) {
  return Count("VlCreateDatabase");
}
TESTZMI_API uint16_t VlDropDatabase(int32_t, const char*, uint8_t) { return Count("VlDropDatabase"); }
TESTZMI_API uint16_t VlModifyDatabase(int32_t, const char*, const char*, const char*, const char*, uint32_t) {
  return Count("VlModifyDatabase");
}
TESTZMI_API uint16_t VlCheckDbInfo(int32_t, const char*, uint32_t) { return Count("VlCheckDbInfo"); }
TESTZMI_API uint16_t VlGetDbServerName(int32_t, const char*, uint32_t*, char*, uint16_t*) {
  return Count("VlGetDbServerName");
}
TESTZMI_API uint16_t VlGetDbFlags(int32_t, const char*, uint32_t*) { return Count("VlGetDbFlags"); }
TESTZMI_API uint16_t VlGetDbDictionaryPath(int32_t, const char*, uint32_t*, char*) {
  return Count("VlGetDbDictionaryPath");
}
TESTZMI_API uint16_t VlGetDbDataPath(int32_t, const char*, uint32_t*, char*) { return Count("VlGetDbDataPath"); }
TESTZMI_API uint16_t VlGetDSN(int32_t, const char*, uint32_t*, char*, uint32_t*, char*) { return Count("VlGetDSN"); }
// As in the other entries after the connect, the output is left untouched: a caller that set its
// count to 5 still reads 5 after the answer 0.
TESTZMI_API uint16_t VlCountDSNs(int32_t, uint32_t*, char16_t) { return Count("VlCountDSNs"); }
TESTZMI_API uint16_t VlListDSNs(int32_t, uint32_t*, char*, char16_t) { return Count("VlListDSNs"); }
TESTZMI_API uint16_t VlCreateDSN(int32_t, const char*, const char*, const char*, int32_t) {
  return Count("VlCreateDSN");
}
TESTZMI_API uint16_t VlDeleteDSN(int32_t, const char*) { return Count("VlDeleteDSN"); }
TESTZMI_API uint16_t VlModifyDSN(int32_t, const char*, const char*, const char*, int32_t) {
  return Count("VlModifyDSN");
}
TESTZMI_API uint16_t VlGetEngineInformation(int32_t, uint8_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t*) {
  return Count("VlGetEngineInformation");
}

// The management-interface wrappers (unit Zmi): the 24 calls of the management
// library "w3zmiv78.dll", bound by name on the first call that needs one and unbound at
// the package's end (or after a binding that failed).
//
// Each wrapper answers the library's 16-bit status (0 for success), or
// ZMI_STATUS_LOAD_FAILED when the library cannot be loaded or binding or starting it
// raised (every call tries again until it binds), or ZMI_STATUS_ENTRY_MISSING when the
// bound library lacks the entry called. A non-zero status of the library's VlStart is
// answered to the call that bound it, whose own entry is then not called; the library
// stays bound and later calls go through. Texts are 8-bit; an in-out size goes in as
// the buffer's capacity.
//
// Thread-safe: the calls of all threads run under one multi-reader lock and may run
// at once; binding and unbinding take it exclusively and wait for running calls.
#pragma once

#include <cstdint>

#include "components/core/dacore_api.h"

namespace vl {

inline constexpr uint16_t ZMI_STATUS_LOAD_FAILED = 7590;
inline constexpr uint16_t ZMI_STATUS_ENTRY_MISSING = 7591;

// The filter of VlCountDSNs and VlListDSNs.
inline constexpr char16_t DSN_Filter_True = 1;
inline constexpr char16_t DSN_Filter_False = 0;

}  // namespace vl

// Exported under their own names for the driver packages and applications; they
// forward to vl::zmi below. No C++ exception leaves them: one that the library raises
// is answered as ZMI_STATUS_LOAD_FAILED.
extern "C" {
W64DACORE_API uint16_t VlConnectServer(const char* server, const char* user, const char* password, int32_t* handle);
W64DACORE_API uint16_t VlDisconnect(int32_t handle);
W64DACORE_API uint16_t VlGetServerName(int32_t handle, uint32_t* size, char* buffer);
W64DACORE_API uint16_t VlStart(int32_t zero);
// `zero` is never read: the library is called with 0.
W64DACORE_API uint16_t VlStop(int32_t* zero);
W64DACORE_API uint16_t VlGetDbNamesData(int32_t handle, uint32_t* count);
W64DACORE_API uint16_t VlFreeDbNamesData(int32_t handle);
W64DACORE_API uint16_t VlGetDbName(int32_t handle, uint32_t index, uint32_t* size, char* buffer);
W64DACORE_API uint16_t VlCreateDatabase(int32_t handle, const char* name, const char* dictionary, const char* data,
                                        uint32_t flags);
W64DACORE_API uint16_t VlDropDatabase(int32_t handle, const char* name, uint8_t flag);
W64DACORE_API uint16_t VlModifyDatabase(int32_t handle, const char* old_name, const char* new_name,
                                        const char* dictionary, const char* data, uint32_t flags);
W64DACORE_API uint16_t VlCheckDbInfo(int32_t handle, const char* name, uint32_t flags);
W64DACORE_API uint16_t VlGetDbServerName(int32_t handle, const char* name, uint32_t* size, char* buffer,
                                         uint16_t* value);
W64DACORE_API uint16_t VlGetDbFlags(int32_t handle, const char* name, uint32_t* flags);
W64DACORE_API uint16_t VlGetDbDictionaryPath(int32_t handle, const char* name, uint32_t* size, char* buffer);
W64DACORE_API uint16_t VlGetDbDataPath(int32_t handle, const char* name, uint32_t* size, char* buffer);
W64DACORE_API uint16_t VlGetDSN(int32_t handle, const char* name, uint32_t* description_size, char* description,
                                uint32_t* database_size, char* database);
W64DACORE_API uint16_t VlCountDSNs(int32_t handle, uint32_t* count, char16_t filter);
W64DACORE_API uint16_t VlListDSNs(int32_t handle, uint32_t* size, char* buffer, char16_t filter);
W64DACORE_API uint16_t VlCreateDSN(int32_t handle, const char* name, const char* description, const char* database,
                                   int32_t open_mode);
W64DACORE_API uint16_t VlDeleteDSN(int32_t handle, const char* name);
W64DACORE_API uint16_t VlGetDSNEx(int32_t handle, const char* name, uint32_t* description_size, char* description,
                                  uint32_t* database_size, char* database, int32_t* open_mode);
W64DACORE_API uint16_t VlModifyDSN(int32_t handle, const char* name, const char* description, const char* database,
                                   int32_t open_mode);
W64DACORE_API uint16_t VlGetEngineInformation(int32_t handle, uint8_t* engine_type, uint32_t* major, uint32_t* minor,
                                              uint32_t* reserved, uint32_t* platform_code);
}

// The package's own calls: hidden, so that no module loaded beside the package stands
// in for them. They let an exception of the library pass (the lock released).
namespace vl::zmi {

#define VL_ZMI_DECLARE(name) extern decltype(::name) name;
VL_ZMI_DECLARE(VlConnectServer)
VL_ZMI_DECLARE(VlDisconnect)
VL_ZMI_DECLARE(VlGetServerName)
VL_ZMI_DECLARE(VlStart)
VL_ZMI_DECLARE(VlStop)
VL_ZMI_DECLARE(VlGetDbNamesData)
VL_ZMI_DECLARE(VlFreeDbNamesData)
VL_ZMI_DECLARE(VlGetDbName)
VL_ZMI_DECLARE(VlCreateDatabase)
VL_ZMI_DECLARE(VlDropDatabase)
VL_ZMI_DECLARE(VlModifyDatabase)
VL_ZMI_DECLARE(VlCheckDbInfo)
VL_ZMI_DECLARE(VlGetDbServerName)
VL_ZMI_DECLARE(VlGetDbFlags)
VL_ZMI_DECLARE(VlGetDbDictionaryPath)
VL_ZMI_DECLARE(VlGetDbDataPath)
VL_ZMI_DECLARE(VlGetDSN)
VL_ZMI_DECLARE(VlCountDSNs)
VL_ZMI_DECLARE(VlListDSNs)
VL_ZMI_DECLARE(VlCreateDSN)
VL_ZMI_DECLARE(VlDeleteDSN)
VL_ZMI_DECLARE(VlGetDSNEx)
VL_ZMI_DECLARE(VlModifyDSN)
VL_ZMI_DECLARE(VlGetEngineInformation)
#undef VL_ZMI_DECLARE

// Unbinds: VlStop with 0, the library freed, every entry forgotten; nothing when
// unbound. Also what a failed binding and the unit's end do.
void UnloadZmiLibrary();

// The unit's start (the lock made) and end (unbound as after a failed binding, the
// lock freed); package.cpp runs them.
void ZmiUnitStart();
void ZmiUnitEnd();

}  // namespace vl::zmi

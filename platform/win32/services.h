// The service control manager's subset: the services of the root's registry.
//
// The database is HKLM "SYSTEM\CurrentControlSet\Services\<name>" ("Type", "Start",
// "Group", "ImagePath", "DisplayName"). A driver service (Type 1 or 2) lives in the
// root's machine host (platform/ksim/host): loaded RUNNING, inside its entry
// START_PENDING, unloading STOP_PENDING, else STOPPED; with no host running it is
// STOPPED and a start or stop answers ERROR_NOT_READY. An own-process service has no
// program here: its state is a record in KORDB_ROOT/scm/ that `vqsc state` sets and
// start and stop move. Administrators (uid 0 or the owner of KORDB_ROOT, checked before
// anything is read) get every right; others connect and query only (ERROR_ACCESS_DENIED).
// Handles come from the handle table. Thread-safe; starts and stops block until the
// driver's entry or unload has returned.
#pragma once

#include "platform/win32/system_messages.h"
#include "platform/win32/win_types.h"

struct SC_HANDLE__;
using SC_HANDLE = SC_HANDLE__*;

constexpr DWORD SC_MANAGER_CONNECT = 0x0001;
constexpr DWORD SC_MANAGER_ENUMERATE_SERVICE = 0x0004;
constexpr DWORD SC_MANAGER_ALL_ACCESS = 0xF003F;

constexpr DWORD SERVICE_QUERY_CONFIG = 0x0001;
constexpr DWORD SERVICE_QUERY_STATUS = 0x0004;
constexpr DWORD SERVICE_START = 0x0010;
constexpr DWORD SERVICE_STOP = 0x0020;
constexpr DWORD SERVICE_ALL_ACCESS = 0xF01FF;

constexpr DWORD SERVICE_KERNEL_DRIVER = 0x1;
constexpr DWORD SERVICE_FILE_SYSTEM_DRIVER = 0x2;
constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x10;

constexpr DWORD SERVICE_AUTO_START = 2;
constexpr DWORD SERVICE_DEMAND_START = 3;
constexpr DWORD SERVICE_DISABLED = 4;

constexpr DWORD SERVICE_STOPPED = 1;
constexpr DWORD SERVICE_START_PENDING = 2;
constexpr DWORD SERVICE_STOP_PENDING = 3;
constexpr DWORD SERVICE_RUNNING = 4;
constexpr DWORD SERVICE_CONTINUE_PENDING = 5;
constexpr DWORD SERVICE_PAUSE_PENDING = 6;
constexpr DWORD SERVICE_PAUSED = 7;

constexpr DWORD SERVICE_CONTROL_STOP = 1;
constexpr DWORD SERVICE_ACCEPT_STOP = 1;

struct SERVICE_STATUS {
  DWORD dwServiceType;
  DWORD dwCurrentState;
  DWORD dwControlsAccepted;
  DWORD dwWin32ExitCode;
  DWORD dwServiceSpecificExitCode;
  DWORD dwCheckPoint;
  DWORD dwWaitHint;
};
using LPSERVICE_STATUS = SERVICE_STATUS*;

namespace vqwin {

// Sets the record of own-process service `name` (its Services key must exist): false
// with the last error set.
bool set_service_record(LPCWSTR name, DWORD state);

}  // namespace vqwin

VQWIN_API SC_HANDLE OpenSCManagerW(LPCWSTR machine, LPCWSTR database, DWORD access);
VQWIN_API SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR name, DWORD access);
// "DisplayName", else the key's name; `size` in units, in and out (without terminator
// out; the needed length with ERROR_INSUFFICIENT_BUFFER).
VQWIN_API BOOL GetServiceDisplayNameW(SC_HANDLE manager, LPCWSTR name, LPWSTR display, LPDWORD size);
VQWIN_API BOOL QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status);
VQWIN_API BOOL StartServiceW(SC_HANDLE service, DWORD argument_count, LPCWSTR* arguments);
VQWIN_API BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status);
VQWIN_API BOOL CloseServiceHandle(SC_HANDLE handle);

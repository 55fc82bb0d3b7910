// The registry functions of the stand-in (advapi32's Reg*W subset the system calls).
//
// Keys live in the SQLite store of the current KORDB_ROOT (KORDB_ROOT/registry.db),
// shared by every process of that root; the root is read at each call on a predefined
// key, so a test that points KORDB_ROOT elsewhere gets its own registry, while an open
// key stays in the store it was opened in. Three hives: HKEY_CLASSES_ROOT (its own
// hive, not a merged view), HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE. This is a 64-bit
// process: the view flags KEY_WOW64_32KEY and KEY_WOW64_64KEY are ignored.
//
// As on Windows every function returns its error number and leaves the thread's last
// error alone. Key handles come from the stand-in's handle table; a key deleted while
// a handle to it is open answers ERROR_KEY_DELETED. Names compare with ASCII case
// folding and keep their case; a key name has at most 255 units, a value name at most
// 16383. Text values (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) are stored with their
// terminators, added when the caller's data lacks them, so a reader never runs off
// the end. Class names of keys are not kept; volatile keys are kept like others.
//
// A store that group or others can write, or that another user owns, is refused with a
// message on stderr and ERROR_ACCESS_DENIED (checked when a process first opens it).
//
// Thread-safe. A call may block while another process writes the store.
#pragma once

#include <functional>

#include "platform/win32/win_types.h"

// Predefined keys, sign-extended as on Win64.
inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(0x80000000)));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(0x80000001)));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(0x80000002)));

// Access rights of a key handle.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_EXECUTE = 0x20019;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_DWORD_LITTLE_ENDIAN = 4;
constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;  // refused by RegSetValueExW (ERROR_INVALID_PARAMETER)
constexpr DWORD REG_LINK = 6;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;
constexpr DWORD REG_QWORD_LITTLE_ENDIAN = 11;

// RegCreateKeyExW options and dispositions.
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_OPTION_VOLATILE = 1;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

VQWIN_API LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                                  REGSAM samDesired, const SECURITY_ATTRIBUTES* lpSecurityAttributes, PHKEY phkResult,
                                  LPDWORD lpdwDisposition);
VQWIN_API LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
VQWIN_API LSTATUS RegCloseKey(HKEY hKey);
VQWIN_API LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                                   LPDWORD lpcbData);
VQWIN_API LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                                 DWORD cbData);
VQWIN_API LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                                LPWSTR lpClass, LPDWORD lpcchClass, FILETIME* lpftLastWriteTime);
VQWIN_API LSTATUS RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                                LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
VQWIN_API LSTATUS RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                                   LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                                   LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                                   LPDWORD lpcbSecurityDescriptor, FILETIME* lpftLastWriteTime);
VQWIN_API LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);
VQWIN_API LSTATUS RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, DWORD Reserved);
VQWIN_API LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);
VQWIN_API LSTATUS RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey);

// Not of Windows: moves the committed changes of each registry store this process has
// open out of its write-ahead file (registry.db-wal) into registry.db, so that a copy
// of registry.db alone holds them. vqreg calls it after each change, the engine at its
// stop. May wait for other processes' registry calls in progress (at most 30 s).
// ERROR_SUCCESS, or the store's error (also told on stderr).
VQWIN_API LSTATUS checkpointRegistry();

namespace vqwin {

// The value types that hold UTF-16 text (with their terminators).
inline bool is_text_type(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Runs `body` as one transaction of the current root's store (RegistryStore::transact):
// the Reg* calls it makes on this thread are all kept when it answers ERROR_SUCCESS and
// none is kept otherwise. Returns the body's answer, or the store's error when the
// transaction cannot begin or commit.
LSTATUS registry_transaction(const std::function<LSTATUS()>& body);

}  // namespace vqwin

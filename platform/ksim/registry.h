// The registry as drivers see it: "\Registry\Machine\..." is the machine's
// HKEY_LOCAL_MACHINE (the root's registry store, or a store of its own in tests).
//
// Keys are kernel handles (ZwClose). Access masks are accepted and not enforced. Values
// come back as stored: the caller judges their type. RtlQueryRegistryValues reads
// named values below a base key, calling a table's routine once per string of a
// multi-string (an unterminated string is cut at the value's end, an odd byte count
// loses its last byte: no reader reads past a value) until a routine fails. Above
// PASSIVE_LEVEL every call is recorded by the verifier. Tests can make the next calls
// fail with STATUS_INSUFFICIENT_RESOURCES.
#pragma once

#include "platform/ksim/kernel_types.h"

struct OBJECT_ATTRIBUTES {
  ULONG Length;
  HANDLE RootDirectory;  // a key the name is relative to, or null
  PUNICODE_STRING ObjectName;
  ULONG Attributes;
  PVOID SecurityDescriptor;
  PVOID SecurityQualityOfService;
};
using POBJECT_ATTRIBUTES = OBJECT_ATTRIBUTES*;

constexpr ULONG OBJ_CASE_INSENSITIVE = 0x00000040;
constexpr ULONG OBJ_KERNEL_HANDLE = 0x00000200;

inline void InitializeObjectAttributes(POBJECT_ATTRIBUTES attributes, PUNICODE_STRING name, ULONG flags,
                                       HANDLE root, PVOID security) {
  *attributes = {sizeof(OBJECT_ATTRIBUTES), root, name, flags, security, nullptr};
}

constexpr ACCESS_MASK KEY_QUERY_VALUE = 0x0001;
constexpr ACCESS_MASK KEY_SET_VALUE = 0x0002;
constexpr ACCESS_MASK KEY_READ = 0x00020019;
constexpr ACCESS_MASK KEY_WRITE = 0x00020006;
constexpr ACCESS_MASK KEY_ALL_ACCESS = 0x000F003F;

constexpr ULONG REG_NONE = 0;
constexpr ULONG REG_SZ = 1;
constexpr ULONG REG_EXPAND_SZ = 2;
constexpr ULONG REG_BINARY = 3;
constexpr ULONG REG_DWORD = 4;
constexpr ULONG REG_MULTI_SZ = 7;
constexpr ULONG REG_QWORD = 11;

constexpr ULONG REG_OPTION_NON_VOLATILE = 0;
constexpr ULONG REG_CREATED_NEW_KEY = 1;
constexpr ULONG REG_OPENED_EXISTING_KEY = 2;

enum KEY_VALUE_INFORMATION_CLASS {
  KeyValueBasicInformation = 0,
  KeyValueFullInformation = 1,
  KeyValuePartialInformation = 2,
};

struct KEY_VALUE_PARTIAL_INFORMATION {
  ULONG TitleIndex;
  ULONG Type;
  ULONG DataLength;
  UCHAR Data[1];
};
using PKEY_VALUE_PARTIAL_INFORMATION = KEY_VALUE_PARTIAL_INFORMATION*;

KSIM_API NTSTATUS ZwOpenKey(PHANDLE key, ACCESS_MASK desired_access, POBJECT_ATTRIBUTES attributes);
KSIM_API NTSTATUS ZwCreateKey(PHANDLE key, ACCESS_MASK desired_access, POBJECT_ATTRIBUTES attributes,
                              ULONG title_index, PUNICODE_STRING key_class, ULONG create_options,
                              PULONG disposition);
// KeyValuePartialInformation only. A buffer shorter than the answer gets
// STATUS_BUFFER_TOO_SMALL (shorter than the head) or STATUS_BUFFER_OVERFLOW (the head
// filled, no data); either way *result_length is the length needed.
KSIM_API NTSTATUS ZwQueryValueKey(HANDLE key, PUNICODE_STRING value_name, KEY_VALUE_INFORMATION_CLASS information_class,
                                  PVOID information, ULONG length, PULONG result_length);
KSIM_API NTSTATUS ZwSetValueKey(HANDLE key, PUNICODE_STRING value_name, ULONG title_index, ULONG type, PVOID data,
                                ULONG data_size);

constexpr ULONG RTL_REGISTRY_ABSOLUTE = 0;
constexpr ULONG RTL_REGISTRY_SERVICES = 1;
constexpr ULONG RTL_REGISTRY_CONTROL = 2;
constexpr ULONG RTL_REGISTRY_WINDOWS_NT = 3;
constexpr ULONG RTL_REGISTRY_HANDLE = 0x40000000;
constexpr ULONG RTL_REGISTRY_OPTIONAL = 0x80000000;

constexpr ULONG RTL_QUERY_REGISTRY_REQUIRED = 0x00000004;
constexpr ULONG RTL_QUERY_REGISTRY_NOVALUE = 0x00000008;
constexpr ULONG RTL_QUERY_REGISTRY_NOEXPAND = 0x00000010;
constexpr ULONG RTL_QUERY_REGISTRY_DIRECT = 0x00000020;

using RTL_QUERY_REGISTRY_ROUTINE = NTSTATUS(PWSTR value_name, ULONG value_type, PVOID value_data, ULONG value_length,
                                            PVOID context, PVOID entry_context);
using PRTL_QUERY_REGISTRY_ROUTINE = RTL_QUERY_REGISTRY_ROUTINE*;

struct RTL_QUERY_REGISTRY_TABLE {
  PRTL_QUERY_REGISTRY_ROUTINE QueryRoutine;
  ULONG Flags;
  PWSTR Name;
  PVOID EntryContext;
  ULONG DefaultType;
  PVOID DefaultData;
  ULONG DefaultLength;
};
using PRTL_QUERY_REGISTRY_TABLE = RTL_QUERY_REGISTRY_TABLE*;

// `path` is below the base `relative_to` names (RTL_REGISTRY_CONTROL:
// "System\CurrentControlSet\Control"; ABSOLUTE: a full "\Registry\Machine\..." name;
// with RTL_REGISTRY_HANDLE it is a key handle). The table ends at an entry with neither
// routine nor name. DIRECT entries store a REG_DWORD's value in the ULONG EntryContext
// points to, and a string into the UNICODE_STRING it points to (its buffer as given, or
// allocated from paged pool when null). A missing value is skipped, or answers
// STATUS_OBJECT_NAME_NOT_FOUND when REQUIRED, unless the entry gives a default.
KSIM_API NTSTATUS RtlQueryRegistryValues(ULONG relative_to, PCWSTR path, PRTL_QUERY_REGISTRY_TABLE query_table,
                                         PVOID context, PVOID environment);

// Basic types of the kernel stand-in's driver interface.
//
// Drivers built on the stand-in include platform/ksim/kernel.h, which includes this
// header first. Names follow the Windows kernel where a driver names them; sizes are
// those of a 64-bit kernel: `ULONG` is 32 bits, pointers and `ULONG_PTR` 64, and wide
// text is UTF-16 (`WCHAR` is `char16_t`). Layouts that no driver fixes are ours.
#pragma once

#include <cstddef>
#include <cstdint>

// Every kernel call is a C function exported by libvqksim.so; the machine's C++
// interface is exported with KSIM_EXPORT. Everything else in the library is hidden.
#define KSIM_API extern "C" __attribute__((visibility("default")))
#define KSIM_EXPORT __attribute__((visibility("default")))

using UCHAR = uint8_t;
using CHAR = char;
using CCHAR = char;
using USHORT = uint16_t;
using CSHORT = int16_t;
using ULONG = uint32_t;
using LONG = int32_t;
using ULONGLONG = uint64_t;
using LONGLONG = int64_t;
using ULONG64 = uint64_t;
using LONG64 = int64_t;
using ULONG_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using SIZE_T = size_t;
using BOOLEAN = uint8_t;
using NTSTATUS = LONG;
using KPRIORITY = LONG;
using ACCESS_MASK = ULONG;
using WCHAR = char16_t;
using PWSTR = WCHAR*;
using PCWSTR = const WCHAR*;
using PVOID = void*;
using HANDLE = void*;
using PHANDLE = HANDLE*;
using PULONG = ULONG*;
using PLONG = LONG*;
using PUCHAR = UCHAR*;

constexpr BOOLEAN TRUE = 1;
constexpr BOOLEAN FALSE = 0;

constexpr ULONG PAGE_SIZE = 4096;
constexpr ULONG PAGE_SHIFT = 12;

union LARGE_INTEGER {
  struct {
    ULONG LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};
using PLARGE_INTEGER = LARGE_INTEGER*;
using PHYSICAL_ADDRESS = LARGE_INTEGER;

struct UNICODE_STRING {
  USHORT Length;         // bytes, without a terminator
  USHORT MaximumLength;  // bytes of Buffer
  PWSTR Buffer;
};
using PUNICODE_STRING = UNICODE_STRING*;
using PCUNICODE_STRING = const UNICODE_STRING*;

struct LIST_ENTRY {
  LIST_ENTRY* Flink;
  LIST_ENTRY* Blink;
};
using PLIST_ENTRY = LIST_ENTRY*;

using KPROCESSOR_MODE = CCHAR;
enum MODE { KernelMode = 0, UserMode = 1 };

// The record of type `type` whose member `field` lies at `address`.
#define CONTAINING_RECORD(address, type, field) \
  (reinterpret_cast<type*>(reinterpret_cast<char*>(address) - offsetof(type, field)))

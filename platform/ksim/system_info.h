// System information: memory counts, the version, the debug flag, the processor
// features and the processor count, all from the machine's profile (tests change the
// available and committed pages while the machine runs).
#pragma once

#include "platform/ksim/kernel_types.h"

enum SYSTEM_INFORMATION_CLASS { SystemBasicInformation = 0, SystemPerformanceInformation = 2 };

struct SYSTEM_BASIC_INFORMATION {
  ULONG PageSize;
  ULONG NumberOfProcessors;
  ULONG_PTR NumberOfPhysicalPages;
  ULONG_PTR LowestPhysicalPageNumber;
  ULONG_PTR HighestPhysicalPageNumber;
};

struct SYSTEM_PERFORMANCE_INFORMATION {
  ULONG_PTR AvailablePages;
  ULONG_PTR CommittedPages;
};

// STATUS_INFO_LENGTH_MISMATCH when `length` is not the class's size (the size is in
// *return_length when that is given), STATUS_INVALID_INFO_CLASS for another class.
// Above PASSIVE_LEVEL the call is recorded by the verifier.
KSIM_API NTSTATUS ZwQuerySystemInformation(SYSTEM_INFORMATION_CLASS information_class, PVOID information,
                                           ULONG length, PULONG return_length);

struct RTL_OSVERSIONINFOW {
  ULONG dwOSVersionInfoSize;
  ULONG dwMajorVersion;
  ULONG dwMinorVersion;
  ULONG dwBuildNumber;
  ULONG dwPlatformId;
  WCHAR szCSDVersion[128];
};
using PRTL_OSVERSIONINFOW = RTL_OSVERSIONINFOW*;

struct RTL_OSVERSIONINFOEXW {
  ULONG dwOSVersionInfoSize;
  ULONG dwMajorVersion;
  ULONG dwMinorVersion;
  ULONG dwBuildNumber;
  ULONG dwPlatformId;
  WCHAR szCSDVersion[128];
  USHORT wServicePackMajor;
  USHORT wServicePackMinor;
  USHORT wSuiteMask;
  UCHAR wProductType;
  UCHAR wReserved;
};

constexpr ULONG VER_PLATFORM_WIN32_NT = 2;
constexpr UCHAR VER_NT_WORKSTATION = 1;
constexpr UCHAR VER_NT_SERVER = 3;

// Fills the record whose size dwOSVersionInfoSize gives (the extended one also gets the
// product type); STATUS_INVALID_PARAMETER for another size.
KSIM_API NTSTATUS RtlGetVersion(PRTL_OSVERSIONINFOW version_information);

KSIM_API BOOLEAN KsimIsDebugBuild();
// The processor's CPUID leaf `leaf` as {EAX, EBX, ECX, EDX}: leaf 1 carries the profile's
// feature bits in EDX; every other register and leaf reads 0.
KSIM_API void KsimCpuid(ULONG leaf, ULONG registers[4]);

// The machine's virtual processor count, set when a machine starts.
KSIM_API CCHAR KeNumberProcessors;

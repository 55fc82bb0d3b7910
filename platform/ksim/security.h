// Privileges of the caller of a request.
//
// A request from kernel mode holds every privilege. One from user mode holds them when
// the calling thread acts for an administrator (whose token holds every privilege), and
// none otherwise.
#pragma once

#include "platform/ksim/kernel_types.h"

struct LUID {
  ULONG LowPart;
  LONG HighPart;
};

constexpr LONG SE_TCB_PRIVILEGE = 7;
constexpr LONG SE_BACKUP_PRIVILEGE = 17;
constexpr LONG SE_MANAGE_VOLUME_PRIVILEGE = 28;

inline LUID RtlConvertLongToLuid(LONG value) { return LUID{static_cast<ULONG>(value), value < 0 ? -1 : 0}; }

KSIM_API BOOLEAN SeSinglePrivilegeCheck(LUID privilege, KPROCESSOR_MODE previous_mode);

// Memory descriptor lists.
//
// An MDL describes a virtual range (StartVa is its page, ByteOffset the start within
// that page, ByteCount its length) and one frame number per page, which follow the
// record. Pool and caller buffers carry pseudo-frames (the page address >> 12 with
// KSIM_PSEUDO_FRAME set): the address space is the host's, so such a buffer's system
// address is its own address. MDLs of simulated RAM (physical_memory.h) carry real
// frames, which only mapping windows reach. MDLs are pool blocks of the tag "Mdl ".
//
// Tests make MmGetSystemAddressForMdlSafe fail the next n mappings and
// MmProbeAndLockPages raise a chosen status.
#pragma once

#include "platform/ksim/kernel_types.h"

struct IRP;
using PIRP = IRP*;

using PFN_NUMBER = ULONG_PTR;
using PPFN_NUMBER = PFN_NUMBER*;

constexpr PFN_NUMBER KSIM_PSEUDO_FRAME = PFN_NUMBER(1) << 62;

struct MDL {
  MDL* Next;
  ULONG Size;  // bytes of the record and its frame array
  CSHORT MdlFlags;
  CSHORT Reserved;
  PVOID MappedSystemVa;
  PVOID StartVa;
  ULONG ByteCount;
  ULONG ByteOffset;
};
using PMDL = MDL*;

constexpr CSHORT MDL_MAPPED_TO_SYSTEM_VA = 0x0001;
constexpr CSHORT MDL_PAGES_LOCKED = 0x0002;
constexpr CSHORT MDL_SOURCE_IS_NONPAGED_POOL = 0x0004;
constexpr CSHORT MDL_PARTIAL = 0x0010;
constexpr CSHORT MDL_PAGES_OF_RAM = 0x0100;  // frames of simulated RAM, from MmAllocatePagesForMdl

enum LOCK_OPERATION { IoReadAccess = 0, IoWriteAccess = 1, IoModifyAccess = 2 };
enum MM_PAGE_PRIORITY { LowPagePriority = 0, NormalPagePriority = 16, HighPagePriority = 32 };

inline PVOID MmGetMdlVirtualAddress(const MDL* mdl) {
  return static_cast<char*>(mdl->StartVa) + mdl->ByteOffset;
}
inline ULONG MmGetMdlByteCount(const MDL* mdl) { return mdl->ByteCount; }
inline ULONG MmGetMdlByteOffset(const MDL* mdl) { return mdl->ByteOffset; }
inline PPFN_NUMBER MmGetMdlPfnArray(MDL* mdl) { return reinterpret_cast<PPFN_NUMBER>(mdl + 1); }

// Pages spanned by `length` bytes from `address`.
inline ULONG_PTR ADDRESS_AND_SIZE_TO_SPAN_PAGES(const void* address, SIZE_T length) {
  const ULONG_PTR offset = reinterpret_cast<ULONG_PTR>(address) & (PAGE_SIZE - 1);
  return (offset + length + PAGE_SIZE - 1) >> PAGE_SHIFT;
}

// Any length; null when `length` is 0 or the pool refuses the record. `secondary_buffer`,
// `charge_quota` and `irp` are not used.
KSIM_API PMDL IoAllocateMdl(PVOID virtual_address, ULONG length, BOOLEAN secondary_buffer, BOOLEAN charge_quota,
                            PIRP irp);
KSIM_API void IoFreeMdl(PMDL mdl);
KSIM_API void MmBuildMdlForNonPagedPool(PMDL mdl);
// Locks the pages (fills the frames); raises ksim::RaisedStatus only where a test asked
// for it.
KSIM_API void MmProbeAndLockPages(PMDL mdl, KPROCESSOR_MODE access_mode, LOCK_OPERATION operation);
KSIM_API void MmUnlockPages(PMDL mdl);
// Makes `target` describe `length` bytes of `source` from `virtual_address` (length 0:
// to the end of the source), with the source's frames for those pages.
KSIM_API void IoBuildPartialMdl(PMDL source, PMDL target, PVOID virtual_address, ULONG length);
// The system address of the described range: the mapped address when the MDL is mapped
// or describes non-paged pool, else it is mapped now (MDL_MAPPED_TO_SYSTEM_VA set).
// Null when a test made the mapping fail, or for frames of simulated RAM.
KSIM_API PVOID MmGetSystemAddressForMdlSafe(PMDL mdl, ULONG priority);

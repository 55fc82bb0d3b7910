/*
 * Builds and fills memory descriptor lists: a header followed by one frame number for each page
 * the buffer touches. AllocateMdl makes the record with its frames unset;
 * MmBuildMdlForNonPagedPool, MmProbeAndLockPages or IoBuildPartialMdl then fills the frames and
 * sets flags, and MmGetSystemAddressForMdlSafe reads those flags to decide whether it has an
 * address to give. Misuse detected here goes to the verifier and leaves the MDL as it was.
 * Injected failures are counted down in the kernel context's MdlFaults, which probing and mapping
 * consult before they change the MDL.
 */
#include "platform/ksim/memory/mdl.h"

#include <cstring>

#include "platform/ksim/core/kernel_context.h"
#include "platform/ksim/core/pool_fault_plan.h"
#include "platform/ksim/executive.h"
#include "platform/ksim/pool.h"

namespace ksim {

namespace {

constexpr ULONG kMdlTag = PoolTag("Mdl ");

// Recovered from Size, which AllocateMdl sets from the range it was given. It may exceed the pages
// now described, so a record can be refilled for a shorter range.
size_t FrameCapacity(const MDL* mdl) { return (mdl->Size - sizeof(MDL)) / sizeof(PFN_NUMBER); }

size_t SpannedPages(const MDL* mdl) {
  return ADDRESS_AND_SIZE_TO_SPAN_PAGES(MmGetMdlVirtualAddress(mdl), mdl->ByteCount);
}

// Pool and caller buffers: the host address space is the kernel's, so each page's frame
// is a pseudo-frame of its own address.
void FillPseudoFrames(PMDL mdl) {
  const PFN_NUMBER first = reinterpret_cast<ULONG_PTR>(mdl->StartVa) >> PAGE_SHIFT;
  PFN_NUMBER* frames = MmGetMdlPfnArray(mdl);
  for (size_t i = 0; i < SpannedPages(mdl); ++i) frames[i] = (first + i) | KSIM_PSEUDO_FRAME;
}

void RecordMisuse(const std::string& text) { Kernel().verifier.Record(ViolationKind::kMemory, text); }

}  // namespace

PMDL AllocateMdl(PVOID virtual_address, SIZE_T length) {
  // Counts pages touched, not bytes over the page size: 200 bytes from offset 3996 of a page end
  // at 4196 and need two frames.
  const size_t pages = ADDRESS_AND_SIZE_TO_SPAN_PAGES(virtual_address, length);
  const size_t size = sizeof(MDL) + pages * sizeof(PFN_NUMBER);
  // Size is a ULONG; a larger record would be truncated there and FrameCapacity would come out
  // wrong.
  if (size > ULONG(-1)) return nullptr;
  auto* mdl = static_cast<PMDL>(ExAllocatePoolWithTag(NonPagedPool, size, kMdlTag));
  if (!mdl) return nullptr;
  std::memset(mdl, 0, size);
  mdl->Size = static_cast<ULONG>(size);
  mdl->StartVa = reinterpret_cast<PVOID>(reinterpret_cast<ULONG_PTR>(virtual_address) & ~ULONG_PTR(PAGE_SIZE - 1));
  mdl->ByteOffset = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(virtual_address) & (PAGE_SIZE - 1));
  mdl->ByteCount = static_cast<ULONG>(length);
  return mdl;
}

void MdlFaults::FailProbes(NTSTATUS status, int count) {
  // Stored before the count is released, so a probe that acquires the new count also sees its
  // status.
  probe_status_.store(status, std::memory_order_relaxed);
  probes_.store(count, std::memory_order_release);
}

std::optional<NTSTATUS> MdlFaults::TakeProbeFailure() {
  if (!TakeOne(probes_)) return std::nullopt;
  return probe_status_.load(std::memory_order_relaxed);
}

// Takes one failure from the counter, if any is left. The compare-exchange keeps concurrent
// callers from taking the same failure twice or driving the count below zero; a failed exchange
// reloads `now`, so the loop ends with the positive value it took from or with nothing left.
bool MdlFaults::TakeOne(std::atomic<int>& left) {
  int now = left.load(std::memory_order_acquire);
  while (now > 0 && !left.compare_exchange_weak(now, now - 1, std::memory_order_acq_rel)) {
  }
  return now > 0;
}

}  // namespace ksim

PMDL IoAllocateMdl(PVOID virtual_address, ULONG length, BOOLEAN, BOOLEAN, PIRP) {
  if (length == 0) return nullptr;
  return ksim::AllocateMdl(virtual_address, length);
}

void IoFreeMdl(PMDL mdl) {
  if (!mdl) return;
  ExFreePool(mdl);
}

void MmBuildMdlForNonPagedPool(PMDL mdl) {
  ksim::FillPseudoFrames(mdl);
  mdl->MdlFlags |= MDL_SOURCE_IS_NONPAGED_POOL;
  mdl->MappedSystemVa = MmGetMdlVirtualAddress(mdl);
}

void MmProbeAndLockPages(PMDL mdl, KPROCESSOR_MODE, LOCK_OPERATION) {
  // Comes before the frames and flags are touched: ExRaiseStatus does not return, and the MDL must
  // still read as unlocked.
  if (std::optional<NTSTATUS> status = ksim::Kernel().mdl_faults.TakeProbeFailure()) ExRaiseStatus(*status);
  ksim::FillPseudoFrames(mdl);
  mdl->MdlFlags |= MDL_PAGES_LOCKED;
}

void MmUnlockPages(PMDL mdl) {
  // Tested first because a partial MDL inherits MDL_PAGES_LOCKED from its source and would pass
  // the next check.
  if (mdl->MdlFlags & MDL_PARTIAL) {
    ksim::RecordMisuse("MmUnlockPages of a partial MDL, whose pages its source holds");
    return;
  }
  if (!(mdl->MdlFlags & MDL_PAGES_LOCKED)) {
    ksim::RecordMisuse("MmUnlockPages of an MDL whose pages are not locked");
    return;
  }
  mdl->MdlFlags &= ~(MDL_PAGES_LOCKED | MDL_MAPPED_TO_SYSTEM_VA);
  mdl->MappedSystemVa = nullptr;
}

void IoBuildPartialMdl(PMDL source, PMDL target, PVOID virtual_address, ULONG length) {
  const auto from = reinterpret_cast<ULONG_PTR>(MmGetMdlVirtualAddress(source));
  const auto at = reinterpret_cast<ULONG_PTR>(virtual_address);
  if (at < from || at - from > source->ByteCount) {
    ksim::RecordMisuse("IoBuildPartialMdl at an address outside the source MDL");
    return;
  }
  if (length == 0) length = static_cast<ULONG>(source->ByteCount - (at - from));
  if (length > source->ByteCount - (at - from)) {
    ksim::RecordMisuse("IoBuildPartialMdl beyond the end of the source MDL");
    return;
  }
  const size_t pages = ADDRESS_AND_SIZE_TO_SPAN_PAGES(virtual_address, length);
  if (pages > ksim::FrameCapacity(target)) {
    ksim::RecordMisuse("IoBuildPartialMdl into an MDL too small for the range");
    return;
  }
  // Counted between page starts, not between the addresses: with the source at offset 100 of its
  // page and the range 3996 bytes further on, the range starts at 4096 and the index is 1.
  const size_t first_page = ((at & ~ULONG_PTR(PAGE_SIZE - 1)) - reinterpret_cast<ULONG_PTR>(source->StartVa)) >> PAGE_SHIFT;
  target->StartVa = reinterpret_cast<PVOID>(at & ~ULONG_PTR(PAGE_SIZE - 1));
  target->ByteOffset = static_cast<ULONG>(at & (PAGE_SIZE - 1));
  target->ByteCount = length;
  std::memcpy(MmGetMdlPfnArray(target), MmGetMdlPfnArray(source) + first_page, pages * sizeof(PFN_NUMBER));
  // MDL_MAPPED_TO_SYSTEM_VA is left out, so a partial MDL of locked pages gets its own mapping at
  // its first lookup.
  target->MdlFlags = static_cast<CSHORT>(MDL_PARTIAL | (source->MdlFlags & (MDL_SOURCE_IS_NONPAGED_POOL | MDL_PAGES_LOCKED | MDL_PAGES_OF_RAM)));
  target->MappedSystemVa = nullptr;
  if (source->MdlFlags & MDL_SOURCE_IS_NONPAGED_POOL) {
    target->MappedSystemVa = static_cast<char*>(source->MappedSystemVa) + (at - from);
  }
}

PVOID MmGetSystemAddressForMdlSafe(PMDL mdl, ULONG) {
  // Returning before the fault counter means repeated lookups spend no injected failure.
  if (mdl->MdlFlags & (MDL_MAPPED_TO_SYSTEM_VA | MDL_SOURCE_IS_NONPAGED_POOL)) return mdl->MappedSystemVa;
  if (mdl->MdlFlags & MDL_PAGES_OF_RAM) {
    ksim::RecordMisuse("MmGetSystemAddressForMdlSafe of simulated RAM, which only windows reach");
    return nullptr;
  }
  if (!(mdl->MdlFlags & MDL_PAGES_LOCKED)) {
    ksim::RecordMisuse("MmGetSystemAddressForMdlSafe of an MDL whose pages are not locked");
    return nullptr;
  }
  if (ksim::Kernel().mdl_faults.TakeMappingFailure()) return nullptr;
  mdl->MappedSystemVa = MmGetMdlVirtualAddress(mdl);
  mdl->MdlFlags |= MDL_MAPPED_TO_SYSTEM_VA;
  return mdl->MappedSystemVa;
}

/*
 * Keeps the machine's RAM as a memory file plus a bitmap of free frames, and serves the kernel
 * calls that list ranges and hand out or take back pages. MmAllocatePagesForMdl turns byte bounds
 * into whole frames, has PhysicalMemory::Allocate write the frames it claims straight into a new
 * MDL, and marks that MDL as owning them. MmFreePagesFromMdl relies on that mark to return them
 * through PhysicalMemory::Free. The ranges are fixed at construction, while the bitmap changes
 * under the lock.
 */
#include "platform/ksim/memory/physical_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/ksim/core/kernel_context.h"
#include "platform/ksim/core/pool_fault_plan.h"
#include "platform/ksim/memory/mdl.h"
#include "platform/ksim/physical_memory.h"
#include "platform/ksim/pool.h"

namespace ksim {

namespace {
// Tag of the range lists handed to callers.
constexpr ULONG kRangeListTag = PoolTag("MmPr");
}  // namespace

PhysicalMemory::PhysicalMemory(const std::vector<MemoryRange>& ranges) : ranges_(ranges) {
  // The highest end wins whatever the order of the ranges. A range of 4 MiB at 1 MiB gives 1280
  // frames, counting the 256 below it that are not RAM.
  for (const MemoryRange& range : ranges_) frames_ = std::max(frames_, (range.base + range.length) / PAGE_SIZE);
  fd_ = memfd_create("ksim-ram", MFD_CLOEXEC);
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "memfd_create");
  if (ftruncate(fd_, static_cast<off_t>(frames_ * PAGE_SIZE)) != 0) {
    // Saved because close may overwrite errno. The descriptor is closed by hand since the
    // destructor does not run when the constructor throws.
    const int error = errno;
    close(fd_);
    throw std::system_error(error, std::generic_category(), "ftruncate of simulated RAM");
  }
  // Rounded up to whole 64-bit words. Bits start clear and only frames inside a range are set, so
  // gaps and the tail of the last word can't be handed out.
  free_.assign((frames_ + 63) / 64, 0);
  for (const MemoryRange& range : ranges_) {
    for (PFN_NUMBER frame = range.base / PAGE_SIZE; frame < (range.base + range.length) / PAGE_SIZE; ++frame) {
      free_[frame / 64] |= uint64_t(1) << (frame % 64);
    }
  }
}

PhysicalMemory::~PhysicalMemory() { close(fd_); }

bool PhysicalMemory::IsRam(PFN_NUMBER frame) const {
  for (const MemoryRange& range : ranges_) {
    if (frame >= range.base / PAGE_SIZE && frame < (range.base + range.length) / PAGE_SIZE) return true;
  }
  return false;
}

// First fit, scanning the bitmap a word at a time from `first`. It may find fewer than `count`,
// and whatever it found stays claimed for the caller.
size_t PhysicalMemory::Allocate(PFN_NUMBER first, PFN_NUMBER last, size_t count, PFN_NUMBER* frames) {
  // Without this, frames_ - 1 would wrap and the scan would index an empty bitmap.
  if (frames_ == 0) return 0;
  last = std::min<PFN_NUMBER>(last, frames_ - 1);
  std::lock_guard guard(lock_);
  size_t found = 0;
  PFN_NUMBER frame = first;
  while (found < count && frame <= last) {
    // Drops the bits below `frame`: frame 70 reads word 1 shifted right by 6, so bit 0 stands for
    // frame 70 itself.
    const uint64_t word = free_[frame / 64] >> (frame % 64);
    if (word == 0) {
      frame = (frame / 64 + 1) * 64;  // nothing free in the rest of this word
      continue;
    }
    // The count of trailing zeros is the distance to the next free frame. It is undefined for
    // zero, which the branch above has excluded.
    frame += static_cast<PFN_NUMBER>(__builtin_ctzll(word));
    // The next free bit may lie in the same word but past the bound.
    if (frame > last) break;
    free_[frame / 64] &= ~(uint64_t(1) << (frame % 64));
    frames[found++] = frame++;
  }
  return found;
}

bool PhysicalMemory::Free(PFN_NUMBER frame) {
  // The bound also keeps IsFree inside the bitmap; the RAM check keeps gaps between ranges from
  // ever becoming free.
  if (frame >= frames_ || !IsRam(frame)) return false;
  {
    std::lock_guard guard(lock_);
    // Checked under the same lock that sets the bit, so of two concurrent frees of one frame only
    // one succeeds.
    if (IsFree(frame)) return false;
    // Zero first: once the bit is set another caller may take the frame.
    fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(frame * PAGE_SIZE), PAGE_SIZE);
    free_[frame / 64] |= uint64_t(1) << (frame % 64);
  }
  return true;
}

}  // namespace ksim

PPHYSICAL_MEMORY_RANGE MmGetPhysicalMemoryRanges() {
  ksim::KernelContext& kernel = ksim::Kernel();
  const auto& ranges = kernel.ram.ranges();
  auto* list = static_cast<PPHYSICAL_MEMORY_RANGE>(
      ExAllocatePoolWithTag(NonPagedPool, (ranges.size() + 1) * sizeof(PHYSICAL_MEMORY_RANGE), ksim::kRangeListTag));
  if (!list) return nullptr;
  for (size_t i = 0; i < ranges.size(); ++i) {
    list[i].BaseAddress.QuadPart = static_cast<LONGLONG>(ranges[i].base);
    list[i].NumberOfBytes.QuadPart = static_cast<LONGLONG>(ranges[i].length);
  }
  // A zeroed entry ends the list, since the caller gets no count. The caller releases the list
  // with ExFreePool.
  list[ranges.size()] = PHYSICAL_MEMORY_RANGE{};
  return list;
}

PMDL MmAllocatePagesForMdl(PHYSICAL_ADDRESS low_address, PHYSICAL_ADDRESS high_address, PHYSICAL_ADDRESS skip_bytes,
                           SIZE_T total_bytes) {
  if (total_bytes == 0 || low_address.QuadPart < 0 || high_address.QuadPart < low_address.QuadPart) return nullptr;
  ksim::KernelContext& kernel = ksim::Kernel();
  // The low bound rounds up and the high one down, so only pages wholly inside count: 16 MiB to 16
  // MiB + 100 gives first = end = 4096, hence no page.
  const PFN_NUMBER first = (static_cast<PFN_NUMBER>(low_address.QuadPart) + PAGE_SIZE - 1) / PAGE_SIZE;
  const PFN_NUMBER end = (static_cast<PFN_NUMBER>(high_address.QuadPart) + 1) / PAGE_SIZE;  // frames below it fit
  if (end <= first) return nullptr;
  const size_t pages = (total_bytes + PAGE_SIZE - 1) / PAGE_SIZE;
  if (pages > (ULONG(-1) / PAGE_SIZE)) return nullptr;  // ByteCount must hold it
  // Based at address 0, so the byte offset is 0 and the span equals the page count.
  PMDL mdl = ksim::AllocateMdl(nullptr, pages * PAGE_SIZE);
  if (!mdl) return nullptr;
  const size_t found = kernel.ram.Allocate(first, end - 1, pages, MmGetMdlPfnArray(mdl));
  if (found == 0) {
    ExFreePool(mdl);
    return nullptr;
  }
  // Cut to what was found, so the free loop doesn't read frame slots that were never filled.
  mdl->ByteCount = static_cast<ULONG>(found * PAGE_SIZE);
  mdl->MdlFlags = MDL_PAGES_OF_RAM | MDL_PAGES_LOCKED;
  return mdl;
}

void MmFreePagesFromMdl(PMDL mdl) {
  ksim::KernelContext& kernel = ksim::Kernel();
  // A partial MDL inherits MDL_PAGES_OF_RAM from its source, so it has to be refused separately.
  if (!mdl || !(mdl->MdlFlags & MDL_PAGES_OF_RAM) || (mdl->MdlFlags & MDL_PARTIAL)) {
    kernel.verifier.Record(ksim::ViolationKind::kMemory,
                           "MmFreePagesFromMdl of an MDL that does not own pages of RAM");
    return;
  }
  const PFN_NUMBER* frames = MmGetMdlPfnArray(mdl);
  const size_t pages = ADDRESS_AND_SIZE_TO_SPAN_PAGES(MmGetMdlVirtualAddress(mdl), mdl->ByteCount);
  size_t refused = 0;
  for (size_t i = 0; i < pages; ++i) {
    if (!kernel.ram.Free(frames[i])) ++refused;
  }
  // Clearing the ownership flag makes a second call stop at the check above. The record itself
  // stays with the caller to free.
  mdl->MdlFlags &= ~(MDL_PAGES_OF_RAM | MDL_PAGES_LOCKED);
  if (refused) {
    kernel.verifier.Record(ksim::ViolationKind::kMemory, "MmFreePagesFromMdl of " + std::to_string(refused) +
                                                             " frames that were not allocated RAM");
  }
}

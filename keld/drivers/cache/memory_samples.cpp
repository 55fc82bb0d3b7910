/*
 * Keeps the latest memory readings in atomics, which the samplers fill from
 * ZwQuerySystemInformation and the getters read without a lock. A failed query changes nothing, so
 * the getters go on returning the earlier reading, or 0 after a reset.
 */
#include "keld/drivers/cache/memory_samples.h"

#include <atomic>

#include "keld/drivers/cache/driver_entry.h"

namespace {

// Exchanged atomically: a resize pass samples while others read.
std::atomic<ULONG_PTR> installed_pages;
std::atomic<ULONG_PTR> available_pages;
std::atomic<ULONG_PTR> committed_megabytes;

}  // namespace

void KcResetMemorySamples() {
  installed_pages.store(0);
  available_pages.store(0);
  committed_megabytes.store(0);
}

void KcSampleInstalledMemory() {
  SYSTEM_BASIC_INFORMATION basic{};
  if (NT_SUCCESS(ZwQuerySystemInformation(SystemBasicInformation, &basic, sizeof basic, nullptr))) {
    installed_pages.store(basic.NumberOfPhysicalPages);
  }
}

ULONG_PTR KcInstalledPages() { return installed_pages.load(); }

// 256 pages of 4096 bytes make a megabyte, and the rest is dropped: 1000 pages count as 3.
ULONG KcInstalledMegabytes() { return static_cast<ULONG>(installed_pages.load() / 256); }

void KcSampleMemory() {
  SYSTEM_PERFORMANCE_INFORMATION performance{};
  if (!NT_SUCCESS(ZwQuerySystemInformation(SystemPerformanceInformation, &performance, sizeof performance, nullptr))) {
    return;
  }
  available_pages.exchange(performance.AvailablePages);
  committed_megabytes.exchange(performance.CommittedPages / 256);
  std::atomic_ref<ULONG64>(KcStatistics.AvailableBytes).store(ULONG64{performance.AvailablePages} * PAGE_SIZE);
  // Committed memory is cut to whole megabytes before it becomes bytes, unlike the available bytes
  // above: 1000 pages are published as 3145728, not 4096000.
  std::atomic_ref<ULONG64>(KcStatistics.CommittedBytes)
      .store(ULONG64{performance.CommittedPages / 256} * 1048576);
}

ULONG KcAvailableMegabytes() { return static_cast<ULONG>(available_pages.load() / 256); }

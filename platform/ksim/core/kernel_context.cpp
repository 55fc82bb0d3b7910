/*
 * Builds a machine's parts and publishes the machine that kernel calls use. SetRunningKernel
 * switches the pointer and its generation; Kernel reads the pointer without a lock and aborts when
 * it is null.
 */
#include "platform/ksim/core/kernel_context.h"

#include <cstdio>
#include <cstdlib>

namespace ksim {

namespace {
std::mutex machine_lock;
std::atomic<KernelContext*> running{nullptr};
std::atomic<uint64_t> running_generation{0};
}  // namespace

// The parts are given the member profile, not the parameter, so what they refer to lives as long
// as the context.
KernelContext::KernelContext(const MachineProfile& machine_profile, uint64_t machine_generation)
    : profile(machine_profile),
      generation(machine_generation),
      verifier(profile.verifier, profile.abort_on_violation),
      clock(profile, verifier),
      vcpus(profile.processors, clock, profile.chaos_seed.has_value()),
      threads(*this),
      pool(verifier, profile.verifier),
      ram(profile.ram),
      windows(profile, ram, vcpus, verifier),
      available_pages(profile.available_pages),
      committed_pages(profile.committed_pages) {}

KernelContext::~KernelContext() { clock.StopWatching(); }

KernelContext& Kernel() {
  KernelContext* kernel = running.load(std::memory_order_acquire);
  if (!kernel) {
    std::fputs("ksim: a kernel call while no machine runs\n", stderr);
    std::abort();
  }
  return *kernel;
}

std::mutex& MachineLock() { return machine_lock; }

KernelContext* RunningKernel() { return running.load(std::memory_order_relaxed); }

void SetRunningKernel(KernelContext* kernel) {
  // Stored before the release store, so a thread that loads the new pointer in Kernel also sees
  // its generation.
  running_generation.store(kernel ? kernel->generation : 0, std::memory_order_relaxed);
  running.store(kernel, std::memory_order_release);
}

uint64_t RunningGeneration() { return running_generation.load(std::memory_order_relaxed); }

}  // namespace ksim

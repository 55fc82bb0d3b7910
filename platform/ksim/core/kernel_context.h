// The running machine's parts, as kernel calls reach them.
//
// ksim::Machine owns one KernelContext; while it lives, Kernel() answers it to every
// kernel call in the process. A kernel call made with no machine running is a host
// bug: it is reported and the process aborts. Parts are declared in the order they
// depend on each other; each is thread-safe as its header says.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

#include "platform/ksim/core/kernel_object.h"
#include "platform/ksim/core/ksim_thread.h"
#include "platform/ksim/core/pool.h"
#include "platform/ksim/core/process.h"
#include "platform/ksim/core/vcpu_set.h"
#include "platform/ksim/core/verifier.h"
#include "platform/ksim/core/virtual_clock.h"
#include "platform/ksim/io/io_manager.h"
#include "platform/ksim/memory/mapping_window.h"
#include "platform/ksim/memory/mdl.h"
#include "platform/ksim/memory/physical_memory.h"
#include "platform/ksim/system/error_log.h"
#include "platform/ksim/system/boot.h"
#include "platform/ksim/system/kernel_registry.h"
#include "platform/ksim/system/loader.h"
#include "platform/ksim/system/machine_profile.h"
#include "platform/ksim/sim/sim_state.h"

namespace ksim {

struct KernelContext {
  KernelContext(const MachineProfile& profile, uint64_t generation);
  ~KernelContext();

  const MachineProfile profile;
  const uint64_t generation;  // tells this machine's threads from an earlier one's
  Verifier verifier;
  VirtualClock clock;
  VcpuSet vcpus;
  KernelHandles handles;
  const Process system_process{true, 0, true};
  std::mutex processes_lock;
  std::deque<Process> user_processes;  // guarded by processes_lock
  ThreadRegistry threads;
  Pool pool;
  PhysicalMemory ram;
  MappingWindows windows;
  MdlFaults mdl_faults;
  std::atomic<uint64_t> available_pages;
  std::atomic<uint64_t> committed_pages;
  std::atomic<int> system_information_failures{0};  // the next queries that fail
  KernelRegistry registry{profile.registry};
  EventLog events;
  IoManager io;
  Loader loader{*this};
  BootSequence boot{*this};
  SimState sim{*this};  // ends first: its disks' devices go with the loader
};

KernelContext& Kernel();

// Starting and ending machines, and a host thread's exit, are serialised by this lock.
std::mutex& MachineLock();
// With MachineLock held: the running machine, or null.
KernelContext* RunningKernel();
// With MachineLock held: makes `kernel` (or none) the running machine.
void SetRunningKernel(KernelContext* kernel);
// The running machine's generation (0: none); read without a lock by each kernel call.
uint64_t RunningGeneration();

}  // namespace ksim

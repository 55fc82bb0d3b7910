// Mapping windows: pages of address space through which a virtual processor reaches
// frames of simulated RAM.
//
// Remap mode maps the frame into the window's own page on each remap (a real mapping,
// so a driver's slot limits and caches are truly exercised); flat mode maps RAM once and
// answers the frame's place in it (one address per frame: for benchmarks and the thread
// sanitizer). Checked (remap only) closes every window a processor remapped when that
// processor leaves DISPATCH_LEVEL, so an address kept past its section faults. A window
// is used only by the holder of its processor; creation and destruction are
// thread-safe. Windows' pages stay reserved until the machine ends, so a closing
// processor never touches a page that has become something else.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/ksim/mdl.h"
#include "platform/ksim/system/machine_profile.h"

struct KSIM_WINDOW {
  void* page;  // remap mode: the window's own page
  int processor;
  bool destroyed;
  bool open;  // remapped in the current section of its processor (checked mode)
};

namespace ksim {

class KsimThread;
class PhysicalMemory;
class VcpuSet;
class Verifier;

class MappingWindows {
 public:
  // Throws std::system_error when the host refuses the flat mapping.
  MappingWindows(const MachineProfile& profile, PhysicalMemory& ram, VcpuSet& vcpus, Verifier& verifier);
  ~MappingWindows();
  MappingWindows(const MappingWindows&) = delete;
  MappingWindows& operator=(const MappingWindows&) = delete;

  KSIM_WINDOW* Create(int processor);
  // The next `count` creations answer null.
  void FailCreates(int count) { create_failures_.store(count, std::memory_order_relaxed); }
  void* Remap(KsimThread* thread, KSIM_WINDOW* window, PFN_NUMBER frame);
  void Destroy(KSIM_WINDOW* window);

 private:
  static void OnLeave(void* context, int processor);

  const WindowMode mode_;
  const bool checked_;
  PhysicalMemory& ram_;
  Verifier& verifier_;
  char* flat_ = nullptr;  // flat mode: all of RAM

  std::mutex lock_;
  std::deque<KSIM_WINDOW> windows_;  // guarded by lock_ (the deque keeps addresses stable)
  // Per processor, the windows to close when it leaves DISPATCH; each touched only by
  // the holder of that processor.
  std::vector<std::vector<KSIM_WINDOW*>> open_;
  std::atomic<int> create_failures_{0};
};

}  // namespace ksim

/*
 * Gives a virtual processor addresses for frames of simulated RAM. Create hands out a window,
 * Remap checks caller and frame before pointing the window at the frame, and Destroy retires it
 * but keeps its record, so later misuse is recognised. In checked mode Remap also lists the window
 * under its processor, and OnLeave, installed as a leave hook, closes what is listed.
 */
#include "platform/ksim/memory/mapping_window.h"

#include <sys/mman.h>

#include <cerrno>
#include <system_error>

#include "platform/ksim/core/kernel_context.h"
#include "platform/ksim/physical_memory.h"

namespace ksim {

namespace {

void* ReservePage() {
  void* page = mmap(nullptr, PAGE_SIZE, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return page == MAP_FAILED ? nullptr : page;
}

}  // namespace

MappingWindows::MappingWindows(const MachineProfile& profile, PhysicalMemory& ram, VcpuSet& vcpus, Verifier& verifier)
    : mode_(profile.windows),
      checked_(profile.windows == WindowMode::kRemap && profile.checked_windows),
      ram_(ram),
      verifier_(verifier),
      open_(profile.processors) {
  // A zero-length mmap fails, so a machine without RAM keeps flat_ null instead of throwing.
  if (mode_ == WindowMode::kFlat && ram_.bytes() > 0) {
    void* base = mmap(nullptr, ram_.bytes(), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_NORESERVE, ram_.fd(), 0);
    if (base == MAP_FAILED) throw std::system_error(errno, std::generic_category(), "mmap of simulated RAM");
    flat_ = static_cast<char*>(base);
  }
  if (checked_) vcpus.SetLeaveHook(&MappingWindows::OnLeave, this);
}

MappingWindows::~MappingWindows() {
  for (KSIM_WINDOW& window : windows_) {
    if (window.page) munmap(window.page, PAGE_SIZE);
  }
  if (flat_) munmap(flat_, ram_.bytes());
}

KSIM_WINDOW* MappingWindows::Create(int processor) {
  if (processor < 0 || processor >= static_cast<int>(open_.size())) return nullptr;
  // Each creation takes at most one requested failure, and the exchange keeps racing creators from
  // driving the count below zero: with 2 left and three callers, two get null and the third goes
  // on.
  for (int left = create_failures_.load(std::memory_order_relaxed); left > 0;) {
    if (create_failures_.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return nullptr;
  }
  void* page = nullptr;
  if (mode_ == WindowMode::kRemap && !(page = ReservePage())) return nullptr;
  std::lock_guard guard(lock_);
  return &windows_.emplace_back(KSIM_WINDOW{page, processor, false, false});
}

void* MappingWindows::Remap(KsimThread* thread, KSIM_WINDOW* window, PFN_NUMBER frame) {
  if (thread->irql < DISPATCH_LEVEL) {
    verifier_.Record(ViolationKind::kMemory, "KsimWindowRemap below DISPATCH_LEVEL");
    return nullptr;
  }
  if (window->destroyed || window->processor != thread->vcpu) {
    verifier_.Record(ViolationKind::kMemory, window->destroyed ? "KsimWindowRemap of a destroyed window"
                                                               : "KsimWindowRemap of another processor's window");
    return nullptr;
  }
  // Frame number times page size is the offset in the RAM file: frame 256 lies at 1048576. The
  // check must come first, since the multiplication would shift a pseudo-frame's bit 62 out and
  // leave the offset of a real frame.
  if (!ram_.IsRam(frame)) {
    verifier_.Record(ViolationKind::kMemory, "KsimWindowRemap to frame " + std::to_string(frame) + ", outside RAM");
    return nullptr;
  }
  if (mode_ == WindowMode::kFlat) return flat_ + frame * PAGE_SIZE;
  // MAP_FIXED replaces the previous mapping in place, so the window's address never changes;
  // MAP_SHARED lets other windows on the frame see the writes.
  if (mmap(window->page, PAGE_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, ram_.fd(),
           static_cast<off_t>(frame * PAGE_SIZE)) == MAP_FAILED) {
    verifier_.Record(ViolationKind::kMemory, "KsimWindowRemap: the host refused the mapping");
    return nullptr;
  }
  // The flag lists a window once per section, however often it is remapped.
  if (checked_ && !window->open) {
    window->open = true;
    open_[window->processor].push_back(window);
  }
  return window->page;
}

void MappingWindows::Destroy(KSIM_WINDOW* window) {
  if (!window) return;
  std::lock_guard guard(lock_);
  if (window->destroyed) {
    verifier_.Record(ViolationKind::kMemory, "KsimWindowDestroy of a destroyed window");
    return;
  }
  window->destroyed = true;
  // The page stays reserved, inaccessible, so nothing else is ever mapped there.
  if (window->page) mmap(window->page, PAGE_SIZE, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
}

void MappingWindows::OnLeave(void* context, int processor) {
  auto* self = static_cast<MappingWindows*>(context);
  std::vector<KSIM_WINDOW*>& open = self->open_[processor];
  for (KSIM_WINDOW* window : open) {
    // Only access is withdrawn; the next Remap maps the page readable and writable again.
    mprotect(window->page, PAGE_SIZE, PROT_NONE);
    window->open = false;
  }
  open.clear();
}

}  // namespace ksim

PKSIM_WINDOW KsimWindowCreate(ULONG processor) {
  return ksim::Kernel().windows.Create(static_cast<int>(processor));
}

PVOID KsimWindowRemap(PKSIM_WINDOW window, PFN_NUMBER frame) {
  ksim::KernelContext& kernel = ksim::Kernel();
  ksim::KsimThread* thread = ksim::CurrentThread();
  if (!window) {
    kernel.verifier.Record(ksim::ViolationKind::kMemory, "KsimWindowRemap of a null window");
    return nullptr;
  }
  return kernel.windows.Remap(thread, window, frame);
}

void KsimWindowDestroy(PKSIM_WINDOW window) { ksim::Kernel().windows.Destroy(window); }

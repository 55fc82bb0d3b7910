// ksim::Loader: loads and unloads drivers.
//
// A load makes the driver object and calls DriverEntry at PASSIVE_LEVEL in a system
// thread of its own, with the driver's Services key
// ("\Registry\Machine\System\CurrentControlSet\Services\<name>"); pool the driver
// allocates there, and in its dispatch and completion routines, is accounted to it. An
// entry that fails leaves no driver object: devices it left are reported and deleted.
// A file image is copied to "<folder>/images/<name>.<n>.sys" and opened RTLD_NOW |
// RTLD_LOCAL, so each load starts from zeroed globals; images close with the machine.
// An unload calls DriverUnload in a system thread, then reports devices, system threads
// still running, file-system registration routines and pool blocks the driver left
// (the routines are dropped); a driver without an unload routine, or with devices or
// running threads left, stays loaded. Thread-safe.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/ksim/system/driver_image.h"

namespace ksim {

struct KernelContext;

class Loader {
 public:
  explicit Loader(KernelContext& kernel) : kernel_(kernel) {}
  ~Loader();  // frees the driver objects still loaded, then closes the images

  NTSTATUS Load(const DriverImage& image, PDRIVER_OBJECT* driver);
  NTSTATUS Unload(PDRIVER_OBJECT driver);
  // The loaded driver of service `name` (without case), or null.
  PDRIVER_OBJECT Find(std::u16string_view name);

 private:
  // Opens a copy of `image.file`: the entry and message table, or false (reported).
  bool OpenFile(const DriverImage& image, PDRIVER_INITIALIZE& entry, const KsimMessageTable*& messages);
  const std::string& Folder();
  // Runs `body` in a new system thread with pool accounted to `owner`; waits for it.
  template <class Body>
  void RunInSystemThread(const char* name, uint32_t owner, Body body);

  KernelContext& kernel_;
  std::mutex lock_;
  std::vector<PDRIVER_OBJECT> loaded_;  // guarded by lock_
  std::vector<void*> images_;           // guarded by lock_: dlopen handles
  std::string folder_;                  // guarded by lock_
  bool own_folder_ = false;             // guarded by lock_
  unsigned next_image_ = 0;             // guarded by lock_
};

}  // namespace ksim

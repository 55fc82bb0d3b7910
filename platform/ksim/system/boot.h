// ksim::BootSequence: a machine's start and its orderly end, in the order the drivers
// need.
//
// A boot runs: the disks (each made by its plan's factory: its physical device
// object); the boot-start services (Start 0, Type 1 or 2) by "Group" ("Filter", then
// "FSFilter", then the others) and then name; the disk stacks (AddDevice of the
// upper filters, then started) and their drive letters; the plan's file systems;
// the volumes, mounted in letter order; the paging files of "PagingFiles" (each path up
// to its first space), opened with SL_OPEN_PAGING_FILE, each disk holding one told of
// its paging use; then the system (1) and automatic (2) services in the same order.
// Demand (3) and disabled (4) services are not loaded. A service's "ImagePath" names
// its image below the plan's system root ("System32\drivers\X.sys"; a path with a
// ".." component is refused, so no image outside the root loads). A step that fails
// (a driver's entry, a missing image, a mount) is reported and the boot goes on.
//
// The end (after the shut-down requests) closes the paging files and unloads what the
// boot loaded, newest first. Thread-safe against nothing: one thread boots and ends.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ksim/objects.h"
#include "platform/ksim/system/driver_image.h"

namespace ksim {

struct KernelContext;

struct BootDisk {
  std::function<PDEVICE_OBJECT()> make;  // the disk's physical device object, or null
  char16_t letter = 0;                   // its drive letter; 0: none
};

struct BootPlan {
  std::vector<BootDisk> disks;
  std::vector<DriverImage> file_systems;  // loaded once the disk stacks have started
  std::string system_root;                // where "ImagePath" names images
  // In-process images standing for services of the same name (without case): such a
  // service loads its image, in its place in the start order, instead of its file.
  std::vector<DriverImage> in_process;
};

struct BootFailure {
  std::u16string what;  // a service's name, or a volume's "E:"
  NTSTATUS status;
};

// The host file of a service's "ImagePath" below `system_root` ("System32\drivers\X.sys"
// or "\SystemRoot\System32\..."); empty for a path that would climb out of it ("..").
KSIM_EXPORT std::string ServiceImageFile(const std::string& system_root, std::u16string_view image_path);

class BootSequence {
 public:
  explicit BootSequence(KernelContext& kernel) : kernel_(kernel) {}

  std::vector<BootFailure> Boot(const BootPlan& plan);
  // Closes the paging files, then unloads the boot's drivers, newest first.
  void End();

 private:
  struct Service {
    std::u16string name;
    ULONG start = 0;
    ULONG type = 0;
    std::u16string group;
    std::u16string image_path;
  };
  std::vector<Service> ReadServices();
  // Loads the services that start at `start`, in group and name order.
  void LoadServices(const std::vector<Service>& services, ULONG start, const BootPlan& plan);
  void Load(const DriverImage& image);
  void OpenPagingFiles();

  KernelContext& kernel_;
  std::vector<BootFailure> failures_;
  std::vector<PDRIVER_OBJECT> loaded_;     // newest last
  std::vector<PFILE_OBJECT> paging_files_;
};

}  // namespace ksim

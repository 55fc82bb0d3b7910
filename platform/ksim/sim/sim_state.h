// ksim::SimState: a machine's simulated hardware: its SimDisks, its SimFs images and
// its power.
//
// The disks live as long as the machine. A SimFs image (a volume's metadata) is kept
// in memory, and when the machine has a folder also in "<folder>/simfs/disk<n>.img",
// rewritten aside and renamed over the old one at each change. The power is cut now,
// at the n-th completed disk write, or at the first request at or after a virtual time:
// the disks freeze (from then on they answer STATUS_NO_SUCH_DEVICE) with the registry
// and the images. A machine built to reboot a frozen one gets its content back.
// Thread-safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ksim/sim/power_cut.h"
#include "platform/ksim/sim/sim_disk.h"
#include "platform/ksim/sim/sim_fs.h"

namespace ksim {

struct KernelContext;

class SimState {
 public:
  explicit SimState(KernelContext& kernel) : kernel_(kernel) {}
  ~SimState();

  // Keeps the disk `make(number)` answers.
  SimDisk& Adopt(const std::function<std::unique_ptr<SimDisk>(ULONG number)>& make);
  std::vector<SimDisk*> Disks();
  // The frozen content disk `number` reboots with, or null.
  const DiskImage* RestoredDisk(ULONG number);

  // The SimFs image of the volume on disk `number`, empty when it has none yet.
  std::vector<uint8_t> FsImage(ULONG number);
  void SetFsImage(ULONG number, std::vector<uint8_t> image);

  // SimFs volumes, kept until their device is deleted or the machine ends.
  SimFsVolume& AddVolume(std::unique_ptr<SimFsVolume> volume);
  void DropVolume(SimFsVolume* volume);

  FrozenMachine PowerCut();
  void PowerCutAfterWrites(uint64_t writes);
  void PowerCutAt(int64_t time);  // virtual time, 100 ns units
  std::optional<FrozenMachine> Frozen();
  bool PoweredOff();
  // Takes `frozen` back: the disks made from now on and the images.
  void Restore(const FrozenMachine& frozen);

  // A disk's completed write, and any request's arrival: the cut's triggers.
  void WriteCompleted();
  void CheckClock();

 private:
  std::string ImagePath(ULONG number) const;

  KernelContext& kernel_;
  std::mutex lock_;
  std::vector<std::unique_ptr<SimDisk>> disks_;          // guarded by lock_
  std::map<ULONG, DiskImage> restored_;                  // guarded by lock_
  std::map<ULONG, std::vector<uint8_t>> fs_images_;      // guarded by lock_
  std::vector<std::unique_ptr<SimFsVolume>> volumes_;     // guarded by lock_
  std::optional<FrozenMachine> frozen_;                  // guarded by lock_
  std::atomic<uint64_t> writes_left_{0};                 // 0: no cut planned by writes
  std::atomic<int64_t> cut_time_{-1};                    // -1: no cut planned by time
  std::mutex cut_lock_;                                  // one cut; before lock_
};

}  // namespace ksim

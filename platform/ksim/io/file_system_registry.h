// ksim::FileSystemRegistry: the registered file systems, the drivers that follow their
// registration, and the machine's drive letters. Notifications run outside its lock, in
// the order the changes were made. Thread-safe.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "platform/ksim/file_systems.h"

namespace ksim {

class FileSystemRegistry {
 public:
  void Register(PDEVICE_OBJECT device);
  void Unregister(PDEVICE_OBJECT device);
  void Follow(PDRIVER_OBJECT driver, PDRIVER_FS_NOTIFICATION routine);
  void Unfollow(PDRIVER_OBJECT driver, PDRIVER_FS_NOTIFICATION routine);
  // The registered control devices, in registration order.
  std::vector<PDEVICE_OBJECT> Registered();
  // Drops the registration-change routines of `driver`: how many it left.
  int UnfollowAll(PDRIVER_OBJECT driver);

  void AssignLetter(PDEVICE_OBJECT storage, char16_t letter);
  // The letter of `device` or of the storage it is mounted on; 0 for none.
  char16_t LetterOf(PDEVICE_OBJECT device);
  void FailDosNames(int count) { dos_name_failures_.store(count, std::memory_order_relaxed); }
  bool InjectedDosNameFailure();

 private:
  struct Follower {
    PDRIVER_OBJECT driver;
    PDRIVER_FS_NOTIFICATION routine;
  };
  void Notify(PDEVICE_OBJECT device, bool active);

  std::mutex lock_;
  std::mutex notify_lock_;  // keeps notifications in the order of the changes
  std::vector<PDEVICE_OBJECT> file_systems_;  // guarded by lock_
  std::vector<Follower> followers_;           // guarded by lock_
  std::map<PDEVICE_OBJECT, char16_t> letters_;  // guarded by lock_
  std::atomic<int> dos_name_failures_{0};
};

}  // namespace ksim

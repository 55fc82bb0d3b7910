/*
 * Records which file systems are registered, tells following drivers of each change, and answers
 * drive letters for volumes. lock_ guards the data for short spans, while notify_lock_ is held
 * over a whole change and its callbacks; where both are needed, notify_lock_ is taken first. The
 * Io functions at the end call into the registry held by the kernel context, and
 * IoVolumeDeviceToDosName turns a letter into a string from pool.
 */
#include "platform/ksim/io/file_system_registry.h"

#include <algorithm>

#include "platform/ksim/core/kernel_context.h"
#include "platform/ksim/pool.h"

namespace ksim {

namespace {

constexpr ULONG kDosNameTag = 0x6D4E7344;  // "DsNm"

bool IsDiskFileSystem(PDEVICE_OBJECT device) { return device->DeviceType == FILE_DEVICE_DISK_FILE_SYSTEM; }

}  // namespace

// The caller must hold notify_lock_. Calling from a copy lets a routine use Registered or
// LetterOf, which take lock_. A routine must not register, unregister, follow or unfollow from
// inside the call, as notify_lock_ is not recursive.
void FileSystemRegistry::Notify(PDEVICE_OBJECT device, bool active) {
  std::vector<Follower> followers;
  {
    std::lock_guard guard(lock_);
    followers = followers_;
  }
  for (const Follower& follower : followers) follower.routine(device, active ? TRUE : FALSE);
}

void FileSystemRegistry::Register(PDEVICE_OBJECT device) {
  std::lock_guard order(notify_lock_);
  {
    std::lock_guard guard(lock_);
    // A device already present keeps its place, and no follower is told again.
    if (std::find(file_systems_.begin(), file_systems_.end(), device) != file_systems_.end()) return;
    file_systems_.push_back(device);
  }
  Notify(device, true);
}

void FileSystemRegistry::Unregister(PDEVICE_OBJECT device) {
  std::lock_guard order(notify_lock_);
  {
    std::lock_guard guard(lock_);
    auto it = std::find(file_systems_.begin(), file_systems_.end(), device);
    if (it == file_systems_.end()) return;
    file_systems_.erase(it);
  }
  Notify(device, false);
}

void FileSystemRegistry::Follow(PDRIVER_OBJECT driver, PDRIVER_FS_NOTIFICATION routine) {
  std::lock_guard order(notify_lock_);
  std::vector<PDEVICE_OBJECT> registered;
  {
    std::lock_guard guard(lock_);
    followers_.push_back({driver, routine});
    registered = file_systems_;
  }
  // notify_lock_ is held until this replay ends, so a registration made meanwhile is announced
  // after it, neither missed nor told twice. Only the replay is filtered by type; Notify reports
  // later changes of any type.
  for (PDEVICE_OBJECT device : registered) {
    if (IsDiskFileSystem(device)) routine(device, TRUE);
  }
}

// Taking notify_lock_ waits out a notification in progress, so the routine is no longer running
// for this registry on return. Every matching entry goes, even if the pair was added twice.
void FileSystemRegistry::Unfollow(PDRIVER_OBJECT driver, PDRIVER_FS_NOTIFICATION routine) {
  std::lock_guard order(notify_lock_);
  std::lock_guard guard(lock_);
  std::erase_if(followers_, [&](const Follower& f) { return f.driver == driver && f.routine == routine; });
}

std::vector<PDEVICE_OBJECT> FileSystemRegistry::Registered() {
  std::lock_guard guard(lock_);
  return file_systems_;
}

int FileSystemRegistry::UnfollowAll(PDRIVER_OBJECT driver) {
  std::lock_guard order(notify_lock_);
  std::lock_guard guard(lock_);
  return static_cast<int>(std::erase_if(followers_, [driver](const Follower& f) { return f.driver == driver; }));
}

void FileSystemRegistry::AssignLetter(PDEVICE_OBJECT storage, char16_t letter) {
  std::lock_guard guard(lock_);
  letters_[storage] = letter;
}

// A letter of the device's own wins. Otherwise the search is for a lettered storage whose Vpb
// names this device as its volume: with E on a disk, the volume mounted there answers E too.
char16_t FileSystemRegistry::LetterOf(PDEVICE_OBJECT device) {
  std::lock_guard guard(lock_);
  if (auto it = letters_.find(device); it != letters_.end()) return it->second;
  for (const auto& [storage, letter] : letters_) {
    if (storage->Vpb && storage->Vpb->DeviceObject == device) return letter;
  }
  return 0;
}

bool FileSystemRegistry::InjectedDosNameFailure() {
  int left = dos_name_failures_.load(std::memory_order_relaxed);
  // A failed exchange reloads left, so threads racing for a count of 1 get one true between them.
  while (left > 0) {
    if (dos_name_failures_.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return true;
  }
  return false;
}

}  // namespace ksim

void IoRegisterFileSystem(PDEVICE_OBJECT device) { ksim::Kernel().io.file_systems.Register(device); }

void IoUnregisterFileSystem(PDEVICE_OBJECT device) { ksim::Kernel().io.file_systems.Unregister(device); }

NTSTATUS IoRegisterFsRegistrationChange(PDRIVER_OBJECT driver, PDRIVER_FS_NOTIFICATION routine) {
  if (!driver || !routine) return STATUS_INVALID_PARAMETER;
  ksim::Kernel().io.file_systems.Follow(driver, routine);
  return STATUS_SUCCESS;
}

void IoUnregisterFsRegistrationChange(PDRIVER_OBJECT driver, PDRIVER_FS_NOTIFICATION routine) {
  ksim::Kernel().io.file_systems.Unfollow(driver, routine);
}

NTSTATUS IoVolumeDeviceToDosName(PVOID volume_device, PUNICODE_STRING dos_name) {
  ksim::KernelContext& kernel = ksim::Kernel();
  if (!volume_device || !dos_name) return STATUS_INVALID_PARAMETER;
  if (kernel.io.file_systems.InjectedDosNameFailure()) return STATUS_INSUFFICIENT_RESOURCES;
  const char16_t letter = kernel.io.file_systems.LetterOf(static_cast<PDEVICE_OBJECT>(volume_device));
  if (!letter) return STATUS_INVALID_PARAMETER;
  // Room for letter, colon and terminator: 6 bytes, of which Length counts 4. The caller owns the
  // buffer and frees it.
  auto* buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, 3 * sizeof(WCHAR), ksim::kDosNameTag));
  if (!buffer) return STATUS_INSUFFICIENT_RESOURCES;
  buffer[0] = letter;
  buffer[1] = u':';
  buffer[2] = 0;
  dos_name->Buffer = buffer;
  dos_name->Length = 2 * sizeof(WCHAR);
  dos_name->MaximumLength = 3 * sizeof(WCHAR);
  return STATUS_SUCCESS;
}

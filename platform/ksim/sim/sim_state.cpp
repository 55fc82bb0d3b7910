/*
 * Keeps the disks, volumes and metadata images of one simulated machine and carries out its power
 * cut. WriteCompleted and CheckClock watch the planned triggers and call PowerCut, which freezes
 * the disks and stores them with the registry and the images as one snapshot. From then on
 * metadata changes are dropped and new disks start frozen. Restore loads such a snapshot into
 * another machine, and has to run before the disks that should get their content back are made.
 */
#include "platform/ksim/sim/sim_state.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/ksim/core/kernel_context.h"
#include "platform/ksim/sim/sim_fs.h"

namespace ksim {

SimState::~SimState() = default;

// The reference stays good while other volumes come and go, since the vector moves only the owning
// pointers.
SimFsVolume& SimState::AddVolume(std::unique_ptr<SimFsVolume> volume) {
  std::lock_guard guard(lock_);
  return *volumes_.emplace_back(std::move(volume));
}

void SimState::DropVolume(SimFsVolume* volume) {
  std::lock_guard guard(lock_);
  std::erase_if(volumes_, [volume](const auto& kept) { return kept.get() == volume; });
}

// Disks are numbered from 0 in the order they are made, and none is ever removed, so the numbers
// stay unique. `make` runs with lock_ held and must not call back into this object.
SimDisk& SimState::Adopt(const std::function<std::unique_ptr<SimDisk>(ULONG number)>& make) {
  std::lock_guard guard(lock_);
  std::unique_ptr<SimDisk> disk = make(static_cast<ULONG>(disks_.size()));
  // A disk of a machine whose power is cut is as dead as the others.
  if (frozen_) disk->Freeze(0);
  return *disks_.emplace_back(std::move(disk));
}

std::vector<SimDisk*> SimState::Disks() {
  std::lock_guard guard(lock_);
  std::vector<SimDisk*> disks;
  for (const auto& disk : disks_) disks.push_back(disk.get());
  return disks;
}

// The pointer leads into restored_ and is valid until the next Restore clears the map.
const DiskImage* SimState::RestoredDisk(ULONG number) {
  std::lock_guard guard(lock_);
  auto it = restored_.find(number);
  return it == restored_.end() ? nullptr : &it->second;
}

std::string SimState::ImagePath(ULONG number) const {
  if (kernel_.profile.folder.empty()) return {};
  return kernel_.profile.folder + "/simfs/disk" + std::to_string(number) + ".img";
}

// Memory comes first, then the file. An empty or missing file is not cached, so a later call looks
// at the disk again.
std::vector<uint8_t> SimState::FsImage(ULONG number) {
  std::lock_guard guard(lock_);
  auto it = fs_images_.find(number);
  if (it != fs_images_.end()) return it->second;
  const std::string path = ImagePath(number);
  if (path.empty()) return {};
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!bytes.empty()) fs_images_[number] = bytes;
  return bytes;
}

void SimState::SetFsImage(ULONG number, std::vector<uint8_t> image) {
  std::lock_guard guard(lock_);
  // After the cut the dying machine's metadata changes go nowhere, as its writes do.
  if (frozen_) return;
  const std::string path = ImagePath(number);
  if (!path.empty()) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    const std::string aside = path + ".new";
    {
      std::ofstream out(aside, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
      out.flush();
      if (!out) std::fprintf(stderr, "ksim: the SimFs image %s was not written\n", aside.c_str());
    }
    std::filesystem::rename(aside, path, error);
  }
  fs_images_[number] = std::move(image);
}

// A second cut answers the first one's snapshot. Holding lock_ throughout keeps image changes out
// while the snapshot is put together.
FrozenMachine SimState::PowerCut() {
  std::lock_guard cutting(cut_lock_);
  std::lock_guard guard(lock_);
  if (frozen_) return *frozen_;
  // Both plans are cancelled, so no later write or request triggers another cut.
  writes_left_.store(0);
  cut_time_.store(-1);
  FrozenMachine frozen;
  for (const auto& disk : disks_) frozen.disks.push_back(disk->Freeze(kernel_.profile.power_cut_seed));
  frozen.registry = kernel_.registry.backend.Copy();
  frozen.fs_images = fs_images_;
  frozen_ = frozen;
  return frozen;
}

void SimState::PowerCutAfterWrites(uint64_t writes) { writes_left_.store(writes); }

void SimState::PowerCutAt(int64_t time) { cut_time_.store(time); }

std::optional<FrozenMachine> SimState::Frozen() {
  std::lock_guard guard(lock_);
  return frozen_;
}

bool SimState::PoweredOff() {
  std::lock_guard guard(lock_);
  return frozen_.has_value();
}

void SimState::Restore(const FrozenMachine& frozen) {
  std::lock_guard guard(lock_);
  restored_.clear();
  for (size_t number = 0; number < frozen.disks.size(); ++number) {
    restored_[static_cast<ULONG>(number)] = frozen.disks[number];
  }
  fs_images_ = frozen.fs_images;
  for (const auto& [number, image] : fs_images_) {
    if (ImagePath(number).empty()) continue;
    lock_.unlock();
    SetFsImage(number, image);
    lock_.lock();
  }
}

// Counts down without going below 0. After a successful exchange `left` is the value before it, so
// with 3 writes planned the callers get 3, 2 and 1, and only the one that got 1 cuts the power. A
// failed exchange reloads `left` and tries again.
void SimState::WriteCompleted() {
  uint64_t left = writes_left_.load();
  while (left > 0 && !writes_left_.compare_exchange_weak(left, left - 1)) {
  }
  if (left == 1) PowerCut();
}

// A negative time means that no cut is planned; time 0 is a valid plan and is due at once.
void SimState::CheckClock() {
  const int64_t time = cut_time_.load();
  if (time >= 0 && kernel_.clock.Now() >= time) PowerCut();
}

}  // namespace ksim

// ksim::FrozenMachine: what a machine leaves when its power is cut, and what a new
// machine boots from.
//
// The disks' durable content (with the write cache on, the unflushed sectors the
// profile's seed kept), a copy of the registry in a fresh memory store, and the SimFs
// images (file-system metadata lives off the disk, durable at once). A plain value.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/ksim/sim/sim_disk.h"
#include "platform/ksim/system/machine_profile.h"

namespace vqwin {
class RegistryStore;
}

namespace ksim {

struct FrozenMachine {
  std::vector<DiskImage> disks;                       // by disk number
  std::shared_ptr<vqwin::RegistryStore> registry;     // HKEY_LOCAL_MACHINE, copied
  std::map<ULONG, std::vector<uint8_t>> fs_images;    // by disk number
};

// `profile` made to reboot `frozen`: its registry a fresh copy of the frozen one, so the
// frozen state stays as the cut left it.
KSIM_EXPORT MachineProfile RebootProfile(MachineProfile profile, const FrozenMachine& frozen);

}  // namespace ksim

/*
 * Builds a reboot's profile, keeping the profile's own registry when none was frozen.
 */
#include "platform/ksim/sim/power_cut.h"

#include "platform/ksim/system/registry_backend.h"

namespace ksim {

MachineProfile RebootProfile(MachineProfile profile, const FrozenMachine& frozen) {
  if (frozen.registry) profile.registry = RegistryBackend(frozen.registry).Copy();
  return profile;
}

}  // namespace ksim

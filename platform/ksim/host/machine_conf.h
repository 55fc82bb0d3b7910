// ksim::host::MachineConf: KORDB_ROOT/ksim/machine.conf, the machine a root's host runs.
//
// Lines "key=value" (blank lines and lines starting with '#' are skipped):
// "profile" (standard or uniprocessor), "clock" (real; the host runs nothing else),
// "vcpus" (1 to 64) and "version" (major.minor of the system, for machines that are
// not the standard one's 6.1). An unknown key, a bad value or a line without '=' is
// an error that names its line. Thread-safe (values only).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ksim::host {

struct MachineConf {
  bool uniprocessor = false;
  int vcpus = 1;
  uint32_t major_version = 6;
  uint32_t minor_version = 1;

  // The standard profile with min(host cores, 8) vCPUs, as ksimctl first writes it.
  static MachineConf Default();
};

// The configuration `text` describes, or nullopt with `error` set.
std::optional<MachineConf> ParseMachineConf(std::string_view text, std::string& error);
std::string FormatMachineConf(const MachineConf& conf);

}  // namespace ksim::host

// The files of a root's machine host: KORDB_ROOT/ksim/{machine.conf, host.lock,
// host.sock, host.log, disks/}. Shared by ksimd and ksimctl.
#pragma once

#include <optional>
#include <string>

#include "platform/ksim/host/machine_conf.h"

namespace ksim::host {

std::string HostFolder(const std::string& root);
std::string ConfPath(const std::string& root);
std::string LockPath(const std::string& root);
std::string DiskFolder(const std::string& root);

// Takes the root's host lock without waiting: its descriptor (held until closed or the
// process ends), or -1 when another host holds it.
int TakeHostLock(const std::string& root);

// machine.conf, or the default when there is none; nullopt with `error` when it is bad.
std::optional<MachineConf> ReadMachineConf(const std::string& root, std::string& error);

}  // namespace ksim::host

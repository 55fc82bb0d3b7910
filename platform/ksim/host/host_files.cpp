/*
 * Builds the paths of a root's host files from one folder, takes the lock that keeps a root to one
 * host, and loads the machine configuration.
 */
#include "platform/ksim/host/host_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace ksim::host {

std::string HostFolder(const std::string& root) { return root + "/ksim"; }
std::string ConfPath(const std::string& root) { return HostFolder(root) + "/machine.conf"; }
std::string LockPath(const std::string& root) { return HostFolder(root) + "/host.lock"; }
std::string DiskFolder(const std::string& root) { return HostFolder(root) + "/disks"; }

// A folder that cannot be created is not reported here; it shows up as a failed open, which also
// answers -1.
int TakeHostLock(const std::string& root) {
  std::error_code error;
  std::filesystem::create_directories(HostFolder(root), error);
  const int fd = ::open(LockPath(root).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  // The lock lives as long as the open descriptor, so the caller must keep it open.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::optional<MachineConf> ReadMachineConf(const std::string& root, std::string& error) {
  std::ifstream in(ConfPath(root));
  if (!in) return MachineConf::Default();
  std::ostringstream text;
  text << in.rdbuf();
  return ParseMachineConf(text.str(), error);
}

}  // namespace ksim::host

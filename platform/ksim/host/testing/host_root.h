// ksim::host::testing::HostRoot: a fresh stand-in root with disk E (64 MiB) for tests
// of the machine host, the service manager and the programs over them.
//
// Tools run as child programs of this build; a machine still running at the end is
// shut down before the root goes. Driver services are installed as scripts/install-root
// does: the .sys file under drive_c\Windows\System32\drivers and its Services key. Not
// thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/win32/testing/temp_root.h"

namespace ksim::host::testing {

class HostRoot {
 public:
  HostRoot();
  ~HostRoot();
  HostRoot(const HostRoot&) = delete;
  HostRoot& operator=(const HostRoot&) = delete;

  const std::string& path() const { return root_.path(); }

  // Runs `program` (a path) with `arguments` (as a shell would split them): its exit
  // status; `out` gets its standard output.
  static int Run(const std::string& program, const std::string& arguments, std::string* out = nullptr);
  int Ctl(const std::string& arguments, std::string* out = nullptr) { return Run(KsimctlPath(), arguments, out); }
  static std::string KsimctlPath();
  static std::string GateDriverPath();

  void SetDword(const std::u16string& key, const std::u16string& name, uint32_t value);
  void SetText(const std::u16string& key, const std::u16string& name, const std::u16string& value);
  static std::u16string ServiceKey(const std::u16string& name);
  // A driver service of `type` and `start` whose image is a copy of `sys_file`.
  void InstallDriver(const std::u16string& name, const std::string& sys_file, uint32_t start, uint32_t type = 1);
  // An own-process service (no image).
  void InstallOwnProcess(const std::u16string& name);

  // Runs `body` in a child process of uid and gid 65534: its exit code (-1 when it did
  // not end normally).
  static int AsOtherUser(const std::function<int()>& body);

 private:
  vqwin::testing::TempRoot root_;
};

}  // namespace ksim::host::testing

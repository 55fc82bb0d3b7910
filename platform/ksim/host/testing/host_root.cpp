/*
 * Sets up and drives a test root from outside the machine: the registry calls and file copies
 * install services, while ksimctl, run as a child program through a shell, adds the disk and asks
 * for status and shut-down. The constructor, the destructor and Ctl go through Run, which turns a
 * child's end into one exit code. AsOtherUser is separate: it forks the test process itself.
 */
#include "platform/ksim/host/testing/host_root.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "platform/win32/registry.h"
#include "platform/win32/utf.h"

namespace ksim::host::testing {

// When this throws, ~HostRoot does not run; only root_ is destroyed, so no shut-down is sent.
HostRoot::HostRoot() {
  if (Ctl("disk add E 64M") != 0) throw std::runtime_error("ksimctl disk add failed");
}

HostRoot::~HostRoot() {
  std::string status;
  Ctl("status", &status);
  if (status == "running\n") Ctl("shutdown");
}

// The shell splits and expands the command line, so a path with a space needs its own quotes. When
// the pipe cannot be opened, `out` is left as it was.
int HostRoot::Run(const std::string& program, const std::string& arguments, std::string* out) {
  const std::string command = program + " " + arguments + (out ? "" : " >/dev/null");
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  char buffer[4096];
  // Reads to end of file before pclose, so a child with more output than the pipe holds is never
  // stuck on a full pipe.
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, got);
  const int status = ::pclose(pipe);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string HostRoot::KsimctlPath() { return KSIM_HOST_KSIMCTL; }
std::string HostRoot::GateDriverPath() { return KSIM_HOST_GATE_SYS; }

std::u16string HostRoot::ServiceKey(const std::u16string& name) {
  return u"SYSTEM\\CurrentControlSet\\Services\\" + name;
}

void HostRoot::SetDword(const std::u16string& key, const std::u16string& name, uint32_t value) {
  HKEY opened;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &opened, nullptr) != 0) {
    throw std::runtime_error("registry key not made");
  }
  RegSetValueExW(opened, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(opened);
}

void HostRoot::SetText(const std::u16string& key, const std::u16string& name, const std::u16string& value) {
  HKEY opened;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &opened, nullptr) != 0) {
    throw std::runtime_error("registry key not made");
  }
  // The size is in bytes and includes the terminating null: u"ab" is stored as (2 + 1) * 2 = 6
  // bytes.
  RegSetValueExW(opened, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
  RegCloseKey(opened);
}

void HostRoot::InstallDriver(const std::u16string& name, const std::string& sys_file, uint32_t start,
                             uint32_t type) {
  const std::filesystem::path folder = std::filesystem::path(root_.drive_c()) / "Windows" / "System32" / "drivers";
  std::filesystem::create_directories(folder);
  const std::string file = vqwin::to_utf8_replacing(name) + ".sys";
  // Overwriting lets a test install the same name again with another image.
  std::filesystem::copy_file(sys_file, folder / file, std::filesystem::copy_options::overwrite_existing);
  const std::u16string key = ServiceKey(name);
  SetDword(key, u"Type", type);
  SetDword(key, u"Start", start);
  SetText(key, u"ImagePath", u"System32\\drivers\\" + name + u".sys");
  SetText(key, u"DisplayName", name);
}

void HostRoot::InstallOwnProcess(const std::u16string& name) {
  SetDword(ServiceKey(name), u"Type", 0x10);
  SetDword(ServiceKey(name), u"Start", 2);
}

// The child gets a copy of this process, so what `body` changes in memory is lost; only the low 8
// bits of its result come back, and 256 reads as 0.
int HostRoot::AsOtherUser(const std::function<int()>& body) {
  // Unflushed stdio text would be copied into the child and could be printed twice.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    // The group goes first: after setuid the process no longer has the right to change it. 120
    // reports a failed switch, so `body` should not return it; _exit keeps the child from running
    // the parent's exit handlers.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(120);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace ksim::host::testing

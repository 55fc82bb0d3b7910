// ksimctl: the machine host's tool for KORDB_ROOT.
//
//   ksimctl boot                    starts ksimd, waits for the boot, prints its failures
//   ksimctl shutdown                the orderly end; returns once the host has exited
//   ksimctl status                  "running" or "off"
//   ksimctl events                  the event log, each entry rendered as "source: text"
//   ksimctl disk add LETTER SIZE    a sparse disk image (SIZE in bytes, or with K, M, G)
//   ksimctl stats                   the cache's statistics, one "offset value" line per word
//
// boot and disk add are refused while a machine runs, shutdown, events and stats while
// none does; stats fails when the cache's device does not answer. Exit status 0 done,
// 1 failed, 2 refused (or bad usage).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/ksim/host/host_files.h"
#include "platform/ksim/host/host_protocol.h"
#include "platform/win32/kordb_root.h"

namespace {

namespace fs = std::filesystem;
using ksim::host::Operation;
using ksim::host::Result;

int Refused(const std::string& why) {
  std::fprintf(stderr, "ksimctl: %s\n", why.c_str());
  return 2;
}

int Failed(const std::string& why) {
  std::fprintf(stderr, "ksimctl: %s\n", why.c_str());
  return 1;
}

bool Running(const std::string& root) {
  auto answer = ksim::host::AskHost(root, {Operation::kPing, {}});
  return answer && answer->result == Result::kDone;
}

// The host program beside this one.
std::string HostProgram() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return (self.parent_path() / "ksimd").string();
}

int Boot(const std::string& root) {
  if (Running(root)) return Refused("a machine already runs for " + root);
  std::error_code error;
  fs::create_directories(ksim::host::DiskFolder(root), error);
  if (!fs::exists(ksim::host::ConfPath(root), error)) {
    std::ofstream(ksim::host::ConfPath(root)) << ksim::host::FormatMachineConf(ksim::host::MachineConf::Default());
  }
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return Failed("no pipe");
  const std::string program = HostProgram();
  const std::string log = ksim::host::HostFolder(root) + "/host.log";
  const pid_t child = ::fork();
  if (child < 0) return Failed("cannot start ksimd");
  if (child == 0) {
    // The host outlives this tool: a session of its own, its output into its log.
    ::close(pipe_fds[0]);
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR);
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (null >= 0) ::dup2(null, 0);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    const std::string fd = std::to_string(pipe_fds[1]);
    ::execl(program.c_str(), program.c_str(), "--ready-fd", fd.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  std::string report;
  char buffer[4096];
  for (ssize_t got; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    report.append(buffer, static_cast<size_t>(got));
  }
  ::close(pipe_fds[0]);
  const size_t line = report.find('\n');
  const std::string verdict = report.substr(0, line);
  const std::string rest = line == std::string::npos ? std::string() : report.substr(line + 1);
  std::fputs(rest.c_str(), stdout);
  if (verdict == "ok") return 0;
  int status = 0;
  ::waitpid(child, &status, 0);
  if (verdict == "refused") return 2;
  return Failed(verdict.empty() ? "ksimd ended before its boot (see " + log + ")" : "the boot failed");
}

int ShutDown(const std::string& root) {
  auto answer = ksim::host::AskHost(root, {Operation::kShutDown, {}});
  if (!answer) return Refused("no machine runs for " + root);
  if (answer->result != Result::kDone) return Failed("the host refused the shut-down");
  // The host has ended when its lock is free.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    const int lock = ksim::host::TakeHostLock(root);
    if (lock >= 0) {
      ::close(lock);
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return Failed("the host has not ended");
}

int Events(const std::string& root) {
  auto answer = ksim::host::AskHost(root, {Operation::kEvents, {}});
  if (!answer) return Refused("no machine runs for " + root);
  if (answer->result != Result::kDone) return Failed("the host refused");
  std::fputs(answer->text.c_str(), stdout);
  return 0;
}

// The statistics block as the machine's administrator reads it from "\\.\KeldCache":
// each little-endian word's byte offset and value, in decimal.
int Stats(const std::string& root) {
  auto answer = ksim::host::AskHost(root, {Operation::kStatistics, {}});
  if (!answer || answer->result == Result::kNotReady) return Refused("no machine runs for " + root);
  if (answer->result == Result::kRefused) return Refused("the host serves its own user only");
  if (answer->result != Result::kDone) return Failed("the host refused");
  if (answer->status != 0) {
    char status[16];
    std::snprintf(status, sizeof status, "0x%08X", answer->status);
    return Failed(std::string("\\\\.\\KeldCache answered ") + status);
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(answer->text.data());
  for (size_t offset = 0; offset + 4 <= answer->text.size(); offset += 4) {
    const uint32_t word = uint32_t{bytes[offset]} | uint32_t{bytes[offset + 1]} << 8 |
                          uint32_t{bytes[offset + 2]} << 16 | uint32_t{bytes[offset + 3]} << 24;
    std::printf("%zu %u\n", offset, word);
  }
  return 0;
}

bool ParseSize(const std::string& text, uint64_t& bytes) {
  size_t used = 0;
  unsigned long long number = 0;
  try {
    number = std::stoull(text, &used);
  } catch (const std::exception&) {
    return false;
  }
  const std::string suffix = text.substr(used);
  int shift = 0;
  if (suffix == "K" || suffix == "k") {
    shift = 10;
  } else if (suffix == "M" || suffix == "m") {
    shift = 20;
  } else if (suffix == "G" || suffix == "g") {
    shift = 30;
  } else if (!suffix.empty()) {
    return false;
  }
  if (number == 0 || number > (1ull << 40) >> shift) return false;
  bytes = number << shift;
  return bytes % 512 == 0;
}

int AddDisk(const std::string& root, const std::string& letter_text, const std::string& size_text) {
  if (letter_text.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter_text[0]))) {
    return Refused("a disk's letter is one of A to Z");
  }
  uint64_t bytes = 0;
  if (!ParseSize(size_text, bytes)) return Refused("a disk's size is whole sectors, up to 1 TiB: " + size_text);
  // The lock tells a running host even while it boots.
  const int lock = ksim::host::TakeHostLock(root);
  if (lock < 0) return Refused("disks are added only while the machine is off");
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter_text[0])));
  std::error_code error;
  fs::create_directories(ksim::host::DiskFolder(root), error);
  const std::string path = ksim::host::DiskFolder(root) + "/" + letter + ".img";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  int status = 0;
  if (fd < 0) {
    status = Failed("the disk " + std::string(1, letter) + " exists or cannot be made: " + path);
  } else {
    if (::ftruncate(fd, static_cast<off_t>(bytes)) != 0) status = Failed("cannot size " + path);
    ::close(fd);
  }
  ::close(lock);
  return status;
}

int Usage() {
  std::fputs("usage: ksimctl boot | shutdown | status | events | stats | disk add LETTER SIZE\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string root = vqwin::ensure_kordb_root();
  if (root.empty()) return Failed("the root folder cannot be made");
  const std::string command = argv[1];
  if (argc == 2 && command == "boot") return Boot(root);
  if (argc == 2 && command == "shutdown") return ShutDown(root);
  if (argc == 2 && command == "status") {
    std::puts(Running(root) ? "running" : "off");
    return 0;
  }
  if (argc == 2 && command == "events") return Events(root);
  if (argc == 2 && command == "stats") return Stats(root);
  if (argc == 5 && command == "disk" && std::strcmp(argv[2], "add") == 0) return AddDisk(root, argv[3], argv[4]);
  return Usage();
}

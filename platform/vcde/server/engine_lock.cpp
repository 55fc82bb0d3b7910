#include "platform/vcde/server/engine_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <charconv>
#include <cstring>
#include <thread>

#include "platform/win32/kordb_root.h"

namespace vcde::server {

namespace {

// A new holder writes its pid just after it takes the lock; this bounds the wait of
// the one that lost for that write.
constexpr auto kHolderWrite = std::chrono::seconds(2);
constexpr auto kPoll = std::chrono::milliseconds(2);

}  // namespace

bool processRunning(pid_t pid) {
  if (pid <= 0 || (::kill(pid, 0) != 0 && errno != EPERM)) return false;
  // A zombie has ended: the kernel closed its files, and so dropped its locks, before.
  std::string stat = "/proc/" + std::to_string(pid) + "/stat";
  int fd = ::open(stat.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[512];
  ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return false;
  text[n] = 0;
  // The state follows the command name, which is in parentheses and may hold any byte.
  const char* close = std::strrchr(text, ')');
  return !(close && close[1] == ' ' && (close[2] == 'Z' || close[2] == 'X'));
}

std::string EngineLock::path() { return vqwin::kordb_root() + "/vcde/engine.lock"; }

EngineLock::Result EngineLock::acquire(pid_t* holder, std::string* error) {
  std::string root = vqwin::ensure_kordb_root();
  std::string folder = root + "/vcde";
  if (root.empty() || (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)) {
    *error = "cannot make the folder " + (root.empty() ? vqwin::kordb_root() : folder);
    return Result::kFailed;
  }
  std::string file = path();
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    *error = "cannot open " + file + ": " + std::strerror(errno);
    return Result::kFailed;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int saved = errno;
    ::close(fd);
    if (saved != EWOULDBLOCK) {
      *error = "cannot lock " + file + ": " + std::strerror(saved);
      return Result::kFailed;
    }
    auto deadline = std::chrono::steady_clock::now() + kHolderWrite;
    while ((*holder = recordedHolder()) == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(kPoll);
    }
    return Result::kHeld;
  }
  std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != ssize_t(pid.size())) {
    *error = "cannot write " + file + ": " + std::strerror(errno);
    ::close(fd);
    return Result::kFailed;
  }
  // Never closed: the lock lasts as long as the process.
  return Result::kTaken;
}

pid_t EngineLock::recordedHolder() {
  int fd = ::open(path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return 0;
  char text[32];
  ssize_t n = ::pread(fd, text, sizeof text, 0);
  ::close(fd);
  pid_t pid = 0;
  if (n <= 0 || std::from_chars(text, text + n, pid).ec != std::errc()) return 0;
  // Before a fresh holder has written, the file still names the previous, dead one.
  return processRunning(pid) ? pid : 0;
}

}  // namespace vcde::server

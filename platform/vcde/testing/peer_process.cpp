/*
 * Forks a child that accepts connections on a Unix socket and runs the given function for each on
 * a detached thread, while the parent polls the path until a connect succeeds.
 */
#include "platform/vcde/testing/peer_process.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/vcde/wire/frame.h"

namespace vcde::testing {

namespace {

int listenOn(const std::string& path) {
  sockaddr_un addr{};
  // Strictly shorter than sun_path, so the zeroed address keeps a NUL after the path.
  if (path.size() >= sizeof addr.sun_path) return -1;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  ::unlink(path.c_str());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) return -1;
  return fd;
}

}  // namespace

PeerProcess::PeerProcess(const std::string& socketPath, std::function<void(int fd)> serve) : socketPath_(socketPath) {
  pid_t parent = ::getpid();
  child_ = std::make_unique<vqwin::testing::HostChild>([&] {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) return 1;
    int listener = listenOn(socketPath);
    if (listener < 0) return 2;
    for (;;) {
      int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      // fd and serve are captured by value, because the accept loop moves on while the thread
      // still runs.
      std::thread([fd, serve] {
        serve(fd);
        ::close(fd);
      }).detach();
    }
  });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ready_ && std::chrono::steady_clock::now() < deadline) {
    // The probe is a real connection: serve() runs for it too and finds it closed without a byte
    // sent.
    int fd = wire::connectTo(socketPath_);
    ready_ = fd >= 0;
    if (fd >= 0) ::close(fd);
    if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

PeerProcess::~PeerProcess() {
  // The child goes first, so it cannot bind the path again after the unlink.
  child_.reset();  // kills and reaps it
  ::unlink(socketPath_.c_str());
}

}  // namespace vcde::testing

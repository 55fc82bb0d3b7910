// ksimd: the machine host of KORDB_ROOT (one machine per root).
//
//   ksimd [--ready-fd N]
//
// Takes the root's host lock, boots the machine of machine.conf, then serves its socket
// until a shut-down request. With --ready-fd it writes "ok" or "failed" on that
// descriptor once the boot has ended, then one line per boot failure, and closes it
// (ksimctl boot waits so). SIGTERM, SIGINT and SIGHUP end the machine as a shut-down
// request does. Exit status 0 after a shut-down, 1 when the machine could not start, 2
// when another host holds the root.
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/ksim/host/host_files.h"
#include "platform/ksim/host/host_protocol.h"
#include "platform/ksim/host/host_server.h"
#include "platform/ksim/host/machine_host.h"
#include "platform/win32/kordb_root.h"

namespace {

void Tell(int fd, const std::string& text) {
  if (fd < 0) {
    std::fputs(text.c_str(), stderr);
    return;
  }
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written <= 0) return;
    data += written;
    left -= static_cast<size_t>(written);
  }
}

// The signals that end the host, and the one with which the host stops their watcher.
sigset_t WatchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGUSR1}) sigaddset(&set, signal);
  return set;
}

// Serves until a shut-down request or an ending signal; either ends the machine in order.
void ServeUntilTheEnd(int listener, ksim::host::MachineHost& host) {
  std::thread watcher([listener, &host] {
    const sigset_t watched = WatchedSignals();
    int signal = 0;
    if (sigwait(&watched, &signal) != 0 || signal == SIGUSR1) return;
    host.Handle({ksim::host::Operation::kShutDown, {}});
    ::shutdown(listener, SHUT_RDWR);
  });
  ksim::host::Serve(listener, host);
  ::pthread_kill(watcher.native_handle(), SIGUSR1);
  watcher.join();
}

}  // namespace

int main(int argc, char** argv) {
  int ready = -1;
  if (argc == 3 && std::strcmp(argv[1], "--ready-fd") == 0) {
    ready = std::atoi(argv[2]);
  } else if (argc != 1) {
    std::fputs("usage: ksimd [--ready-fd N]\n", stderr);
    return 2;
  }
  // Blocked before any thread starts, so that only the watcher takes them.
  const sigset_t watched = WatchedSignals();
  ::pthread_sigmask(SIG_BLOCK, &watched, nullptr);
  const std::string root = vqwin::ensure_kordb_root();
  if (root.empty()) {
    Tell(ready, "failed\nthe root folder cannot be made\n");
    return 1;
  }
  const int lock = ksim::host::TakeHostLock(root);
  if (lock < 0) {
    Tell(ready, "refused\na machine already runs for " + root + "\n");
    return 2;
  }
  std::string error;
  const auto conf = ksim::host::ReadMachineConf(root, error);
  if (!conf) {
    Tell(ready, "failed\n" + error + "\n");
    return 1;
  }
  const int listener = ksim::host::Listen(root, error);
  if (listener < 0) {
    Tell(ready, "failed\n" + error + "\n");
    return 1;
  }
  std::string report;
  int status = 0;
  {
    ksim::host::MachineHost host(root, *conf, report);
    if (!host.running()) {
      Tell(ready, "failed\n" + report);
      status = 1;
    } else {
      Tell(ready, "ok\n" + report);
      if (ready >= 0) ::close(ready);
      ready = -1;
      ServeUntilTheEnd(listener, host);
    }
  }
  ::close(listener);
  ::unlink(ksim::host::SocketPath(root).c_str());
  if (ready >= 0) ::close(ready);
  ::close(lock);
  return status;
}

/*
 * Carries requests from a Unix socket to MachineHost::Handle and the answers back. Listen prepares
 * the socket; Serve then accepts connections and gives each a thread running ServeConnection. A
 * served shut-down request shuts the listener down, which makes the blocked accept fail and starts
 * the teardown: open connections are shut, then their threads joined. The connection list and its
 * descriptors are shared under one mutex.
 */
#include "platform/ksim/host/host_server.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ksim/host/host_protocol.h"
#include "platform/ksim/host/machine_host.h"

namespace ksim::host {
namespace {

bool SameUser(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::geteuid();
}

void ServeConnection(int fd, MachineHost& host, int listener) {
  if (!SameUser(fd)) {
    SendFrame(fd, EncodeAnswer({Result::kRefused, 1, 0, {}}));
    return;
  }
  std::vector<uint8_t> body;
  while (ReceiveFrame(fd, body)) {
    const std::optional<Request> request = DecodeRequest(body);
    const Answer answer = request ? host.Handle(*request) : Answer{Result::kBadRequest, 1, 0, {}};
    if (!SendFrame(fd, EncodeAnswer(answer))) break;
    if (request && request->operation == Operation::kShutDown) {
      // No more connections: the accept loop ends.
      ::shutdown(listener, SHUT_RDWR);
      break;
    }
  }
}

}  // namespace

int Listen(const std::string& root, std::string& error) {
  const std::string path = SocketPath(root);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating NUL must fit too: with Linux's 108-byte sun_path the longest path is 107
  // characters.
  if (path.size() >= sizeof address.sun_path) {
    error = "the socket path is too long: " + path;
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  ::unlink(path.c_str());
  // bind creates the socket file with the umask applied, so other users are kept out even before
  // chmod runs. The umask belongs to the whole process, hence the prompt restore.
  const mode_t saved = ::umask(077);
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::umask(saved);
  if (!bound || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 64) != 0) {
    error = path + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

void Serve(int listener, MachineHost& host) {
  struct Connection {
    std::thread thread;
    int fd = -1;  // guarded by lock; -1 once the connection's thread has closed it
  };
  std::mutex lock;
  std::list<Connection> connections;
  auto reap = [&] {
    std::lock_guard guard(lock);
    for (auto it = connections.begin(); it != connections.end();) {
      if (it->fd >= 0) {
        ++it;
        continue;
      }
      // The thread set fd to -1 in its last locked step, so this join needs nothing the lock would
      // block.
      it->thread.join();
      it = connections.erase(it);
    }
  };
  while (!host.ended()) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      break;
    }
    reap();
    std::lock_guard guard(lock);
    Connection& connection = connections.emplace_back();
    connection.fd = fd;
    // The lock is still held, so the thread cannot mark its entry closed before the thread member
    // is assigned; std::list keeps the reference valid as it grows.
    connection.thread = std::thread([fd, &host, listener, &lock, &connection] {
      ServeConnection(fd, host, listener);
      // Closing under the lock keeps the final shutdown loop from hitting a descriptor number that
      // has been reused.
      std::lock_guard closing(lock);
      ::close(fd);
      connection.fd = -1;
    });
  }
  {
    // Connections still open are told the machine has gone.
    std::lock_guard guard(lock);
    for (const Connection& connection : connections) {
      if (connection.fd >= 0) ::shutdown(connection.fd, SHUT_RDWR);
    }
  }
  // Joined without the lock, which the ending threads need to close their descriptors.
  for (Connection& connection : connections) connection.thread.join();
}

}  // namespace ksim::host

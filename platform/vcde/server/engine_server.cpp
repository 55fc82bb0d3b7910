#include "platform/vcde/server/engine_server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/vcde/server/connection.h"
#include "platform/vcde/server/management_records.h"
#include "platform/vcde/server/session_transaction.h"
#include "platform/vcde/server/undo_recovery.h"
#include "platform/vcde/server/uri_location.h"
#include "platform/vcde/wire/frame.h"

namespace vcde::server {

EngineServer::EngineServer(Options options)
    : options_(std::move(options)),
      dispatcher_(sessions_, files_),
      hooks_(sessions_, dispatcher_, options_.hooks),
      delivery_(files_),
      cache_(sessions_, delivery_) {
  // A location naming a database finds its directory in this engine's database names.
  setDatabaseDirectoryLookup([this](const std::string& database) {
    ManagementRecords records(sessions_, dispatcher_);
    return localDictionaryDirectory(database, records);
  });
}

EngineServer::~EngineServer() {
  setDatabaseDirectoryLookup({});
  hooks_.shutdown();
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    removeSocketFile();
  }
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void EngineServer::removeSocketFile() {
  struct stat st;
  if (::lstat(options_.socketPath.c_str(), &st) == 0 && st.st_dev == socketDevice_ && st.st_ino == socketInode_) {
    ::unlink(options_.socketPath.c_str());
  }
}

bool EngineServer::start(std::string* error) {
  sockaddr_un addr{};
  const std::string& path = options_.socketPath;
  if (path.empty() || path.size() >= sizeof addr.sun_path) {
    *error = "socket path empty or too long: " + path;
    return false;
  }
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) {
    int probe = wire::connectTo(path);
    if (probe >= 0) {
      ::close(probe);
      *error = "an engine already answers on " + path;
      return false;
    }
    if (!S_ISSOCK(st.st_mode) || ::unlink(path.c_str()) != 0) {
      *error = "cannot replace " + path;
      return false;
    }
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  // Linux gives the socket file the mode of the socket's inode (less the umask), so
  // setting it before bind leaves no moment in which others could connect.
  if (::fchmod(fd, 0600) != 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    *error = "cannot bind " + path + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  // A client cannot connect before listen(), so the transactions a crash left open
  // are rolled back, and the hooks start, with the engine to themselves.
  rollBackLeftoverJournals(files_, undoFolder());
  hooks_.start();
  if (::listen(fd, SOMAXCONN) != 0) {
    *error = "cannot listen on " + path + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  if (::lstat(path.c_str(), &st) == 0) {
    socketDevice_ = st.st_dev;
    socketInode_ = st.st_ino;
  }
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) {
    *error = std::string("eventfd: ") + std::strerror(errno);
    ::close(fd);
    ::unlink(path.c_str());
    return false;
  }
  listenFd_ = fd;
  return true;
}

void EngineServer::requestStop() {
  uint64_t one = 1;
  ssize_t ignored = ::write(wakeFd_, &one, sizeof one);
  (void)ignored;
}

void EngineServer::run() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      std::perror("vcde: poll");
      break;
    }
    if (fds[1].revents) break;
    if (fds[0].revents) accept();
    joinFinished();
  }
  stopAll();
}

void EngineServer::accept() {
  int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != options_.allowedUid) {
    std::fprintf(stderr, "vcde: refused a peer of uid %u (pid %d)\n", unsigned(peer.uid), int(peer.pid));
    ::close(fd);
    return;
  }
  std::lock_guard lock(mutex_);
  uint64_t id = nextClient_++;
  // Inserted under the lock, so the thread cannot report its end before it is listed.
  clients_.emplace(id, Client{fd, std::thread(&EngineServer::serve, this, id, fd, peer.pid)});
}

void EngineServer::serve(uint64_t id, int fd, pid_t pid) {
  try {
    Connection(fd, pid, sessions_, dispatcher_, hooks_, cache_, [this] { requestStop(); }).serve();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vcde: connection of pid %d dropped: %s\n", int(pid), e.what());
  } catch (...) {
    std::fprintf(stderr, "vcde: connection of pid %d dropped\n", int(pid));
  }
  // Closed here, under the lock, so the peer sees the end at once and the stop never
  // shuts down a number the system has given to another file meanwhile.
  std::lock_guard lock(mutex_);
  ::close(fd);
  clients_.at(id).fd = -1;
  finished_.push_back(id);
}

void EngineServer::joinFinished() {
  std::vector<Client> done;
  {
    std::lock_guard lock(mutex_);
    for (uint64_t id : finished_) {
      auto it = clients_.find(id);
      done.push_back(std::move(it->second));
      clients_.erase(it);
    }
    finished_.clear();
  }
  for (Client& c : done) c.thread.join();
}

void EngineServer::stopAll() {
  ::close(listenFd_);
  listenFd_ = -1;
  std::vector<std::thread*> threads;
  {
    std::lock_guard lock(mutex_);
    // A blocked read ends at once; a request being run finishes and sends its reply.
    for (auto& [id, c] : clients_) {
      if (c.fd >= 0) ::shutdown(c.fd, SHUT_RD);
      threads.push_back(&c.thread);
    }
  }
  // Nothing adds to the map any more (the accept loop is this thread), so the entries
  // stay where they are while their threads finish.
  for (std::thread* t : threads) t->join();
  clients_.clear();
  finished_.clear();
  hooks_.shutdown();
  removeSocketFile();
}

}  // namespace vcde::server

/*
 * Listens on a Unix socket with one accepting thread and one further thread per connection, each
 * passing whole request frames to the answer function and sending back what it returns. The
 * accepting thread records every descriptor and thread under the mutex, and the destructor uses
 * those lists to wake, join and close them in that order.
 */
#include "platform/vcde/zmi/testing/fake_management_server.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "platform/vcde/wire/frame.h"

namespace vcde::zmi::testing {

FakeManagementServer::Answer FakeManagementServer::managementService(const OpenCursorSource& source) {
  return [&source](const std::vector<uint8_t>& request) {
    if (wire::getU32(request.data()) != wire::kRequestMagic ||
        wire::getU32(request.data() + 8) != uint32_t(wire::FrameKind::kManagement)) {
      return wire::makeReplyFrame(1, {});
    }
    std::span<const uint8_t> payload(request.data() + wire::kRequestHeaderSize,
                                     request.size() - wire::kRequestHeaderSize);
    return wire::makeReplyFrame(0, serveManagementRequest(payload, source));
  };
}

FakeManagementServer::FakeManagementServer(std::string path, Answer answer)
    : path_(std::move(path)), answer_(std::move(answer)) {
  sockaddr_un addr{};
  // Equal length is refused too, which keeps room for the terminating zero that the zeroed address
  // already holds.
  if (path_.size() >= sizeof addr.sun_path) throw std::runtime_error("socket path too long");
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path_.data(), path_.size());
  ::unlink(path_.c_str());
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 16) != 0) {
    // The destructor doesn't run when a constructor throws, so the socket is closed by hand.
    if (listen_fd_ >= 0) ::close(listen_fd_);
    throw std::runtime_error("cannot listen on " + path_);
  }
  accept_thread_ = std::thread([this] { acceptLoop(); });
}

FakeManagementServer::~FakeManagementServer() {
  // shutdown wakes the blocked accept and every blocked read.
  ::shutdown(listen_fd_, SHUT_RDWR);
  accept_thread_.join();
  // The accepting thread has ended, so no more connections can be added. The threads are moved out
  // so that the joins run without the mutex.
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    for (int fd : client_fds_) ::shutdown(fd, SHUT_RDWR);
    threads.swap(serve_threads_);
  }
  for (std::thread& thread : threads) thread.join();
  // Closed only after the joins: a descriptor closed earlier could be reused by the system while a
  // serving thread still reads from it.
  for (int fd : client_fds_) ::close(fd);
  ::close(listen_fd_);
  ::unlink(path_.c_str());
}

void FakeManagementServer::acceptLoop() {
  for (;;) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;
    }
    ++connections_;
    std::lock_guard lock(mutex_);
    client_fds_.push_back(fd);
    serve_threads_.emplace_back([this, fd] { serve(fd); });
  }
}

void FakeManagementServer::serve(int fd) {
  std::vector<uint8_t> request;
  while (wire::receiveFrame(fd, request, wire::kRequestHeaderSize) == wire::ReceiveResult::kOk) {
    ++requests_;
    if (!wire::sendFrame(fd, answer_(request))) return;
  }
}

}  // namespace vcde::zmi::testing

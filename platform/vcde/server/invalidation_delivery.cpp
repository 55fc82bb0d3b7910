/*
 * Carries page changes from a file's page service to the sessions that opened the file, and from a
 * session to its socket. Attaching a session registers it as a receiver and, the first time,
 * builds the service, whose callback fans entries out to the receivers; detaching the last one
 * takes the file out of service. On the socket side, callers only queue frames under a mutex and
 * one thread per sender writes them. Slow work, such as sending or ending a service, is kept
 * outside the locks that callers need.
 */
#include "platform/vcde/server/invalidation_delivery.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "clcache/files/format/page_format.h"
#include "platform/vcde/server/cache_sessions.h"
#include "platform/vcde/wire/frame.h"

namespace vcde::server {

namespace {

// Writes the whole frame unless the peer takes nothing for `timeout` at a time.
bool sendWithin(int fd, const std::vector<uint8_t>& frame, std::chrono::milliseconds timeout) {
  size_t sent = 0;
  while (sent < frame.size()) {
    // MSG_DONTWAIT keeps the send from blocking, so the waiting is done in poll, where it has a
    // limit; MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end
    // the process.
    ssize_t n = ::send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      int ready = ::poll(&p, 1, int(timeout.count()));
      if (ready > 0 && !(p.revents & (POLLERR | POLLHUP))) continue;
      if (ready < 0 && errno == EINTR) continue;
    }
    // Reached when poll times out, the socket reports an error or hang-up, or send fails
    // otherwise. Part of the frame may be out by then, so the connection cannot carry another
    // frame.
    return false;
  }
  return true;
}

}  // namespace

// The thread starts running inside this constructor, so thread_ must stay the last member: the
// mutex, queue and flags it uses are initialised before it.
NotifySender::NotifySender(int fd, uint32_t session) : fd_(fd), session_(session), thread_(&NotifySender::run, this) {}

NotifySender::~NotifySender() { stop(); }

void NotifySender::push(std::span<const projector::InvalidationEntry> entries) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  // Splits the entries into frames: 700 entries become 340, 340 and 20. If the queue fills midway,
  // closing also discards the frames just queued.
  for (size_t at = 0; at < entries.size(); at += wire::kMaxNotifyEntries) {
    if (frames_.size() == kMaxQueuedFrames) {
      // A reader this far behind is not reading: it falls back to polling.
      closeLocked();
      return;
    }
    size_t n = std::min<size_t>(wire::kMaxNotifyEntries, entries.size() - at);
    std::vector<uint8_t> bytes(n * wire::kNotifyEntrySize);
    for (size_t i = 0; i < n; ++i) {
      const projector::InvalidationEntry& e = entries[at + i];
      wire::putU32(bytes.data() + 12 * i, e.file);
      wire::putU32(bytes.data() + 12 * i + 4, e.page);
      wire::putU32(bytes.data() + 12 * i + 8, e.kind);
    }
    frames_.push_back(wire::makeNotifyFrame(session_, bytes));
  }
  wake_.notify_one();
}

void NotifySender::start() {
  std::lock_guard lock(mutex_);
  started_ = true;
  wake_.notify_one();
}

void NotifySender::close() {
  std::lock_guard lock(mutex_);
  closeLocked();
}

// Needs mutex_ held. The shutdown makes a send in progress on the sender thread fail, but leaves
// the descriptor itself to its owner. closed_ is never reset, so later pushes are dropped.
void NotifySender::closeLocked() {
  if (closed_) return;
  closed_ = true;
  frames_.clear();
  ::shutdown(fd_, SHUT_RDWR);
  wake_.notify_one();
}

bool NotifySender::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

void NotifySender::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    wake_.notify_one();
  }
  // Joined without the mutex, which run() must take again to see stopping_. Frames still queued
  // are not written. A second call, as from the destructor, finds nothing to join.
  if (thread_.joinable()) thread_.join();
}

void NotifySender::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || closed_ || (started_ && !frames_.empty()); });
    if (stopping_ || closed_) return;
    std::vector<uint8_t> frame = std::move(frames_.front());
    frames_.pop_front();
    // Unlocked while sending, so push() and close() do not wait for a slow peer; the frame was
    // moved out of the queue first.
    lock.unlock();
    bool sent = sendWithin(fd_, frame, kPushTimeout);
    lock.lock();
    if (!sent) closeLocked();
  }
}

// A served file: its receivers and its page service, which observes the file while
// it lives. The service goes first (declared last), so no change reaches a receiver
// list that is gone.
struct InvalidationDelivery::ServedFile {
  ServedFile(store::OpenFileTable& table, std::shared_ptr<store::RecordFile> f)
      : files(table), file(std::move(f)), format(clcache::format::formatOfVersionByte(file->version()).value_or(0)) {
    files.hold(file);
  }
  ~ServedFile() {
    // Ends the service while the file is still held. This is the only owning pointer to it,
    // because service() hands out pointers that share the ServedFile instead.
    service.reset();
    files.close(file);
  }

  // Collects strong references under the mutex and calls the sessions after releasing it, so a
  // session cannot vanish midway and its work does not hold up attach or detach. Expired sessions
  // are skipped.
  void deliver(std::span<const projector::InvalidationEntry> entries) {
    std::vector<std::shared_ptr<CacheSession>> to;
    {
      std::lock_guard lock(mutex);
      for (auto& [handle, weak] : receivers) {
        if (auto s = weak.lock()) to.push_back(std::move(s));
      }
    }
    for (auto& s : to) s->deliver(entries);
  }

  store::OpenFileTable& files;
  const std::shared_ptr<store::RecordFile> file;
  const uint16_t format;
  std::mutex mutex;
  std::map<uint32_t, std::weak_ptr<CacheSession>> receivers;  // guarded by mutex, by handle
  std::mutex setup;  // taken while the service is made
  std::shared_ptr<projector::PageService> service;  // set once under setup
};

InvalidationDelivery::~InvalidationDelivery() {
  std::map<uint32_t, std::shared_ptr<ServedFile>> all;
  {
    std::lock_guard lock(mutex_);
    // Swapped out so that the served files are destroyed after the lock is released.
    all.swap(served_);
  }
}

void InvalidationDelivery::attach(const std::shared_ptr<CacheSession>& session,
                                  const std::shared_ptr<store::RecordFile>& file) {
  std::shared_ptr<ServedFile> served;
  {
    std::lock_guard lock(mutex_);
    std::shared_ptr<ServedFile>& slot = served_[file->fileId()];
    if (!slot) slot = std::make_shared<ServedFile>(files_, file);
    served = slot;
    // Registered while the delivery's mutex is still held; otherwise a detach in between could
    // find the list empty and drop the file.
    std::lock_guard receivers(served->mutex);
    served->receivers[session->handle()] = session;
  }
  // The model is read under the file's lock: made outside the delivery's mutex, which
  // a change never takes.
  std::lock_guard setup(served->setup);
  // A second session attaching meanwhile waits on setup and then finds the service made, so the
  // file has its service whenever attach returns.
  if (!served->service) {
    auto service = std::make_shared<projector::PageService>(*served->file, served->file->fileId());
    // A plain pointer, since a shared one in the callback would form a cycle and keep the
    // ServedFile alive for good. It stays valid because the ServedFile ends its service first.
    ServedFile* target = served.get();
    service->subscribe([target](std::span<const projector::InvalidationEntry> entries) { target->deliver(entries); });
    std::lock_guard lock(served->mutex);
    served->service = std::move(service);
  }
}

void InvalidationDelivery::detach(const CacheSession& session) {
  std::vector<std::shared_ptr<ServedFile>> unused;
  {
    std::lock_guard lock(mutex_);
    for (uint32_t fileId : session.filesOpened()) {
      auto it = served_.find(fileId);
      if (it == served_.end()) continue;
      std::lock_guard receivers(it->second->mutex);
      it->second->receivers.erase(session.handle());
      if (it->second->receivers.empty()) {
        unused.push_back(std::move(it->second));
        served_.erase(it);
      }
    }
  }
  // Dropped here, outside the lock: the service's end waits for the file's lock.
}

std::shared_ptr<InvalidationDelivery::ServedFile> InvalidationDelivery::served(uint32_t fileId) const {
  std::lock_guard lock(mutex_);
  auto it = served_.find(fileId);
  return it == served_.end() ? nullptr : it->second;
}

std::shared_ptr<const projector::PageService> InvalidationDelivery::service(uint32_t fileId, uint16_t* format) const {
  std::shared_ptr<ServedFile> file = served(fileId);
  if (!file) return nullptr;
  std::lock_guard lock(file->mutex);
  // Null also while the first attach is still building the service.
  if (!file->service) return nullptr;
  if (format) *format = file->format;
  // Shares the served file's life: the service outlives no receiver list.
  return std::shared_ptr<const projector::PageService>(file, file->service.get());
}

bool InvalidationDelivery::deliver(uint32_t fileId, std::span<const projector::InvalidationEntry> entries) {
  // The shared pointer keeps the served file alive through the delivery even if its last session
  // detaches meanwhile.
  std::shared_ptr<ServedFile> file = served(fileId);
  if (!file) return false;
  file->deliver(entries);
  return true;
}

}  // namespace vcde::server

namespace vcde::server {

// Goes straight to the receivers without passing through the page service. A file that is open but
// has no cache session also gives false.
bool InvalidationDelivery::push(std::u16string_view windowsPath, uint32_t page, uint32_t kind) {
  std::shared_ptr<store::RecordFile> file = files_.find(windowsPath);
  if (!file) return false;
  std::vector<projector::InvalidationEntry> entry{{file->fileId(), page, kind}};
  return deliver(file->fileId(), entry);
}

}  // namespace vcde::server

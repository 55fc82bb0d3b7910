/*
 * Keeps the state of each cache session and the table that hands sessions out by handle and pid.
 * Changes enter through deliver, which adds them to a bounded poll queue and pushes them on the
 * notify connection, unless the calling thread is capturing for that same session; takeQueued
 * drains the queue. The table and each session have a mutex of their own. A session that ends is
 * first taken out of the table under the table's lock and then torn down with that lock released.
 */
#include "platform/vcde/server/cache_sessions.h"

#include "platform/vcde/server/invalidation_delivery.h"
#include "platform/vcde/server/session_table.h"

namespace vcde::server {

bool CacheSession::addCursor(uint32_t id, const ServerCursor& cursor) {
  std::lock_guard lock(mutex_);
  cursors_[id] = cursor;
  clients_.insert(cursor.identity);
  // True only for the first cursor on the file: removing cursors leaves files_ alone, so a file
  // reopened later answers false.
  return files_.insert(cursor.fileId).second;
}

std::optional<ServerCursor> CacheSession::cursor(uint32_t id) const {
  std::lock_guard lock(mutex_);
  auto it = cursors_.find(id);
  if (it == cursors_.end()) return std::nullopt;
  return it->second;
}

void CacheSession::removeCursor(uint32_t id) {
  std::lock_guard lock(mutex_);
  cursors_.erase(id);
}

void CacheSession::removeCursorsOf(const ClientIdentity& identity) {
  std::lock_guard lock(mutex_);
  std::erase_if(cursors_, [&](const auto& c) { return c.second.identity == identity; });
}

bool CacheSession::holdsCursorOn(uint32_t fileId) const {
  std::lock_guard lock(mutex_);
  for (const auto& [id, c] : cursors_) {
    if (c.fileId == fileId) return true;
  }
  return false;
}

std::vector<uint32_t> CacheSession::filesOpened() const {
  std::lock_guard lock(mutex_);
  return {files_.begin(), files_.end()};
}

namespace {

// The forwarded request running on this thread, whose session's entries it collects.
struct Capture {
  const CacheSession* session = nullptr;
  std::vector<projector::InvalidationEntry>* list = nullptr;
};
thread_local Capture t_capture;

}  // namespace

ForwardedCapture::ForwardedCapture(const CacheSession& session, std::vector<projector::InvalidationEntry>* list) {
  t_capture = {&session, list};
}

ForwardedCapture::~ForwardedCapture() { t_capture = {}; }

void CacheSession::deliver(std::span<const projector::InvalidationEntry> entries) {
  // Compared by address, so a change this thread delivers to another session still takes that
  // session's queue. Captured entries are neither queued nor pushed.
  if (t_capture.session == this) {
    t_capture.list->insert(t_capture.list->end(), entries.begin(), entries.end());
    return;
  }
  std::lock_guard lock(mutex_);
  // A lone every-file entry already covers whatever follows, so nothing is added behind it until
  // takeQueued removes it. With 4090 entries queued, 6 more just fit at 4096, while 7 more replace
  // the whole queue by that entry.
  bool overflowed = queue_.size() == 1 && queue_.front().file == projector::kAllFiles;
  if (!overflowed) {
    if (queue_.size() + entries.size() > kMaxPollQueue) {
      queue_.assign(1, {projector::kAllFiles, 0, 0});
    } else {
      queue_.insert(queue_.end(), entries.begin(), entries.end());
    }
  }
  // The push carries the entries themselves even when the queue has collapsed.
  if (notify_) notify_->push(entries);
}

std::vector<projector::InvalidationEntry> CacheSession::takeQueued(size_t max) {
  std::lock_guard lock(mutex_);
  // With 10 queued and a max of 4, the oldest 4 leave and 6 stay; an empty queue gives an empty
  // list.
  size_t n = std::min(max, queue_.size());
  std::vector<projector::InvalidationEntry> out(queue_.begin(), queue_.begin() + std::ptrdiff_t(n));
  queue_.erase(queue_.begin(), queue_.begin() + std::ptrdiff_t(n));
  return out;
}

void CacheSession::setNotify(std::shared_ptr<NotifySender> sender) {
  std::lock_guard lock(mutex_);
  if (notify_) notify_->close();
  notify_ = std::move(sender);
}

void CacheSession::dropNotify(const NotifySender* sender) {
  std::lock_guard lock(mutex_);
  // A sender that setNotify has already replaced no longer matches, so its late drop leaves the
  // new one in place.
  if (notify_.get() == sender) notify_.reset();
}

void CacheSession::closeNotify() {
  std::lock_guard lock(mutex_);
  if (notify_) notify_->close();
  notify_.reset();
}

std::string CacheSession::listing() const {
  std::lock_guard lock(mutex_);
  bool notifying = notify_ && !notify_->closed();
  return "handle=" + std::to_string(handle_) + " pid=" + std::to_string(pid_) + " server=" + opened_.serverName +
         " files=" + std::to_string(files_.size()) + " clients=" + std::to_string(clients_.size()) +
         " queued=" + std::to_string(queue_.size()) + " notify=" + (notifying ? "yes" : "no");
}

CacheSessions::~CacheSessions() {
  std::map<uint32_t, std::shared_ptr<CacheSession>> all;
  {
    std::lock_guard lock(mutex_);
    all.swap(open_);
  }
  for (auto& [handle, session] : all) end(session);
}

uint32_t CacheSessions::open(pid_t pid, wire::NlOpenRequest request) {
  std::lock_guard lock(mutex_);
  uint32_t handle = nextHandle_++;
  open_.emplace(handle, std::make_shared<CacheSession>(handle, pid, std::move(request)));
  return handle;
}

std::shared_ptr<CacheSession> CacheSessions::find(pid_t pid, uint32_t handle) const {
  std::lock_guard lock(mutex_);
  auto it = open_.find(handle);
  return it != open_.end() && it->second->pid() == pid ? it->second : nullptr;
}

bool CacheSessions::close(pid_t pid, uint32_t handle) {
  std::shared_ptr<CacheSession> gone;
  {
    std::lock_guard lock(mutex_);
    auto it = open_.find(handle);
    if (it == open_.end() || it->second->pid() != pid) return false;
    // Taking the session out under the lock lets one caller alone end it; a second close of the
    // handle finds nothing and answers false.
    gone = std::move(it->second);
    open_.erase(it);
  }
  end(gone);
  return true;
}

void CacheSessions::endProcess(pid_t pid) {
  std::vector<std::shared_ptr<CacheSession>> gone;
  {
    std::lock_guard lock(mutex_);
    for (auto it = open_.begin(); it != open_.end();) {
      if (it->second->pid() == pid) {
        gone.push_back(std::move(it->second));
        it = open_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& session : gone) end(session);
}

void CacheSessions::end(const std::shared_ptr<CacheSession>& session) {
  session->closeNotify();
  sessions_.endChannel(session->pid(), session->handle());
  delivery_.detach(*session);
}

std::string CacheSessions::listing() const {
  std::vector<std::shared_ptr<CacheSession>> all;
  {
    std::lock_guard lock(mutex_);
    // The copied pointers keep the sessions alive, so their own mutexes are taken only after the
    // table's is released.
    for (const auto& [handle, session] : open_) all.push_back(session);
  }
  std::string text;
  for (const auto& session : all) text += session->listing() + "\n";
  return text;
}

}  // namespace vcde::server

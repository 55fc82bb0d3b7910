// InvalidationDelivery: the served files of the cache sessions and the way each
// change reaches them; NotifySender: one notify connection's sender thread.
//
// A file a cache session opened is served while any live session has opened it: its
// PageService (the projector's model, f, g and windows) lives that long, and the file
// stays held in the open-file table meanwhile, so every change of it, whoever makes
// it, goes through one model. Each change's entries go to every session that opened
// the file (CacheSession::deliver: the poll queue, and the notify connection when one
// is on).
//
// A change never waits for a push: a NotifySender takes frames into a bounded queue
// and its own thread writes them; a connection that does not take a frame within
// kPushTimeout, or whose queue is full, is shut down, and its session goes on by
// polling. Thread-safe. Lock order: the delivery's mutex, then a served file's; a
// change comes in under the file's lock and the PageService's and takes only the
// served file's mutex and the sessions'.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/vcde/projector/page_service.h"
#include "platform/vcde/store/open_file_table.h"

namespace vcde::server {

class CacheSession;

inline constexpr std::chrono::milliseconds kPushTimeout{1000};

class NotifySender {
 public:
  // Frames to `fd` (not owned: the connection closes it after stop) for `session`.
  // Frames queue from the start but are written only after start(), so the session
  // can be given its sender before the reply that precedes them is sent.
  NotifySender(int fd, uint32_t session);
  ~NotifySender();
  NotifySender(const NotifySender&) = delete;
  NotifySender& operator=(const NotifySender&) = delete;

  // Lets the thread write what is queued and what comes.
  void start();
  // Queues the entries as frames of at most 340 entries; never blocks.
  void push(std::span<const projector::InvalidationEntry> entries);
  // Shuts the connection down (the reading connection sees its end); idempotent.
  void close();
  bool closed() const;
  // Ends the thread; call before the fd is closed.
  void stop();

 private:
  static constexpr size_t kMaxQueuedFrames = 256;
  void run();
  void closeLocked();

  const int fd_;
  const uint32_t session_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::vector<uint8_t>> frames_;  // guarded by mutex_
  bool started_ = false;                     // guarded by mutex_
  bool closed_ = false;                      // guarded by mutex_
  bool stopping_ = false;                    // guarded by mutex_
  std::thread thread_;
};

class InvalidationDelivery {
 public:
  explicit InvalidationDelivery(store::OpenFileTable& files) : files_(files) {}
  ~InvalidationDelivery();
  InvalidationDelivery(const InvalidationDelivery&) = delete;
  InvalidationDelivery& operator=(const InvalidationDelivery&) = delete;

  // Serves the file for `session` from now on (the first session makes its model).
  void attach(const std::shared_ptr<CacheSession>& session, const std::shared_ptr<store::RecordFile>& file);
  // The session no longer receives anything; a file no session has opened any more
  // stops being served.
  void detach(const CacheSession& session);
  // The file's page service, or null when it is not served; `format`, when given,
  // gets the file's page format (fixed while it is served: a held file is never
  // re-created).
  std::shared_ptr<const projector::PageService> service(uint32_t fileId, uint16_t* format = nullptr) const;
  // Hands `entries` to every session that opened the file; false when it is not served.
  bool deliver(uint32_t fileId, std::span<const projector::InvalidationEntry> entries);
  // Hands the entry {the file's id, page, kind} of the open file of that canonical
  // Windows path to its sessions (a push by hand); false when it is not served.
  bool push(std::u16string_view windowsPath, uint32_t page, uint32_t kind);

 private:
  struct ServedFile;
  std::shared_ptr<ServedFile> served(uint32_t fileId) const;

  store::OpenFileTable& files_;
  mutable std::mutex mutex_;
  std::map<uint32_t, std::shared_ptr<ServedFile>> served_;  // guarded by mutex_
};

}  // namespace vcde::server

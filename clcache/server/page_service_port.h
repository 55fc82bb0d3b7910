// PageServicePort: the server-request port over page services in this process (real
// pages of store files, no processes): each file id names a service the caller keeps,
// opened by the path it is served under. Compressed replies, when switched on, follow
// the server's rule: 0x950 files only, when the flags allow it and the page shrinks.
//
// Thread-safe: the file table is set up before use; cursors and the invalidation
// queue are guarded by the port's mutex (a service's changes arrive on any thread).
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "clcache/server/server_port.h"
#include "platform/vcde/projector/page_service.h"

namespace clcache::server {

class PageServicePort : public ServerPort {
 public:
  // Serves `service` as `fileId`, opened under `path` (none: not openable); its
  // changes queue invalidations from now on. The service outlives the port.
  void serve(uint32_t fileId, vcde::projector::PageService* service, const std::string& path = {});
  void setPageCompress(bool on) { compress_ = on; }
  // The words checkVersion answers (1 and 1 at first).
  void setVersion(EngineVersion version) { version_ = version; }

  uint16_t fileInformation(uint32_t server, uint32_t fileId, FileInformation* reply) override;
  uint16_t fetchPage(uint32_t server, uint32_t fileId, uint32_t page, uint32_t flags, uint32_t pageWord, uint32_t kind,
                     FetchedPage* reply) override;
  uint16_t pollInvalidations(uint32_t server, uint32_t session, uint32_t sequence, uint32_t capacity,
                             std::vector<Invalidation>* entries) override;
  uint16_t openFile(uint32_t server, uint32_t openMode, const std::string& ownerName, const std::string& pathUtf8,
                    OpenedFile* reply) override;
  uint16_t closeCursor(uint32_t server, uint32_t cursorId) override;
  uint16_t resetClient(uint32_t server, const ClientIdentity& identity) override;
  uint16_t checkVersion(uint32_t server, EngineVersion* reply) override;

  size_t openCursors() const;

 private:
  struct Served {
    vcde::projector::PageService* service = nullptr;
    uint16_t format = 0;
    std::string path;
  };
  std::map<uint32_t, Served> files_;
  bool compress_ = false;
  EngineVersion version_{1, 1};

  // Shared with the services' subscriptions, which may outlive the port.
  struct Queue {
    std::mutex mutex;
    std::deque<Invalidation> entries;  // guarded by mutex
  };
  std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();

  mutable std::mutex mutex_;
  std::set<uint32_t> cursors_;  // guarded by mutex_
  uint32_t nextCursor_ = 1;     // guarded by mutex_
};

}  // namespace clcache::server

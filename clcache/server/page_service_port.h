// PageServicePort: the server-request port over page services in this process (real
// pages of store files, no processes): each file id names a service the caller keeps.
//
// Thread-safe as the services are; the file table is set up before use.
#pragma once

#include <map>

#include "clcache/server/server_port.h"
#include "platform/vcde/projector/page_service.h"

namespace clcache::server {

class PageServicePort : public ServerPort {
 public:
  void serve(uint32_t fileId, vcde::projector::PageService* service) { services_[fileId] = service; }

  uint16_t fileInformation(uint32_t server, uint32_t fileId, FileInformation* reply) override;
  uint16_t fetchPage(uint32_t server, uint32_t fileId, uint32_t page, uint32_t flags, uint32_t pageWord, uint32_t kind,
                     FetchedPage* reply) override;

 private:
  std::map<uint32_t, vcde::projector::PageService*> services_;
};

}  // namespace clcache::server

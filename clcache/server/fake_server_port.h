// FakeServerPort: a scriptable server-request port for tests: replies and statuses set
// by the test, every call recorded and counted.
//
// Not thread-safe: one test thread drives it.
#pragma once

#include <map>
#include <vector>

#include "clcache/server/server_port.h"

namespace clcache::server {

class FakeServerPort : public ServerPort {
 public:
  struct Call {
    uint32_t subCode, server, fileId, page;
  };

  uint16_t fileInformation(uint32_t server, uint32_t fileId, FileInformation* reply) override;
  uint16_t fetchPage(uint32_t server, uint32_t fileId, uint32_t page, uint32_t flags, uint32_t pageWord, uint32_t kind,
                     FetchedPage* reply) override;

  std::map<uint32_t, FileInformation> files;             // by file id
  std::map<uint32_t, std::vector<uint8_t>> pages;        // by page number
  uint16_t nextStatus = 0;                               // answered once, by the next call
  std::vector<Call> calls;
  unsigned count(uint32_t subCode) const;
};

}  // namespace clcache::server

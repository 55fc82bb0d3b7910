// FakeServerPort: a scriptable server-request port for tests: replies and statuses set
// by the test, every call recorded and counted.
//
// Not thread-safe: one test thread drives it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "clcache/server/server_port.h"

namespace clcache::server {

class FakeServerPort : public ServerPort {
 public:
  // fileId carries a call's argument: the file, the session (5), the open mode (6),
  // the cursor (7; 0xFFFFFFFF for a reset); page the page (2) or the capacity (5).
  struct Call {
    uint32_t subCode, server, fileId, page;
  };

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

  std::map<uint32_t, FileInformation> files;             // by file id
  std::map<uint32_t, std::vector<uint8_t>> pages;        // by page number
  std::vector<Invalidation> invalidations;               // queued, taken by polls
  std::map<std::string, OpenedFile> opens;               // by path
  EngineVersion version{1, 1};
  std::vector<ClientIdentity> resets;
  uint16_t nextStatus = 0;                               // answered once, by the next call
  std::vector<Call> calls;
  unsigned count(uint32_t subCode) const;
};

}  // namespace clcache::server

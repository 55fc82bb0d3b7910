/*
 * Answers server requests from maps and queues that a test fills in beforehand. Each call is
 * recorded first, then takes the injected status if one is set, and only then looks up its reply.
 * A refused call is therefore still counted, but it leaves the reply and the queued invalidations
 * alone.
 */
#include "clcache/server/fake_server_port.h"

#include <algorithm>
#include <utility>

namespace clcache::server {

uint16_t FakeServerPort::fileInformation(uint32_t server, uint32_t fileId, FileInformation* reply) {
  calls.push_back({1, server, fileId, 0});
  // The exchange reads the status and resets it to 0 in one step, so the call after this one
  // succeeds again.
  if (uint16_t rc = std::exchange(nextStatus, 0)) return rc;
  auto at = files.find(fileId);
  if (at == files.end()) return kUnknownFile;
  *reply = at->second;
  return 0;
}

uint16_t FakeServerPort::fetchPage(uint32_t server, uint32_t fileId, uint32_t page, uint32_t, uint32_t, uint32_t,
                                   FetchedPage* reply) {
  calls.push_back({2, server, fileId, page});
  if (uint16_t rc = std::exchange(nextStatus, 0)) return rc;
  // Pages are looked up by page number alone; the file id is recorded but does not select
  // anything.
  auto at = pages.find(page);
  if (at == pages.end()) return 2;
  reply->page = page;
  reply->windowLow = reply->windowHigh = 0;
  reply->image = at->second;
  return 0;
}

uint16_t FakeServerPort::pollInvalidations(uint32_t server, uint32_t session, uint32_t, uint32_t capacity,
                                           std::vector<Invalidation>* entries) {
  calls.push_back({5, server, session, capacity});
  if (uint16_t rc = std::exchange(nextStatus, 0)) return rc;
  size_t taken = std::min<size_t>(capacity, invalidations.size());
  // Replaces what the caller's vector held. With capacity 2 and three queued entries, the first
  // two are handed out in order and the third waits for the next poll.
  entries->assign(invalidations.begin(), invalidations.begin() + long(taken));
  invalidations.erase(invalidations.begin(), invalidations.begin() + long(taken));
  return 0;
}

uint16_t FakeServerPort::openFile(uint32_t server, uint32_t openMode, const std::string&, const std::string& pathUtf8,
                                  OpenedFile* reply) {
  calls.push_back({6, server, openMode, 0});
  if (uint16_t rc = std::exchange(nextStatus, 0)) return rc;
  auto at = opens.find(pathUtf8);
  if (at == opens.end()) return kUnknownFile;
  *reply = at->second;
  return 0;
}

uint16_t FakeServerPort::closeCursor(uint32_t server, uint32_t cursorId) {
  calls.push_back({7, server, cursorId, 0});
  return std::exchange(nextStatus, 0);
}

uint16_t FakeServerPort::resetClient(uint32_t server, const ClientIdentity& identity) {
  // Resets share sub-code 7 with cursor closes; the all-ones argument tells them apart in `calls`.
  calls.push_back({7, server, 0xFFFFFFFF, 0});
  // The identity is kept even when the injected status makes this call fail.
  resets.push_back(identity);
  return std::exchange(nextStatus, 0);
}

uint16_t FakeServerPort::checkVersion(uint32_t server, EngineVersion* reply) {
  calls.push_back({8, server, 0, 0});
  if (uint16_t rc = std::exchange(nextStatus, 0)) return rc;
  *reply = version;
  return 0;
}

unsigned FakeServerPort::count(uint32_t subCode) const {
  return unsigned(std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.subCode == subCode; }));
}

}  // namespace clcache::server

#include "clcache/server/fake_server_port.h"

#include <algorithm>
#include <utility>

namespace clcache::server {

uint16_t FakeServerPort::fileInformation(uint32_t server, uint32_t fileId, FileInformation* reply) {
  calls.push_back({1, server, fileId, 0});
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
  auto at = pages.find(page);
  if (at == pages.end()) return 2;
  reply->page = page;
  reply->windowLow = reply->windowHigh = 0;
  reply->image = at->second;
  return 0;
}

unsigned FakeServerPort::count(uint32_t subCode) const {
  return unsigned(std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.subCode == subCode; }));
}

}  // namespace clcache::server

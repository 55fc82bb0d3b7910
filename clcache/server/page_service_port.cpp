#include "clcache/server/page_service_port.h"

#include "clcache/files/format/pointer_codecs.h"

namespace clcache::server {
namespace {

using clcache::format::getU32;

// A reply body shorter than its head says.
constexpr uint16_t kBadReply = 2;

}  // namespace

uint16_t PageServicePort::fileInformation(uint32_t, uint32_t fileId, FileInformation* reply) {
  auto at = services_.find(fileId);
  if (at == services_.end()) return kUnknownFile;
  std::vector<uint8_t> body;
  if (uint16_t rc = at->second->fileInformation(&body)) return rc;
  if (body.size() < 20 || body.size() - 20 < getU32(body.data() + 16)) return kBadReply;
  reply->lastPage = getU32(body.data());
  reply->pagesPerSegment = getU32(body.data() + 4);
  reply->changeNumber = getU32(body.data() + 8);
  reply->generation = getU32(body.data() + 12);
  reply->fcr.assign(body.begin() + 20, body.begin() + 20 + getU32(body.data() + 16));
  return 0;
}

uint16_t PageServicePort::fetchPage(uint32_t, uint32_t fileId, uint32_t page, uint32_t, uint32_t, uint32_t,
                                    FetchedPage* reply) {
  auto at = services_.find(fileId);
  if (at == services_.end()) return kUnknownFile;
  std::vector<uint8_t> body;
  if (uint16_t rc = at->second->fetchPage(page, &body)) return rc;
  if (body.size() < 16 || body.size() - 16 < getU32(body.data() + 12)) return kBadReply;
  reply->page = getU32(body.data());
  reply->windowLow = getU32(body.data() + 4);
  reply->windowHigh = getU32(body.data() + 8);
  reply->image.assign(body.begin() + 16, body.begin() + 16 + getU32(body.data() + 12));
  return 0;
}

}  // namespace clcache::server

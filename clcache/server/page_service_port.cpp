/*
 * Answers server requests from page services in the same process, decoding their reply bodies into
 * the port's structures. Serving a file enters it in the table and subscribes to its changes,
 * which collect in a queue until a poll takes them. Opens find a file by its path and hand out
 * cursor numbers that stay valid until closed or reset. The queue and the cursors have separate
 * mutexes, while the file table has none and must be complete before requests start.
 */
#include "clcache/server/page_service_port.h"

#include "clcache/files/format/page_format.h"
#include "clcache/files/format/pointer_codecs.h"
#include "clcache/server/compressed_page.h"

namespace clcache::server {
namespace {

using clcache::format::getU32;

// A reply body shorter than its head says.
constexpr uint16_t kBadReply = 2;
// A cursor this port does not hold.
constexpr uint16_t kNoCursor = 3;

}  // namespace

void PageServicePort::serve(uint32_t fileId, vcde::projector::PageService* service, const std::string& path) {
  files_[fileId] = {service, service->rendering().format, path};
  // The callback holds its own share of the queue and never touches `this`, so a change reported
  // after the port is gone still has a live queue to write to.
  service->subscribe([queue = queue_](std::span<const vcde::projector::InvalidationEntry> entries) {
    std::lock_guard<std::mutex> lock(queue->mutex);
    for (const auto& e : entries) queue->entries.push_back({e.file, e.page, e.kind});
  });
}

uint16_t PageServicePort::fileInformation(uint32_t, uint32_t fileId, FileInformation* reply) {
  auto at = files_.find(fileId);
  if (at == files_.end()) return kUnknownFile;
  std::vector<uint8_t> body;
  if (uint16_t rc = at->second.service->fileInformation(&body)) return rc;
  // The length word ends at byte 20, so the size is tested before it is read, and the subtraction
  // then cannot wrap. A 120-byte body may announce up to 100 bytes; 101 is a bad reply.
  if (body.size() < 20 || body.size() - 20 < getU32(body.data() + 16)) return kBadReply;
  reply->lastPage = getU32(body.data());
  reply->pagesPerSegment = getU32(body.data() + 4);
  reply->changeNumber = getU32(body.data() + 8);
  reply->generation = getU32(body.data() + 12);
  reply->fcr.assign(body.begin() + 20, body.begin() + 20 + getU32(body.data() + 16));
  return 0;
}

uint16_t PageServicePort::fetchPage(uint32_t, uint32_t fileId, uint32_t page, uint32_t flags, uint32_t, uint32_t,
                                    FetchedPage* reply) {
  auto at = files_.find(fileId);
  if (at == files_.end()) return kUnknownFile;
  std::vector<uint8_t> body;
  if (uint16_t rc = at->second.service->fetchPage(page, &body)) return rc;
  if (body.size() < 16 || body.size() - 16 < getU32(body.data() + 12)) return kBadReply;
  reply->page = getU32(body.data());
  reply->windowLow = getU32(body.data() + 4);
  reply->windowHigh = getU32(body.data() + 8);
  reply->image.assign(body.begin() + 16, body.begin() + 16 + getU32(body.data() + 12));
  // Both flag bits must be present. The plain request 0x10000000 shares the high bit with
  // 0x10000002, so a mere nonzero test would compress it too.
  if (compress_ && (flags & kFetchCompressedAllowed) == kFetchCompressedAllowed &&
      at->second.format >= clcache::format::kFormat950) {
    // The result can be ignored: on false the image is left as the plain page, which is a valid
    // answer as well.
    CompressPageImage(reply->image, &reply->image);
  }
  return 0;
}

uint16_t PageServicePort::pollInvalidations(uint32_t, uint32_t, uint32_t, uint32_t capacity,
                                            std::vector<Invalidation>* entries) {
  entries->clear();
  std::lock_guard<std::mutex> lock(queue_->mutex);
  // Oldest entries go first, and what exceeds the capacity stays for the next poll.
  while (entries->size() < capacity && !queue_->entries.empty()) {
    entries->push_back(queue_->entries.front());
    queue_->entries.pop_front();
  }
  return 0;
}

uint16_t PageServicePort::openFile(uint32_t, uint32_t, const std::string&, const std::string& pathUtf8,
                                   OpenedFile* reply) {
  for (const auto& [fileId, served] : files_) {
    // The empty test keeps a file served without a path from matching a request for an empty path.
    // If two files share a path, the lowest id wins, as the map is ordered.
    if (served.path.empty() || served.path != pathUtf8) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    reply->cursorId = nextCursor_++;
    reply->fileId = fileId;
    reply->generation = served.service->generation();
    cursors_.insert(reply->cursorId);
    return 0;
  }
  return kUnknownFile;
}

uint16_t PageServicePort::closeCursor(uint32_t, uint32_t cursorId) {
  std::lock_guard<std::mutex> lock(mutex_);
  // erase answers how many elements it removed, so closing the same cursor twice gives 0 and then
  // kNoCursor.
  return cursors_.erase(cursorId) ? 0 : kNoCursor;
}

// One client here: a reset closes every cursor.
uint16_t PageServicePort::resetClient(uint32_t, const ClientIdentity&) {
  std::lock_guard<std::mutex> lock(mutex_);
  cursors_.clear();
  return 0;
}

uint16_t PageServicePort::checkVersion(uint32_t, EngineVersion* reply) {
  *reply = version_;
  return 0;
}

size_t PageServicePort::openCursors() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cursors_.size();
}

}  // namespace clcache::server

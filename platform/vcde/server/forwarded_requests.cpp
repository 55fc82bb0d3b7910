#include "platform/vcde/server/forwarded_requests.h"

#include <algorithm>
#include <string>

#include "clcache/request/operation_table.h"
#include "clcache/sessions/wire/layout_rules.h"
#include "clcache/sessions/wire/newer_layout.h"
#include "clcache/sessions/wire/route_trailer.h"
#include "clcache/sessions/wire/session_head.h"
#include "platform/vcde/server/cache_controls.h"
#include "platform/vcde/store/store_status.h"

namespace vcde::server {
namespace {

namespace sw = clcache::sessions::wire;
namespace rq = clcache::request;

constexpr uint32_t kOpenOp = 0;
constexpr uint32_t kOpenVariantOp = 64;
constexpr uint32_t kMaxReplyEnd = 0xFFFF;  // u16 @0 holds the end
// After the trailer: the two file words and an empty invalidation list.
constexpr uint32_t kFileWordsBytes = 8;
constexpr uint32_t kEmptyListBytes = 4;

sw::WireArea areaOf(std::vector<uint8_t>& block) { return sw::WireArea(std::span<uint8_t>(block)); }

uint32_t depthOf(const TransactContext& context, const CacheSession& session, const ClientIdentity& identity) {
  auto client = context.sessions.find(context.pid, identity, session.handle());
  return client ? uint32_t(client->transaction().levels()) : 0;
}

void logForwarded(uint32_t op, int32_t key, uint32_t trailer, uint16_t status, size_t entries) {
  CacheControls::instance().log("class=fwd op=" + std::to_string(op) + " key=" + std::to_string(key) + " trailer=" +
                                std::to_string(trailer) + " status=" + std::to_string(status) +
                                " inval=" + std::to_string(entries));
}

void runOpen(const TransactContext& context, const std::shared_ptr<CacheSession>& session, std::vector<uint8_t>& block,
             uint32_t capacity) {
  sw::WireArea area = areaOf(block);
  sw::SessionHead head(area);
  const size_t trailerAt = block.size() - sw::RouteTrailer::kLength;
  sw::RouteTrailer trailer(area, trailerAt);
  sw::NewerBlock p(area, head.blockOffset().value_or(0));
  auto fail = [&](uint16_t status, uint32_t op, int32_t key) {
    head.setStatus(status);
    trailer.clearReplyWords();
    logForwarded(op, key, sw::RouteTrailer::kLength, status, 0);
  };
  if (!p.fits() || p.offset() + sw::NewerBlock::kLength > trailerAt) return fail(kStatusUnclassifiedBlock, 0, 0);
  uint32_t code = p.operation().value_or(0) & 0xFFFF;
  uint32_t op = code % 100;
  int32_t mode = rq::VcdeNormaliseKeyNumber(int32_t(p.keyNumber().value_or(0)), code, p.clientFlags().value_or(0));
  if (code != kOpenOp && code != kOpenVariantOp) return fail(store::kStatusInvalidOperation, op, mode);
  sw::BufferFields fields{code, mode, p.dataOffset().value_or(0), p.dataLength().value_or(0),
                          p.keyOffset().value_or(0), p.keyLength().value_or(0), 0};
  sw::Buffers buffers = sw::requestBuffers(sw::Layout::kNewer, fields);
  // Both buffers lie before the trailer, or nothing runs.
  if (buffers.key + fields.keyLength > trailerAt || buffers.data + fields.dataLength > trailerAt)
    return fail(kStatusUnclassifiedBlock, op, mode);
  std::span<const uint8_t> key(block.data() + buffers.key, fields.keyLength);
  auto nul = std::find(key.begin(), key.end(), uint8_t(0));
  if (nul == key.end()) return fail(store::kStatusInvalidFileName, op, mode);
  std::span<const uint8_t> path = key.first(size_t(nul - key.begin()) + 1);
  std::span<const uint8_t> owner(block.data() + buffers.data, fields.dataLength);
  ClientIdentity identity{};
  std::copy_n(block.begin() + 16, identity.size(), identity.begin());

  OpenedForServer opened;
  uint16_t status = openForServerClient(context, session, identity, mode, owner, path, &opened);
  uint32_t sent = p.transactionWord().value_or(0);
  p.setTransactionWord(sw::forwardedTransactionWord(sent, depthOf(context, *session, identity)));
  p.setDataLength(0);
  if (status != 0) return fail(status, op, mode);
  size_t end = trailerAt + sw::RouteTrailer::kLength + kFileWordsBytes + kEmptyListBytes;
  if (end > std::min<size_t>(capacity, kMaxReplyEnd)) return fail(kStatusReplyTooLong, op, mode);
  block.resize(end, 0);
  area = areaOf(block);
  head = sw::SessionHead(area);
  trailer = sw::RouteTrailer(area, trailerAt);
  uint32_t wordsAt = uint32_t(trailerAt + sw::RouteTrailer::kLength);
  uint32_t pages = 0, lastPat = 0;
  if (opened.service) {
    projector::Rendering rendering = opened.service->rendering();
    pages = uint32_t(rendering.pages.size());
    lastPat = rendering.patPages.empty() ? 0 : uint32_t(rendering.patPages.size() - 1);
  }
  area.setU32(wordsAt, pages);
  area.setU32(wordsAt + 4, lastPat);
  area.setU32(wordsAt + kFileWordsBytes, 0);
  trailer.setCursorId(opened.cursorId);
  trailer.setFileId(opened.fileId);
  trailer.setFileWordsOffset(wordsAt);
  trailer.setCursorBlockOffset(0);
  trailer.setInvalidationOffset(wordsAt + kFileWordsBytes);
  head.setStatus(0);
  head.setLength(uint16_t(end));
  logForwarded(op, mode, sw::RouteTrailer::kLength, 0, 0);
}

}  // namespace

ForwardedKind classifyForwarded(std::vector<uint8_t>& block, uint32_t x) {
  sw::WireArea area = areaOf(block);
  if (auto t = sw::RouteLink(area, x).trailerOffset(); t && sw::RouteTrailer(area, *t).valid())
    return ForwardedKind::kRecordRequest;
  if (sw::endsWithBareTrailer(area, block.size())) return ForwardedKind::kOpen;
  return ForwardedKind::kNone;
}

void runForwarded(const TransactContext& context, const std::shared_ptr<CacheSession>& session,
                  std::vector<uint8_t>& block, uint32_t capacity, ForwardedKind kind) {
  if (kind == ForwardedKind::kOpen) return runOpen(context, session, block, capacity);
  sw::SessionHead(areaOf(block)).setStatus(store::kStatusInvalidOperation);
  CacheControls::instance().log("class=fwd status=" + std::to_string(store::kStatusInvalidOperation));
}

}  // namespace vcde::server

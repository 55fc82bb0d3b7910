/*
 * Answers one transacted block in place: the request is read from it, carried out for a cache
 * session, and the reply and status are written back into the same bytes. runTransactedBlock looks
 * for the tag, passes untagged blocks to the forwarded-request code, and otherwise goes through
 * readServerRequest, ServerRequestRun and finish in that order. An open goes through the
 * dispatcher as an engine request of the named client, and its cursor is then registered with the
 * cache session. Page and file requests are served only for files on which that session holds a
 * cursor, so an open has to come first.
 */
#include "platform/vcde/server/server_requests.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "clcache/files/format/fcr_format.h"
#include "platform/components/exploder/page_codec.h"
#include "platform/vcde/server/cache_controls.h"
#include "platform/vcde/server/engine_request.h"
#include "platform/vcde/server/forwarded_requests.h"
#include "platform/vcde/server/invalidation_delivery.h"
#include "platform/vcde/store/store_status.h"
#include "platform/vcde/wire/frame.h"
#include "platform/vcde/wire/record_operations.h"

namespace vcde::server {

namespace {

using wire::getU16;
using wire::getU32;

constexpr uint16_t kTagOne = 1;
constexpr uint16_t kTag = 0x5043;
constexpr uint32_t kTagBlock = 36;
constexpr uint32_t kIdentityOffset = 16;
constexpr uint32_t kResetClient = 0xFFFFFFFF;
constexpr uint32_t kCompressedAllowed = 0x2;
constexpr uint32_t kMaxReplyEnd = 0xFFFF;  // u16 @0 holds the end
constexpr uint32_t kMaxOwnerName = 8;
// The sum of the fields compress writes before the packed bytes: 6 + 2 + 4 + 4 + 2.
constexpr size_t kCompressedHead = 18;

enum SubCode : uint32_t {
  kFileInformation = 1,
  kFetchPage = 2,
  kPoll = 5,
  kOpen = 6,
  kClose = 7,
  kVersion = 8,
};

// The sum is taken in 64 bits, so an offset near the top of the u32 range cannot wrap to a small
// number and pass.
bool within(size_t size, uint64_t offset, uint64_t length) { return offset + length <= size; }

bool isTag(const std::vector<uint8_t>& b, uint64_t at) {
  return within(b.size(), at, 4) && getU16(b.data() + at) == kTagOne && getU16(b.data() + at + 2) == kTag;
}

void appendU32(std::vector<uint8_t>& out, uint32_t v) { wire::appendU32(out, v); }

// One server request as read from the block.
struct ServerRequest {
  uint32_t x = 0;
  uint32_t subCode = 0;
  uint32_t argument = 0;
  uint32_t word = 0;  // @X+16: the page of sub-code 2
  // Points into the block itself, so the block must not be resized until the request has run.
  std::span<const uint8_t> extra;
  uint32_t replyAt = 0;  // right after the extra data
  ClientIdentity identity{};
};

// Checks each offset and length before use and fills `out` only when all of them hold, so later
// code reads the fields without further bounds checks.
bool readServerRequest(const std::vector<uint8_t>& b, uint32_t x, ServerRequest* out) {
  if (!within(b.size(), x, kTagBlock) || !within(b.size(), kIdentityOffset, sizeof(ClientIdentity))) return false;
  const uint8_t* t = b.data() + x;
  uint32_t tagLength = getU32(t + 4);
  uint32_t extraAt = getU32(t + 20);
  // Guards the subtraction below: a smaller tag length would wrap to a huge extra length.
  if (tagLength < kTagBlock) return false;
  uint64_t extraLength = tagLength - kTagBlock;
  // The reply goes after the extra data: it must not overwrite the head.
  if (extraAt < uint64_t(x) + kTagBlock || !within(b.size(), extraAt, extraLength)) return false;
  out->x = x;
  out->subCode = getU32(t + 8);
  out->argument = getU32(t + 12);
  out->word = getU32(t + 16);
  out->extra = std::span<const uint8_t>(b.data() + extraAt, size_t(extraLength));
  // With x = 32, a tag length of 40 and extra data at 68, the extra data is 4 bytes long and the
  // reply starts at 72.
  out->replyAt = uint32_t(extraAt + extraLength);
  std::copy_n(b.begin() + kIdentityOffset, out->identity.size(), out->identity.begin());
  return true;
}

// Holds references to the context, the session and the request, so it may not outlive the call
// that made it.
class ServerRequestRun {
 public:
  ServerRequestRun(const TransactContext& c, const std::shared_ptr<CacheSession>& s, const ServerRequest& r, size_t room)
      : context_(c), session_(s), request_(r), room_(room) {}

  // Log details are mostly set before the work, so a request that fails still shows which file,
  // page or cursor it was about.
  uint16_t run(std::vector<uint8_t>* reply, std::string* log) {
    switch (request_.subCode) {
      case kFileInformation:
        *log = " file=" + std::to_string(request_.argument);
        return fileInformation(reply);
      case kFetchPage:
        return fetchPage(reply, log);
      case kPoll:
        *log = " session=" + std::to_string(request_.argument);
        return poll(reply);
      case kOpen:
        return open(reply, log);
      case kClose:
        *log = " cursor=" + std::to_string(request_.argument);
        return close();
      case kVersion: {
        auto [a, b] = CacheControls::instance().cacheVersion();
        wire::appendU16(*reply, a);
        wire::appendU16(*reply, b);
        return 0;
      }
      default:
        return store::kStatusInvalidOperation;
    }
  }

 private:
  // Null covers both a file this session has no cursor on and one without a service; callers
  // answer either as a file that is not open.
  std::shared_ptr<const projector::PageService> servedFile(uint32_t fileId, uint16_t* format = nullptr) const {
    if (!session_->holdsCursorOn(fileId)) return nullptr;
    return context_.cache.delivery().service(fileId, format);
  }

  uint16_t fileInformation(std::vector<uint8_t>* reply) const {
    auto service = servedFile(request_.argument);
    if (!service) return store::kStatusFileNotOpen;
    return service->fileInformation(reply);
  }

  uint16_t fetchPage(std::vector<uint8_t>* reply, std::string* log) const {
    // Extra data shorter than four bytes counts as no flags, so the page goes out uncompressed.
    uint32_t flags = request_.extra.size() >= 4 ? getU32(request_.extra.data()) : 0;
    char text[64];
    std::snprintf(text, sizeof text, " file=%u page=%u flags=0x%08X", request_.argument, request_.word, flags);
    *log = text;
    uint16_t format = 0;
    auto service = servedFile(request_.argument, &format);
    if (!service) return store::kStatusFileNotOpen;
    if (uint16_t status = service->fetchPage(request_.word, reply)) return status;
    // The client has to allow it, the file's format has to be recent enough and the control has to
    // be on; otherwise the page stays as fetched.
    if ((flags & kCompressedAllowed) && format >= clcache::format::kFormat950 &&
        CacheControls::instance().pageCompress()) {
      compress(reply);
    }
    return 0;
  }

  // The image after the four words becomes {identity, kind, flags | 1, CRC-32, 0, C,
  // C bytes} when that is shorter than the page.
  static void compress(std::vector<uint8_t>* body) {
    constexpr size_t kImageAt = 16;
    std::span<const uint8_t> page(body->data() + kImageAt, body->size() - kImageAt);
    std::vector<uint8_t> packed;
    // Leaving early keeps the body untouched, so an uncompressed page is a normal outcome. Packed
    // data above 0xFFFF bytes is given up because its length is stored as a u16.
    if (page.size() < kCompressedHead || !vq::exploder::pageCompress(page, &packed) ||
        kCompressedHead + packed.size() >= page.size() || packed.size() > 0xFFFF) {
      return;
    }
    std::vector<uint8_t> image(kCompressedHead + packed.size());
    std::copy_n(page.begin(), 6, image.begin());
    wire::putU16(image.data() + 6, uint16_t(getU16(page.data() + 6) | 1));
    // Taken over the page before compression, so it can be compared with the unpacked result.
    wire::putU32(image.data() + 8, clcache::format::crc32(page));
    wire::putU32(image.data() + 12, 0);
    wire::putU16(image.data() + 16, uint16_t(packed.size()));
    std::copy(packed.begin(), packed.end(), image.begin() + kCompressedHead);
    body->resize(kImageAt);
    // The fourth word is set to the new image length. A 1024-byte page that packs to 500 bytes
    // gives an image of 518 and a body of 534.
    wire::putU32(body->data() + 12, uint32_t(image.size()));
    body->insert(body->end(), image.begin(), image.end());
  }

  uint16_t poll(std::vector<uint8_t>* reply) const {
    // A poll is answered only when the masked handle it names is that of the session it came in
    // on.
    if ((request_.argument & wire::kSessionHandleMask) != session_->handle()) return store::kStatusIoError;
    // Tested before the entries are taken, so a reply without space for the count leaves the queue
    // alone.
    if (room_ < 4) return kStatusReplyTooLong;
    // Asks for no more entries than fit after the count, so finish doesn't have to drop a reply
    // whose entries were already taken.
    auto entries = session_->takeQueued((room_ - 4) / wire::kNotifyEntrySize);
    appendU32(*reply, uint32_t(entries.size()));
    for (const auto& e : entries) {
      appendU32(*reply, e.file);
      appendU32(*reply, e.page);
      appendU32(*reply, e.kind);
    }
    return 0;
  }

  EngineRequest requestFor(uint32_t op) const { return serverClientRequest(request_.identity, op); }

  uint16_t dispatch(EngineRequest& r) const {
    return context_.dispatcher.dispatch(r, context_.pid, wire::kCodePageUtf8, session_->handle());
  }

  // Extra: u32 mode, u8 owner-name length (0-8), the name, the path with its NUL.
  uint16_t open(std::vector<uint8_t>* reply, std::string* log) const {
    std::span<const uint8_t> e = request_.extra;
    // The size is tested first because e[4] is read next. A name length of 3 needs at least 8
    // bytes.
    if (e.size() < 5 || e[4] > kMaxOwnerName || e.size() < 5u + e[4]) return kStatusUnclassifiedBlock;
    int32_t mode = int32_t(getU32(e.data()));
    *log = " mode=" + std::to_string(mode);
    std::span<const uint8_t> owner = e.subspan(5, e[4]);
    std::span<const uint8_t> rest = e.subspan(5 + owner.size());
    auto nul = std::find(rest.begin(), rest.end(), uint8_t(0));
    if (nul == rest.end()) return kStatusUnclassifiedBlock;
    // Counts the NUL, and whatever follows it in the extra data is ignored.
    size_t pathLength = size_t(nul - rest.begin()) + 1;
    OpenedForServer opened;
    std::span<const uint8_t> path = rest.first(pathLength);
    if (uint16_t status = openForServerClient(context_, session_, request_.identity, mode, owner, path, &opened))
      return status;
    appendU32(*reply, opened.cursorId);
    appendU32(*reply, opened.fileId);
    appendU32(*reply, opened.generation);
    return 0;
  }

  uint16_t close() const {
    // This argument stands for all of the client's cursors instead of one. They are removed from
    // the session whatever status the reset returns.
    if (request_.argument == kResetClient) {
      EngineRequest r = requestFor(uint32_t(wire::Operation::kReset));
      uint16_t status = dispatch(r);
      session_->removeCursorsOf(request_.identity);
      return status;
    }
    std::optional<ServerCursor> cursor = session_->cursor(request_.argument);
    // A cursor opened under another identity is answered like an unknown one, so a client can
    // close only its own.
    if (!cursor || cursor->identity != request_.identity) return store::kStatusFileNotOpen;
    EngineRequest r = requestFor(uint32_t(wire::Operation::kClose));
    // The engine finds its cursor by the position block saved at the open, not by the cursor id
    // the client sends.
    r.positionBlock = cursor->positionBlock;
    uint16_t status = dispatch(r);
    session_->removeCursor(request_.argument);
    return status;
  }

  const TransactContext& context_;
  const std::shared_ptr<CacheSession>& session_;
  const ServerRequest& request_;
  const size_t room_;
};

// Turns the request block into the answer. An oversized reply changes a success into
// kStatusReplyTooLong and is dropped whole, not cut.
void finish(std::vector<uint8_t>& block, const ServerRequest& r, uint16_t status, const std::vector<uint8_t>& reply,
            uint32_t capacity) {
  uint64_t end = uint64_t(r.replyAt) + reply.size();
  bool fits = end <= std::min(capacity, kMaxReplyEnd);
  if (status == 0 && !fits) status = kStatusReplyTooLong;
  bool withReply = status == 0 && !reply.empty();
  // Cuts off anything behind the extra data, so the reply starts exactly at replyAt.
  block.resize(r.replyAt);
  if (withReply) block.insert(block.end(), reply.begin(), reply.end());
  wire::putU16(block.data() + 10, status);
  // An offset of 0 tells the reader that there is no reply data, as after an error or a close.
  wire::putU32(block.data() + r.x + 28, withReply ? r.replyAt : 0);
  wire::putU16(block.data(), uint16_t(std::min<size_t>(block.size(), kMaxReplyEnd)));
}

}  // namespace

// Puts the identity into the last bytes of the client record and provides a key buffer of full
// size; the caller sets the remaining fields.
EngineRequest serverClientRequest(const ClientIdentity& identity, uint32_t op) {
  EngineRequest r;
  r.op = op;
  std::copy(identity.begin(), identity.end(), r.clientRecord.end() - identity.size());
  r.key.resize(EngineRequest::kMaxKeyBuffer);
  r.keyBufferSize = EngineRequest::kMaxKeyBuffer;
  return r;
}

uint16_t openForServerClient(const TransactContext& context, const std::shared_ptr<CacheSession>& session,
                             const ClientIdentity& identity, int32_t mode, std::span<const uint8_t> owner,
                             std::span<const uint8_t> path, OpenedForServer* out) {
  // The path is copied into a key buffer of this fixed size, so a longer one has to be refused
  // first.
  if (path.empty() || path.size() > EngineRequest::kMaxKeyBuffer) return store::kStatusInvalidFileName;
  EngineRequest r = serverClientRequest(identity, uint32_t(wire::Operation::kOpen));
  // Only the low byte of the mode counts, taken as signed: 255 becomes -1 and 254 becomes -2.
  r.keyNumber = int8_t(uint8_t(mode));
  r.data.assign(owner.begin(), owner.end());
  r.dataLength = r.dataBufferSize = uint32_t(owner.size());
  std::copy(path.begin(), path.end(), r.key.begin());
  r.keyLength = uint32_t(path.size());
  if (uint16_t status = context.dispatcher.dispatch(r, context.pid, wire::kCodePageUtf8, session->handle()))
    return status;
  // The dispatcher has filled the position block by now, and it is the key to the cursor just
  // opened.
  auto client = context.sessions.find(context.pid, identity, session->handle());
  std::shared_ptr<Cursor> cursor = client ? client->findCursor(r.positionBlock) : nullptr;
  if (!cursor) return store::kStatusFileNotOpen;  // reset by another request meanwhile
  out->cursorId = context.cache.nextCursorId();
  out->fileId = cursor->file().fileId();
  // Makes the session a holder of this file, which later page and file requests test.
  session->addCursor(out->cursorId, {identity, r.positionBlock, out->fileId});
  context.cache.delivery().attach(session, cursor->sharedFile());
  out->service = context.cache.delivery().service(out->fileId);
  // Without a service the generation is reported as 1.
  out->generation = out->service ? out->service->generation() : 1;
  return 0;
}

// The block needs at least 12 bytes: the tag offset is read at 6 and the status is written at 10
// before anything checks its size.
void runTransactedBlock(const TransactContext& context, const std::shared_ptr<CacheSession>& session,
                        std::vector<uint8_t>& block, uint32_t capacity) {
  CacheControls& controls = CacheControls::instance();
  uint32_t x = wire::getU32(block.data() + 6);
  ServerRequest request;
  if (!within(block.size(), x, 4) || !isTag(block, x)) {
    ForwardedKind kind = classifyForwarded(block, x);
    // A forwarded block is handled entirely there; finish does not touch it.
    if (kind != ForwardedKind::kNone) return runForwarded(context, session, block, capacity, kind);
    wire::putU16(block.data() + 10, kStatusUnclassifiedBlock);
    controls.log("class=bad status=" + std::to_string(kStatusUnclassifiedBlock));
    return;
  }
  // A tag with bad lengths gets only its status changed, since replyAt is not known and no reply
  // can be placed.
  if (!readServerRequest(block, x, &request)) {
    wire::putU16(block.data() + 10, kStatusUnclassifiedBlock);
    controls.log("class=bad status=" + std::to_string(kStatusUnclassifiedBlock));
    return;
  }
  std::vector<uint8_t> reply;
  std::string detail;
  uint16_t status;
  // An injected status replaces the run, so nothing is opened, closed or taken from the queue, and
  // the reply stays empty.
  if (std::optional<uint16_t> fault = controls.takeSubFault(request.subCode)) {
    status = *fault;
  } else {
    size_t limit = std::min(capacity, kMaxReplyEnd);
    // Falls back to 0 where the unsigned subtraction would wrap. A capacity of 4096 with replyAt
    // at 72 leaves 4024 bytes.
    size_t room = limit > request.replyAt ? limit - request.replyAt : 0;
    status = ServerRequestRun(context, session, request, room).run(&reply, &detail);
  }
  finish(block, request, status, reply, capacity);
  // The status is read back from the block because finish may have replaced the one the run
  // returned.
  controls.log("class=srv sub=" + std::to_string(request.subCode) + detail + " status=" +
               std::to_string(wire::getU16(block.data() + 10)));
}

}  // namespace vcde::server

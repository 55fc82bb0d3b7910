/*
 * Runs requests that arrive inside a session's block and writes each reply into that same block. A
 * block is classified first, then run as an open or as a record request; both turn its fields into
 * a request for the server client whose identity it carries. The record path copies buffers out,
 * dispatches, copies results back, packs the reply and appends the follow-up behind it. Blocks are
 * resized on the way, so code keeps offsets across a resize and makes its views again. Failures
 * put a status into the session head and end the run.
 */
#include "platform/vcde/server/forwarded_requests.h"

#include <algorithm>
#include <string>
#include <tuple>

#include "clcache/request/operation_table.h"
#include "clcache/sessions/wire/layout_rules.h"
#include "clcache/sessions/wire/newer_layout.h"
#include "clcache/sessions/wire/older_layout.h"
#include "clcache/sessions/wire/reply_packing.h"
#include "clcache/sessions/wire/route_trailer.h"
#include "clcache/sessions/wire/session_head.h"
#include "platform/vcde/server/cache_answers.h"
#include "platform/vcde/server/cache_controls.h"
#include "platform/vcde/server/invalidation_delivery.h"
#include "platform/vcde/store/store_status.h"
#include "platform/vcde/wire/frame.h"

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
// Three u32 words: file, page and kind.
constexpr uint32_t kEntryBytes = 12;

// The view points at the vector's present storage. A resize may move that storage, so each view
// taken before one has to be made again after it.
sw::WireArea areaOf(std::vector<uint8_t>& block) { return sw::WireArea(std::span<uint8_t>(block)); }

// Looks the client up at the time of the call, so a depth taken after a dispatch includes what
// that dispatch began or ended. A client the session table does not know has depth 0.
uint32_t depthOf(const TransactContext& context, const CacheSession& session, const ClientIdentity& identity) {
  auto client = context.sessions.find(context.pid, identity, session.handle());
  return client ? uint32_t(client->transaction().levels()) : 0;
}

void logForwarded(uint32_t op, int32_t key, uint32_t trailer, uint16_t status, size_t entries) {
  CacheControls::instance().log("class=fwd op=" + std::to_string(op) + " key=" + std::to_string(key) + " trailer=" +
                                std::to_string(trailer) + " status=" + std::to_string(status) +
                                " inval=" + std::to_string(entries));
}

// Checks that the parameter block and both buffers end before the trailer, opens the file, then
// grows the block for the file words and the empty list. The caller must have classified the block
// as an open, because the trailer's place is counted back from the block's end.
void runOpen(const TransactContext& context, const std::shared_ptr<CacheSession>& session, std::vector<uint8_t>& block,
             uint32_t capacity) {
  sw::WireArea area = areaOf(block);
  sw::SessionHead head(area);
  const size_t trailerAt = block.size() - sw::RouteTrailer::kLength;
  sw::RouteTrailer trailer(area, trailerAt);
  sw::NewerBlock p(area, head.blockOffset().value_or(0));
  // Answers in the block as it stands, without resizing it or setting its length. Head and trailer
  // are captured by reference, so the lambda follows them when they are assigned again.
  auto fail = [&](uint16_t status, uint32_t op, int32_t key) {
    head.setStatus(status);
    trailer.clearReplyWords();
    logForwarded(op, key, sw::RouteTrailer::kLength, status, 0);
  };
  // Nothing can be read from a parameter block that does not fit, so the log shows op 0 and key 0
  // here.
  if (!p.fits() || p.offset() + sw::NewerBlock::kLength > trailerAt) return fail(kStatusUnclassifiedBlock, 0, 0);
  uint32_t code = p.operation().value_or(0) & 0xFFFF;
  uint32_t op = code % 100;
  int32_t mode = rq::VcdeNormaliseKeyNumber(int32_t(p.keyNumber().value_or(0)), code, p.clientFlags().value_or(0));
  // The whole code is compared, not its remainder: code 100 is logged as op 0 but is refused as an
  // invalid operation.
  if (code != kOpenOp && code != kOpenVariantOp) return fail(store::kStatusInvalidOperation, op, mode);
  sw::BufferFields fields{code, mode, p.dataOffset().value_or(0), p.dataLength().value_or(0),
                          p.keyOffset().value_or(0), p.keyLength().value_or(0), 0};
  sw::Buffers buffers = sw::requestBuffers(sw::Layout::kNewer, fields);
  // Both buffers lie before the trailer, or nothing runs.
  if (buffers.key + fields.keyLength > trailerAt || buffers.data + fields.dataLength > trailerAt)
    return fail(kStatusUnclassifiedBlock, op, mode);
  std::span<const uint8_t> key(block.data() + buffers.key, fields.keyLength);
  // The path must end in a zero byte inside the declared key length. The span passed on includes
  // that byte: A.DAT with its zero gives six bytes, whatever follows in the key.
  auto nul = std::find(key.begin(), key.end(), uint8_t(0));
  if (nul == key.end()) return fail(store::kStatusInvalidFileName, op, mode);
  std::span<const uint8_t> path = key.first(size_t(nul - key.begin()) + 1);
  // Path and owner name are views into the block, so the block must not be resized until the open
  // has returned.
  std::span<const uint8_t> owner(block.data() + buffers.data, fields.dataLength);
  ClientIdentity identity{};
  std::copy_n(block.begin() + 16, identity.size(), identity.begin());

  OpenedForServer opened;
  uint16_t status = openForServerClient(context, session, identity, mode, owner, path, &opened);
  // The transaction word and the zero data length are written before the status is tested, so a
  // failed open returns them too.
  uint32_t sent = p.transactionWord().value_or(0);
  p.setTransactionWord(sw::forwardedTransactionWord(sent, depthOf(context, *session, identity)));
  p.setDataLength(0);
  if (status != 0) return fail(status, op, mode);
  // The trailer ends the block as sent, so the reply is 12 bytes longer than the request: a block
  // of 300 bytes ends at 312.
  size_t end = trailerAt + sw::RouteTrailer::kLength + kFileWordsBytes + kEmptyListBytes;
  if (end > std::min<size_t>(capacity, kMaxReplyEnd)) return fail(kStatusReplyTooLong, op, mode);
  block.resize(end, 0);
  // The resize may have moved the bytes. The trailer's offset is unchanged, so the views are made
  // again from it.
  area = areaOf(block);
  head = sw::SessionHead(area);
  trailer = sw::RouteTrailer(area, trailerAt);
  uint32_t wordsAt = uint32_t(trailerAt + sw::RouteTrailer::kLength);
  // Both file words stay 0 when the open gave no page service.
  uint32_t pages = 0, lastPat = 0;
  if (opened.service) std::tie(pages, lastPat) = opened.service->fileWords();
  area.setU32(wordsAt, pages);
  area.setU32(wordsAt + 4, lastPat);
  area.setU32(wordsAt + kFileWordsBytes, 0);
  trailer.setCursorId(opened.cursorId);
  trailer.setFileId(opened.fileId);
  trailer.setFileWordsOffset(wordsAt);
  // An open's reply has no cursor block, which offset 0 tells the reader.
  trailer.setCursorBlockOffset(0);
  trailer.setInvalidationOffset(wordsAt + kFileWordsBytes);
  head.setStatus(0);
  // The cast loses nothing, as the end was checked against 0xFFFF above.
  head.setLength(uint16_t(end));
  logForwarded(op, mode, sw::RouteTrailer::kLength, 0, 0);
}

// Room the follow-up needs behind the declared buffers: link, trailer, cursor block,
// file words and an overflow list.
constexpr uint32_t kFollowUpRoom = 120;
constexpr uint32_t kGetDirect = 23;
// The record word in the session position block.
constexpr size_t kRecordWordAt = 100;

// What the reply reports of a cursor's place. The defaults describe a cursor that is absent or
// stands on no record and no key, so a value that cannot be found is simply left as it is.
struct Standing {
  uint32_t address = sw::CursorBlock::kNoAddress;
  // The record's neighbours in its chain of a linked-duplicate key.
  uint32_t previousDuplicate = sw::CursorBlock::kNoAddress;
  uint32_t nextDuplicate = sw::CursorBlock::kNoAddress;
  uint16_t keyNumber = sw::CursorBlock::kNoKey;
  uint32_t fingerprint = 0;
  uint16_t recordWord = 0;  // the current slot's usage word as rendered
  uint8_t lockState = 0;    // 246 a single record lock, 247 multiple
};

// Where the server cursor stands, as the cache's cursor block says it.
Standing standingOf(Cursor& cursor, const projector::PageService* service) {
  Standing s;
  if (auto kind = cursor.heldLockKind())
    s.lockState = *kind == store::LockTable::LockKind::kSingle ? sw::CursorBlock::kSingleLock : sw::CursorBlock::kMultipleLocks;
  // Held to the end of the function, so that address, key number and duplicates all describe one
  // position.
  std::lock_guard lock(cursor.mutex);
  store::RecordGeometry::Position bytes{};
  if (cursor.onRecord && cursor.file().geometry().positionOf(cursor.position.address, &bytes)) {
    // The four position bytes are read low byte first: 34 12 00 00 in hex gives 0x1234.
    s.address = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    if (service) s.recordWord = service->usageWord(cursor.position.address).value_or(0);
  }
  // A negative key number means no key is in use; the key number stays kNoKey and the fingerprint
  // 0.
  if (cursor.position.keyNumber >= 0) {
    s.keyNumber = uint16_t(cursor.position.keyNumber);
    if (service) s.fingerprint = service->fingerprint(uint8_t(cursor.position.keyNumber)).value_or(0);
    // Neighbours are asked for only when the cursor stands on a record, and the lookup takes the
    // record's own address rather than the rendered one.
    if (service && s.address != sw::CursorBlock::kNoAddress) {
      if (auto pair = service->duplicateAddresses(uint32_t(cursor.position.address), uint8_t(cursor.position.keyNumber)))
        std::tie(s.previousDuplicate, s.nextDuplicate) = *pair;
    }
  }
  return s;
}

// The server cursor of the request, looked up again after a dispatch.
std::shared_ptr<Cursor> serverCursorOf(const TransactContext& context, const CacheSession& session,
                                       const ClientIdentity& identity, const ServerCursor& named) {
  // Null when the client or its cursor is gone, as a dispatch may close either. Callers have to
  // test the result.
  auto client = context.sessions.find(context.pid, identity, session.handle());
  return client ? client->findCursor(named.positionBlock) : nullptr;
}

// Reads the request by its layout, checks all room, places the named cursor if asked, dispatches,
// then packs the reply and appends the follow-up. The order matters: the buffers may overlap the
// request's own blocks, so everything needed from those is taken before results are copied in.
void runRecordRequest(const TransactContext& context, const std::shared_ptr<CacheSession>& session,
                      std::vector<uint8_t>& block, uint32_t capacity) {
  sw::WireArea area = areaOf(block);
  sw::SessionHead head(area);
  uint32_t x = head.blockOffset().value_or(0);
  sw::RouteLink link(area, x);
  uint32_t t = link.trailerOffset().value_or(0);
  uint32_t pAt = link.blockOffset().value_or(0);
  sw::RouteTrailer sentTrailer(area, t);
  uint32_t trailerLength = sentTrailer.declaredLength().value_or(0);
  // Makes its own view of the block, because it is also called after the block has been resized.
  auto fail = [&](uint16_t status, uint32_t op, int32_t key) {
    sw::SessionHead(areaOf(block)).setStatus(status);
    logForwarded(op, key, trailerLength, status, 0);
  };
  // Unpacked by the request's layout.
  const sw::Layout layout = head.newer() ? sw::Layout::kNewer : sw::Layout::kOlder;
  sw::NewerBlock p(area, pAt);
  sw::OlderRequest older(area);
  uint32_t code = 0, dataRoom = 0, keyRoom = 0, sent = 0, replyCursor = 0;
  int32_t key = 0;
  sw::BufferFields fields;
  if (layout == sw::Layout::kNewer) {
    // The parameter block has to end at or before the trailer, so that the two cannot overlap.
    if (!p.fits() || pAt + sw::NewerBlock::kLength > t) return fail(kStatusUnclassifiedBlock, 0, 0);
    code = p.operation().value_or(0) & 0xFFFF;
    key = rq::VcdeNormaliseKeyNumber(int32_t(p.keyNumber().value_or(0)), code, p.clientFlags().value_or(0));
    fields = {code, key, p.dataOffset().value_or(0), p.dataLength().value_or(0), p.keyOffset().value_or(0),
              p.keyLength().value_or(0), 0};
    // The room is the larger of what was sent and what may come back: a read that sends 0 bytes
    // with a buffer of 200 gets 200.
    dataRoom = std::max(fields.dataLength, p.dataBufferSize().value_or(0));
    // The room is copied whole into the request's key array later, so it is capped at the largest
    // key buffer.
    keyRoom = std::min<uint32_t>(std::max(fields.keyLength, p.keyBufferSize().value_or(0)),
                                 EngineRequest::kMaxKeyBuffer);
    sent = p.transactionWord().value_or(0);
    replyCursor = p.cursorId().value_or(0);
  } else {
    if (!older.fits() || sw::OlderRequest::kLength > t) return fail(kStatusUnclassifiedBlock, 0, 0);
    code = older.operation().value_or(0);
    key = rq::VcdeNormaliseKeyNumber(older.keyNumber().value_or(0), code, 0);
    fields = {code, key, older.dataOffset().value_or(0), older.dataLength().value_or(0),
              older.keyOffset().value_or(0), older.keyLength().value_or(0), area.u8(64).value_or(0)};
    // The older layout's data length supplied is its data buffer's size.
    dataRoom = fields.dataLength;
    keyRoom = sw::kOlderKeyBufferSize;
    // The older layout sends a transaction code, which is turned into the word the newer one
    // carries; a code without a counterpart counts as 0.
    sent = sw::olderTransactionWord(older.transactionCode().value_or(0)).value_or(0);
    replyCursor = older.cursorId().value_or(sw::OlderRequest::kNoCursor);
  }
  uint32_t op = code % 100;
  sw::Buffers buffers = sw::requestBuffers(layout, fields);
  uint64_t limit = std::min<uint64_t>(capacity, kMaxReplyEnd);
  // The first test guards the subtractions after it, which would wrap for a limit below 120. With
  // a capacity of 1,000, both buffers must end by 880.
  if (limit < kFollowUpRoom || buffers.data + dataRoom > limit - kFollowUpRoom ||
      buffers.key + keyRoom > limit - kFollowUpRoom || fields.keyLength > keyRoom)
    return fail(kStatusReplyTooLong, op, key);
  // What the reply needs of the request's own blocks, before the buffers run over them.
  std::vector<uint8_t> trailerCopy(block.begin() + t, block.begin() + t + sw::RouteTrailer::kLength);
  std::optional<std::array<uint8_t, 4>> placeAt;
  if (trailerLength == sw::RouteTrailer::kLengthWithCursorBlock) {
    // The longer trailer length is only declared, so the cursor block behind the trailer is
    // checked to lie inside the block before it is read.
    if (!area.holds(uint64_t(t) + sw::RouteTrailer::kLength, sw::CursorBlock::kLength))
      return fail(kStatusUnclassifiedBlock, op, key);
    sw::CursorBlock sent(area, t + sw::RouteTrailer::kLength);
    uint32_t address = sent.currentAddress().value_or(0);
    // Low byte first, the form in which the get direct below takes its address from the data
    // buffer.
    placeAt = std::array<uint8_t, 4>{uint8_t(address), uint8_t(address >> 8), uint8_t(address >> 16),
                                     uint8_t(address >> 24)};
  }
  uint16_t placeKey = 0;
  if (placeAt) placeKey = sw::CursorBlock(area, t + sw::RouteTrailer::kLength).keyNumber().value_or(0);
  ClientIdentity identity{};
  std::copy_n(block.begin() + 16, identity.size(), identity.begin());

  // The server cursor the trailer names (0: none).
  uint32_t serverCursor = sentTrailer.cursorId().value_or(0);
  EngineRequest r = serverClientRequest(identity, code);
  std::optional<ServerCursor> named;
  // With cursor id 0 the request goes out without a named position block, and the reply has no
  // cursor block.
  if (serverCursor != 0) {
    named = session->cursor(serverCursor);
    // A cursor belongs to the client identity it was opened for. Another client's cursor in the
    // same session is answered like an unknown one.
    if (!named || named->identity != identity) return fail(store::kStatusFileNotOpen, op, key);
    r.positionBlock = named->positionBlock;
    if (placeAt) {
      // Placed as a get direct would place it; an address of no record leaves it unplaced.
      EngineRequest place = serverClientRequest(identity, kGetDirect);
      place.positionBlock = named->positionBlock;
      place.keyNumber = placeKey == sw::CursorBlock::kNoKey ? -1 : int16_t(placeKey);
      place.data.assign(placeAt->begin(), placeAt->end());
      // The buffer takes the record as well as the address, so it has the request's data room but
      // at least 4 bytes. What is read into it is dropped.
      place.data.resize(std::max<size_t>(4, dataRoom));
      place.dataLength = 4;
      place.dataBufferSize = uint32_t(place.data.size());
      // Placing runs before the capture below exists, so the list of changes covers the request
      // alone. Any status but 0 clears the position, so the request cannot run from an older
      // place.
      if (context.dispatcher.dispatch(place, context.pid, wire::kCodePageUtf8, session->handle()) != 0) {
        if (auto placed = serverCursorOf(context, *session, identity, *named)) {
          std::lock_guard lock(placed->mutex);
          placed->losePosition();
        }
      }
    }
  }
  // Grows the block to cover both rooms, since they are copied out whole below; it never shrinks
  // here. A block of 400 bytes with data at 300 and room for 500 becomes 800, the new bytes zero.
  block.resize(std::max<size_t>(block.size(), std::max(buffers.data + dataRoom, buffers.key + keyRoom)), 0);
  r.keyNumber = key;
  r.data.assign(block.begin() + buffers.data, block.begin() + buffers.data + dataRoom);
  // The data vector spans the whole room, while this length says how much of it the client sent.
  r.dataLength = fields.dataLength;
  r.dataBufferSize = dataRoom;
  std::copy_n(block.begin() + buffers.key, keyRoom, r.key.begin());
  r.keyLength = fields.keyLength;
  r.keyBufferSize = keyRoom;
  std::vector<projector::InvalidationEntry> changed;
  uint16_t status;
  {
    // The capture lives for this one dispatch; the braces end it before the list of changes is
    // read.
    ForwardedCapture capture(*session, &changed);
    status = context.dispatcher.dispatch(r, context.pid, wire::kCodePageUtf8, session->handle());
  }

  // The block may have grown to the buffers: views of it are made again.
  area = areaOf(block);
  head = sw::SessionHead(area);
  // The length may come back larger than the room, so the copy stops at the room and cannot run
  // into what follows.
  std::copy_n(r.data.begin(), std::min<size_t>(r.dataLength, dataRoom), block.begin() + buffers.data);
  // The key buffer is rewritten only for operations this test picks; for the others the client's
  // key bytes stay as sent.
  if (rq::VcdeOpFlag10(code)) std::copy_n(r.key.begin(), std::min<size_t>(r.keyLength, keyRoom), block.begin() + buffers.key);
  // The request may have closed its own cursor. The reply then carries the default standing,
  // though the cursor block is still written because a cursor was named.
  std::shared_ptr<Cursor> cursor = named ? serverCursorOf(context, *session, identity, *named) : nullptr;
  std::shared_ptr<const projector::PageService> service;
  if (named) service = context.cache.delivery().service(named->fileId);
  Standing standing = cursor ? standingOf(*cursor, service.get()) : Standing{};
  // The session position block as the cache's handlers write it.
  std::array<uint8_t, sw::kSessionPositionBytes> position{};
  position[38] = 0xCB;
  wire::putU32(position.data() + 41, standing.address);
  wire::putU32(position.data() + 45, standing.previousDuplicate);
  wire::putU32(position.data() + 49, standing.nextDuplicate);
  wire::putU16(position.data() + kRecordWordAt, standing.recordWord);
  // The field is one byte, so a key length of 300 is stored as 255.
  position[121] = uint8_t(std::min<uint32_t>(r.keyLength, 255));
  // For op 15 this is the length of the text in the key buffer: AB and a zero byte give 2, and a
  // buffer without a zero gives its full size.
  uint32_t keyString = op == 15 ? uint32_t(std::find(r.key.begin(), r.key.end(), uint8_t(0)) - r.key.begin()) : 0;
  // Op 31 hands back the file's key lengths as op 15 with key -2 answers them.
  std::array<uint8_t, sw::kKeyLengthsReplyBytes> keyLengths{};
  // A view of the array above, which must outlive the packing. It stays empty when the lengths do
  // not apply or cannot be read.
  std::optional<std::span<const uint8_t, sw::kKeyLengthsReplyBytes>> lengthsFact;
  if (cursor && sw::carriesKeyLengths(status, code)) {
    EngineRequest lengths;
    lengths.data.assign(keyLengths.size(), 0);
    lengths.dataBufferSize = uint32_t(keyLengths.size());
    if (answerKeyLengths(lengths, *cursor) == store::kStatusSuccess) {
      std::copy(lengths.data.begin(), lengths.data.end(), keyLengths.begin());
      lengthsFact = std::span<const uint8_t, sw::kKeyLengthsReplyBytes>(keyLengths);
    }
  }
  // The facts hold views of the position block, the key and the key lengths, so none of these may
  // change before the packing is done. The depth is read after the dispatch, so it shows the
  // transaction state the request left.
  sw::ReplyFacts facts{status, code, key, 0, r.dataLength, fields.keyLength, keyString,
                       replyCursor, position, std::span<const uint8_t>(r.key.data(), r.keyLength),
                       lengthsFact, sw::forwardedTransactionWord(sent, depthOf(context, *session, identity))};
  // Only the newer packing reports how far it wrote. For the older one this stays 0 and has no
  // effect on the maximum taken below.
  uint64_t written = 0;
  bool packed = layout == sw::Layout::kNewer
                    ? sw::packNewerReply(area, sw::NewerBlock(area, pAt), buffers, keyRoom, facts, &written)
                    : sw::packOlderReply(area, buffers, facts);
  if (!packed) return fail(kStatusReplyTooLong, op, key);
  // Read back from the head, so the log shows the status the packed reply holds.
  status = head.status().value_or(status);

  // The follow-up after the packed reply: link, trailer, cursor block, file words, list.
  // Behind every byte the packing wrote: the key lengths of ops 0, 31 and 64 lie past the
  // reply length.
  uint32_t replyEnd = std::max<uint32_t>(head.length().value_or(0), uint32_t(std::max(buffers.data + r.dataLength,
                                                                                      buffers.key + r.keyLength)));
  // The furthest end wins: a head length of 300, data ending at 420 and a key ending at 200 put
  // the follow-up at 420, where it overwrites none of them.
  replyEnd = std::max<uint32_t>(replyEnd, uint32_t(written));
  uint32_t at = replyEnd;
  uint32_t trailerAt = at + uint32_t(sw::RouteLink::kLength);
  uint32_t blockAt = trailerAt + sw::RouteTrailer::kLength;
  // With a reply end of 420 and a named cursor, the link is at 420, the trailer at 428, the file
  // words at 516, the list at 524 and its first entry at 528.
  uint32_t wordsAt = blockAt + (named ? uint32_t(sw::CursorBlock::kLength) : 0);
  uint32_t listAt = wordsAt + kFileWordsBytes;
  // Above 4,096 entries, or more than the capacity holds: every file of this server.
  if (changed.size() > projector::kMaxEntriesPerChange ||
      listAt + kEmptyListBytes + uint64_t(changed.size()) * kEntryBytes > limit) {
    // One entry for all files replaces the whole list, so a list that is too long costs precision
    // but loses no change.
    changed.assign(1, {projector::kAllFiles, 0, 0});
  }
  uint32_t end = listAt + kEmptyListBytes + uint32_t(changed.size()) * kEntryBytes;
  // The 120 bytes kept back at the start cover link 8, trailer with cursor block 88, file words 8,
  // list count 4 and one entry 12. This test catches a reply that ends beyond the bound set for
  // the buffers.
  if (end > limit) return fail(kStatusReplyTooLong, op, key);
  block.resize(std::max<size_t>(block.size(), end), 0);
  // Cuts off whatever of the request lies behind the reply, so the block ends exactly at the end
  // it declares.
  block.resize(end);
  area = areaOf(block);
  head = sw::SessionHead(area);
  sw::RouteLink(area, at).set(trailerAt, pAt);
  // The copy is used because the buffers may have overwritten the trailer in the block. Words not
  // set below go back as they were sent.
  std::copy(trailerCopy.begin(), trailerCopy.end(), block.begin() + trailerAt);
  sw::RouteTrailer trailer(area, trailerAt);
  trailer.setCursorBlockOffset(named ? blockAt : 0);
  if (named) {
    sw::CursorBlock(area, blockAt)
        .write({standing.address, standing.previousDuplicate, standing.nextDuplicate, standing.fingerprint,
                uint16_t(op), standing.keyNumber, standing.lockState});
  }
  uint32_t pages = 0, lastPat = 0;
  // The file words are read after the dispatch, so they include the request's own changes; without
  // a service both are 0.
  if (service) std::tie(pages, lastPat) = service->fileWords();
  area.setU32(wordsAt, pages);
  area.setU32(wordsAt + 4, lastPat);
  trailer.setFileWordsOffset(wordsAt);
  area.setU32(listAt, uint32_t(changed.size()));
  for (size_t i = 0; i < changed.size(); ++i) {
    uint32_t e = listAt + kEmptyListBytes + uint32_t(i) * kEntryBytes;
    area.setU32(e, changed[i].file);
    area.setU32(e + 4, changed[i].page);
    area.setU32(e + 8, changed[i].kind);
  }
  trailer.setInvalidationOffset(listAt);
  // The head pointed at the request's link until now; from here it leads to the new link, and
  // through that to the new trailer.
  head.setBlockOffset(at);
  // The end is at most 0xFFFF by the limit, so the cast keeps its value.
  head.setLength(uint16_t(end));
  logForwarded(op, key, trailerLength, status, changed.size());
}

}  // namespace

// Only reads the block. The link is tried first, so a block that has both a valid linked trailer
// and a bare one at its end counts as a record request.
ForwardedKind classifyForwarded(std::vector<uint8_t>& block, uint32_t x) {
  sw::WireArea area = areaOf(block);
  if (auto t = sw::RouteLink(area, x).trailerOffset(); t && sw::RouteTrailer(area, *t).valid())
    return ForwardedKind::kRecordRequest;
  if (sw::endsWithBareTrailer(area, block.size())) return ForwardedKind::kOpen;
  return ForwardedKind::kNone;
}

void runForwarded(const TransactContext& context, const std::shared_ptr<CacheSession>& session,
                  std::vector<uint8_t>& block, uint32_t capacity, ForwardedKind kind) {
  // Every kind but kOpen goes on to the record path, so the caller must deal with kNone itself and
  // pass the block unchanged since its classification.
  if (kind == ForwardedKind::kOpen) return runOpen(context, session, block, capacity);
  runRecordRequest(context, session, block, capacity);
}

}  // namespace vcde::server

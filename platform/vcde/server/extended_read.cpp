/*
 * Runs one extended read as a loop: the walk fetches a record, the filter judges it, and an
 * accepted one is locked and then either handed back whole or added to the reply. The descriptor
 * is parsed before anything is written, because the answer goes over the same buffer. Progress is
 * held in a local position, and the cursor moves only after the loop, so a return from inside it
 * leaves the cursor where it stood.
 */
#include "platform/vcde/server/extended_read.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <span>
#include <vector>

#include "platform/vcde/server/cursor_operations.h"
#include "platform/vcde/server/engine_log_lines.h"
#include "platform/vcde/server/extended_descriptor.h"
#include "platform/vcde/server/extended_filter.h"
#include "platform/vcde/server/record_locks.h"
#include "platform/vcde/store/key_comparator.h"
#include "platform/vcde/store/record_geometry.h"
#include "platform/vcde/store/store_status.h"
#include "platform/vcde/wire/frame.h"
#include "platform/vcde/wire/record_operations.h"
#include "platform/win32/utf.h"

namespace vcde::server {

namespace {

constexpr size_t kReplyCountBytes = 2;
constexpr size_t kReplyRecordHeader = 6;  // u16 length, 4-byte position

// Used only for descriptors that give 0, and loaded once per read, so a change does not affect a
// read already walking. Relaxed order is enough because no other data depends on it.
std::atomic<uint16_t> g_rejectMaximum{kDefaultRejectMaximum};

void logRefusal(uint16_t status, uint16_t code, uint32_t op, const Cursor& cursor) {
  std::fprintf(stderr, "%sextended read refused: status %u code %u op %u file %s\n",
               engineLinePrefix(::getpid()).c_str(), unsigned(status), unsigned(code), unsigned(op),
               vqwin::to_utf8_replacing(cursor.windowsPath()).c_str());
}

// Where the walk goes and how it takes the next record. Key walks take the records
// in runs under one lock of the file, more at a time as the walk goes on.
class Walk {
 public:
  // kPositionOrder and kPhysical both step from slot to slot; they differ in the position recorded
  // for the cursor and in the kind of move it ends with.
  enum class Order : uint8_t { kKey, kPositionOrder, kPhysical };

  Walk(Cursor& cursor, Order order, int32_t keyNumber, bool forward, bool fromCurrent, uint32_t recordBytes)
      : cursor_(cursor),
        order_(order),
        keyNumber_(keyNumber),
        forward_(forward),
        fromCurrent_(fromCurrent),
        recordBytes_(recordBytes),
        record_(recordBytes) {}

  // The next record after `after` (the cursor's standing when none): its first bytes
  // in `*seen` (valid until the next call; a longer record is forgiven, the filter
  // sees what the buffer holds) and its result.
  uint16_t next(const std::optional<store::RecordPosition>& after, std::span<const uint8_t>* seen,
                store::GetResult* result) {
    store::RecordFile& file = cursor_.file();
    bool first = !after;
    const store::RecordPosition& from = after ? *after : cursor_.position;
    store::KeyOp op = forward_ ? store::KeyOp::kNext : store::KeyOp::kPrevious;
    uint16_t status = store::kStatusSuccess;
    // The current record is examined only on the first call, and only if the cursor is on a
    // record. The two slot orders also need the cursor's physical flag.
    bool itself = first && fromCurrent_ && cursor_.onRecord && (order_ == Order::kKey || cursor_.physical);
    if (itself) {
      status = file.read(from.address, order_ == Order::kKey ? keyNumber_ : kNoKey, record_, result);
      // Deleted by another session since it became current: the walk starts after it,
      // as after a delete of our own.
      itself = status != store::kStatusInvalidRecordAddress;
    }
    if (!itself && order_ == Order::kKey) return nextInRun(from, seen, result);
    if (!itself) {
      std::optional<store::RecordAddress> slot;
      // Without a physical standing the first step gets no slot, which leaves the starting end to
      // the direction.
      if (!first || cursor_.physical) slot = from.address;
      status = file.step(op, slot, record_, result);
    }
    // Only the bytes the filter and extractor need are read, so a longer record reports a short
    // buffer here. Passing that on would end the walk at the first such record.
    if (status != store::kStatusSuccess && status != store::kStatusDataBufferTooShort) return status;
    // The step works by slot address, so the position is rewritten as a key of the position order.
    // The next 36 or 37 checks this key number against the request's.
    if (order_ == Order::kPositionOrder) {
      store::RecordGeometry::Position position;
      if (!file.geometry().positionOf(result->position.address, &position)) return store::kStatusInvalidRecordAddress;
      result->position.keyNumber = kPositionOrderKey;
      result->position.key.assign(position.begin(), position.end());
    }
    *seen = std::span<const uint8_t>(record_.data(), result->copied);
    return store::kStatusSuccess;
  }

  // A cursor left with kStep is refused by the kPositioned check of a later 36 or 37.
  Cursor::Move move() const { return order_ == Order::kPhysical ? Cursor::Move::kStep : Cursor::Move::kPositioned; }

 private:
  // Runs grow 4, 8, 16, 32, 64, so a read that ends early fetches few records in vain.
  static constexpr size_t kFirstRun = 4;
  static constexpr size_t kLongestRun = 64;
  static constexpr size_t kRunBytes = 256 * 1024;

  // Hands out one record of the run and fetches a new run when it is used up. `from` matters only
  // then, and must be the last record handed out, or records would be skipped or repeated.
  uint16_t nextInRun(const store::RecordPosition& from, std::span<const uint8_t>* seen, store::GetResult* result) {
    if (taken_ == run_.size()) {
      // The byte limit also caps the run: at 60,000 bytes a record, 262,144 / 60,000 allows 4
      // however far runLength_ has grown. The inner max prevents division by zero, and the lower
      // bound of 1 keeps very large records moving.
      size_t count = std::clamp<size_t>(kRunBytes / std::max<uint32_t>(recordBytes_, 1), 1, runLength_);
      runLength_ = std::min(runLength_ * 2, kLongestRun);
      taken_ = 0;
      store::KeyOp op = forward_ ? store::KeyOp::kNext : store::KeyOp::kPrevious;
      if (uint16_t status = cursor_.file().getRun(op, keyNumber_, from, count, recordBytes_, &images_, &run_)) {
        return status;
      }
    }
    *result = std::move(run_[taken_]);
    *seen = std::span<const uint8_t>(images_.data() + taken_ * recordBytes_, result->copied);
    ++taken_;
    return store::kStatusSuccess;
  }

  Cursor& cursor_;
  const Order order_;
  const int32_t keyNumber_;
  const bool forward_;
  const bool fromCurrent_;
  const uint32_t recordBytes_;
  std::vector<uint8_t> record_;  // a record read alone
  // The run being taken: images recordBytes_ apart.
  std::vector<uint8_t> images_;
  std::vector<store::GetResult> run_;
  // Index of the next result to hand out. Equal to run_.size(), as both are 0 at the start, it
  // means a fetch is due.
  size_t taken_ = 0;
  size_t runLength_ = kFirstRun;
};

// The reply under construction, bounded by the caller's data-buffer size.
class Reply {
 public:
  enum class Added : uint8_t { kAdded, kNoRoom, kCutShort, kFieldBeyond };

  // The two count bytes exist from the start and are raised in place. A filter-only read may have
  // less room than that, but its reply is never copied out.
  explicit Reply(uint32_t room) : room_(room), bytes_(kReplyCountBytes, 0) { bytes_.reserve(room); }

  // Appends the accepted record `seen` (its first bytes; `length` its full length).
  // kNoRoom leaves the reply as it was; kCutShort keeps the record, a field other than
  // the last having been cut short by its end.
  Added add(const ExtendedDescriptor& d, std::span<const uint8_t> seen, uint32_t length, bool variable,
            const store::RecordGeometry::Position& position, uint16_t usageWord) {
    // Checked before anything is appended, so kFieldBeyond leaves the reply unchanged. In a fixed
    // 64-byte record offset 64 is refused; in a variable one such a field simply has no bytes.
    for (const ExtractorField& f : d.fields) {
      if (f.kind == ExtractorField::Kind::kBytes && !variable && f.offset >= length) return Added::kFieldBeyond;
    }
    size_t start = bytes_.size();
    // The first test keeps the unsigned subtraction from wrapping when the room is below the bytes
    // already held.
    if (room_ < start || room_ - start < kReplyRecordHeader) return Added::kNoRoom;
    bytes_.resize(start + kReplyRecordHeader);
    std::copy(position.begin(), position.end(), bytes_.begin() + start + 2);
    bool cutShort = false;
    for (size_t i = 0; i < d.fields.size() && !cutShort; ++i) {
      const ExtractorField& f = d.fields[i];
      uint8_t lengthBytes[4];
      std::span<const uint8_t> bytes;
      if (f.kind == ExtractorField::Kind::kRecordLength) {
        wire::putU32(lengthBytes, length);
        bytes = lengthBytes;
      } else if (f.kind == ExtractorField::Kind::kRecordWord) {
        wire::putU16(lengthBytes, usageWord);
        bytes = std::span<const uint8_t>(lengthBytes, 2);
      } else {
        size_t present = f.offset < seen.size() ? std::min<size_t>(f.length, seen.size() - f.offset) : 0;
        bytes = seen.subspan(std::min<size_t>(f.offset, seen.size()), present);
        // For a 50-byte record, a field at offset 40 of length 20 yields 10 bytes. If another
        // field follows, those 10 are still appended and the record stops there; as the last field
        // it is just shorter.
        cutShort = present < f.length && i + 1 < d.fields.size();
      }
      if (room_ - bytes_.size() < bytes.size()) {
        // Drops the header and the fields already appended, so the reply ends at a whole record.
        bytes_.resize(start);
        return Added::kNoRoom;
      }
      bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    }
    // The length is known only now and leaves out the 6-byte header. The count is raised last, so
    // it covers only records that were kept.
    wire::putU16(bytes_.data() + start, uint16_t(bytes_.size() - start - kReplyRecordHeader));
    wire::putU16(bytes_.data(), uint16_t(wire::getU16(bytes_.data()) + 1));
    return cutShort ? Added::kCutShort : Added::kAdded;
  }

  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  const uint32_t room_;
  std::vector<uint8_t> bytes_;
};

}  // namespace

uint16_t rejectMaximum() { return g_rejectMaximum.load(std::memory_order_relaxed); }

void setRejectMaximum(uint16_t maximum) { g_rejectMaximum.store(maximum, std::memory_order_relaxed); }

// Neither copy below resizes request.data, so it must already hold dataBufferSize bytes.
uint16_t readExtended(EngineRequest& request, Session& session, store::OpenFileTable& files, Cursor& cursor,
                      uint32_t operation) {
  bool byKey = operation == wire::kGetNextExtended || operation == wire::kGetPreviousExtended;
  bool forward = operation == wire::kGetNextExtended || operation == wire::kStepNextExtended;
  int32_t keyNumber = request.keyNumber;
  if (byKey) {
    // The kind of the last move is tested first, so a cursor that last stepped physically is
    // refused whatever its key number.
    if (cursor.move != Cursor::Move::kPositioned) return store::kStatusInvalidPositioning;
    if (cursor.position.keyNumber == kNoKey) return store::kStatusNoKeyPosition;
    if (cursor.position.keyNumber != keyNumber) return store::kStatusDifferentKeyNumber;
  }
  Walk::Order order = !byKey ? Walk::Order::kPhysical
                             : keyNumber == kPositionOrderKey ? Walk::Order::kPositionOrder : Walk::Order::kKey;

  store::FileSpec spec = cursor.file().stat();
  std::optional<store::KeyComparator> key;
  ExtendedDescriptor::Walk walk{nullptr, forward};
  if (order == Walk::Order::kKey) {
    key.emplace(spec, uint32_t(keyNumber));
    // Points into `key`, which must therefore outlive the parse. The position order leaves it
    // null, as physical order does.
    walk.key = &key->spec();
  }
  ExtendedDescriptor d;
  uint16_t code = 0;
  std::span<const uint8_t> sent(request.data.data(), std::min<size_t>(request.dataLength, request.data.size()));
  if (uint16_t status = ExtendedDescriptor::parse(sent, spec, walk, &d, &code)) {
    request.extendedReadCode = code;
    logRefusal(status, code, request.op, cursor);
    return status;
  }

  // The record word is the rendered slot's: only a file a cache session holds has one.
  bool wantsWord = std::any_of(d.fields.begin(), d.fields.end(),
                               [](const ExtractorField& f) { return f.kind == ExtractorField::Kind::kRecordWord; });
  if (wantsWord && !cursor.file().usageWord(0)) {
    request.extendedReadCode = 0;
    logRefusal(ExtendedDescriptor::kStatusRefused, 0, request.op, cursor);
    return ExtendedDescriptor::kStatusRefused;
  }

  bool filterOnly = d.signature == ExtendedSignature::kFilterOnly;
  // Not even the reply's count fits: nothing is read.
  if (!filterOnly && request.dataBufferSize < kReplyCountBytes) return store::kStatusDataBufferTooShort;
  bool variable = (spec.fileFlags & store::kFileVariableRecords) != 0;
  // Must start at 1 or more, because it is counted down before it is tested.
  uint32_t rejectsLeft = d.rejectMaximum ? d.rejectMaximum : rejectMaximum();
  uint32_t wanted = d.recordsWanted;
  Reply reply(request.dataBufferSize);
  // FB hands the accepted record itself back.
  uint32_t recordBytes = filterOnly ? std::max(d.recordBytesNeeded, request.dataBufferSize) : d.recordBytesNeeded;
  Walk walker(cursor, order, keyNumber, forward, d.signature == ExtendedSignature::kFromCurrent, recordBytes);
  // The last record dealt with: the walk goes on from it and the cursor finally stands on it.
  // While it is empty the cursor does not move.
  std::optional<store::RecordPosition> examined;
  std::optional<uint32_t> delivered;  // FB: the bytes of the accepted record placed
  uint16_t status = store::kStatusSuccess;
  for (;;) {
    store::GetResult result;
    std::span<const uint8_t> seen;
    status = walker.next(examined, &seen, &result);
    if (status != store::kStatusSuccess) break;
    Judgement judgement = judgeRecord(d, seen);
    if (judgement != Judgement::kAccept) {
      examined = std::move(result.position);
      // Counted before the range test, so a rejection that both uses up the count and ends the
      // range answers kStatusRejectLimit.
      if (--rejectsLeft == 0) {
        status = store::kStatusRejectLimit;
        break;
      }
      if (judgement == Judgement::kEndOfRange) {
        status = store::kStatusEndOfRange;
        break;
      }
      continue;
    }
    // Locked before it is delivered; a refusal answers before the reply is written, so
    // the caller's descriptor, data length and currency stay as they came.
    if (uint16_t refused = lockReadRecord(session, files, cursor, result.position.address, request.op)) return refused;
    if (filterOnly) {
      examined = std::move(result.position);
      delivered = std::min(result.copied, request.dataBufferSize);
      std::copy(seen.begin(), seen.begin() + *delivered, request.data.begin());
      // A 100-byte record with an 80-byte buffer delivers 80 bytes and reports the buffer as too
      // short.
      status = result.recordLength > *delivered ? store::kStatusDataBufferTooShort : store::kStatusSuccess;
      break;
    }
    store::RecordGeometry::Position position;
    if (!cursor.file().geometry().positionOf(result.position.address, &position)) {
      status = store::kStatusInvalidRecordAddress;
      break;
    }
    // Falls back to 1 when the file has no word for this slot.
    uint16_t word = wantsWord ? cursor.file().usageWord(result.position.address).value_or(1) : 0;
    Reply::Added added = reply.add(d, seen, result.recordLength, variable, position, word);
    // `examined` is not advanced, so the next read after the current record meets this one again.
    if (added == Reply::Added::kNoRoom) {
      status = store::kStatusDataBufferTooShort;
      break;
    }
    // A cut-short or out-of-range field still counts as examined, so a repeat goes past this
    // record.
    examined = std::move(result.position);
    if (added != Reply::Added::kAdded) {
      status = added == Reply::Added::kCutShort ? store::kStatusDataBufferTooShort : store::kStatusFieldBeyondRecord;
      break;
    }
    if (--wanted == 0) break;
  }
  // Done for every way out of the loop, errors included, so a repeated call continues instead of
  // starting over.
  if (examined) cursor.standOn(std::move(*examined), walker.move());
  if (filterOnly) {
    request.dataLength = delivered.value_or(0);
  } else {
    // With nothing accepted this still writes the two count bytes, holding 0.
    std::copy(reply.bytes().begin(), reply.bytes().end(), request.data.begin());
    request.dataLength = uint32_t(reply.bytes().size());
  }
  return status;
}

}  // namespace vcde::server

/*
 * Takes the lock a read asks for in its op and undoes the read when the lock is refused.
 * readAndLock reads first, because only the cursor then tells which record to lock, hands that
 * address to lockReadRecord, and checks that the record is still the one read. Cursor and request
 * buffers are saved beforehand, so each further attempt starts from the same input.
 */
#include "platform/vcde/server/record_locks.h"

#include <algorithm>
#include <vector>

#include "platform/vcde/store/store_status.h"

namespace vcde::server {

namespace {

using Clock = store::LockTable::Clock;
constexpr int kReadAttempts = 8;

// Where a cursor stands, to put back after a refused lock.
struct Standing {
  explicit Standing(const Cursor& cursor)
      : position(cursor.position), physical(cursor.physical), onRecord(cursor.onRecord), move(cursor.move) {}
  void restore(Cursor& cursor) const {
    cursor.position = position;
    cursor.physical = physical;
    cursor.onRecord = onRecord;
    cursor.move = move;
  }
  store::RecordPosition position;
  bool physical;
  bool onRecord;
  Cursor::Move move;
};

}  // namespace

uint32_t readLockBias(uint32_t op) {
  // Op 223 gives 2; op 523 gives 5, which is no bias, so 0.
  uint32_t digit = (op / 100) % 10;
  return digit >= 1 && digit <= 4 ? digit : 0;
}

uint16_t lockReadRecord(Session& session, store::OpenFileTable& files, Cursor& cursor, store::RecordAddress slot,
                        uint32_t op) {
  uint32_t bias = readLockBias(op);
  if (bias == 0) return store::kStatusSuccess;
  session.transaction().attach(files);
  auto kind = bias <= 2 ? store::LockTable::LockKind::kSingle : store::LockTable::LockKind::kMultiple;
  bool waits = bias == 1 || bias == 3;
  // Set once before the loop, so repeated waits share one limit instead of each starting a new
  // one.
  Clock::time_point deadline = Clock::now() + store::LockTable::waitLimit();
  store::LockTable& locks = files.locks();
  for (;;) {
    store::LockTable::Owner blocker = 0;
    uint16_t status = locks.lockRecord(session.serial(), cursor.id(), cursor.file().fileId(), slot, kind, &blocker);
    if (status != store::kStatusRecordLocked || !waits || Clock::now() >= deadline) return status;
    // A wait that ends with 0 grants nothing; the loop must try the lock again, and may meet
    // another blocker.
    if (uint16_t waited = locks.waitFor(session.serial(), blocker, deadline)) return waited;
  }
}

uint16_t readAndLock(EngineRequest& request, Session& session, store::OpenFileTable& files, Cursor& cursor,
                     const std::function<uint16_t()>& read) {
  if (readLockBias(request.op) == 0) return read();
  const Standing before(cursor);
  // The read's input (a key value, a position in the data buffer) for another try.
  const uint32_t dataLength = request.dataLength;
  // The read may overwrite this buffer with its result. The length is capped at the buffer's size,
  // so a larger dataLength doesn't copy past the end.
  const std::vector<uint8_t> data(request.data.begin(), request.data.begin() + std::min<size_t>(dataLength, request.data.size()));
  const uint32_t keyLength = request.keyLength;
  const std::vector<uint8_t> key = request.key;
  uint16_t lockStatus = store::kStatusSuccess;
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    uint16_t status = read();
    if (status != store::kStatusSuccess && status != store::kStatusDataBufferTooShort) return status;
    if (!cursor.onRecord) return status;  // a 22 that delivered no record
    lockStatus = lockReadRecord(session, files, cursor, cursor.position.address, request.op);
    // Locked, and nobody changed the record between the read and the lock.
    if (lockStatus == store::kStatusSuccess && cursor.file().current(cursor.position)) return status;
    // Needed before a retry as well as a refusal: a read relative to the cursor would otherwise
    // start from the record just read.
    before.restore(cursor);
    std::copy(data.begin(), data.end(), request.data.begin());
    request.dataLength = dataLength;
    request.keyLength = keyLength;
    request.key = key;
    if (lockStatus != store::kStatusSuccess) break;
    // Stands as the answer if this was the last attempt: a record that changed in all eight rounds
    // is reported as locked.
    lockStatus = store::kStatusRecordLocked;
  }
  request.dataLength = 0;  // nothing delivered
  return lockStatus;
}

}  // namespace vcde::server

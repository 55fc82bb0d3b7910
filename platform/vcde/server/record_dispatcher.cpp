/*
 * Routes a request by its operation number: some are answered from the session or file table, the
 * others need the cursor that the position block names. An open builds that cursor around the
 * opened file, gives it to the session and writes the block that later calls bring back. Work on a
 * cursor runs under its mutex and then takes one of four ways: record changes through the
 * transaction, extended reads, single-record reads with their lock, and the rest directly. After a
 * close, reset or stop the block finds no cursor.
 */
#include "platform/vcde/server/record_dispatcher.h"

#include <algorithm>
#include <span>

#include "platform/vcde/server/chunk_operations.h"
#include "platform/vcde/server/client_path.h"
#include "platform/vcde/server/continuous_operation.h"
#include "platform/vcde/server/continuous_operation_controls.h"
#include "platform/vcde/server/cursor_operations.h"
#include "platform/vcde/server/engine_version.h"
#include "platform/vcde/server/extended_read.h"
#include "platform/vcde/server/extended_status.h"
#include "platform/vcde/server/file_dump.h"
#include "platform/vcde/server/file_operations.h"
#include "platform/vcde/server/file_query.h"
#include "platform/vcde/server/index_operations.h"
#include "platform/vcde/server/owner_operations.h"
#include "platform/vcde/server/percentage_operations.h"
#include "platform/vcde/server/physical_operations.h"
#include "platform/vcde/server/position_block.h"
#include "platform/vcde/server/record_locks.h"
#include "platform/vcde/server/transaction_operations.h"
#include "platform/vcde/server/request_observer.h"
#include "platform/vcde/store/store_status.h"
#include "platform/vcde/wire/record_operations.h"

namespace vcde::server {

namespace {

using enum wire::Operation;

constexpr int32_t kBackupCommand = -1;

// Open modes (op 0's key number): -2 and -18 read-only, -4 exclusive, a positive
// number none; 0, -1, -3 and the other negative ones open normally.
constexpr int32_t kOpenReadOnly = -2;
constexpr int32_t kOpenReadOnlyToo = -18;
// Unlike the two read-only modes, this one changes how the file table opens the file and not what
// the cursor may do.
constexpr int32_t kOpenExclusive = -4;

// Keys of op 64 that open as op 0; the others only ask and answer 0.
bool opensAsOpen(int32_t key) { return key == 0 || key == -2 || key == -8 || key == -10; }

uint16_t continuousOperation(EngineRequest& request, store::OpenFileTable& files) {
  // Answered before the key check and without touching the file table, so the command succeeds
  // whatever its data holds.
  if (request.keyNumber == kBackupCommand) return store::kStatusSuccess;  // data and length untouched
  if (!isContinuousOperationKey(request.keyNumber)) return store::kStatusInvalidKeyNumber;
  return runContinuousOperation(request, files, ContinuousOperationControls::instance());
}

// Record writes, which a read-only cursor answers with 46.
bool writes(uint32_t operation, int32_t key) {
  // The security record counts as a write for its write key alone, so a read-only cursor can still
  // read it.
  return operation == kInsert || operation == kUpdate || operation == kDelete || operation == kCreateIndex ||
         operation == kDropIndex || operation == kUpdateChunk || (operation == kSecurityRecord && key == kSecurityRecordWrite);
}

// The record writes that a transaction undoes and the locks guard.
bool changesRecords(uint32_t operation) {
  // A narrower set than writes(): creating or dropping an index and writing the security record
  // are refused to a read-only cursor too, but they run outside the transaction's write.
  return operation == kInsert || operation == kUpdate || operation == kDelete || operation == kUpdateChunk;
}

// The reads that deliver one record, and so take a lock when their bias asks.
bool deliversRecord(uint32_t operation, int32_t key) {
  // The range test relies on the gets by key being numbered side by side, from get equal to get
  // last, with nothing else between them. Get direct with key -2 reads a chunk and not a record,
  // so it stays out.
  return (operation >= kGetEqual && operation <= kGetLast) || (operation == kGetDirect && key != kPositionOrderKey) ||
         operation == kStepNext || operation == kStepPrevious || operation == kStepFirst || operation == kStepLast ||
         operation == kGetByPercentage;
}

}  // namespace

RecordDispatcher::RecordDispatcher(SessionTable& sessions, store::OpenFileTable& files)
    : sessions_(sessions), files_(files) {
  // Both registrations keep the table's address, so `files` must outlive this dispatcher.
  ContinuousOperationControls::instance().attachFiles(&files_);
  attachDumpFiles(&files_);
}

RecordDispatcher::~RecordDispatcher() {
  // Takes the registrations back in reverse order, so that neither the dump nor the controls are
  // left with a pointer to a table that may go next.
  attachDumpFiles(nullptr);
  ContinuousOperationControls::instance().attachFiles(nullptr);
}

uint16_t RecordDispatcher::dispatch(EngineRequest& request, pid_t pid, uint32_t codePage, uint32_t channel) {
  // The work is passed in as a callback, and the client's status is what the observer returns.
  return observeRequest(request, sessions_, pid, [&] { return run(request, pid, codePage, channel); });
}

uint16_t RecordDispatcher::run(EngineRequest& request, pid_t pid, uint32_t codePage, uint32_t channel) {
  // 412 becomes 12, a get first with bias 400. request.op itself keeps the hundreds, because the
  // lock code further down still needs them.
  uint32_t operation = request.op % 100;
  switch (operation) {
    case kOpen:
      return open(request, pid, codePage, channel, openModeOf(request.keyNumber));
    case kOpenVariant:
      // Its opening keys open as op 0 in the normal mode.
      return opensAsOpen(request.keyNumber) ? open(request, pid, codePage, channel, OpenMode::kNormal) : store::kStatusSuccess;
    case kClose:
      return close(request, pid, channel);
    case kCreate:
      return runFileOperation(request, files_);
    case kStop:
      // The result of ending is not looked at, so a stop from a client without a session also
      // answers 0.
      sessions_.end(pid, request.clientIdentity(), channel);
      return store::kStatusSuccess;
    case kVersion:
      return EngineVersion::instance().answer(request);
    case kBeginTransaction:
      // A begin may come before the client's first open, so it obtains a session, where end and
      // abort merely look for one.
      return beginTransaction(request, *sessions_.obtain(pid, request.clientIdentity(), codePage, channel), files_);
    case kEndTransaction:
    case kAbortTransaction: {
      auto session = sessions_.find(pid, request.clientIdentity(), channel);
      // Without a session there can be no open transaction, and the lookup creates none.
      if (!session) return store::kStatusNoTransaction;
      return operation == kEndTransaction ? endTransaction(request, *session) : abortTransaction(request, *session);
    }
    case kReset:
      // Removes the cursors but leaves the session in the table, unlike a stop. A client without a
      // session gets 0 as well.
      if (auto session = sessions_.find(pid, request.clientIdentity(), channel)) session->removeAll();
      return store::kStatusSuccess;
    case kContinuousOperation:
      return continuousOperation(request, files_);
    case kExtendedStatus:
      // Checked before the cursor is looked up, so a malformed request gets its own status even
      // when its position block is also unknown.
      if (uint16_t status = checkExtendedStatusRequest(request)) return status;
      return onCursor(request, pid, channel, operation);
    // The operations below need an open cursor. A new one must be added here and in runOnCursor,
    // whose default would otherwise treat it as extended status.
    case kStat:
    case kInsert:
    case kUpdate:
    case kDelete:
    case kGetEqual:
    case kGetNext:
    case kGetPrevious:
    case kGetGreater:
    case kGetGreaterOrEqual:
    case kGetLess:
    case kGetLessOrEqual:
    case kGetFirst:
    case kGetLast:
    case kGetPosition:
    case kGetDirect:
    case kStepNext:
    case kStepPrevious:
    case kStepFirst:
    case kStepLast:
    case kSetOwner:
    case kClearOwner:
    case kSecurityRecord:
    case kCreateIndex:
    case kDropIndex:
    case kGetByPercentage:
    case kFindPercentage:
    case kGetNextExtended:
    case kGetPreviousExtended:
    case kStepNextExtended:
    case kStepPreviousExtended:
      return onCursor(request, pid, channel, operation);
    // Other keys are refused here, before the lookup, so they answer an invalid operation even
    // without an open cursor.
    case kUpdateChunk:
      // Only the long-value chunk form.
      return request.keyNumber == kPositionOrderKey ? onCursor(request, pid, channel, operation)
                                                    : store::kStatusInvalidOperation;
    default:
      return store::kStatusInvalidOperation;
  }
}

RecordDispatcher::OpenMode RecordDispatcher::openModeOf(int32_t key) {
  if (key > 0) return OpenMode::kNone;
  if (key == kOpenReadOnly || key == kOpenReadOnlyToo) return OpenMode::kReadOnly;
  return key == kOpenExclusive ? OpenMode::kExclusive : OpenMode::kNormal;
}

uint16_t RecordDispatcher::open(EngineRequest& request, pid_t pid, uint32_t codePage, uint32_t channel,
                                OpenMode mode) {
  // The mode is judged before the name, so a positive key answers 6 even for a file that does not
  // exist.
  if (mode == OpenMode::kNone) return store::kStatusInvalidKeyNumber;
  ClientPath path;
  // The key length comes with the request and may exceed the buffer; the cap keeps the span inside
  // it. The owner data below is cut the same way.
  std::span<const uint8_t> name(request.key.data(), std::min<size_t>(request.keyLength, request.key.size()));
  if (store::Status status = ClientPath::locate(name, ClientPath::Use::kExistingFile, &path)) return status;
  std::shared_ptr<store::RecordFile> file;
  // A read-only open shares the file like a normal one; the restriction lies in the cursor.
  auto sharing = mode == OpenMode::kExclusive ? store::OpenFileTable::Sharing::kExclusive
                                              : store::OpenFileTable::Sharing::kShared;
  if (uint16_t status = files_.open(path.canonical, path.host, &file,
                                    ContinuousOperationControls::instance().rollInDelay(), sharing)) {
    return status;
  }
  std::span<const uint8_t> ownerData(request.data.data(), std::min<size_t>(request.dataLength, request.data.size()));
  OwnerAdmission admission = ownerAdmits(*file, ownerData);
  if (admission == OwnerAdmission::kRefused) {
    // No cursor exists yet to give the open back, so this return has to do it. Otherwise the file
    // would stay open in the table and a later exclusive open would answer 85.
    files_.close(file);
    return store::kStatusOwnerNameMismatch;
  }
  // Either the key asked for read-only or the owner check granted no more than that; the client
  // gets status 0 in both cases.
  bool readOnly = mode == OpenMode::kReadOnly || admission == OwnerAdmission::kReadOnly;
  // A full admission to a file with an owner name means the open gave the name.
  bool withOwnerName = admission == OwnerAdmission::kFull && file->ownerName().has_value();
  // The cursor holds the open from here on and gives it back when it goes.
  auto cursor = std::make_shared<Cursor>(sessions_.nextCursorId(), files_, std::move(file), path.asOpened,
                                         path.canonical, readOnly, withOwnerName);
  // Obtained after everything that can refuse the open, so a failed open leaves no new session
  // behind.
  auto session = sessions_.obtain(pid, request.clientIdentity(), codePage, channel);
  // Must come before addCursor, which takes the cursor pointer away. The file id is read through
  // the cursor because `file` was already moved into it.
  writePositionBlock(request.positionBlock, {session->serial(), cursor->id(), cursor->file().fileId()});
  session->addCursor(std::move(cursor));
  return store::kStatusSuccess;
}

uint16_t RecordDispatcher::close(EngineRequest& request, pid_t pid, uint32_t channel) {
  auto session = sessions_.find(pid, request.clientIdentity(), channel);
  // A missing session and a block that names none of its cursors give the same answer, so a second
  // close of one block answers 3.
  if (!session || !session->removeCursor(request.positionBlock)) return store::kStatusFileNotOpen;
  return store::kStatusSuccess;
}

uint16_t RecordDispatcher::onCursor(EngineRequest& request, pid_t pid, uint32_t channel, uint32_t operation) {
  auto session = sessions_.find(pid, request.clientIdentity(), channel);
  // This shared pointer keeps the cursor alive to the end of the request, even if another thread
  // closes it meanwhile.
  std::shared_ptr<Cursor> cursor = session ? session->findCursor(request.positionBlock) : nullptr;
  if (!cursor) return store::kStatusFileNotOpen;
  if (cursor->readOnly() && writes(operation, request.keyNumber)) return store::kStatusReadOnly;
  // Held until the request returns, disk work included, so two requests on one cursor run one
  // after the other while other cursors go on.
  std::lock_guard lock(cursor->mutex);
  if (changesRecords(operation)) {
    // Copied before the write, because a delete leaves the cursor without a current record and the
    // lock to release belongs to the record it stood on.
    store::RecordAddress standing = cursor->position.address;
    bool onRecord = cursor->onRecord;
    uint16_t status = session->transaction().write(files_, *cursor, [&](store::WriteGuard* guard) {
      // The record operations reach the guard through the cursor. It is set for the length of this
      // one call and cleared afterwards, so that a later operation does not find a guard whose
      // write has ended.
      cursor->guard = guard;
      uint16_t written = runOnCursor(request, *cursor, operation);
      cursor->guard = nullptr;
      return written;
    });
    // A cursor's single lock goes when it updates or deletes that record.
    if (status == store::kStatusSuccess && onRecord && operation != kInsert) {
      // An insert or a failed write did not change the record the cursor stood on, so its lock
      // stays.
      files_.locks().releaseSingle(cursor->id(), cursor->file().fileId(), standing);
    }
    return status;
  }
  // Relies on the four extended reads having consecutive numbers.
  if (operation >= kGetNextExtended && operation <= kStepPreviousExtended) {
    return readExtended(request, *session, files_, *cursor, operation);
  }
  if (deliversRecord(operation, request.keyNumber)) {
    // The read is handed over as a callback, so the lock code decides what happens before and
    // after it.
    return readAndLock(request, *session, files_, *cursor, [&] { return runOnCursor(request, *cursor, operation); });
  }
  return runOnCursor(request, *cursor, operation);
}

uint16_t RecordDispatcher::runOnCursor(EngineRequest& request, Cursor& cursor, uint32_t operation) {
  switch (operation) {
    case kStat:
      return statFile(request, cursor);
    case kInsert:
      return insertRecord(request, cursor);
    case kUpdate:
      return updateRecord(request, cursor);
    case kDelete:
      return deleteRecord(request, cursor);
    case kGetEqual:
      return getRecord(request, cursor, store::KeyOp::kEqual);
    case kGetNext:
      return getRecord(request, cursor, store::KeyOp::kNext);
    case kGetPrevious:
      return getRecord(request, cursor, store::KeyOp::kPrevious);
    case kGetGreater:
      return getRecord(request, cursor, store::KeyOp::kGreater);
    case kGetGreaterOrEqual:
      return getRecord(request, cursor, store::KeyOp::kGreaterOrEqual);
    case kGetLess:
      return getRecord(request, cursor, store::KeyOp::kLess);
    case kGetLessOrEqual:
      return getRecord(request, cursor, store::KeyOp::kLessOrEqual);
    case kGetFirst:
      return getRecord(request, cursor, store::KeyOp::kFirst);
    case kGetLast:
      return getRecord(request, cursor, store::KeyOp::kLast);
    case kGetPosition:
      return getPosition(request, cursor);
    // The same key test keeps chunk reads out of deliversRecord; change both together, or a chunk
    // read would take a record lock.
    case kGetDirect:
      // Key -2 asks for a chunk of a long value.
      return request.keyNumber == kPositionOrderKey ? readChunk(request, cursor) : getDirect(request, cursor);
    case kStepNext:
      // The steps share KeyOp with the gets, but here kNext means the next slot and not the next
      // key value.
      return stepRecord(request, cursor, store::KeyOp::kNext);
    case kStepPrevious:
      return stepRecord(request, cursor, store::KeyOp::kPrevious);
    case kStepFirst:
      return stepRecord(request, cursor, store::KeyOp::kFirst);
    case kStepLast:
      return stepRecord(request, cursor, store::KeyOp::kLast);
    case kSetOwner:
      return setOwner(request, cursor);
    case kClearOwner:
      return clearOwner(cursor);
    case kSecurityRecord:
      return securityRecord(request, cursor);
    case kCreateIndex:
      return createIndex(request, cursor);
    case kDropIndex:
      return dropIndex(request, cursor);
    case kGetByPercentage:
      return getByPercentage(request, cursor);
    case kFindPercentage:
      return findPercentage(request, cursor);
    case kUpdateChunk:
      return writeChunk(request, cursor);
    default:
      // Stands for extended status, which has no case of its own here. The extended reads also
      // lack one, but onCursor has already sent them elsewhere.
      return answerExtendedStatus(request, cursor);
  }
}

}  // namespace vcde::server

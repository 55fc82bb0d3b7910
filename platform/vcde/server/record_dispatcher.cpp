#include "platform/vcde/server/record_dispatcher.h"

#include <algorithm>
#include <span>

#include "platform/vcde/server/client_path.h"
#include "platform/vcde/server/continuous_operation.h"
#include "platform/vcde/server/continuous_operation_controls.h"
#include "platform/vcde/server/cursor_operations.h"
#include "platform/vcde/server/extended_status.h"
#include "platform/vcde/server/file_query.h"
#include "platform/vcde/server/position_block.h"
#include "platform/vcde/store/store_status.h"

namespace vcde::server {

namespace {

enum Operation : uint32_t {
  kOpen = 0,
  kClose = 1,
  kInsert = 2,
  kUpdate = 3,
  kDelete = 4,
  kGetEqual = 5,
  kGetNext = 6,
  kGetFirst = 12,
  kCreate = 14,
  kStat = 15,
  kStop = 25,
  kVersion = 26,
  kReset = 28,
  kContinuousOperation = 42,
  kOpenVariant = 64,
  kExtendedStatus = 65,
};

constexpr int32_t kCreateOverwrite = 0;
constexpr int32_t kCreateKeep = -1;  // 255 as the record manager's byte
constexpr int32_t kBackupCommand = -1;

// Three version records of 5 bytes (u16 version, u16 revision, platform letter): the
// client interface, a local engine (none) and the server engine, major version 11.
constexpr uint8_t kVersionRecords[15] = {11, 0, 0, 0, 'N', 0, 0, 0, 0, 0, 11, 0, 0, 0, 'T'};

ClientIdentity identityOf(const EngineRequest& request) {
  ClientIdentity id;
  std::copy(request.clientRecord.begin() + 16, request.clientRecord.end(), id.begin());
  return id;
}

// Keys of op 64 that open as op 0; the others only ask and answer 0.
bool opensAsOpen(int32_t key) { return key == 0 || key == -2 || key == -8 || key == -10; }

uint16_t continuousOperation(EngineRequest& request, store::OpenFileTable& files) {
  if (request.keyNumber == kBackupCommand) return store::kStatusSuccess;  // data and length untouched
  if (!isContinuousOperationKey(request.keyNumber)) return store::kStatusInvalidKeyNumber;
  return runContinuousOperation(request, files, ContinuousOperationControls::instance());
}

uint16_t version(EngineRequest& request) {
  uint32_t records = std::min<uint32_t>(3, request.dataBufferSize / 5);
  if (records == 0) return store::kStatusDataBufferTooShort;
  std::copy(kVersionRecords, kVersionRecords + 5 * records, request.data.begin());
  request.dataLength = 5 * records;
  return store::kStatusSuccess;
}

}  // namespace

RecordDispatcher::RecordDispatcher(SessionTable& sessions, store::OpenFileTable& files)
    : sessions_(sessions), files_(files) {
  ContinuousOperationControls::instance().attachFiles(&files_);
}

RecordDispatcher::~RecordDispatcher() { ContinuousOperationControls::instance().attachFiles(nullptr); }

uint16_t RecordDispatcher::dispatch(EngineRequest& request, pid_t pid, uint32_t codePage) {
  uint32_t operation = request.op % 100;
  switch (operation) {
    case kOpen:
      return open(request, pid, codePage);
    case kOpenVariant:
      return opensAsOpen(request.keyNumber) ? open(request, pid, codePage) : store::kStatusSuccess;
    case kClose:
      return close(request, pid);
    case kCreate:
      return create(request);
    case kStop:
      sessions_.end(pid, identityOf(request));
      return store::kStatusSuccess;
    case kVersion:
      return version(request);
    case kReset:
      if (auto session = sessions_.find(pid, identityOf(request))) session->removeAll();
      return store::kStatusSuccess;
    case kContinuousOperation:
      return continuousOperation(request, files_);
    case kExtendedStatus:
      if (uint16_t status = checkExtendedStatusRequest(request)) return status;
      return onCursor(request, pid, operation);
    case kStat:
    case kInsert:
    case kUpdate:
    case kDelete:
    case kGetEqual:
    case kGetNext:
    case kGetFirst:
      return onCursor(request, pid, operation);
    default:
      return store::kStatusInvalidOperation;
  }
}

uint16_t RecordDispatcher::open(EngineRequest& request, pid_t pid, uint32_t codePage) {
  ClientPath path;
  std::span<const uint8_t> name(request.key.data(), std::min<size_t>(request.keyLength, request.key.size()));
  if (!ClientPath::resolve(name, &path)) return store::kStatusFileNotFound;
  std::shared_ptr<store::RecordFile> file;
  if (uint16_t status =
          files_.open(path.canonical, path.host, &file, ContinuousOperationControls::instance().rollInDelay())) {
    return status;
  }
  std::span<const uint8_t> ownerData(request.data.data(), std::min<size_t>(request.dataLength, request.data.size()));
  if (!ownerAdmits(*file, ownerData)) {
    files_.close(file);
    return store::kStatusOwnerNameMismatch;
  }
  // The cursor holds the open from here on and gives it back when it goes.
  auto cursor = std::make_shared<Cursor>(sessions_.nextCursorId(), files_, std::move(file), path.asOpened,
                                         path.canonical);
  auto session = sessions_.obtain(pid, identityOf(request), codePage);
  writePositionBlock(request.positionBlock, {session->serial(), cursor->id(), cursor->file().fileId()});
  session->addCursor(std::move(cursor));
  return store::kStatusSuccess;
}

uint16_t RecordDispatcher::create(EngineRequest& request) {
  if (request.keyNumber == kFileQueryKey) return answerFileQuery(request, files_);
  store::CreateMode mode;
  if (request.keyNumber == kCreateOverwrite) {
    mode = store::CreateMode::kOverwrite;
  } else if (request.keyNumber == kCreateKeep) {
    mode = store::CreateMode::kKeepExisting;
  } else {
    return store::kStatusInvalidKeyNumber;
  }
  ClientPath path;
  std::span<const uint8_t> name(request.key.data(), std::min<size_t>(request.keyLength, request.key.size()));
  if (!ClientPath::resolve(name, &path)) return store::kStatusDirectoryError;
  return files_.create(path.canonical, path.host, std::span<const uint8_t>(request.data.data(), request.dataLength),
                       mode);
}

uint16_t RecordDispatcher::close(EngineRequest& request, pid_t pid) {
  auto session = sessions_.find(pid, identityOf(request));
  if (!session || !session->removeCursor(request.positionBlock)) return store::kStatusFileNotOpen;
  return store::kStatusSuccess;
}

uint16_t RecordDispatcher::onCursor(EngineRequest& request, pid_t pid, uint32_t operation) {
  auto session = sessions_.find(pid, identityOf(request));
  std::shared_ptr<Cursor> cursor = session ? session->findCursor(request.positionBlock) : nullptr;
  if (!cursor) return store::kStatusFileNotOpen;
  std::lock_guard lock(cursor->mutex);
  switch (operation) {
    case kStat:
      return statFile(request, *cursor);
    case kInsert:
      return insertRecord(request, *cursor);
    case kUpdate:
      return updateRecord(request, *cursor);
    case kDelete:
      return deleteRecord(request, *cursor);
    case kGetEqual:
      return getRecord(request, *cursor, store::KeyOp::kEqual);
    case kGetNext:
      return getRecord(request, *cursor, store::KeyOp::kNext);
    case kGetFirst:
      return getRecord(request, *cursor, store::KeyOp::kFirst);
    default:
      return answerExtendedStatus(request, *cursor);
  }
}

}  // namespace vcde::server

#include "backup/api/controller.h"

#include <cstring>

#include "backup/eventhook/sw_registry.h"
#include "classlib/exception.h"
#include "classlib/reference.h"
#include "classlib/sync/scoped_lock.h"

namespace {

// Operation the engine gets after every backup command, with the same buffers.
constexpr uint32_t kResetOperation = 28;

constexpr uint32_t kPositionBlockSize = 128;
// The key buffer holds one byte more than the size the request announces.
constexpr uint32_t kKeyBufferBytes = 256;
constexpr uint32_t kKeyBufferSize = 255;
constexpr uint32_t kClientRecordSize = 32;
constexpr uint32_t kClientIdOffset = 16;

// The client identifiers (bytes 16-31 of the client record): twelve zero bytes, the
// tag "SW", then the client number.
constexpr uint8_t kSwitchClientId[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'S', 'W', 0x00, 0x00};
constexpr uint8_t kStatusClientId[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'S', 'W', 0x00, 0x01};

// Engine statuses that mean the engine or the handler is not there or refused.
constexpr uint16_t kStatusInvalidOperation = 1;
constexpr uint16_t kStatusNoHandlerSupport = 41;
constexpr uint16_t kStatusNotAvailable = 95;
constexpr uint16_t kStatusUnreachable = 3019;
// The status request's "no status".
constexpr uint16_t kStatusNoStatus = 3001;

// The handler's reply: its character and the zero byte after it, as one
// little-endian 16-bit value.
VlBackupStatus mapReply(const uint8_t reply[2]) {
  uint16_t value = static_cast<uint16_t>(reply[0] | reply[1] << 8);
  switch (value) {
    case static_cast<uint16_t>(BackupReplyChar::kOn):
      return BACKUP_ON;
    case static_cast<uint16_t>(BackupReplyChar::kOnWithErrors):
      return BACKUP_ON_WITH_ERRORS;
    case static_cast<uint16_t>(BackupReplyChar::kOff):
      return BACKUP_OFF;
    case static_cast<uint16_t>(BackupReplyChar::kFailed):
      return BACKUP_ERROR;
    case static_cast<uint16_t>(BackupReplyChar::kBusy):
      return BACKUP_BUSY;
    case static_cast<uint16_t>(BackupReplyChar::kNoEngineSupport):
      return BACKUP_INSTALL_ERROR;
    default:
      // A command letter still in the buffer: nobody answered the command. 'Z' is not
      // one of them.
      return value >= 'A' && value < 'Z' ? BACKUP_INSTALL_ERROR : BACKUP_ERROR;
  }
}

VlBackupStatus mapResult(BackupCommand command, uint16_t status, const uint8_t reply[2]) {
  switch (status) {
    case 0:
      return mapReply(reply);
    case kStatusInvalidOperation:
    case kStatusNoHandlerSupport:
    case kStatusNotAvailable:
    case kStatusUnreachable:
      return BACKUP_INSTALL_ERROR;
    case kStatusNoStatus:
      return command == BackupCommand::kStatus ? BACKUP_NO_STATUS : BACKUP_ERROR;
    default:
      return BACKUP_ERROR;
  }
}

}  // namespace

CController::CController(VcdeInterface& engine) : m_engine(engine), logDirLock("CController::logDirLock", 0) {}

CController::~CController() = default;

CController* CController::getInstance() {
  try {
    // The library's one reference. A failed creation leaves the static unmade, so
    // the next call tries again; concurrent first calls wait for one creation.
    static const vq::Reference<CController> instance(new CController(VcdeInterface::process()));
    return instance.get();
  } catch (...) {
    return nullptr;
  }
}

VlBackupStatus CController::setOn() { return sendCommand(BackupCommand::kOn); }
VlBackupStatus CController::setOff() { return sendCommand(BackupCommand::kOff); }
VlBackupStatus CController::getStatus() { return sendCommand(BackupCommand::kStatus); }

VlBackupStatus CController::sendCommand(BackupCommand command) {
  try {
    // Every buffer starts zero-filled: none of their bytes may carry stack contents
    // to the engine.
    uint8_t positionBlock[kPositionBlockSize] = {};
    uint8_t data[kBackupCommandDataLength] = {static_cast<uint8_t>(command), 0};
    uint32_t dataLength = kBackupCommandDataLength;
    uint8_t key[kKeyBufferBytes] = {};
    uint32_t keyLength = kKeyBufferSize;
    uint8_t clientRecord[kClientRecordSize] = {};
    std::memcpy(clientRecord + kClientIdOffset,
                command == BackupCommand::kStatus ? kStatusClientId : kSwitchClientId, sizeof kSwitchClientId);

    uint16_t status = m_engine.call(kBackupCommandOperation, positionBlock, data, &dataLength,
                                    kBackupCommandDataLength, key, &keyLength, kKeyBufferSize,
                                    kBackupCommandKeyNumber, clientRecord);
    VlBackupStatus result = mapResult(command, status, data);
    // Sent whatever the command's outcome; its status is not looked at.
    m_engine.call(kResetOperation, positionBlock, data, &dataLength, kBackupCommandDataLength, key, &keyLength,
                  kKeyBufferSize, kBackupCommandKeyNumber, clientRecord);
    return result;
  } catch (...) {
    return BACKUP_ERROR;
  }
}

bool CController::readLogDir() {
  if (logDir.getLength() == 0) {
    try {
      logDir = CSWRegistry().getLogsPath();
    } catch (const vq::Exception&) {
      // Not there yet: the next call reads again.
    }
  }
  return logDir.getLength() != 0;
}

const char* CController::getLogDir() {
  try {
    vq::sync::ScopedLock guard(&logDirLock);
    return readLogDir() ? logDir.getBytes() : nullptr;
  } catch (...) {
    return nullptr;
  }
}

const char16_t* CController::getLogDirW() {
  try {
    vq::sync::ScopedLock guard(&logDirLock);
    return readLogDir() ? logDir.getData() : nullptr;
  } catch (...) {
    return nullptr;
  }
}

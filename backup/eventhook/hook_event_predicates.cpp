// The eight predicates of the callback: backup commands and other clients'
// continuous-operation requests, recognised by the full operation code.
#include "backup/eventhook/backup_command.h"
#include "backup/eventhook/hook_event_callback.h"

using vcde::hook::EngineRequestBlock;

namespace {

constexpr uint32_t kContinuousOperation = 42;

bool isCommand(const EngineRequestBlock* request, BackupCommand letter) {
  if (request->op != kBackupCommandOperation || request->keyNumber != kBackupCommandKeyNumber) return false;
  // The letter is read only where there is a byte to read: a null buffer or an empty
  // one is no command.
  const uint8_t* data = request->data;
  const uint32_t* dataLen = request->dataLen;
  return data != nullptr && dataLen != nullptr && *dataLen >= 1 && data[0] == uint8_t(letter);
}

bool isContinuousOperation(const EngineRequestBlock* request, int32_t key) {
  return request->op == kContinuousOperation && request->keyNumber == key;
}

}  // namespace

bool isBackupOnCommand(const EngineRequestBlock* request) { return isCommand(request, BackupCommand::kOn); }
bool isBackupOffCommand(const EngineRequestBlock* request) { return isCommand(request, BackupCommand::kOff); }
bool isBackupStatusCommand(const EngineRequestBlock* request) { return isCommand(request, BackupCommand::kStatus); }

bool isStartCo(const EngineRequestBlock* request) { return isContinuousOperation(request, 0); }
bool isEndCoAll(const EngineRequestBlock* request) { return isContinuousOperation(request, 1); }
bool isEndCoSome(const EngineRequestBlock* request) { return isContinuousOperation(request, 2); }
bool isEndCoAllContinueOnError(const EngineRequestBlock* request) { return isContinuousOperation(request, 5); }
bool isEndCoSomeContinueOnError(const EngineRequestBlock* request) { return isContinuousOperation(request, 6); }

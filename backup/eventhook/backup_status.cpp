#include "backup/eventhook/backup_status.h"

#include "backup/eventhook/backup_command.h"
#include "backup/eventhook/eh_logger.h"
#include "backup/eventhook/engine_services.h"
#include "backup/eventhook/handler_message.h"
#include "backup/eventhook/state_mgr.h"

namespace {

// The reply for the state, or none for a state outside the four named ones.
bool replyForState(BackupState state, BackupReplyChar* reply) {
  switch (state) {
    case BackupState::kOn:
      *reply = BackupReplyChar::kOn;
      return true;
    case BackupState::kOff:
      *reply = BackupReplyChar::kOff;
      return true;
    case BackupState::kTurningOff:
    case BackupState::kRecovery:
      *reply = BackupReplyChar::kBusy;
      return true;
  }
  return false;
}

}  // namespace

uint16_t handleBackupStatus(vcde::hook::EngineRequestBlock* command) {
  vq::Reference<CStateMgr> state = CStateMgr::getInstance();
  BackupReplyChar reply = BackupReplyChar::kFailed;
  // Without a state there is no valid status either: the reply is the one for a
  // state outside 0-3.
  bool valid = false;
  if (state) {
    // The flag outranks the state: it is cleared only when OFF ends, so it is still
    // reported while OFF runs.
    if (state->getErrorFlag() == 1) {
      reply = BackupReplyChar::kOnWithErrors;
      valid = true;
    } else {
      valid = replyForState(state->getState(), &reply);
    }
  }
  const uint16_t status = writeBackupReply(command, reply);
  command->status = status;
  if (!valid) logHandlerMessage(CEHLogger::kError, u"STR_GETSTATUS_ERROR");
  return status;
}

#include "backup/eventhook/backup_on.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "backup/eventhook/backup_command.h"
#include "backup/eventhook/backup_off.h"
#include "backup/eventhook/durable_file_mgr.h"
#include "backup/eventhook/eh_logger.h"
#include "backup/eventhook/engine_services.h"
#include "backup/eventhook/exclude_file_list.h"
#include "backup/eventhook/file_list.h"
#include "backup/eventhook/handler_checks.h"
#include "backup/eventhook/handler_errors.h"
#include "backup/eventhook/handler_message.h"
#include "backup/eventhook/include_file_list.h"
#include "backup/eventhook/hash_table_mgr.h"
#include "backup/eventhook/on_off_lock.h"
#include "backup/eventhook/state_mgr.h"
#include "backup/eventhook/zmi_services.h"
#include "classlib/exception.h"

using vcde::hook::EngineRequestBlock;

namespace {

// Zero bytes per file in the start request, where the engine writes each status.
constexpr int32_t kStatusRoom = 9;
constexpr int32_t kNoEventHandlerSupport = 41;
constexpr int32_t kDataBufferTooSmall = 22;
constexpr int32_t kOutOfMemory = 101;
constexpr uint16_t kDeltaFileExists = 59;

std::string nameOf(const CFileList::CBytesIter& entry) {
  return std::string(entry.getName(), static_cast<size_t>(entry.getNameLength()));
}

void logWithList(int32_t level, const char16_t* key, CFileList* list) {
  const vq::String display = list->toDisplayString();
  logHandlerMessage(level, key, {display.getData()});
}

vq::Reference<CFileList> newList() { return vq::Reference<CFileList>(new CFileList); }

// An include or exclude list error is reported and the command goes on.
void logListError(const vq::Exception& error) {
  if (vq::Reference<CEHLogger> logger = CEHLogger::getInstance()) logger->log(CEHLogger::kError, error.getDescription());
}

// Step 5.3: the include list joins the open list; its errors do not stop the command.
void addIncludedFiles(CFileList* open, CFileList* included) {
  try {
    vq::Reference<CIncludeFileList> includes = CIncludeFileList::getInstance();
    if (!includes) return;
    includes->close();
    if (!includes->hasContent()) return;
    const vq::String text = includes->expand();
    included->addList(text.getBytes());
    included->removeDuplicates();
    open->addList(text.getBytes());
    open->removeDuplicates();
  } catch (const vq::Exception& error) {
    logListError(error);
  }
}

// Step 5.4: the excluded files leave the open list; an error leaves the list as far
// as it was changed.
void removeExcludedFiles(CFileList* open, CFileList* included) {
  try {
    vq::Reference<CExcludeFileList> excludes = CExcludeFileList::getInstance();
    if (!excludes) return;
    // exists opens the file, which stays open until OFF closes it.
    excludes->exists();
    if (!included->isEmpty()) {
      vq::Reference<CFileList::CBytesIter> entry = included->createIterator();
      while (entry->next()) {
        const vq::String name(entry->getName(), entry->getNameLength(), nullptr);
        logHandlerMessage(CEHLogger::kInformation, u"STR_INCLUDELIST_FILE", {name.getData()});
      }
    }
    vq::Reference<CFileList> excluded = newList();
    vq::Reference<CFileList::CBytesIter> entry = open->createIterator();
    while (entry->next()) {
      const std::string name = nameOf(*entry);
      if (excludes->matches(vq::String(name.data(), static_cast<int32_t>(name.size()), nullptr))) {
        excluded->addFile(name.c_str());
      }
    }
    open->removeAll(excluded.get());
    if (!excluded->isEmpty()) logWithList(CEHLogger::kInformation, u"STR_BACKUPEXCLUDE_FILES", excluded.get());
  } catch (const vq::Exception& error) {
    logListError(error);
  }
}

// Status 41, 22 or 101 of the start request: true after logging it (the caller turns
// backup mode off again), false for any other status.
bool isRefusal(int32_t status) {
  if (status == kNoEventHandlerSupport) {
    logHandlerMessage(CEHLogger::kError, u"STR_SWON_NOEH_OLDVCDE");
    return true;
  }
  if (status == kDataBufferTooSmall) {
    logHandlerMessage(CEHLogger::kError, u"STR_BACKUPON_ERROR22");
    return true;
  }
  if (status == kOutOfMemory) {
    logHandlerMessage(CEHLogger::kError, u"STR_BACKUPON_ERROR101");
    return true;
  }
  return false;
}

BackupReplyChar refusalReply(int32_t status) {
  return status == kNoEventHandlerSupport ? BackupReplyChar::kNoEngineSupport : BackupReplyChar::kFailed;
}

void replyAndTurnOff(EngineRequestBlock* command, CStateMgr* state, BackupReplyChar reply) {
  state->setState(BackupState::kOff);
  command->status = writeBackupReply(command, reply);
}

// Step 8: logs each file of the engine's per-file answer and gathers their names;
// true when one of them is a real failure, which undoes the whole command.
bool readFileResults(const EngineRequestBlock* command, const std::vector<uint8_t>& answer, CFileList* failed) {
  // The answer ends at its first zero or at the end of the buffer.
  const void* end = std::memchr(answer.data(), 0, answer.size());
  const size_t length = end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - answer.data()) : answer.size();
  const vq::String text(answer.data(), static_cast<int32_t>(length), getEngineEncodingName(command));
  vq::Reference<CFileList> replies = newList();
  replies->addList(text.getBytes());

  bool undo = false;
  vq::Reference<CFileList::CBytesIter> entry = replies->createIterator();
  while (entry->next()) {
    if (entry->getNameLength() <= 0) continue;
    const std::string name = nameOf(*entry);
    failed->addFile(name.c_str());
    const uint16_t status = entry->getStatus();
    const bool fileError = isFileErrorStatus(status);
    // A delta file that exists already is logged as an error but leaves the other
    // files in backup mode.
    if (!undo && fileError && status != kDeltaFileExists) undo = true;
    vq::Reference<CFileList> one = newList();
    one->addFile(name.c_str());
    const vq::String display = one->toDisplayString();
    const vq::String number = vq::String::valueOf(static_cast<int32_t>(status));
    logHandlerMessage(fileError ? CEHLogger::kError : CEHLogger::kInformation,
                      status == kDeltaFileExists ? u"STR_BACKUPON_ERROR_DELTA_FILE" : u"STR_BACKUPON_ERROR_FILE",
                      {display.getData(), number.getData()});
  }
  return undo;
}

// Steps 5 to 10 once the state is 0 and the reply '0' stands: the command's status, or
// none when a file failed and every started file must be ended again (step 10).
std::optional<uint16_t> startFiles(EngineRequestBlock* command, CStateMgr* state) {
  vq::Reference<CDurableFileMgr> durable = requireInstance(CDurableFileMgr::getInstance());
  vq::Reference<CHashTableMgr> table = requireInstance(CHashTableMgr::getInstance());
  vq::Reference<CZMIServices> engineFiles = requireInstance(CZMIServices::getInstance());
  durable->probe();
  vq::Reference<CFileList> open = engineFiles->getOpenFiles();
  vq::Reference<CFileList> included = newList();
  addIncludedFiles(open.get(), included.get());
  removeExcludedFiles(open.get(), included.get());
  open->setStatusRoom(kStatusRoom);
  const int32_t length = open->getUtf8Length();

  EngineRequestBlock copy;
  std::memcpy(&copy, command, sizeof copy);
  if (length <= 1) {
    uint8_t none[2] = {0, 0};
    const int32_t status = startContinuousOperation(&copy, none, 1);
    if (status == 0) {
      logHandlerMessage(CEHLogger::kInformation, u"STR_BACKUPON");
    } else if (isRefusal(status)) {
      replyAndTurnOff(command, state, refusalReply(status));
    } else {
      // Kept as the engine's answer asks: backup mode stays on with the reply '0',
      // and the callback reports the engine's status.
      return static_cast<uint16_t>(status);
    }
    return command->status;
  }

  // The engine writes its per-file answer over the list.
  std::vector<uint8_t> data(open->getUtf8Data(), open->getUtf8Data() + length);
  const int32_t status = startContinuousOperation(&copy, data.data(), static_cast<uint32_t>(length));
  if (status == 0) {
    logWithList(CEHLogger::kInformation, u"STR_BACKUPON_FILES", open.get());
    table->add(open.get());
    durable->addFiles(open.get());
    return command->status;
  }
  if (isRefusal(status)) {
    if (status != kNoEventHandlerSupport) {
      logWithList(CEHLogger::kInformation, u"STR_BACKUPON_ATTEMPTEDLIST", open.get());
    }
    replyAndTurnOff(command, state, refusalReply(status));
    return command->status;
  }

  vq::Reference<CFileList> failed = newList();
  const bool undo = readFileResults(command, data, failed.get());
  vq::Reference<CFileList> succeeded = newList();
  succeeded->assign(open.get());
  succeeded->removeAll(failed.get());
  if (succeeded->getDataLength() > 1) {
    logWithList(CEHLogger::kInformation, u"STR_BACKUPON_FILES", succeeded.get());
    durable->addFiles(succeeded.get());
    table->add(succeeded.get());
  }
  if (undo) return std::nullopt;
  command->status = 0;
  return command->status;
}

}  // namespace

uint16_t handleBackupOn(EngineRequestBlock* command) {
  OnOffLockHold hold;
  vq::Reference<CStateMgr> state = CStateMgr::getInstance();
  if (!state) return 0;
  switch (state->getState()) {
    case BackupState::kTurningOff:
    case BackupState::kRecovery:
      command->status = writeBackupReply(command, BackupReplyChar::kBusy);
      return command->status;
    case BackupState::kOn:
      command->status = writeBackupReply(
          command, state->getErrorFlag() == 1 ? BackupReplyChar::kOnWithErrors : BackupReplyChar::kOn);
      return command->status;
    case BackupState::kOff:
      break;
    default:
      return 0;
  }
  if (checkArchivalLogging()) {
    command->status = writeBackupReply(command, BackupReplyChar::kFailed);
    return command->status;
  }

  // Kept as specified: the state is on before the reply is known to fit, so a command
  // without room for it leaves backup mode on with no file in continuous operation.
  state->setState(BackupState::kOn);
  command->status = writeBackupReply(command, BackupReplyChar::kOn);
  if (command->status != 0) return command->status;

  try {
    if (const std::optional<uint16_t> status = startFiles(command, state.get())) return *status;
    replyAndTurnOff(command, state.get(), BackupReplyChar::kFailed);
  } catch (const vq::Exception& error) {
    logExceptionMessage(CEHLogger::kError, u"STR_EXCEPTION", error);
    replyAndTurnOff(command, state.get(), BackupReplyChar::kFailed);
  }
  endContinuousOperationForAll(command);
  return command->status;
}

#include "backup/eventhook/backup_off.h"

#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "backup/eventhook/backup_command.h"
#include "backup/eventhook/durable_file_mgr.h"
#include "backup/eventhook/eh_logger.h"
#include "backup/eventhook/engine_services.h"
#include "backup/eventhook/exclude_file_list.h"
#include "backup/eventhook/file_list.h"
#include "backup/eventhook/handler_errors.h"
#include "backup/eventhook/handler_message.h"
#include "backup/eventhook/hash_table_mgr.h"
#include "backup/eventhook/include_file_list.h"
#include "backup/eventhook/on_off_lock.h"
#include "backup/eventhook/opens_counter.h"
#include "backup/eventhook/state_mgr.h"
#include "classlib/exception.h"
#include "classlib/string.h"
#include "platform/win32/threads.h"

using vcde::hook::EngineRequestBlock;

namespace {

// Room per entry for the status the engine writes after each name it could not end.
constexpr int32_t kStatusRoom = 9;

std::mutex g_sleeperLock;
OffWaitSleeper g_sleeper;  // guarded by g_sleeperLock; empty: the real sleep

void sleepOneStep() {
  OffWaitSleeper sleeper;
  {
    std::lock_guard<std::mutex> hold(g_sleeperLock);
    sleeper = g_sleeper;
  }
  if (sleeper) {
    sleeper(kOffWaitStepMs);
  } else {
    Sleep(kOffWaitStepMs);
  }
}

void logList(int32_t level, const char16_t* key, CFileList* list) {
  const vq::String display = list->toDisplayString();
  logHandlerMessage(level, key, {display.getData()});
}

// The engine's answer in `bytes`: up to its first zero, within the bytes sent.
int32_t answerLength(const std::vector<uint8_t>& bytes) {
  const void* end = std::memchr(bytes.data(), 0, bytes.size());
  return static_cast<int32_t>(end ? static_cast<const uint8_t*>(end) - bytes.data() : bytes.size());
}

// The lists of an end request the engine answered with a nonzero status.
struct EndResult {
  vq::Reference<CFileList> failed = new CFileList;  // still in continuous operation
  vq::Reference<CFileList> ended = new CFileList;   // the rest of the snapshot
};

// Reads the names the engine left in continuous operation from its answer, decoded
// with `encoding`, and logs the files that were ended and those that were not.
EndResult logPartialEnd(CFileList* snapshot, const std::vector<uint8_t>& answer, const char16_t* encoding,
                        int32_t errorLevel) {
  EndResult result;
  const int32_t length = answerLength(answer);
  const vq::String text(answer.data(), length, encoding);
  vq::Reference<CFileList> named = new CFileList;
  named->addList(text.getBytes());
  vq::Reference<CFileList::CBytesIter> entries = named->createIterator();
  while (entries->next()) {
    const std::string name(entries->getName(), static_cast<size_t>(entries->getNameLength()));
    result.failed->addFile(name.c_str());
  }
  result.ended->assign(snapshot);
  result.ended->removeAll(result.failed.get());
  if (result.ended->getDataLength() > 1) logList(CEHLogger::kInformation, u"STR_BACKUPOFF_FILES", result.ended.get());
  vq::Reference<CFileList> raw = new CFileList;
  raw->addList(reinterpret_cast<const char*>(answer.data()), length);
  logList(errorLevel, u"STR_BACKUPOFF_ERROR", raw.get());
  return result;
}

void forgetAllFiles(CDurableFileMgr* durable, CHashTableMgr* table) {
  ignoringFailures([&] { durable->remove(); });
  ignoringFailures([&] { table->clear(); });
}

uint16_t reply(EngineRequestBlock* command, BackupReplyChar character) {
  command->status = writeBackupReply(command, character);
  return command->status;
}

// OFF's steps 4-7 in state 0, after the reply '2' was written.
void turnOff(EngineRequestBlock* command, CStateMgr* state) {
  state->setState(BackupState::kTurningOff);
  // Opens that counted themselves before the state changed finish first, so the
  // end request names their files too. Kept without a bound, as specified: a stuck
  // open holds the on/off lock and every later ON and OFF with it.
  while (opensInProgress() > 0) sleepOneStep();

  vq::Reference<CHashTableMgr> table = requireInstance(CHashTableMgr::getInstance());
  vq::Reference<CDurableFileMgr> durable = requireInstance(CDurableFileMgr::getInstance());
  vq::Reference<CFileList> snapshot = table->getFiles();
  snapshot->setStatusRoom(kStatusRoom);
  const int32_t length = snapshot->getUtf8Length();
  if (length <= 1) {
    logHandlerMessage(CEHLogger::kInformation, u"STR_BACKUPOFF");
    forgetAllFiles(durable.get(), table.get());
  } else {
    std::vector<uint8_t> bytes(snapshot->getUtf8Data(), snapshot->getUtf8Data() + length);
    EngineRequestBlock copy = *command;
    const int32_t status = endContinuousOperation(&copy, bytes.data(), static_cast<uint32_t>(length));
    if (status == 0) {
      reply(command, BackupReplyChar::kOff);
      logList(CEHLogger::kInformation, u"STR_BACKUPOFF_FILES", snapshot.get());
      forgetAllFiles(durable.get(), table.get());
    } else {
      if (status == 41) {
        logHandlerMessage(CEHLogger::kError, u"STR_SWOFF_NOEH_OLDVCDE");
        reply(command, BackupReplyChar::kNoEngineSupport);
      } else {
        reply(command, BackupReplyChar::kFailed);
      }
      EndResult result = logPartialEnd(snapshot.get(), bytes, getEngineEncodingName(command), CEHLogger::kError);
      // The files still in continuous operation stay known, for a later OFF and the
      // roll-in after a restart.
      ignoringFailures([&] { durable->remove(); });
      ignoringFailures([&] { durable->addFiles(result.failed.get()); });
      ignoringFailures([&] { table->clear(); });
      ignoringFailures([&] { table->add(result.failed.get()); });
    }
  }

  state->setState(BackupState::kOff);
  state->setErrorFlag(0);
  // The next ON reads both lists afresh.
  if (vq::Reference<CExcludeFileList> exclude = CExcludeFileList::getInstance()) exclude->close();
  if (vq::Reference<CIncludeFileList> include = CIncludeFileList::getInstance()) include->close();
}

}  // namespace

void setOffWaitSleeper(OffWaitSleeper sleeper) {
  std::lock_guard<std::mutex> hold(g_sleeperLock);
  g_sleeper = std::move(sleeper);
}

uint16_t handleBackupOff(EngineRequestBlock* command) {
  OnOffLockHold onOff;
  vq::Reference<CStateMgr> state = CStateMgr::getInstance();
  if (!state) return reply(command, BackupReplyChar::kFailed);
  const BackupState entry = state->getState();
  switch (entry) {
    case BackupState::kTurningOff:
    case BackupState::kRecovery:
      return reply(command, BackupReplyChar::kBusy);
    case BackupState::kOff:
      return reply(command, BackupReplyChar::kOff);
    case BackupState::kOn:
      break;
    default:
      return 0;
  }
  if (reply(command, BackupReplyChar::kOff) != 0) return command->status;
  try {
    turnOff(command, state.get());
  } catch (vq::Exception& exception) {
    logExceptionMessage(CEHLogger::kError, u"STR_EXCEPTION", exception);
    state->setState(entry);
    reply(command, BackupReplyChar::kFailed);
  }
  return command->status;
}

void endContinuousOperationForAll(const EngineRequestBlock* command) {
  try {
    vq::Reference<CHashTableMgr> table = requireInstance(CHashTableMgr::getInstance());
    vq::Reference<CDurableFileMgr> durable = requireInstance(CDurableFileMgr::getInstance());
    vq::Reference<CFileList> snapshot = table->getFiles();
    snapshot->setStatusRoom(kStatusRoom);
    const int32_t length = snapshot->getUtf8Length();
    if (length > 1) {
      std::vector<uint8_t> bytes(snapshot->getUtf8Data(), snapshot->getUtf8Data() + length);
      EngineRequestBlock copy = *command;
      const int32_t status = endContinuousOperation(&copy, bytes.data(), static_cast<uint32_t>(length));
      if (status == 0) {
        logList(CEHLogger::kInformation, u"STR_BACKUPOFF_FILES", snapshot.get());
      } else {
        // Kept as specified: the answer is read as UTF-8 here, in the client's own
        // encoding by OFF, and its failures are logged as information.
        logPartialEnd(snapshot.get(), bytes, u"UTF-8", CEHLogger::kInformation);
      }
    }
    durable->remove();
    table->clear();
  } catch (vq::Exception&) {
    // Undoing a failed ON must not fail that ON's reply.
  }
}

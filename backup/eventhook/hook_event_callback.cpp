// The engine's callback: dispatch by operation, the backup commands, the opens that may
// put a file into backup mode, and other clients' continuous-operation requests.
#include "backup/eventhook/hook_event_callback.h"

#include <cxxabi.h>

#include <cstring>

#include "backup/eventhook/backup_command.h"
#include "backup/eventhook/backup_off.h"
#include "backup/eventhook/backup_on.h"
#include "backup/eventhook/backup_status.h"
#include "backup/eventhook/eh_logger.h"
#include "backup/eventhook/engine_services.h"
#include "backup/eventhook/file_list.h"
#include "backup/eventhook/file_opened.h"
#include "backup/eventhook/handler_errors.h"
#include "backup/eventhook/handler_message.h"
#include "backup/eventhook/state_mgr.h"
#include "classlib/string.h"

using vcde::hook::EngineRequestBlock;

namespace {

constexpr uint16_t kRefused = 88;
// What the engine gets when the handler itself failed on a request.
constexpr uint16_t kHandlerFailed = 101;

using CommandHandler = uint16_t (*)(EngineRequestBlock*);

CommandHandler commandHandler(const EngineRequestBlock* request) {
  if (isBackupOnCommand(request)) return handleBackupOn;
  if (isBackupOffCommand(request)) return handleBackupOff;
  if (isBackupStatusCommand(request)) return handleBackupStatus;
  return nullptr;
}

void logStatusError(uint16_t status) {
  logHandlerMessage(CEHLogger::kError, u"STR_VCDE_ERROR", {vq::String::valueOf(uint32_t(status)).getData()});
}

uint16_t runCommand(EngineRequestBlock* request, CommandHandler handler) {
  // The engine sees the command as it came, before the handler overwrites it.
  EngineRequestBlock copy;
  std::memcpy(&copy, request, sizeof copy);
  g_enginePassRequest(&copy);
  const uint16_t status = handler(request);
  if (status != 0) logStatusError(status);
  return status;
}

// The file names of the request's data buffer, decoded with its client's encoding up
// to the first zero byte or the data length.
vq::Reference<CFileList> namesOf(const EngineRequestBlock* request) {
  vq::Reference<CFileList> names(new CFileList());
  const uint8_t* data = request->data;
  const uint32_t* dataLen = request->dataLen;
  if (data == nullptr || dataLen == nullptr) return names;
  const size_t bound = *dataLen < uint32_t(INT32_MAX) ? *dataLen : size_t(INT32_MAX);
  const auto length = int32_t(strnlen(reinterpret_cast<const char*>(data), bound));
  const vq::String text(data, length, getEngineEncodingName(request));
  names->addList(text.getBytes());
  return names;
}

void logNames(const char16_t* key, const EngineRequestBlock* request) {
  ignoringFailures([&] {
    logHandlerMessage(CEHLogger::kInformation, key, {namesOf(request)->toDisplayString().getData()});
  });
}

void logStatusAndNames(const char16_t* key, uint16_t status, const EngineRequestBlock* request) {
  ignoringFailures([&] {
    logHandlerMessage(CEHLogger::kInformation, key,
                      {vq::String::valueOf(uint32_t(status)).getData(), namesOf(request)->toDisplayString().getData()});
  });
}

// Another client's request to start or end continuous operation (by key number, whatever
// the lock bias of the operation): watched, and while backup mode is on, starts and
// unknown keys are refused.
uint16_t handleContinuousOperationRequest(EngineRequestBlock* request) {
  vq::Reference<CStateMgr> state = CStateMgr::getInstance();
  const int32_t key = request->keyNumber;
  if (!state || state->getState() != BackupState::kOn) {
    const uint16_t status = g_enginePassRequest(request);
    if (status != 0) return status;
    if (key == 0) {
      logNames(u"STR_STARTCO", request);
    } else if (key == 1) {
      ignoringFailures([] { logHandlerMessage(CEHLogger::kInformation, u"STR_ENDCO_ALL"); });
    } else {
      // Every other key, also the start keys 4 and 5, is logged as an end of some files.
      logNames(u"STR_ENDCO_SOME", request);
    }
    return 0;
  }

  switch (key) {
    case 1:
    case 2: {
      const uint16_t status = g_enginePassRequest(request);
      if (status == 0) {
        logNames(key == 1 ? u"STR_ENDCO_ALL" : u"STR_ENDCO_SOME", request);
      } else {
        logStatusAndNames(key == 1 ? u"STR_ENDCO_ALL_ERROR" : u"STR_ENDCO_SOME_ERROR", status, request);
      }
      return status;
    }
    case 5: {
      const uint16_t status = g_enginePassRequest(request);
      logNames(status == 0 ? u"STR_ENDCO_ALL" : u"STR_ENDCO_ALL_CONTINUEON_ERROR", request);
      return status;
    }
    case 6: {
      // After a failure the engine's answer replaces the names asked for.
      vq::Reference<CFileList> ended = namesOf(request);
      const uint16_t status = g_enginePassRequest(request);
      ignoringFailures([&] {
        if (status == 0) {
          logHandlerMessage(CEHLogger::kInformation, u"STR_ENDCO_SOME", {ended->toDisplayString().getData()});
          return;
        }
        vq::Reference<CFileList> failed = namesOf(request);
        ended->removeAll(failed.get());
        logHandlerMessage(CEHLogger::kInformation, u"STR_ENDCO_SOME_CONTINUEON_ERROR",
                          {ended->toDisplayString().getData(), failed->toDisplayString().getData()});
      });
      return status;
    }
    default:
      request->status = kRefused;
      return kRefused;
  }
}

// Opens hand on their status; one that succeeded may put its file into backup mode.
uint16_t passOpen(EngineRequestBlock* request, bool mayEnterBackup) {
  const uint16_t status = g_enginePassRequest(request);
  if (status == 0 && mayEnterBackup) handleFileOpened(request);
  return status;
}

bool isOpeningKey(int32_t key) { return key == 0 || key == -2 || key == -8 || key == -10; }

uint16_t dispatch(EngineRequestBlock* request) {
  switch (request->op % 100) {
    case 0:
      return passOpen(request, true);
    case 64:
      return passOpen(request, isOpeningKey(request->keyNumber));
    case 42:
      if (CommandHandler handler = commandHandler(request)) return runCommand(request, handler);
      return handleContinuousOperationRequest(request);
    default:
      return g_enginePassRequest(request);
  }
}

// Nothing may leave the callback into the engine: a command still gets '3' where its
// reply fits, every other request 101.
uint32_t containFailure(EngineRequestBlock* request) {
  if (commandHandler(request) == nullptr) return kHandlerFailed;
  uint16_t status = writeBackupReply(request, BackupReplyChar::kFailed);
  if (status != 0) {
    status = kHandlerFailed;
    logStatusError(status);
  }
  request->status = status;
  return status;
}

}  // namespace

extern "C" uint32_t hookEventCallback(EngineRequestBlock* request) {
  try {
    return dispatch(request);
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    return containFailure(request);
  }
}

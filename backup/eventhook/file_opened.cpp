#include "backup/eventhook/file_opened.h"

#include <vector>

#include "backup/eventhook/durable_file_mgr.h"
#include "backup/eventhook/eh_logger.h"
#include "backup/eventhook/engine_services.h"
#include "backup/eventhook/exclude_file_list.h"
#include "backup/eventhook/file_list.h"
#include "backup/eventhook/handler_checks.h"
#include "backup/eventhook/handler_errors.h"
#include "backup/eventhook/handler_message.h"
#include "backup/eventhook/hash_table_mgr.h"
#include "backup/eventhook/opens_counter.h"
#include "backup/eventhook/state_mgr.h"
#include "classlib/exception.h"
#include "classlib/string.h"

using vcde::hook::EngineRequestBlock;

namespace {

// The name query's room: the longest name the engine gives and its zero.
constexpr size_t kNameBufferSize = 1041;
constexpr int32_t kStatusRoom = 9;
constexpr int32_t kStatusDeltaFileExists = 59;

bool excluded(const vq::String& name) {
  try {
    vq::Reference<CExcludeFileList> exclude = CExcludeFileList::getInstance();
    if (!exclude || !exclude->matches(name)) return false;
  } catch (vq::Exception& exception) {
    // A pattern that cannot be evaluated excludes nothing.
    if (vq::Reference<CEHLogger> logger = CEHLogger::getInstance()) {
      logger->log(CEHLogger::kError, exception.getDescription());
    }
    return false;
  }
  logHandlerMessage(CEHLogger::kInformation, u"STR_BACKUPEXCLUDE_FILE", {name.getData()});
  return true;
}

bool tolerated(int32_t status) { return status >= 0 && status <= 0xFFFF && !isFileErrorStatus(uint16_t(status)); }

void logStartFailure(int32_t status, CFileList* file) {
  if (status == 22) logHandlerMessage(CEHLogger::kError, u"STR_BACKUPON_ERROR22");
  if (status == 101) logHandlerMessage(CEHLogger::kError, u"STR_BACKUPON_ERROR101");
  const vq::String display = file->toDisplayString();
  const vq::String number = vq::String::valueOf(status);
  logHandlerMessage(CEHLogger::kError,
                    status == kStatusDeltaFileExists ? u"STR_BACKUPON_ERROR_DELTA_FILE" : u"STR_BACKUPON_ERROR_FILE",
                    {display.getData(), number.getData()});
}

// Steps 4-9: the name query, the exclude list, the file table and the start request.
void putIntoBackupMode(const EngineRequestBlock* open, CStateMgr* state) {
  char name[kNameBufferSize] = {};
  const int32_t queried = getOpenedFileName(open, name, sizeof name);
  if (queried != 0) {
    state->setErrorFlag(1);
    const vq::String number = vq::String::valueOf(queried);
    logHandlerMessage(CEHLogger::kError, u"STR_EXTSTAT_NAME_ERROR", {number.getData()});
    return;
  }
  const vq::String decoded(name, -1, getEngineEncodingName(open));
  if (excluded(decoded)) return;

  vq::Reference<CFileList> file = new CFileList;
  file->addFile(decoded.getBytes());
  file->setStatusRoom(kStatusRoom);
  if (file->isEmpty()) return;
  vq::Reference<CHashTableMgr> table = requireInstance(CHashTableMgr::getInstance());
  table->filterKnown(file.get());
  if (file->isEmpty()) return;

  const int32_t length = file->getUtf8Length();
  std::vector<uint8_t> bytes(file->getUtf8Data(), file->getUtf8Data() + length);
  EngineRequestBlock copy = *open;
  const int32_t status = startContinuousOperation(&copy, bytes.data(), static_cast<uint32_t>(length));
  if (status == 0) {
    const vq::String display = file->toDisplayString();
    logHandlerMessage(CEHLogger::kInformation, u"STR_BACKUPON_FILE", {display.getData()});
    // An open of the same file on another thread may have added it meanwhile; add
    // leaves only the new names, so the durable list gets each file once.
    table->add(file.get());
    requireInstance(CDurableFileMgr::getInstance())->addFiles(file.get());
  } else if (!tolerated(status)) {
    state->setErrorFlag(1);
    logStartFailure(status, file.get());
  }
}

}  // namespace

int32_t handleFileOpened(const EngineRequestBlock* open) {
  // Counted before the state is read, so OFF, which sets the state first and then
  // waits for the count, either waits for this open or makes it see the new state.
  OpenInProgress counted;
  vq::Reference<CStateMgr> state = CStateMgr::getInstance();
  if (!state) return 0;
  const BackupState current = state->getState();
  if (current != BackupState::kOn) return static_cast<int32_t>(current);
  if (checkArchivalLogging()) {
    state->setErrorFlag(1);
    return 0;
  }
  try {
    putIntoBackupMode(open, state.get());
  } catch (vq::Exception& exception) {
    state->setErrorFlag(1);
    logExceptionMessage(CEHLogger::kError, u"STR_EXCEPTION_FILE", exception);
  }
  return 0;
}

#include "backup/eventhook/post_crash_thread.h"

#include <cxxabi.h>

#include <chrono>
#include <string>
#include <utility>

#include "backup/eventhook/durable_file_mgr.h"
#include "backup/eventhook/eh_logger.h"
#include "backup/eventhook/engine_services.h"
#include "backup/eventhook/handler_errors.h"
#include "backup/eventhook/handler_message.h"
#include "backup/eventhook/pos_block.h"
#include "backup/eventhook/state_mgr.h"
#include "classlib/collections/linked_list.h"
#include "classlib/collections/typed_collections.h"
#include "classlib/exception.h"
#include "classlib/string.h"
#include "classlib/sync/thread.h"

namespace {

std::mutex g_timingLock;
RollInSleeper g_sleeper;                 // guarded by g_timingLock; empty: the real wait
int32_t g_waitLimit = kRollInWaitLimit;  // guarded by g_timingLock

// The roll-in that start began and whose thread has not yet signalled its end. Never
// destroyed, so a thread that outlives the clean-up's wait still finds it at exit.
struct RunningRollIn {
  std::mutex lock;
  std::condition_variable ended;
  vq::Reference<CPostCrashThread> current;  // guarded by lock
};

RunningRollIn& running() {
  static auto* const instance = new RunningRollIn;
  return *instance;
}

// Clears the running roll-in when its thread leaves run, also while it unwinds.
class EndSignal {
 public:
  explicit EndSignal(const CPostCrashThread* rollIn) : m_rollIn(rollIn) {}
  EndSignal(const EndSignal&) = delete;
  EndSignal& operator=(const EndSignal&) = delete;
  ~EndSignal() {
    RunningRollIn& shared = running();
    vq::Reference<CPostCrashThread> dropped;
    std::lock_guard<std::mutex> hold(shared.lock);
    if (shared.current.get() == m_rollIn) dropped = std::move(shared.current);
    shared.ended.notify_all();
  }

 private:
  const CPostCrashThread* m_rollIn;
};

void logFileStatus(int32_t level, const char16_t* key, const CPosBlock* block, int32_t status) {
  const vq::String number = vq::String::valueOf(status);
  logHandlerMessage(level, key, {block->getName().getData(), number.getData()});
}

void closeFileLogged(CPosBlock* block) {
  const int32_t closed = closeFile(block->getPosBlock());
  if (closed != 0) logFileStatus(CEHLogger::kError, u"STR_POSTCRASH_CLOSE_FILE_ERROR", block, closed);
}

// Runs one part of a roll-in and logs whatever it raises, so that the parts after it
// still run.
template <class Step>
void loggingErrors(Step step) {
  try {
    step();
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (vq::Exception& exception) {
    logExceptionMessage(CEHLogger::kError, u"STR_POSTCRASH_EXC", exception);
  } catch (...) {
    logHandlerMessage(CEHLogger::kError, u"STR_POSTCRASH_UNKNOWN_EXC");
  }
}

// "dfl.txt" afresh with the entries of `files` that are not in `done`; no file when
// every one was rolled in.
void rewriteDurableList(CFileList* files, CFileList* done) {
  vq::Reference<CDurableFileMgr> durable = requireInstance(CDurableFileMgr::getInstance());
  vq::Reference<CFileList> kept = new CFileList;
  kept->assign(files);
  kept->removeAll(done);
  durable->remove();
  if (!kept->isEmpty()) durable->addFiles(kept.get());
}

// Logs the extended status of `block`, notes a roll-in in `done`, closes the file.
void finishFile(CPosBlock* block, int32_t status, CFileList* done) {
  if (status == 0) {
    logHandlerMessage(CEHLogger::kInformation, u"STR_POSTCRASH_FILE_ROLLIN", {block->getName().getData()});
    done->addFile(block->getName().getBytes());
  } else {
    logFileStatus(CEHLogger::kError, u"STR_POSTCRASH_EXTSTAT_FILE_ERROR", block, status);
  }
  closeFileLogged(block);
}

// The waiting given up: one more look, without a pause, at `first` and then at each
// block still open.
void giveUpWaiting(CPosBlock* first, CVQObjectList<CPosBlock>& open, CFileList* done) {
  vq::Reference<CPosBlock> block = first;
  while (block) {
    int32_t status = 0;
    if (queryExtendedStatusFlag(block->getPosBlock(), &status) == 1) {
      logHandlerMessage(CEHLogger::kError, u"STR_POSTCRASH_ROLLIN_TIMEOUT", {block->getName().getData()});
      closeFileLogged(block.get());
    } else {
      finishFile(block.get(), status, done);
    }
    block = open.isEmpty() ? nullptr : open.remove(0);
  }
}

}  // namespace

void setRollInSleeper(RollInSleeper sleeper) {
  std::lock_guard<std::mutex> hold(g_timingLock);
  g_sleeper = std::move(sleeper);
}

void setRollInWaitLimit(int32_t limit) {
  std::lock_guard<std::mutex> hold(g_timingLock);
  g_waitLimit = limit;
}

CPostCrashThread::CPostCrashThread() = default;

CPostCrashThread::~CPostCrashThread() = default;

void CPostCrashThread::start() {
  vq::Reference<CPostCrashThread> rollIn = new CPostCrashThread();
  RunningRollIn& shared = running();
  {
    std::lock_guard<std::mutex> hold(shared.lock);
    shared.current = rollIn;
  }
  try {
    // The Thread object goes at the end of the scope: the thread runs on detached.
    vq::exec::Thread thread(rollIn.get());
    thread.start();
  } catch (...) {
    std::lock_guard<std::mutex> hold(shared.lock);
    shared.current = nullptr;
    throw;
  }
}

bool CPostCrashThread::stop(uint32_t milliseconds) {
  RunningRollIn& shared = running();
  std::unique_lock<std::mutex> hold(shared.lock);
  if (shared.current) shared.current->requestStop();
  return shared.ended.wait_for(hold, std::chrono::milliseconds(milliseconds), [&] { return !shared.current; });
}

int32_t CPostCrashThread::run() {
  EndSignal end(this);
  rollIn();
  return 0;
}

void CPostCrashThread::requestStop() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_stopRequested = true;
  m_stopChanged.notify_all();
}

bool CPostCrashThread::pause(const RollInSleeper& sleeper) {
  if (sleeper) {
    sleeper(kRollInPollMs);
    std::lock_guard<std::mutex> hold(m_lock);
    return m_stopRequested;
  }
  std::unique_lock<std::mutex> hold(m_lock);
  return m_stopChanged.wait_for(hold, std::chrono::milliseconds(kRollInPollMs), [this] { return m_stopRequested; });
}

void CPostCrashThread::rollIn() {
  vq::Reference<CFileList> files;  // null while the list is unread
  vq::Reference<CFileList> done;
  bool stopped = false;
  loggingErrors([&] {
    done = new CFileList;
    files = requireInstance(CDurableFileMgr::getInstance())->readFiles();
    stopped = !rollInFiles(files.get(), done.get());
  });
  // Before the state returns to off, so that an ON appends to the new list. After an
  // exception part way, every file not yet rolled in stays listed.
  if (files && !stopped) loggingErrors([&] { rewriteDurableList(files.get(), done.get()); });
  loggingErrors([] { requireInstance(CStateMgr::getInstance())->setState(BackupState::kOff); });
}

bool CPostCrashThread::rollInFiles(CFileList* files, CFileList* done) {
  const vq::String display = files->toDisplayString();
  logHandlerMessage(CEHLogger::kInformation, u"STR_POSTCRASH_LIST_FILES", {display.getData()});

  CVQObjectList<CPosBlock> open(new vq::collections::pcom::LinkedList());
  vq::Reference<CFileList::CBytesIter> entries = files->createIterator();
  while (entries->next()) {
    const std::string name(entries->getName(), static_cast<size_t>(entries->getNameLength()));
    vq::Reference<CPosBlock> block = new CPosBlock(vq::String(name.data(), int32_t(name.size()), nullptr));
    // The key is the name with its zero.
    const int32_t status = openFile(block->getPosBlock(), name.c_str(), static_cast<uint32_t>(name.size() + 1));
    if (status != 0) {
      logFileStatus(CEHLogger::kError, u"STR_POSTCRASH_OPEN_FILE_ERROR", block.get(), status);
    } else {
      open.add(block.get());
    }
  }

  RollInSleeper sleeper;
  int32_t limit = 0;
  {
    std::lock_guard<std::mutex> hold(g_timingLock);
    sleeper = g_sleeper;
    limit = g_waitLimit;
  }
  while (!open.isEmpty()) {
    vq::Reference<CPosBlock> block = open.remove(0);
    int32_t status = 0;
    int32_t waits = 0;
    bool busy = queryExtendedStatusFlag(block->getPosBlock(), &status) == 1;
    while (busy) {
      if (pause(sleeper)) return false;
      if (++waits > limit) break;
      busy = queryExtendedStatusFlag(block->getPosBlock(), &status) == 1;
    }
    if (waits > limit) {
      giveUpWaiting(block.get(), open, done);
      return true;
    }
    finishFile(block.get(), status, done);
  }
  return true;
}

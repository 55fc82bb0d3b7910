// Putting files into backup mode against the durable writes it cannot avoid, both in
// each iteration, in one handler root on the disk that TMPDIR names; "ratio" is the
// handler's time over the writes' time.
//
// - ON with 1,000 open files (the management interface's twin on the engine's socket
//   names them, the fake engine host answers every request with 0) against
//   CDurableFileMgr::addFiles of the same 1,000 entries and one log entry of the same
//   text (goal: at most 1.2).
// - One newly opened file, from the name query to its "dfl.txt" line, against addFiles
//   of a one-file list and one log entry (goal: at most 1.5).
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "backup/eventhook/backup_on.h"
#include "backup/eventhook/durable_file_mgr.h"
#include "backup/eventhook/eh_logger.h"
#include "backup/eventhook/file_list.h"
#include "backup/eventhook/file_opened.h"
#include "backup/eventhook/hash_table_mgr.h"
#include "backup/eventhook/state_mgr.h"
#include "backup/eventhook/testing/fake_engine_host.h"
#include "backup/eventhook/testing/handler_root.h"
#include "backup/eventhook/zmi_services.h"
#include "classlib/vqcl_init.h"
#include "platform/vcde/wire/frame.h"
#include "platform/vcde/zmi/testing/fake_management_server.h"
#include "platform/vcde/zmi/zmi_service.h"

namespace {

using Clock = std::chrono::steady_clock;

// A handler root with the class library started and fresh singletons.
class Handler {
 public:
  Handler() { VQCLLibInit(); }
  ~Handler() {
    CStateMgr::release();
    CHashTableMgr::release();
    CDurableFileMgr::release();
    CZMIServices::release();
    CEHLogger::release();
    VQCLLibUninit();
  }

  sweh::testing::HandlerRoot root;
  sweh::testing::FakeEngineHost host;
};

// Runs `prepare` untimed, then `run`, then `writes`, in each iteration; the manual time
// is run's.
template <class Prepare, class Run, class Writes>
void againstWrites(benchmark::State& state, Prepare prepare, Run run, Writes writes) {
  Clock::duration handler{}, peer{};
  for (auto _ : state) {
    prepare();
    const Clock::time_point start = Clock::now();
    run();
    const Clock::time_point ran = Clock::now();
    writes();
    const Clock::time_point written = Clock::now();
    handler += ran - start;
    peer += written - ran;
    state.SetIterationTime(std::chrono::duration<double>(ran - start).count());
  }
  if (peer.count() > 0) state.counters["ratio"] = double(handler.count()) / double(peer.count());
  state.counters["peer_us"] = benchmark::Counter(std::chrono::duration<double, std::micro>(peer).count(),
                                                 benchmark::Counter::kAvgIterations);
}

class OpenFiles : public vcde::OpenCursorSource {
 public:
  explicit OpenFiles(int count) {
    for (int i = 0; i < count; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "C:\\SW\\DATA\\FILE%04d.DAT", i);
      names_.emplace_back(name, name + std::strlen(name));
    }
  }
  std::vector<std::u16string> openCursorPaths() const override { return names_; }
  vq::Reference<CFileList> list() const {
    vq::Reference<CFileList> files = new CFileList;
    for (const std::u16string& name : names_) files->addFile(std::string(name.begin(), name.end()).c_str());
    return files;
  }

 private:
  std::vector<std::u16string> names_;
};

void BM_OnWithThousandOpenFilesAgainstItsWrites(benchmark::State& state) {
  Handler handler;
  ::mkdir((handler.root.root().path() + "/vcde").c_str(), 0700);
  const OpenFiles open(1000);
  vcde::zmi::testing::FakeManagementServer twin(vcde::wire::socketPath(),
                                                vcde::zmi::testing::FakeManagementServer::managementService(open));
  vq::Reference<CDurableFileMgr> durable = CDurableFileMgr::getInstance();
  vq::Reference<CFileList> list = open.list();
  const vq::String text = u"Stashwell is now ON for these files: " + list->toDisplayString();
  againstWrites(
      state,
      [&] {
        CStateMgr::getInstance()->setState(BackupState::kOff);
        CHashTableMgr::getInstance()->clear();
        durable->remove();
      },
      [&] {
        sweh::testing::InterceptedRequest request(42, -1, {'A', 0}, 2);
        handleBackupOn(request.block());
        if (request.data()[0] != '0') state.SkipWithError("ON did not answer '0'");
      },
      [&] {
        durable->addFiles(list.get());
        CEHLogger::getInstance()->log(CEHLogger::kInformation, text);
      });
}
BENCHMARK(BM_OnWithThousandOpenFilesAgainstItsWrites)->UseManualTime()->Unit(benchmark::kMillisecond);

constexpr char kOpened[] = "C:\\SW\\DATA\\OPENED.DAT";

// The engine's answer to the name query of the opened file; every other request 0.
uint16_t answerNameQuery(vcde::hook::EngineRequestBlock* block) {
  if (block->op != 65) return 0;
  const uint32_t one = 1;
  const uint32_t length = sizeof kOpened - 1;
  std::memcpy(block->data + 4, &one, 4);
  std::memcpy(block->data + 8, &length, 4);
  std::memcpy(block->data + 12, kOpened, sizeof kOpened);
  *block->dataLen = 12 + sizeof kOpened;
  return 0;
}

void BM_OpenedFileAgainstItsWrites(benchmark::State& state) {
  Handler handler;
  handler.host.execute = answerNameQuery;
  CStateMgr::getInstance()->setState(BackupState::kOn);
  vq::Reference<CFileList> list = new CFileList;
  list->addFile(kOpened);
  const vq::String text = u"Stashwell is now ON for this file: " + list->toDisplayString();
  sweh::testing::InterceptedRequest open(0, 0, std::vector<uint8_t>(64), 64);
  againstWrites(
      state, [] { CHashTableMgr::getInstance()->clear(); }, [&] { handleFileOpened(open.block()); },
      [&] {
        CDurableFileMgr::getInstance()->addFiles(list.get());
        CEHLogger::getInstance()->log(CEHLogger::kInformation, text);
      });
}
BENCHMARK(BM_OpenedFileAgainstItsWrites)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

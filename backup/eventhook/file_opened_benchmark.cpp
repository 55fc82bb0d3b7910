// Putting one newly opened file into backup mode, from the name query to its
// "dfl.txt" line (handleFileOpened over a fake engine host that answers at once),
// against the durable writes it cannot avoid: CDurableFileMgr::addFiles of a one-file
// list and one log entry of the same text. Both run in each iteration, in one handler
// root on the disk that TMPDIR names; "ratio" is the first's time over the second's
// (goal: at most 1.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "backup/eventhook/durable_file_mgr.h"
#include "backup/eventhook/eh_logger.h"
#include "backup/eventhook/file_list.h"
#include "backup/eventhook/file_opened.h"
#include "backup/eventhook/hash_table_mgr.h"
#include "backup/eventhook/state_mgr.h"
#include "backup/eventhook/testing/fake_engine_host.h"
#include "backup/eventhook/testing/handler_root.h"
#include "classlib/vqcl_init.h"

namespace {

constexpr char kName[] = "C:\\SW\\DATA\\OPENED.DAT";

uint16_t answer(vcde::hook::EngineRequestBlock* block) {
  if (block->op != 65) return 0;
  const uint32_t one = 1;
  const uint32_t length = sizeof kName - 1;
  std::memcpy(block->data + 4, &one, 4);
  std::memcpy(block->data + 8, &length, 4);
  std::memcpy(block->data + 12, kName, sizeof kName);
  *block->dataLen = 12 + sizeof kName;
  return 0;
}

void BM_OpenedFileAgainstItsWrites(benchmark::State& state) {
  VQCLLibInit();
  {
    sweh::testing::HandlerRoot root;
    sweh::testing::FakeEngineHost host;
    host.execute = answer;
    CStateMgr::getInstance()->setState(BackupState::kOn);
    vq::Reference<CHashTableMgr> table = CHashTableMgr::getInstance();
    vq::Reference<CDurableFileMgr> durable = CDurableFileMgr::getInstance();
    vq::Reference<CEHLogger> logger = CEHLogger::getInstance();
    vq::Reference<CFileList> list = new CFileList;
    list->addFile(kName);
    const vq::String text = u"Stashwell is now ON for this file: " + list->toDisplayString();
    sweh::testing::InterceptedRequest open(0, 0, std::vector<uint8_t>(64), 64);

    using Clock = std::chrono::steady_clock;
    Clock::duration handler{}, peer{};
    for (auto _ : state) {
      table->clear();
      const Clock::time_point start = Clock::now();
      handleFileOpened(open.block());
      const Clock::time_point opened = Clock::now();
      durable->addFiles(list.get());
      logger->log(CEHLogger::kInformation, text);
      const Clock::time_point written = Clock::now();
      handler += opened - start;
      peer += written - opened;
      state.SetIterationTime(std::chrono::duration<double>(opened - start).count());
    }
    if (peer.count() > 0) state.counters["ratio"] = double(handler.count()) / double(peer.count());
    state.counters["peer_us"] = benchmark::Counter(
        std::chrono::duration<double, std::micro>(peer).count(), benchmark::Counter::kAvgIterations);
    CStateMgr::release();
    CHashTableMgr::release();
    CDurableFileMgr::release();
    CEHLogger::release();
  }
  VQCLLibUninit();
}
BENCHMARK(BM_OpenedFileAgainstItsWrites)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

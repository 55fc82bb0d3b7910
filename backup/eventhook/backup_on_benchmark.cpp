// Turning backup mode on with 1,000 open files (the management interface's twin on the
// engine's socket names them, the fake engine host answers every request with 0)
// against the durable writes it cannot avoid: CDurableFileMgr::addFiles of the same
// 1,000 entries and one log entry of the same text. Both run in each iteration, in one
// handler root on the disk that TMPDIR names; "ratio" is ON's time over the writes'
// (goal: at most 1.2).
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "backup/eventhook/backup_on.h"
#include "backup/eventhook/durable_file_mgr.h"
#include "backup/eventhook/eh_logger.h"
#include "backup/eventhook/file_list.h"
#include "backup/eventhook/hash_table_mgr.h"
#include "backup/eventhook/state_mgr.h"
#include "backup/eventhook/zmi_services.h"
#include "backup/eventhook/testing/fake_engine_host.h"
#include "backup/eventhook/testing/handler_root.h"
#include "classlib/vqcl_init.h"
#include "platform/vcde/wire/frame.h"
#include "platform/vcde/zmi/testing/fake_management_server.h"
#include "platform/vcde/zmi/zmi_service.h"

namespace {

constexpr int kFiles = 1000;

// Builds the names once and afterwards only hands out copies, so it needs no lock when the twin
// asks for them. FILE0000 to FILE0999 are all distinct, and each fits the 64-byte buffer.
class OpenFiles : public vcde::OpenCursorSource {
 public:
  OpenFiles() {
    for (int i = 0; i < kFiles; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "C:\\SW\\DATA\\FILE%04d.DAT", i);
      // Widens each char to one UTF-16 unit, which is right only because the names are plain
      // ASCII; narrow() relies on the same to turn them back.
      names_.emplace_back(name, name + std::char_traits<char>::length(name));
    }
  }
  std::vector<std::u16string> openCursorPaths() const override { return names_; }
  std::vector<std::string> narrow() const {
    std::vector<std::string> names;
    for (const std::u16string& name : names_) names.emplace_back(name.begin(), name.end());
    return names;
  }

 private:
  std::vector<std::u16string> names_;
};

void BM_OnWithThousandOpenFilesAgainstItsWrites(benchmark::State& state) {
  // The inner block closes before the library is shut down, so the references and strings in it
  // are destroyed while the library is still up.
  VQCLLibInit();
  {
    sweh::testing::HandlerRoot root;
    ::mkdir((root.root().path() + "/vcde").c_str(), 0700);
    const OpenFiles open;
    vcde::zmi::testing::FakeManagementServer twin(vcde::wire::socketPath(),
                                                  vcde::zmi::testing::FakeManagementServer::managementService(open));
    sweh::testing::FakeEngineHost host;
    vq::Reference<CStateMgr> backup = CStateMgr::getInstance();
    vq::Reference<CHashTableMgr> table = CHashTableMgr::getInstance();
    vq::Reference<CDurableFileMgr> durable = CDurableFileMgr::getInstance();
    vq::Reference<CEHLogger> logger = CEHLogger::getInstance();
    vq::Reference<CFileList> list = new CFileList;
    for (const std::string& name : open.narrow()) list->addFile(name.c_str());
    const vq::String text = u"Stashwell is now ON for these files: " + list->toDisplayString();
    const std::vector<uint8_t> command = {'A', 0};

    using Clock = std::chrono::steady_clock;
    Clock::duration handler{}, peer{};
    for (auto _ : state) {
      // Clears what the previous iteration left, outside the measured time: with the state already
      // on, ON would answer at once, and files still in the table would not be sent again.
      backup->setState(BackupState::kOff);
      table->clear();
      durable->remove();
      sweh::testing::InterceptedRequest request(42, -1, command, 2);
      const Clock::time_point start = Clock::now();
      handleBackupOn(request.block());
      const Clock::time_point on = Clock::now();
      if (request.data()[0] != '0') state.SkipWithError("ON did not answer '0'");
      // The peer must start without the list that ON has just written, as ON itself did. The
      // removal falls between the two timed spans and counts for neither.
      durable->remove();
      const Clock::time_point cleared = Clock::now();
      durable->addFiles(list.get());
      logger->log(CEHLogger::kInformation, text);
      const Clock::time_point written = Clock::now();
      handler += on - start;
      peer += written - cleared;
      // Only ON's own time is reported for the iteration; the writes' time shows up solely in the
      // counters.
      state.SetIterationTime(std::chrono::duration<double>(on - start).count());
    }
    // Divides the two totals, not a mean of ratios: 24 ms of ON over 20 ms of writes gives 1.2.
    // Without any peer time the counter is left out, which avoids a division by zero.
    if (peer.count() > 0) state.counters["ratio"] = double(handler.count()) / double(peer.count());
    state.counters["peer_us"] = benchmark::Counter(
        std::chrono::duration<double, std::micro>(peer).count(), benchmark::Counter::kAvgIterations);
    // The shared instances are let go while the fake host, the twin and the handler root still
    // exist.
    CStateMgr::release();
    CHashTableMgr::release();
    CDurableFileMgr::release();
    CZMIServices::release();
    CEHLogger::release();
  }
  VQCLLibUninit();
}
BENCHMARK(BM_OnWithThousandOpenFilesAgainstItsWrites)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

// The workload on four processors with the aging, monitor and flush threads running and
// an administrator's control calls meeting them: flushes, adds, removes, lists and
// statistics. Also run by the ThreadSanitizer tree.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "keld/drivers/cache/driver_entry.h"
#include "keld/drivers/cache/flush_purge.h"
#include "keld/drivers/testing/keld_control.h"
#include "keld/drivers/testing/keld_sim_machine_test.h"
#include "platform/ksim/testing/oracle_workload.h"

namespace keld::testing {
namespace {

// Four processors serve four workload threads and the control thread, so the calls really compete
// with the I/O. Asynchronous completion with 30 microseconds of latency keeps requests in flight
// while the control calls arrive.
class EndToEndThreadsTest : public KeldSimMachineTest {
 protected:
  ksim::MachineProfile Profile() const override {
    ksim::MachineProfile profile = KeldSimMachineTest::Profile();
    profile.processors = 4;
    profile.windows = ksim::WindowMode::kFlat;
    return profile;
  }
  KeldRig Keld() const override {
    KeldRig rig;
    rig.disk.completion = ksim::DiskCompletion::kAsynchronous;
    rig.disk.latency = std::chrono::microseconds(30);
    return rig;
  }
};

TEST_F(EndToEndThreadsTest, ControlCallsMeetTheWorkloadAndTheBackgroundThreads) {
  WarmChunkPool(4);
  const ksim::Process& administrator = machine().CreateUserProcess(500, true);
  ksim::UserSession session(administrator);
  KeldControl control(session);
  ASSERT_EQ(control.open_status(), STATUS_SUCCESS);
  for (char16_t n : {u'0', u'1', u'2', u'3'}) {
    ASSERT_EQ(control.AddFile(0xF1, std::u16string(u"E:\\oracle\\f") + n + u".dat").status, STATUS_SUCCESS);
  }

  // The control thread captures these locals by reference, so the test must not return before
  // JoinThreads; for that reason no fatal assertion stands between the start and the join.
  std::atomic<bool> done{false};
  int calls = 0;
  StartThread(
      "control",
      [&] {
        // The flag is tested only between rounds, so a round that has begun still removes the file
        // it added.
        while (!done.load()) {
          EXPECT_EQ(control.Flush().status, STATUS_SUCCESS);
          // This path is none of the workload's four files, so adding and removing it leaves their
          // tracking alone.
          EXPECT_EQ(control.AddFile(0x11, u"E:\\other\\x.dat").status, STATUS_SUCCESS);
          EXPECT_EQ(control.ListTracked(4096).status, STATUS_SUCCESS);
          EXPECT_EQ(control.ListCached(0, 4096).status, STATUS_SUCCESS);
          EXPECT_EQ(control.Statistics().information, 472u);
          EXPECT_EQ(control.RemoveFile(u"E:\\other\\x.dat").status, STATUS_SUCCESS);
          ++calls;
          LARGE_INTEGER pause;
          // A negative due time is relative, in units of 100 ns: 20 * 10000 units make 20 ms.
          pause.QuadPart = -20 * 10000;  // 20 ms
          KeDelayExecutionThread(KernelMode, FALSE, &pause);
        }
      },
      &administrator);

  ksim::testing::SectorOracle oracle;
  ksim::testing::WorkloadOptions options;
  options.seed = 177;
  options.threads = 4;
  options.operations = 60;
  options.renames = 0;
  options.file_bytes = 64 * 1024;
  ksim::testing::OracleWorkload workload(machine(), oracle, options);
  workload.Setup();
  const ksim::testing::WorkloadResult result = workload.Run();
  // Long enough for the background threads' periods to pass under the calls.
  machine().AdvanceBy(std::chrono::seconds(12));
  // Set only after the clock has advanced, so the calls also run while the background threads'
  // periods pass.
  done.store(true);
  JoinThreads();
  EXPECT_TRUE(result.findings.empty()) << result.Report();
  EXPECT_EQ(result.failed_requests, 0) << "seed " << result.seed;
  // The count is a plain int: the control thread alone writes it, and it is read here only after
  // the join.
  EXPECT_GT(calls, 0);
  // CheckDisk looks at the disk itself, so the cache is emptied first, once the workload and
  // control threads have ended.
  KcEmptyCache(KcDriver.Cache);
  const std::vector<ksim::testing::Finding> findings = oracle.CheckDisk(Disk(), Fs());
  EXPECT_TRUE(findings.empty()) << "seed " << result.seed << ":\n" << ksim::testing::Describe(findings);
}

}  // namespace
}  // namespace keld::testing

// The oracle's workload on four and eight processors with asynchronous completions:
// requests, fills, merges, waiters and write-backs of many threads meet on the same
// pages. Also run by the ThreadSanitizer tree.
#include <gtest/gtest.h>

#include <string>

#include "keld/drivers/cache/driver_entry.h"
#include "keld/drivers/cache/flush_purge.h"
#include "keld/drivers/testing/keld_sim_machine_test.h"
#include "platform/ksim/testing/oracle_workload.h"

namespace keld::testing {
namespace {

class RequestPathThreadsTest : public KeldSimMachineTest, public ::testing::WithParamInterface<int> {
 protected:
  ksim::MachineProfile Profile() const override {
    ksim::MachineProfile profile = KeldSimMachineTest::Profile();
    profile.processors = GetParam();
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

TEST_P(RequestPathThreadsTest, TheOracleFindsNothingOnAnyPolicy) {
  WarmChunkPool(4);
  const ULONG policies[] = {0x11, 0x91, 0xF2, 0x22};
  for (char16_t n : {u'0', u'1', u'2', u'3'}) {
    ASSERT_TRUE(AddTracked(std::u16string(u"E:\\oracle\\f") + n + u".dat", policies[n - u'0']));
  }
  ksim::testing::SectorOracle oracle;
  ksim::testing::WorkloadOptions options;
  options.seed = 77 + GetParam();
  options.threads = GetParam();
  options.operations = 60;
  options.renames = 0;
  options.file_bytes = 64 * 1024;  // small files: the threads meet on pages
  ksim::testing::OracleWorkload workload(machine(), oracle, options);
  workload.Setup();
  const ksim::testing::WorkloadResult result = workload.Run();
  EXPECT_TRUE(result.findings.empty()) << result.Report();
  EXPECT_EQ(result.failed_requests, 0) << "seed " << result.seed;
  KcEmptyCache(KcDriver.Cache);
  const std::vector<ksim::testing::Finding> findings = oracle.CheckDisk(Disk(), Fs());
  EXPECT_TRUE(findings.empty()) << "seed " << result.seed << ":\n" << ksim::testing::Describe(findings);
}

INSTANTIATE_TEST_SUITE_P(Processors, RequestPathThreadsTest, ::testing::Values(4, 8),
                         [](const auto& info) { return std::to_string(info.param) + "Processors"; });

}  // namespace
}  // namespace keld::testing

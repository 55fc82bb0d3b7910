// A clean seeded workload on four processors with asynchronous completions, cluster
// moves among its operations: the oracle finds nothing in any read nor on the disk
// afterwards.
#include "platform/ksim/testing/oracle_workload.h"

#include <gtest/gtest.h>

#include "platform/ksim/testing/sim_machine_test.h"

namespace {

class OracleWorkloadTest : public ksim::testing::SimMachineTest,
                           public ::testing::WithParamInterface<ksim::DiskCompletion> {
 protected:
  ksim::testing::SimRig Rig() const override {
    ksim::testing::SimRig rig;
    rig.disk.completion = GetParam();
    rig.disk.latency = std::chrono::microseconds(50);
    rig.disk.seed = 5;
    return rig;
  }
};

TEST_P(OracleWorkloadTest, ACleanRunFindsNothing) {
  ASSERT_EQ(machine().profile().processors, 4);
  ksim::testing::SectorOracle oracle;
  ksim::testing::WorkloadOptions options;
  options.seed = 20261218;
  options.threads = 4;
  options.operations = 60;
  options.moves = 5;  // cluster moves under the reads and writes
  ksim::testing::OracleWorkload workload(machine(), oracle, options);
  workload.Setup();
  const ksim::testing::WorkloadResult result = workload.Run(&Disk(), &Fs());
  EXPECT_TRUE(result.findings.empty()) << result.Report();
  EXPECT_EQ(result.failed_requests, 0) << "seed " << result.seed;
  EXPECT_GT(result.moves_done, 0) << "seed " << result.seed;
}

INSTANTIATE_TEST_SUITE_P(Completions, OracleWorkloadTest,
                         ::testing::Values(ksim::DiskCompletion::kAsynchronous, ksim::DiskCompletion::kMixed),
                         [](const auto& info) {
                           return info.param == ksim::DiskCompletion::kAsynchronous ? "Asynchronous" : "Mixed";
                         });

}  // namespace

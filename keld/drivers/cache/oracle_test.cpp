// The cache under the stamped-sector oracle's workload, on every kind of policy: no read
// finds stale or foreign data, the disk equals the model once the cache is emptied, and
// after a power cut every sector is no older than its last durable point.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "keld/drivers/cache/driver_entry.h"
#include "keld/drivers/cache/flush_purge.h"
#include "keld/drivers/cache/testing/cache_probe.h"
#include "keld/drivers/testing/keld_sim_machine_test.h"
#include "platform/ksim/testing/oracle_workload.h"

namespace keld::testing {
namespace {

using ksim::DiskCompletion;
using ksim::testing::OracleWorkload;
using ksim::testing::SectorOracle;
using ksim::testing::WorkloadOptions;

constexpr ULONG kPolicies[] = {0x11, 0x91, 0xF1, 0xF2, 0x22, 0x04, 0x19};

// The workload's files, "\oracle\f<n>.dat", each tracked by name.
WorkloadOptions Options(uint64_t seed, int threads, int operations) {
  WorkloadOptions options;
  options.seed = seed;
  options.threads = threads;
  options.operations = operations;
  options.renames = 0;  // a renamed file leaves the tracked folder
  options.file_bytes = 128 * 1024;
  return options;
}

class TrackedMachineTest : public KeldSimMachineTest {
 protected:
  // The workload's files, "\oracle\f<n>.dat" of its four, each tracked by name.
  void Track(ULONG policy) {
    for (char16_t n : {u'0', u'1', u'2', u'3'}) {
      ASSERT_TRUE(AddTracked(std::u16string(u"E:\\oracle\\f") + n + u".dat", policy));
    }
  }
};

class OracleTest : public TrackedMachineTest,
                   public ::testing::WithParamInterface<std::tuple<ULONG, DiskCompletion>> {
 protected:
  KeldRig Keld() const override {
    KeldRig rig;
    rig.disk.completion = std::get<1>(GetParam());
    rig.disk.latency = std::chrono::microseconds(50);
    rig.disk.seed = 3;
    return rig;
  }
  void SetUp() override {
    KeldSimMachineTest::SetUp();
    WarmChunkPool(4);
    Track(std::get<0>(GetParam()));
  }
};

TEST_P(OracleTest, ReadsFindNothingAndTheEmptiedDiskHoldsEveryWrite) {
  for (uint64_t seed : {1u, 2u}) {
    SectorOracle oracle;
    OracleWorkload workload(machine(), oracle, Options(seed * 1000 + std::get<0>(GetParam()), 4, 150));
    workload.Setup();
    const ksim::testing::WorkloadResult result = workload.Run();
    EXPECT_TRUE(result.findings.empty()) << result.Report();
    EXPECT_EQ(result.failed_requests, 0) << "seed " << result.seed;
    machine().RunUntilIdle();
    EXPECT_EQ(StatisticsWord(72), 0u);  // no request inside
    if (std::get<0>(GetParam()) != KELD_POLICY_NOT_CACHED) {
      EXPECT_GT(StatisticsQuad(56) + StatisticsQuad(64), 0u);  // the files' requests had their policy
    }
    KcFlushCache(Driver().Cache);
    KcEmptyCache(Driver().Cache);
    const std::vector<ksim::testing::Finding> findings = oracle.CheckDisk(Disk(), Fs());
    EXPECT_TRUE(findings.empty()) << "seed " << result.seed << ":\n" << ksim::testing::Describe(findings);
  }
}

std::string Name(const ::testing::TestParamInfo<std::tuple<ULONG, DiskCompletion>>& info) {
  return "Policy" + std::to_string(std::get<0>(info.param)) +
         (std::get<1>(info.param) == DiskCompletion::kSynchronous ? "Synchronous" : "Asynchronous");
}

INSTANTIATE_TEST_SUITE_P(Policies, OracleTest,
                         ::testing::Combine(::testing::ValuesIn(kPolicies),
                                            ::testing::Values(DiskCompletion::kSynchronous,
                                                              DiskCompletion::kAsynchronous)),
                         Name);

class PowerCutTest : public TrackedMachineTest, public ::testing::WithParamInterface<std::tuple<ULONG, bool>> {
 protected:
  KeldRig Keld() const override {
    KeldRig rig;
    rig.disk.write_cache = std::get<1>(GetParam());
    return rig;
  }
};

TEST_P(PowerCutTest, EverySectorIsNoOlderThanItsLastDurablePoint) {
  for (uint64_t seed : {21u, 22u, 23u}) {
    if (seed != 21) Restart();
    WarmChunkPool(4);
    Track(std::get<0>(GetParam()));
    SectorOracle oracle;
    OracleWorkload workload(machine(), oracle, Options(seed, 2, 40));
    workload.Setup();
    const ksim::testing::WorkloadResult result = workload.Run();
    EXPECT_TRUE(result.findings.empty()) << result.Report();
    const ksim::FrozenMachine frozen = machine().PowerCut();
    // The cache's absorbed writes are durable only at a write-through or a flush.
    const std::vector<ksim::testing::Finding> findings = oracle.CheckAfterPowerCut(frozen, false);
    EXPECT_TRUE(findings.empty()) << "seed " << seed << ":\n" << ksim::testing::Describe(findings);
  }
}

INSTANTIATE_TEST_SUITE_P(Policies, PowerCutTest,
                         ::testing::Combine(::testing::Values(0x11u, 0x91u, 0xF2u), ::testing::Bool()),
                         [](const auto& info) {
                           return "Policy" + std::to_string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "CacheOn" : "CacheOff");
                         });

}  // namespace
}  // namespace keld::testing

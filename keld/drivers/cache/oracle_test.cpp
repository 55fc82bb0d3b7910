// The cache under the stamped-sector oracle's workload, on every kind of policy: no read
// finds stale or foreign data, the disk equals the model once the cache is emptied, and
// after a power cut every sector is no older than its last durable point.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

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

// One case of the oracle's runs: the files' policy, how SimDisk completes, the processors.
struct OracleCase {
  ULONG policy;
  DiskCompletion completion;
  int processors;
};

// Every policy with either completion, on each of `processors`.
std::vector<OracleCase> Cases(std::initializer_list<int> processors) {
  std::vector<OracleCase> cases;
  for (ULONG policy : kPolicies) {
    for (DiskCompletion completion : {DiskCompletion::kSynchronous, DiskCompletion::kAsynchronous}) {
      for (int count : processors) cases.push_back({policy, completion, count});
    }
  }
  return cases;
}

std::string Name(const ::testing::TestParamInfo<OracleCase>& info) {
  return "Policy" + std::to_string(info.param.policy) +
         (info.param.completion == DiskCompletion::kSynchronous ? "Synchronous" : "Asynchronous") +
         std::to_string(info.param.processors) + "Processors";
}

class OracleTest : public TrackedMachineTest, public ::testing::WithParamInterface<OracleCase> {
 protected:
  ksim::MachineProfile Profile() const override {
    ksim::MachineProfile profile = TrackedMachineTest::Profile();
    profile.processors = GetParam().processors;
    return profile;
  }
  KeldRig Keld() const override {
    KeldRig rig;
    rig.disk.completion = GetParam().completion;
    rig.disk.latency = std::chrono::microseconds(50);
    rig.disk.seed = 3;
    return rig;
  }
  void SetUp() override {
    KeldSimMachineTest::SetUp();
    WarmChunkPool(4);
    Track(GetParam().policy);
  }

  // Each seed's workload of `operations` per thread on four threads: no finding, nothing
  // left inside at idle, and once flushed and emptied the disk holds every write.
  // `shortage` runs around each workload (not its setup); requests may fail under it.
  void Run(std::initializer_list<uint64_t> seeds, int operations,
           const std::function<void(const std::function<void()>&)>& shortage = nullptr) {
    for (uint64_t seed : seeds) {
      SectorOracle oracle;
      OracleWorkload workload(machine(), oracle, Options(seed * 1000 + GetParam().policy, 4, operations));
      workload.Setup();
      ksim::testing::WorkloadResult result;
      if (shortage) {
        shortage([&] { result = workload.Run(); });
      } else {
        result = workload.Run();
        EXPECT_EQ(result.failed_requests, 0) << "seed " << result.seed;
      }
      EXPECT_TRUE(result.findings.empty()) << result.Report();
      machine().RunUntilIdle();
      EXPECT_EQ(StatisticsWord(72), 0u);  // no request inside
      if (GetParam().policy != KELD_POLICY_NOT_CACHED) {
        EXPECT_GT(StatisticsQuad(56) + StatisticsQuad(64), 0u);  // the files' requests had their policy
      }
      KcFlushCache(Driver().Cache);
      KcEmptyCache(Driver().Cache);
      const std::vector<ksim::testing::Finding> findings = oracle.CheckDisk(Disk(), Fs());
      EXPECT_TRUE(findings.empty()) << "seed " << result.seed << ":\n" << ksim::testing::Describe(findings);
    }
  }
};

TEST_P(OracleTest, ReadsFindNothingAndTheEmptiedDiskHoldsEveryWrite) { Run({1, 2}, 150); }

INSTANTIATE_TEST_SUITE_P(Policies, OracleTest, ::testing::ValuesIn(Cases({4})), Name);

// The same runs short of resources: every request completes once (the verifier sees
// no second completion, none is left inside), the failures are whole requests, and the
// emptied disk holds what the oracle allows.
enum class Shortage { kRecordPlans, kMdlMappings, kEmptyIrpPool };

class ShortOracleTest : public OracleTest {
 protected:
  // The pooled records all taken with every few extra ones refused; every buffer
  // mapping failing in bursts, some long enough to refuse the request; or the pooled
  // records all taken, the extras (32 at a time) to be had.
  void Short(Shortage shortage, const std::function<void()>& run) {
    if (shortage == Shortage::kMdlMappings) {
      std::atomic<bool> done = false;
      StartThread("mappings", [&] {
        for (int burst = 0; !done; ++burst) {
          machine().FailMdlMappings(burst % 4 == 0 ? 11 : 2);
          LARGE_INTEGER wait;
          wait.QuadPart = -10000;  // 1 ms
          KeDelayExecutionThread(KernelMode, FALSE, &wait);
        }
      });
      run();
      done = true;
      JoinThreads();
      machine().FailMdlMappings(0);
      return;
    }
    TakenRecords taken;
    if (shortage == Shortage::kRecordPlans) {
      for (uint64_t n : {2, 3, 5, 8, 13, 21, 34, 55, 89, 144}) {
        machine().AddPoolFaultPlan(ksim::PoolFaultPlan::NthOfTag(ksim::PoolTag("kdR "), n));
      }
    }
    run();
    machine().RunUntilIdle();
    machine().ClearPoolFaultPlans();
  }
};

TEST_P(ShortOracleTest, EveryRequestCompletesOnceAndTheEmptiedDiskHoldsEveryWrite) {
  for (Shortage shortage : {Shortage::kRecordPlans, Shortage::kMdlMappings, Shortage::kEmptyIrpPool}) {
    Run({static_cast<uint64_t>(shortage) + 5}, 60, [&](const std::function<void()>& run) { Short(shortage, run); });
  }
}

INSTANTIATE_TEST_SUITE_P(Policies, ShortOracleTest, ::testing::ValuesIn(Cases({4})), Name);

// The full scale, outside the default run (about five minutes a case under ASan, 28
// cases): 10,000 operations on each of eight seeds, on one and on four processors. Run with
//   keld_oracle_test --gtest_also_run_disabled_tests --gtest_filter='FullScale*'
using FullScaleOracleTest = OracleTest;

TEST_P(FullScaleOracleTest, DISABLED_TenThousandOperationsOnEachOfEightSeeds) {
  Run({11, 12, 13, 14, 15, 16, 17, 18}, 2500);
}

INSTANTIATE_TEST_SUITE_P(FullScale, FullScaleOracleTest, ::testing::ValuesIn(Cases({1, 4})), Name);

class PowerCutTest : public TrackedMachineTest, public ::testing::WithParamInterface<std::tuple<ULONG, bool>> {
 protected:
  KeldRig Keld() const override {
    KeldRig rig;
    rig.disk.write_cache = std::get<1>(GetParam());
    return rig;
  }

  // Each seed's workload on a fresh machine, then a power cut: every sector no older than
  // its last durable point. `reboot`: the cut machine boots again from its disk, drivers
  // and all, before the check.
  void Cut(uint64_t first_seed, int seeds, bool reboot) {
    for (uint64_t seed = first_seed; seed < first_seed + seeds; ++seed) {
      if (seed != first_seed) Restart();
      WarmChunkPool(4);
      Track(std::get<0>(GetParam()));
      SectorOracle oracle;
      OracleWorkload workload(machine(), oracle, Options(seed, 2, 40));
      workload.Setup();
      const ksim::testing::WorkloadResult result = workload.Run();
      EXPECT_TRUE(result.findings.empty()) << result.Report();
      const ksim::FrozenMachine frozen = reboot ? PowerCutAndReboot() : machine().PowerCut();
      // The cache's absorbed writes are durable only at a write-through or a flush.
      const std::vector<ksim::testing::Finding> findings = oracle.CheckAfterPowerCut(frozen, false);
      EXPECT_TRUE(findings.empty()) << "seed " << seed << ":\n" << ksim::testing::Describe(findings);
    }
  }
};

TEST_P(PowerCutTest, EverySectorIsNoOlderThanItsLastDurablePoint) { Cut(21, 3, false); }

std::string CutName(const ::testing::TestParamInfo<std::tuple<ULONG, bool>>& info) {
  return "Policy" + std::to_string(std::get<0>(info.param)) + (std::get<1>(info.param) ? "CacheOn" : "CacheOff");
}

INSTANTIATE_TEST_SUITE_P(Policies, PowerCutTest,
                         ::testing::Combine(::testing::Values(0x11u, 0x91u, 0xF2u), ::testing::Bool()), CutName);

// The full scale, outside the default run (about half a minute a case under ASan): a
// hundred seeded cuts on one processor, each followed by a reboot from the cut disk. Run with
//   keld_oracle_test --gtest_also_run_disabled_tests --gtest_filter='FullScale*'
class FullScalePowerCutTest : public PowerCutTest {
 protected:
  ksim::MachineProfile Profile() const override {
    ksim::MachineProfile profile = PowerCutTest::Profile();
    profile.processors = 1;
    return profile;
  }
};

TEST_P(FullScalePowerCutTest, DISABLED_AHundredCutsOnOneProcessor) { Cut(100, 100, true); }

INSTANTIATE_TEST_SUITE_P(FullScale, FullScalePowerCutTest,
                         ::testing::Combine(::testing::Values(0x11u, 0x91u, 0xF2u), ::testing::Bool()), CutName);

}  // namespace
}  // namespace keld::testing

// The three drivers booted as .sys files from their Services keys with E:, managed
// through "\\.\KeldCache" by an administrator: the oracle's workload with the background
// threads running finds nothing, the shut-down writes every dirty page before the disk
// is powered down, and seeded power cuts lose nothing made durable.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "keld/drivers/testing/keld_control.h"
#include "keld/drivers/testing/keld_services.h"
#include "keld/drivers/testing/keld_sim_machine_test.h"
#include "platform/ksim/testing/oracle_workload.h"

namespace keld::testing {
namespace {

using Bytes = std::vector<uint8_t>;
using ksim::testing::OracleWorkload;
using ksim::testing::SectorOracle;
using ksim::testing::WorkloadOptions;

constexpr char16_t kDrivers[][10] = {u"KeldDf", u"KeldFsf", u"KeldCache"};

WorkloadOptions Options(uint64_t seed, int threads, int operations) {
  WorkloadOptions options;
  options.seed = seed;
  options.threads = threads;
  options.operations = operations;
  options.renames = 0;  // a renamed file leaves its tracked name
  options.file_bytes = 128 * 1024;
  return options;
}

class EndToEndTest : public KeldSimMachineTest {
 protected:
  EndToEndTest() {
    root_ = std::filesystem::temp_directory_path() /
            ("keld_e2e_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
             std::to_string(reinterpret_cast<uintptr_t>(this)));
  }
  ~EndToEndTest() override { std::filesystem::remove_all(root_); }

  // No in-process image: every driver loads from its service's file.
  KeldRig Keld() const override {
    KeldRig rig;
    rig.cache = rig.disk_filter = rig.fs_filter = false;
    rig.disk.write_cache = WriteCache();
    return rig;
  }
  virtual bool WriteCache() const { return false; }
  ksim::testing::SimRig Rig() const override {
    ksim::testing::SimRig rig = KeldSimMachineTest::Rig();
    rig.system_root = root_.string();
    return rig;
  }
  void BeforeBoot() override {
    KeldSimMachineTest::BeforeBoot();
    EXPECT_EQ(InstallKeldServices(root_.string()), STATUS_SUCCESS);
  }

  // The workload's four files, tracked by an administrator.
  void Track(ULONG policy) {
    KeldControl control(User(500, true));
    ASSERT_EQ(control.open_status(), STATUS_SUCCESS);
    for (char16_t n : {u'0', u'1', u'2', u'3'}) {
      ASSERT_EQ(control.AddFile(policy, std::u16string(u"E:\\oracle\\f") + n + u".dat").status, STATUS_SUCCESS);
    }
  }
  Bytes Statistics() {
    KeldControl control(User(500, true));
    return control.Statistics().bytes;
  }

  std::filesystem::path root_;
};

TEST_F(EndToEndTest, TheThreeDriversBootFromTheirServicesKeys) {
  EXPECT_TRUE(BootFailures().empty());
  for (size_t i = 0; i < std::size(kDrivers); ++i) EXPECT_NE(machine().FindDriver(kDrivers[i]), nullptr) << i;
  KeldControl control(User(500, true));
  EXPECT_EQ(control.Status().bytes, (Bytes{0x66, 0, 0, 0, 2, 0, 0, 0, 1, 1, 0, 0}));
}

TEST_F(EndToEndTest, AWorkloadFindsNothingAndTheShutDownWritesEveryDirtyPageFirst) {
  Track(0xF1);
  SectorOracle oracle;
  OracleWorkload workload(machine(), oracle, Options(7, 4, 120));
  workload.Setup();
  const ksim::testing::WorkloadResult result = workload.Run(&Disk(), &Fs());
  EXPECT_TRUE(result.findings.empty()) << result.Report();
  EXPECT_EQ(result.failed_requests, 0);
  // Each request on the unfragmented files reached the cache once, with its policy: the
  // setup's four whole-file writes, then the threads' reads and writes.
  const ksim::IoctlAnswer statistics{STATUS_SUCCESS, 472, Statistics()};
  EXPECT_EQ(KeldControl::WordAt(statistics, 0), 22u);
  EXPECT_EQ(KeldControl::WordAt(statistics, 40), static_cast<ULONG>(result.reads));
  EXPECT_EQ(KeldControl::WordAt(statistics, 48), static_cast<ULONG>(4 + result.writes));
  EXPECT_GT(KeldControl::WordAt(statistics, 56), 0u);

  // Dirty pages the shut-down finds: once the machine is down they are on the disk.
  ksim::UserSession& user = User(1000, false);
  HANDLE file = nullptr;
  ASSERT_EQ(user.OpenFile(u"E:\\oracle\\f0.dat", CreateOptions(FILE_OPEN, 0), &file), STATUS_SUCCESS);
  const std::vector<ksim::SimFsExtent> extents = Fs().Extents(user.FileOf(file));
  ASSERT_EQ(extents.size(), 1u);
  Bytes data(8 * 4096);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13 + (i >> 12));
  ASSERT_EQ(user.Write(file, 0, data).Status, STATUS_SUCCESS);
  EXPECT_EQ(KeldControl::WordAt({STATUS_SUCCESS, 472, Statistics()}, 8), 8u);
  user.Close(file);
  ksim::SimDisk& disk = Disk();
  machine().ShutDown();
  EXPECT_EQ(disk.Peek(static_cast<int64_t>(extents[0].lcn) * 4096, data.size()), data);
  for (const char* name : {"KeldDf", "KeldFsf", "KeldCache"}) {
    EXPECT_TRUE(machine().PoolLeakReport(name).empty()) << machine().PoolLeakReport(name);
  }
}

class EndToEndPowerCutTest : public EndToEndTest, public ::testing::WithParamInterface<bool> {
 protected:
  bool WriteCache() const override { return GetParam(); }
};

// Seeded cuts with the background threads running, each followed by a reboot of the cut
// machine from its disk, drivers and all.
TEST_P(EndToEndPowerCutTest, AfterEachRebootEverySectorIsNoOlderThanItsLastDurablePoint) {
  for (uint64_t seed = 1; seed <= 25; ++seed) {
    if (seed != 1) Restart();
    Track(0xF1);
    SectorOracle oracle;
    OracleWorkload workload(machine(), oracle, Options(seed * 31, 2, 30));
    workload.Setup();
    const ksim::testing::WorkloadResult result = workload.Run();
    EXPECT_TRUE(result.findings.empty()) << result.Report();
    const ksim::FrozenMachine frozen = PowerCutAndReboot();
    const std::vector<ksim::testing::Finding> findings = oracle.CheckAfterPowerCut(frozen, false);
    EXPECT_TRUE(findings.empty()) << "seed " << seed << ":\n" << ksim::testing::Describe(findings);
  }
}

INSTANTIATE_TEST_SUITE_P(WriteCache, EndToEndPowerCutTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

}  // namespace
}  // namespace keld::testing

// The stamped-sector oracle's own test: its verdicts on planned histories, the bad
// sectors the faulty filter plants, and clean runs judged after power cuts.
#include "platform/ksim/testing/sector_oracle.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/ksim/kernel.h"
#include "platform/ksim/testing/drivers/faulty_filter.h"
#include "platform/ksim/testing/oracle_workload.h"
#include "platform/ksim/testing/sim_machine_test.h"

namespace {

using ksim::testing::Finding;
using ksim::testing::FindingKind;
using ksim::testing::SectorOracle;

// No machine or disk takes part: the oracle judges bytes against its own recorded history, so the
// rows vary only the order of the issue and completion calls on one sector and which write's bytes
// CheckRead is handed.
TEST(SectorOracleTest, JudgesEachSectorByWhatWasDoneBeforeTheRead) {
  struct Row {
    const char* what;
    // Writes A and B of sector 0; which completes before the other is issued; which one the read holds.
    bool a_done_before_b;
    bool read_holds_a;
    bool read_after_b;
    std::vector<FindingKind> expected;
  };
  // In the second row B is issued after A completed and completes before the read is issued, so
  // A's bytes are stale. The third row takes the read's tick before B completes and the fourth
  // issues B before A completes; each breaks one half of that condition, so A's bytes are
  // accepted.
  const Row rows[] = {
      {"newest", true, false, true, {}},
      {"older than a later write done", true, true, true, {FindingKind::kStale}},
      {"older, the later write not done at the read", true, true, false, {}},
      {"overlapping writers in either order", false, true, true, {}},
  };
  for (const Row& row : rows) {
    SectorOracle oracle;
    const SectorOracle::Write a = oracle.IssueWrite(1, 0, 512, 1);
    if (row.a_done_before_b) oracle.CompleteWrite(a, true, false);
    const SectorOracle::Write b = oracle.IssueWrite(1, 0, 512, 2);
    if (!row.a_done_before_b) oracle.CompleteWrite(a, true, false);
    SectorOracle::Tick issued = 0;
    // Taken before B's completion is recorded, so B counts as still in flight. CheckRead runs
    // after both completions and can tell the two cases apart only by this tick.
    if (!row.read_after_b) issued = oracle.IssueRead();
    oracle.CompleteWrite(b, true, false);
    if (row.read_after_b) issued = oracle.IssueRead();
    const std::vector<uint8_t>& bytes = row.read_holds_a ? a.bytes : b.bytes;
    std::vector<FindingKind> kinds;
    for (const Finding& finding : oracle.CheckRead(1, 0, bytes, issued)) kinds.push_back(finding.kind);
    EXPECT_EQ(kinds, row.expected) << row.what;
  }
}

TEST(SectorOracleTest, NamesTornForeignAndUnwrittenSectors) {
  SectorOracle oracle;
  const SectorOracle::Write write = oracle.IssueWrite(3, 0, 2048, 1);
  oracle.CompleteWrite(write, true, false);
  std::vector<uint8_t> bytes = write.bytes;
  bytes[512 + 100] ^= 1;                                             // sector 1 torn
  // Bytes 0 to 511 land on 1024 to 1535 with stamp and checksum intact, so the sector is whole but
  // names sector 0 where sector 2 was read: foreign, not torn.
  std::copy(bytes.begin(), bytes.begin() + 512, bytes.begin() + 1024);  // sector 2 holds sector 0
  // Zeros are a finding here because the write covering bytes 1536 to 2047 completed before the
  // read was issued.
  std::fill(bytes.begin() + 1536, bytes.end(), 0);                   // sector 3 zeros
  const std::vector<Finding> findings = oracle.CheckRead(3, 0, bytes, oracle.IssueRead());
  ASSERT_EQ(findings.size(), 3u) << ksim::testing::Describe(findings);
  const FindingKind kinds[] = {FindingKind::kTorn, FindingKind::kForeign, FindingKind::kUnwritten};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(findings[i].kind, kinds[i]);
    EXPECT_EQ(findings[i].file, 3u);
    // Sector 0 was left as written, so finding 0 belongs to sector 1, finding 1 to sector 2 and
    // finding 2 to sector 3.
    EXPECT_EQ(findings[i].sector, i + 1);
  }
}

class FaultyFilterTest : public ksim::testing::SimMachineTest {
 protected:
  // The image stands for a service by name, so filter.name must match the name BeforeBoot puts in
  // UpperFilters and in the Services key. Recording stays off: Boot would write the same
  // UpperFilters value after BeforeBoot.
  ksim::testing::SimRig Rig() const override {
    ksim::testing::SimRig rig;
    ksim::DriverImage filter;
    filter.name = u"FaultyFilter";
    filter.entry = FaultyFilterDriverEntry;
    rig.in_process.push_back(filter);
    return rig;
  }
  // Type 1 is a kernel driver and Start 0 a boot-start one, which lets the filter join the disk's
  // stack as the machine boots.
  void BeforeBoot() override {
    SetStrings(u"System\\CurrentControlSet\\Control\\Class\\DiskDrive", u"UpperFilters", {u"FaultyFilter"}, true);
    SetDword(ServiceKey(u"FaultyFilter"), u"Type", 1);
    SetDword(ServiceKey(u"FaultyFilter"), u"Start", 0);
  }
};

TEST_F(FaultyFilterTest, PlantedBadSectorsAreNamedWithFileAndSector) {
  SectorOracle oracle;
  oracle.AddFile(7, u"\\bad.dat");
  ksim::UserSession& user = User(1000, false);
  HANDLE handle = nullptr;
  ASSERT_EQ(user.OpenFile(u"E:\\bad.dat", CreateOptions(FILE_OPEN_IF, 0), &handle), STATUS_SUCCESS);
  // The call returns the top of the stack with a reference added, which the next line gives back.
  // The pointer is used below only while this test's machine is still running.
  PDEVICE_OBJECT top = IoGetAttachedDeviceReference(Disk().pdo());
  ObDereferenceObject(top);
  for (int round = 0; round < 2; ++round) {
    if (round == 1) {
      // Planted between the two writes, so the stale sector has an older content to show.
      const uint64_t base = Fs().Extents(user.FileOf(handle)).at(0).lcn * 4096;
      // The plan takes a byte offset on the disk, not in the file: with a first cluster of 10,
      // base is 40960 and file sector 2 lies at 41984. The 4096-byte file content fits in one
      // cluster, so the first extent covers all eight sectors.
      ASSERT_EQ(PlantBadSector(top, BadSector::kStale, static_cast<LONGLONG>(base + 2 * 512)), STATUS_SUCCESS);
      ASSERT_EQ(PlantBadSector(top, BadSector::kTorn, static_cast<LONGLONG>(base + 4 * 512)), STATUS_SUCCESS);
      ASSERT_EQ(PlantBadSector(top, BadSector::kForeign, static_cast<LONGLONG>(base + 6 * 512)), STATUS_SUCCESS);
    }
    // One write before the planting and two after it, each completed before the next is issued, so
    // in the final read only the third write's stamp is current.
    for (int write = 0; write < (round == 1 ? 2 : 1); ++write) {
      const SectorOracle::Write stamped = oracle.IssueWrite(7, 0, 4096, 1);
      ASSERT_EQ(user.Write(handle, 0, stamped.bytes).Status, STATUS_SUCCESS);
      oracle.CompleteWrite(stamped, true, false);
    }
  }
  std::vector<uint8_t> buffer(4096);
  // The tick is taken before the read is sent; a later one could count writes that completed
  // during the read as done before it.
  const SectorOracle::Tick issued = oracle.IssueRead();
  ASSERT_EQ(user.Read(handle, 0, buffer).Status, STATUS_SUCCESS);
  const std::vector<Finding> findings = oracle.CheckRead(7, 0, buffer, issued);
  ASSERT_EQ(findings.size(), 3u) << ksim::testing::Describe(findings);
  const std::pair<FindingKind, uint64_t> expected[] = {
      {FindingKind::kStale, 2}, {FindingKind::kTorn, 4}, {FindingKind::kForeign, 6}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(findings[i].kind, expected[i].first);
    EXPECT_EQ(findings[i].file, 7u);
    EXPECT_EQ(findings[i].sector, expected[i].second);
  }
  // Each plan spoils one read: the next is clean.
  EXPECT_TRUE(oracle.CheckRead(7, 0, buffer, oracle.IssueRead()).size() == 3u);
  // The check above judged the old buffer again, and the same bytes and history gave the same
  // three findings. Only a new read can show that the sectors now arrive unspoiled.
  const SectorOracle::Tick again = oracle.IssueRead();
  ASSERT_EQ(user.Read(handle, 0, buffer).Status, STATUS_SUCCESS);
  EXPECT_TRUE(oracle.CheckRead(7, 0, buffer, again).empty());
}

class OraclePowerCutTest : public ksim::testing::SimMachineTest, public ::testing::WithParamInterface<bool> {
 protected:
  ksim::testing::SimRig Rig() const override {
    ksim::testing::SimRig rig;
    rig.disk.write_cache = GetParam();
    return rig;
  }
};

TEST_P(OraclePowerCutTest, EverySectorHoldsAStampNoOlderThanItsLastDurablePoint) {
  for (uint64_t seed : {11u, 12u}) {
    // The previous round left its machine cut off from power, so a fresh one is booted without
    // restoring the frozen disk. The oracle and workload are made after this, as the old history
    // does not describe the new disk.
    if (seed != 11) Restart();
    SectorOracle oracle;
    ksim::testing::WorkloadOptions options;
    options.seed = seed;
    options.threads = 2;
    options.operations = 40;
    options.file_bytes = 64 * 1024;
    ksim::testing::OracleWorkload workload(machine(), oracle, options);
    workload.Setup();
    const ksim::testing::WorkloadResult result = workload.Run();
    EXPECT_TRUE(result.findings.empty()) << result.Report();
    const ksim::FrozenMachine frozen = machine().PowerCut();
    // With the cache off every completed write must have survived; with it on, only write-through
    // completions and completed flushes set the oldest stamp a sector may hold.
    const std::vector<Finding> findings = oracle.CheckAfterPowerCut(frozen, !GetParam());
    EXPECT_TRUE(findings.empty()) << "seed " << seed << ":\n" << ksim::testing::Describe(findings);
  }
}

INSTANTIATE_TEST_SUITE_P(WriteCache, OraclePowerCutTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "CacheOn" : "CacheOff"; });

}  // namespace

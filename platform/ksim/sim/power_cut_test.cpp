// Power cuts and reboots: what survives with the write cache off and on, the cut's
// triggers, and the machine that boots from what was frozen.
#include "platform/ksim/sim/power_cut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "platform/ksim/kernel.h"
#include "platform/ksim/sim/sim_fs_image.h"
#include "platform/ksim/testing/sim_machine_test.h"

namespace {

using ksim::testing::SimRig;

// Byte i is seed * 31 + 5 * i + 1 modulo 256, so seed 1 gives 32, 37, 42 and so on. The run
// repeats after 256 bytes, so each 512-byte sector of a pattern starts with the same byte, and no
// sector is all zeros.
std::vector<uint8_t> Pattern(size_t length, uint8_t seed) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed * 31 + i * 5 + 1);
  return bytes;
}

// Answers 0 when the key or the value cannot be read, so a test should store something other than
// 0 to tell a kept value from a lost one. The strings are local copies because the UNICODE_STRINGs
// point into them, and their lengths count bytes, two per character.
ULONG ReadDword(std::u16string key, std::u16string_view name) {
  std::u16string path = u"\\Registry\\Machine\\" + key;
  UNICODE_STRING key_name{static_cast<USHORT>(path.size() * 2), static_cast<USHORT>(path.size() * 2), path.data()};
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &key_name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  HANDLE handle = nullptr;
  if (ZwOpenKey(&handle, KEY_READ, &attributes) != STATUS_SUCCESS) return 0;
  std::u16string value(name);
  UNICODE_STRING value_name{static_cast<USHORT>(value.size() * 2), static_cast<USHORT>(value.size() * 2), value.data()};
  // The answer needs 16 bytes: a head of three ULONGs, then the DWORD at offset 12. The alignment
  // lets the bytes be read as the structure.
  alignas(8) uint8_t buffer[64] = {};
  ULONG length = 0;
  ULONG answer = 0;
  if (ZwQueryValueKey(handle, &value_name, KeyValuePartialInformation, buffer, sizeof buffer, &length) ==
      STATUS_SUCCESS) {
    std::memcpy(&answer, reinterpret_cast<KEY_VALUE_PARTIAL_INFORMATION*>(buffer)->Data, sizeof answer);
  }
  ZwClose(handle);
  return answer;
}

// The bytes a frozen disk holds at `offset`.
std::vector<uint8_t> FrozenBytes(const ksim::DiskImage& image, uint64_t offset, size_t length) {
  // Bytes start as zeros because the image leaves out chunks that nothing wrote, and those read as
  // zeros on the disk.
  std::vector<uint8_t> bytes(length, 0);
  for (size_t i = 0; i < length; ++i) {
    const uint64_t at = offset + i;
    auto it = image.chunks.find(at / ksim::DiskImage::kChunk);
    if (it != image.chunks.end()) bytes[i] = it->second[at % ksim::DiskImage::kChunk];
  }
  return bytes;
}

// The parameter is the write cache setting, so each test of this suite runs once with the cache
// off and once with it on.
class PowerCutTest : public ksim::testing::SimMachineTest, public ::testing::WithParamInterface<bool> {
 protected:
  SimRig Rig() const override {
    SimRig rig;
    rig.recording = true;
    rig.disk.write_cache = GetParam();
    return rig;
  }
  HANDLE Open(ksim::UserSession& user, std::u16string path, ULONG options = 0) {
    HANDLE handle = nullptr;
    EXPECT_EQ(user.OpenFile(path, CreateOptions(FILE_OPEN_IF, options), &handle), STATUS_SUCCESS);
    return handle;
  }
  // The disk offset of a file's first cluster.
  uint64_t Where(ksim::UserSession& user, HANDLE handle) {
    // Extents count in clusters of 4096 bytes: lcn 5 lies at byte 20480. Only the first extent is
    // looked at, so a caller that compares several clusters from here relies on the file being
    // contiguous.
    const std::vector<ksim::SimFsExtent> extents = Fs().Extents(user.FileOf(handle));
    EXPECT_FALSE(extents.empty());
    return extents.empty() ? 0 : extents[0].lcn * 4096;
  }
};

TEST_P(PowerCutTest, DurableWritesSurviveAndTheRebootedMachineReadsThem) {
  const bool cache = GetParam();
  SetDword(ServiceKey(u"Marker"), u"Value", 77);
  // Found before the cut and kept outside the block, because the session and handles belong to the
  // machine that is about to die, while the offsets are still needed to look into its frozen disk.
  uint64_t plain_at;
  uint64_t through_at;
  uint64_t flushed_at;
  {
    ksim::UserSession& user = User(1000, false);
    const HANDLE plain = Open(user, u"E:\\plain.dat");
    const HANDLE through = Open(user, u"E:\\through.dat", FILE_WRITE_THROUGH);
    const HANDLE flushed = Open(user, u"E:\\flushed.dat");
    ASSERT_EQ(user.Write(plain, 0, Pattern(16384, 1)).Status, STATUS_SUCCESS);
    ASSERT_EQ(user.Write(through, 0, Pattern(8192, 2)).Status, STATUS_SUCCESS);
    ASSERT_EQ(user.Write(flushed, 0, Pattern(8192, 3)).Status, STATUS_SUCCESS);
    ASSERT_EQ(user.Flush(flushed), STATUS_SUCCESS);
    plain_at = Where(user, plain);
    through_at = Where(user, through);
    flushed_at = Where(user, flushed);
  }
  // Empties the list of seen requests, so that the check inside the callback looks at what arrived
  // after this point.
  TakeSeenRequests();
  PowerCutAndReboot([&](const ksim::FrozenMachine& frozen) {
    ASSERT_EQ(frozen.disks.size(), 1u);
    const ksim::DiskImage& disk = frozen.disks[0];
    EXPECT_EQ(FrozenBytes(disk, through_at, 8192), Pattern(8192, 2));
    EXPECT_EQ(FrozenBytes(disk, flushed_at, 8192), Pattern(8192, 3));
    const std::vector<uint8_t> plain = FrozenBytes(disk, plain_at, 16384);
    // With the cache off a completed write is already in the store, so the plain file must be
    // there in full. With it on, just the sector rule below holds.
    if (!cache) {
      EXPECT_EQ(plain, Pattern(16384, 1));
    }
    // Each unflushed sector reached the platter whole, or not at all.
    const std::vector<uint8_t> written = Pattern(16384, 1);
    // 16384 bytes are 32 sectors of 512. A lost sector shows the zeros of a fresh disk, and since
    // no pattern sector is all zeros, kept and lost cannot both be true.
    for (size_t sector = 0; sector < 32; ++sector) {
      const auto begin = plain.begin() + static_cast<std::ptrdiff_t>(sector * 512);
      const bool kept = std::equal(begin, begin + 512, written.begin() + static_cast<std::ptrdiff_t>(sector * 512));
      const bool lost = std::all_of(begin, begin + 512, [](uint8_t b) { return b == 0; });
      EXPECT_TRUE(kept || lost) << "sector " << sector;
    }
    // The dying machine's end sent no shut-down and no power request.
    for (const SeenRequest& request : TakeSeenRequests()) {
      EXPECT_NE(request.major, IRP_MJ_POWER);
      EXPECT_NE(request.major, IRP_MJ_SHUTDOWN);
    }
  });
  // The new machine: the same files, sizes and registry.
  EXPECT_TRUE(BootFailures().empty());
  // A registry that was not carried over would read as 0 here, not 77.
  EXPECT_EQ(ReadDword(ServiceKey(u"Marker"), u"Value"), 77u);
  ksim::UserSession& user = User(1000, false);
  struct Row {
    std::u16string path;
    size_t length;
    uint8_t seed;
    bool durable;
  };
  // The plain file counts as durable just when the cache is off. Its open, status and length are
  // checked in both cases, because file sizes do not depend on which data sectors survived.
  const Row rows[] = {{u"E:\\plain.dat", 16384, 1, !cache}, {u"E:\\through.dat", 8192, 2, true},
                      {u"E:\\flushed.dat", 8192, 3, true}};
  for (const Row& row : rows) {
    HANDLE handle = nullptr;
    ASSERT_EQ(user.OpenFile(row.path, CreateOptions(FILE_OPEN, 0), &handle), STATUS_SUCCESS);
    std::vector<uint8_t> back(row.length);
    const IO_STATUS_BLOCK read = user.Read(handle, 0, back);
    EXPECT_EQ(read.Status, STATUS_SUCCESS);
    EXPECT_EQ(read.Information, row.length);
    if (row.durable) {
      EXPECT_EQ(back, Pattern(row.length, row.seed));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(WriteCache, PowerCutTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "CacheOn" : "CacheOff"; });

class CachedDiskTest : public ksim::testing::SimMachineTest {
 protected:
  SimRig Rig() const override {
    SimRig rig;
    rig.disk.write_cache = true;
    return rig;
  }
};

// Both rounds write the same bytes to a new file under the same profile, so the two cuts face the
// same unflushed sectors and must keep the same ones.
TEST_F(CachedDiskTest, WhichUnflushedSectorsSurviveDependsOnlyOnTheSeed) {
  std::vector<std::vector<uint8_t>> survivors;
  for (int round = 0; round < 2; ++round) {
    if (round) Restart();
    ksim::UserSession& user = User(1000, false);
    HANDLE handle = nullptr;
    ASSERT_EQ(user.OpenFile(u"E:\\v.dat", CreateOptions(FILE_OPEN_IF, 0), &handle), STATUS_SUCCESS);
    ASSERT_EQ(user.Write(handle, 0, Pattern(65536, 7)).Status, STATUS_SUCCESS);
    const uint64_t at = Fs().Extents(user.FileOf(handle)).at(0).lcn * 4096;
    survivors.push_back(FrozenBytes(machine().PowerCut().disks.at(0), at, 65536));
  }
  EXPECT_EQ(survivors[0], survivors[1]);
  size_t kept = 0;
  // Pattern seed 7 begins each sector with 7 * 31 + 1 = 218, so a nonzero first byte means the
  // sector was kept. 65536 bytes make 128 sectors, and the checks below want some kept and some
  // lost.
  for (size_t sector = 0; sector < 128; ++sector) kept += survivors[0][sector * 512] != 0;
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, 128u) << "some unflushed sectors are lost";
}

class CutTriggerTest : public ksim::testing::SimMachineTest {};

TEST_F(CutTriggerTest, TheCutComesAtTheNthCompletedWrite) {
  ksim::UserSession& user = User(1000, false);
  HANDLE handle = nullptr;
  ASSERT_EQ(user.OpenFile(u"E:\\n.dat", CreateOptions(FILE_OPEN_IF, 0), &handle), STATUS_SUCCESS);
  // The write that brings on the cut still succeeds, because the disk completes a write before it
  // reports it to the counter. Writes 0, 1 and 2 therefore pass, and 3 and 4 find the disk dead.
  machine().PowerCutAfterWrites(3);
  const NTSTATUS expected[] = {STATUS_SUCCESS, STATUS_SUCCESS, STATUS_SUCCESS, STATUS_NO_SUCH_DEVICE,
                               STATUS_NO_SUCH_DEVICE};
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(user.Write(handle, static_cast<int64_t>(i) * 4096, Pattern(4096, static_cast<uint8_t>(i))).Status,
              expected[i])
        << "write " << i;
  }
  const std::optional<ksim::FrozenMachine> frozen = machine().Frozen();
  ASSERT_TRUE(frozen.has_value());
  // The image froze with the third write: three clusters of data.
  ksim::SimFsImage image;
  ASSERT_EQ(ksim::SimFsImage::Parse(frozen->fs_images.at(0), image), STATUS_SUCCESS);
  bool found = false;
  for (const ksim::SimFsFile& file : image.files) {
    // The image names files from the root of their volume, without the drive letter.
    if (file.name != u"\\n.dat") continue;
    found = true;
    EXPECT_EQ(file.size, 3u * 4096);
    // The third write went to file offset 8192 with seed 2. Finding it on the frozen disk shows
    // that the triggering write is part of what survives.
    EXPECT_EQ(FrozenBytes(frozen->disks.at(0), file.extents.at(0).lcn * 4096 + 2 * 4096, 4096), Pattern(4096, 2));
  }
  EXPECT_TRUE(found);
}

TEST_F(CutTriggerTest, TheCutComesAtItsVirtualTime) {
  ksim::UserSession& user = User(1000, false);
  HANDLE handle = nullptr;
  ASSERT_EQ(user.OpenFile(u"E:\\t.dat", CreateOptions(FILE_OPEN_IF, 0), &handle), STATUS_SUCCESS);
  // The cut is due 10 ms of virtual time from now. The first write comes before that, and the 20
  // ms advance passes it, so the second write meets a dead disk.
  machine().PowerCutAt(machine().Now() + std::chrono::milliseconds(10));
  EXPECT_EQ(user.Write(handle, 0, Pattern(512, 1)).Status, STATUS_SUCCESS);
  EXPECT_FALSE(machine().Frozen().has_value());
  machine().AdvanceBy(std::chrono::milliseconds(20));
  EXPECT_EQ(user.Write(handle, 0, Pattern(512, 2)).Status, STATUS_NO_SUCH_DEVICE);
  EXPECT_TRUE(machine().Frozen().has_value());
}

}  // namespace

// The SimFs image: what it keeps, and each image the loader refuses.
#include "platform/ksim/sim/sim_fs_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/ksim/sim/crc32.h"
#include "platform/ksim/sim/power_cut.h"
#include "platform/ksim/testing/sim_machine_test.h"

namespace {

// A valid image that the refusal rows each spoil in one way. The first file fills its two
// 4096-byte clusters exactly, and the second has one cluster, so a size of 4097 is already too
// large for it.
ksim::SimFsImage Sample() {
  ksim::SimFsImage image;
  image.cluster_count = 1000;
  image.files.push_back({1, u"\\data\\orders.dat", 8192, {{10, 1}, {20, 1}}});
  image.files.push_back({2, u"\\log.dat", 100, {{30, 1}}});
  return image;
}

// The bytes again with their checksum made right, so only the row's fault is refused.
std::vector<uint8_t> Resealed(std::vector<uint8_t> bytes) {
  // The last four bytes hold the stored checksum and stay out of the sum; the input must have at
  // least those four.
  const uint32_t crc = ksim::Crc32(std::span<const uint8_t>(bytes).first(bytes.size() - 4));
  std::memcpy(bytes.data() + bytes.size() - 4, &crc, 4);
  return bytes;
}

TEST(SimFsImageTest, WhatIsWrittenReadsBack) {
  ksim::SimFsImage parsed;
  ASSERT_EQ(ksim::SimFsImage::Parse(Sample().Serialize(), parsed), STATUS_SUCCESS);
  ASSERT_EQ(parsed.files.size(), 2u);
  EXPECT_EQ(parsed.cluster_size, 4096u);
  EXPECT_EQ(parsed.cluster_count, 1000u);
  EXPECT_EQ(parsed.files[0].name, u"\\data\\orders.dat");
  EXPECT_EQ(parsed.files[0].size, 8192u);
  ASSERT_EQ(parsed.files[0].extents.size(), 2u);
  EXPECT_EQ(parsed.files[0].extents[1].lcn, 20u);
}

TEST(SimFsImageTest, RefusesBadImages) {
  struct Row {
    const char* what;
    std::function<std::vector<uint8_t>()> bytes;
  };
  // Spoils the struct rather than the bytes. Serialize writes bad values as they are and seals
  // them with a matching checksum, so Parse gets past the CRC and reaches the check the row is
  // about.
  auto with = [](std::function<void(ksim::SimFsImage&)> change) {
    ksim::SimFsImage image = Sample();
    change(image);
    return image.Serialize();
  };
  // Byte offsets follow the layout: the version starts at 8, after the magic, and the file count
  // at 24. The lying count becomes 65535 while 140 bytes are left, room for at most 6 files of 22
  // bytes. The truncated row leaves 7 bytes where the last 16-byte extent should be. The outside
  // extent starts on the last cluster, 999, and runs one past the end.
  const Row rows[] = {
      {"empty", [] { return std::vector<uint8_t>(); }},
      {"bad magic", [] { auto b = Sample().Serialize(); b[0] = 'X'; return Resealed(b); }},
      {"bad version", [] { auto b = Sample().Serialize(); b[8] = 2; return Resealed(b); }},
      {"bad checksum", [] { auto b = Sample().Serialize(); b.back() ^= 1; return b; }},
      {"truncated", [] { auto b = Sample().Serialize(); b.erase(b.end() - 9, b.end()); return Resealed(b); }},
      {"trailing bytes", [] { auto b = Sample().Serialize(); b.insert(b.end() - 4, 3, 0); return Resealed(b); }},
      {"cluster size", [&] { return with([](auto& i) { i.cluster_size = 3000; }); }},
      {"extent outside", [&] { return with([](auto& i) { i.files[1].extents[0] = {999, 2}; }); }},
      {"empty extent", [&] { return with([](auto& i) { i.files[1].extents[0] = {40, 0}; }); }},
      {"overlapping extents", [&] { return with([](auto& i) { i.files[1].extents[0] = {20, 1}; }); }},
      {"size beyond clusters", [&] { return with([](auto& i) { i.files[1].size = 4097; }); }},
      {"empty name", [&] { return with([](auto& i) { i.files[1].name.clear(); }); }},
      {"duplicate name", [&] { return with([](auto& i) { i.files[1].name = u"\\DATA\\Orders.dat"; }); }},
      {"duplicate id", [&] { return with([](auto& i) { i.files[1].id = 1; }); }},
      {"over-long name", [&] { return with([](auto& i) { i.files[1].name = u"\\" + std::u16string(256, u'n'); }); }},
      {"relative name", [&] { return with([](auto& i) { i.files[1].name = u"log.dat"; }); }},
      {"lying file count", [] { auto b = Sample().Serialize(); b[24] = 0xFF; b[25] = 0xFF; return Resealed(b); }},
  };
  // Every row expects the same status, so the row's name is what tells one failure from another.
  for (const Row& row : rows) {
    ksim::SimFsImage parsed;
    EXPECT_EQ(ksim::SimFsImage::Parse(row.bytes(), parsed), STATUS_UNRECOGNIZED_VOLUME) << row.what;
  }
}

// A disk whose image the loader refuses does not mount, and the boot says so.
class RefusedImageTest : public ksim::testing::SimMachineTest {
 protected:
  // The image has to be in place before the boot, because the boot is what tries the mount.
  void BeforeBoot() override {
    ksim::FrozenMachine frozen;
    std::vector<uint8_t> bytes = Sample().Serialize();
    // Changes only the stored checksum, so the metadata is well formed and the refusal comes from
    // the CRC comparison.
    bytes.back() ^= 0xFF;
    frozen.fs_images[0] = bytes;
    machine().Restore(frozen);
  }
};

// The loader's status must reach the boot report unchanged, under the drive's name, and no volume
// may be left on the disk.
TEST_F(RefusedImageTest, TheMountFailsAndTheBootReportsIt) {
  ASSERT_EQ(BootFailures().size(), 1u);
  EXPECT_EQ(BootFailures()[0].what, u"E:");
  EXPECT_EQ(BootFailures()[0].status, STATUS_UNRECOGNIZED_VOLUME);
  EXPECT_EQ(ksim::SimFsVolume::Of(Disk().pdo()), nullptr);
}

}  // namespace

// The simulated disk through the user path: its bounds, its partition answer, surprise
// removal, gates, faults and the recorder.
#include "platform/ksim/sim/sim_disk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/ksim/kernel.h"
#include "platform/ksim/sim/power_cut.h"
#include "platform/ksim/testing/machine_test.h"

namespace {

// Drives simulated disks through user sessions and checks the status, the bytes, the records and
// the virtual time that come back. The fixture makes a disk, starts it on the machine and opens it
// by its device name; the tests then steer it from the side with gates, faults, marks and power
// cuts. Gates and faults must be planted before the request they are meant for is sent. A power
// cut ends the whole machine, so whatever needs a working disk has to come before it. Every disk
// the fixture makes has this size: 1048576 bytes, or 2048 sectors of 512.
constexpr uint64_t kDiskBytes = 1 << 20;

class SimDiskTest : public ksim::testing::MachineTest {
 protected:
  // Overwrites the size the caller asked for, so the bounds the tests use always hold. It expects
  // the start to succeed, which rules it out for a machine whose power is already cut. The machine
  // owns the disk, so the reference stays good while the machine lives.
  ksim::SimDisk& MakeDisk(ksim::SimDiskOptions options = {}) {
    options.bytes = kDiskBytes;
    ksim::SimDisk& disk = ksim::SimDisk::Create(options);
    EXPECT_EQ(machine().AddDisk(disk.pdo()), STATUS_SUCCESS);
    return disk;
  }
  HANDLE Open(ksim::UserSession& user, const ksim::SimDisk& disk) {
    std::u16string name = u"\\Device\\SimDisk";
    // The decimal digits are ASCII, so widening them one by one gives valid UTF-16: disk 12
    // becomes "\Device\SimDisk12".
    for (char c : std::to_string(disk.number())) name += static_cast<char16_t>(c);
    HANDLE handle = nullptr;
    EXPECT_EQ(user.OpenFile(name, 0, &handle), STATUS_SUCCESS);
    return handle;
  }
  // Byte i is seed + 7 * i modulo 256, so seed 3 gives 3, 10, 17. The sequence repeats after 256
  // bytes, which makes all sectors of one pattern alike, while two different seeds differ at every
  // position.
  static std::vector<uint8_t> Pattern(size_t length, uint8_t seed) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
  }
};

TEST_F(SimDiskTest, TransfersAreSectorAlignedAndInsideTheDisk) {
  ksim::SimDisk& disk = MakeDisk();
  ksim::UserSession& user = User(1000, false);
  const HANDLE handle = Open(user, disk);
  struct Row {
    const char* what;
    int64_t offset;
    size_t length;
    NTSTATUS status;
  };
  // The last sector starts at 1048576 - 512 = 1048064. A transfer of 1024 from there would end at
  // 1049088, past the end although its start is valid; the row after it starts exactly at the end.
  const Row rows[] = {
      {"aligned", 4096, 1024, STATUS_SUCCESS},
      {"offset off a sector", 100, 512, STATUS_INVALID_PARAMETER},
      {"length off a sector", 0, 700, STATUS_INVALID_PARAMETER},
      {"last sector", kDiskBytes - 512, 512, STATUS_SUCCESS},
      {"past the end", kDiskBytes - 512, 1024, STATUS_END_OF_FILE},
      {"beyond the end", kDiskBytes, 512, STATUS_END_OF_FILE},
  };
  for (const Row& row : rows) {
    std::vector<uint8_t> data = Pattern(row.length, 3);
    EXPECT_EQ(user.Write(handle, row.offset, data).Status, row.status) << row.what;
    std::vector<uint8_t> back(row.length);
    const IO_STATUS_BLOCK read = user.Read(handle, row.offset, back);
    EXPECT_EQ(read.Status, row.status) << row.what;
    // A refused read has no content to compare, so the byte count and the data are checked for
    // accepted rows only.
    if (row.status == STATUS_SUCCESS) {
      EXPECT_EQ(read.Information, row.length) << row.what;
      EXPECT_EQ(back, data) << row.what;
    }
  }
}

TEST_F(SimDiskTest, AnswersItsPartition) {
  struct Row {
    const char* what;
    int64_t offset;
    std::optional<int64_t> length;
    int64_t answered_length;
  };
  // The size test of the disk filter needs a length whose high word is all ones.
  const int64_t huge = static_cast<int64_t>(0xFFFFFFFF00000200ull);
  // The huge value is negative as a signed number, -4294966784, and far from the real size of the
  // disk. It must come back unchanged, neither clamped nor rejected.
  const Row rows[] = {{"default", 0, std::nullopt, static_cast<int64_t>(kDiskBytes)},
                      {"set", 1 << 20, huge, huge}};
  ksim::UserSession& user = User(1000, false);
  for (const Row& row : rows) {
    ksim::SimDiskOptions options;
    options.partition_offset = row.offset;
    options.partition_length = row.length;
    ksim::SimDisk& disk = MakeDisk(options);
    const HANDLE handle = Open(user, disk);
    const ksim::IoctlAnswer answer = user.Ioctl(handle, IOCTL_DISK_GET_PARTITION_INFO, {}, 32);
    ASSERT_EQ(answer.status, STATUS_SUCCESS) << row.what;
    // The copies below read up to byte 20 of the answer, so a shorter one has to stop the test
    // here.
    ASSERT_EQ(answer.bytes.size(), 32u) << row.what;
    int64_t start = 0;
    int64_t length = 0;
    uint32_t hidden = 0;
    std::memcpy(&start, answer.bytes.data(), 8);
    std::memcpy(&length, answer.bytes.data() + 8, 8);
    std::memcpy(&hidden, answer.bytes.data() + 16, 4);
    EXPECT_EQ(start, row.offset) << row.what;
    EXPECT_EQ(length, row.answered_length) << row.what;
    // Hidden sectors are the partition's start counted in sectors: 1048576 / 512 = 2048 for the
    // second row, 0 for the first.
    EXPECT_EQ(hidden, row.offset / 512) << row.what;
    // One byte less than the 32-byte answer is the largest output that must still be refused.
    EXPECT_EQ(user.Ioctl(handle, IOCTL_DISK_GET_PARTITION_INFO, {}, 31).status, STATUS_BUFFER_TOO_SMALL) << row.what;
  }
}

TEST_F(SimDiskTest, CharacteristicsComeFromTheOptions) {
  ksim::SimDiskOptions options;
  options.characteristics = FILE_REMOVABLE_MEDIA | FILE_READ_ONLY_DEVICE | FILE_FLOPPY_DISKETTE | 0x100;
  ksim::SimDisk& disk = MakeDisk(options);
  // The three named flags are 1, 2 and 4, together 7. The extra 0x100 is asked for as well and
  // must not show up on the device object.
  EXPECT_EQ(disk.pdo()->Characteristics, 0x7u);
  EXPECT_EQ(disk.pdo()->DeviceType, FILE_DEVICE_DISK);
  EXPECT_NE(disk.pdo()->Vpb, nullptr);
  EXPECT_TRUE(disk.pdo()->Flags & DO_DIRECT_IO);
}

TEST_F(SimDiskTest, AfterSurpriseRemovalOrAPowerCutEveryRequestAnswersNoSuchDevice) {
  struct Row {
    const char* what;
    bool power_cut;
  };
  // The order matters: a removal ends one disk, but the cut ends the machine, and a row after it
  // could not start its own disk.
  const Row rows[] = {{"surprise removal", false}, {"power cut", true}};
  ksim::UserSession& user = User(1000, false);
  for (const Row& row : rows) {
    ksim::SimDisk& disk = MakeDisk();
    const HANDLE handle = Open(user, disk);
    std::vector<uint8_t> buffer(512);
    // Shows that the disk answered before the event, so the failures below come from the event and
    // not from the setup.
    ASSERT_EQ(user.Read(handle, 0, buffer).Status, STATUS_SUCCESS) << row.what;
    if (row.power_cut) {
      machine().PowerCut();
    } else {
      EXPECT_EQ(machine().SendPnp(disk.pdo(), IRP_MN_SURPRISE_REMOVAL), STATUS_SUCCESS) << row.what;
    }
    EXPECT_EQ(user.Read(handle, 0, buffer).Status, STATUS_NO_SUCH_DEVICE) << row.what;
    EXPECT_EQ(user.Write(handle, 0, buffer).Status, STATUS_NO_SUCH_DEVICE) << row.what;
    EXPECT_EQ(user.Flush(handle), STATUS_NO_SUCH_DEVICE) << row.what;
    EXPECT_EQ(user.Ioctl(handle, IOCTL_DISK_GET_PARTITION_INFO, {}, 32).status, STATUS_NO_SUCH_DEVICE) << row.what;
  }
  // A disk made on the machine after its cut is as dead: it does not even start.
  ksim::SimDiskOptions options;
  // The size is set by hand because MakeDisk would expect this start to succeed.
  options.bytes = kDiskBytes;
  EXPECT_EQ(machine().AddDisk(ksim::SimDisk::Create(options).pdo()), STATUS_NO_SUCH_DEVICE);
}

// Requests that arrived before the cut but complete after it did not happen: the write is
// not on the frozen disk, and neither answers success.
TEST_F(SimDiskTest, RequestsHeldAcrossAPowerCutFail) {
  ksim::SimDiskOptions options;
  options.write_cache = true;
  options.completion = ksim::DiskCompletion::kAsynchronous;
  ksim::SimDisk& disk = MakeDisk(options);
  ksim::UserSession& writer = User(1000, false);
  ksim::UserSession& flusher = User(1001, false);
  const HANDLE written = Open(writer, disk);
  const HANDLE flushed = Open(flusher, disk);
  // Both gates are set before the threads start, since a gate takes only a request that arrives
  // after it. The flush gate's length of 0 means up to the end of the disk.
  const std::shared_ptr<ksim::DiskGate> write_gate = disk.Hold({ksim::DiskOp::kWrite, 0, 512});
  const std::shared_ptr<ksim::DiskGate> flush_gate = disk.Hold({ksim::DiskOp::kFlush, 0, 0});
  std::atomic<NTSTATUS> write_status{STATUS_PENDING};
  std::atomic<NTSTATUS> flush_status{STATUS_PENDING};
  StartThread("writer", [&] { write_status = writer.Write(written, 0, Pattern(512, 4)).Status; });
  StartThread("flusher", [&] { flush_status = flusher.Flush(flushed); });
  // Both requests must be at their gates before the cut. One that arrived later would be refused
  // on arrival, and the case of a request caught midway would go untested.
  write_gate->WaitArrived();
  flush_gate->WaitArrived();
  const ksim::FrozenMachine frozen = machine().PowerCut();
  // Release lets the requests go on to their work, which now finds the power gone. The threads can
  // only be joined after this, as each is blocked in its call.
  write_gate->Release();
  flush_gate->Release();
  JoinThreads();
  EXPECT_EQ(write_status.load(), STATUS_NO_SUCH_DEVICE);
  EXPECT_EQ(flush_status.load(), STATUS_NO_SUCH_DEVICE);
  // Frozen disks are indexed by disk number, so the list must reach this one before it is indexed.
  ASSERT_GT(frozen.disks.size(), disk.number());
  // Chunk 0 covers the first 65536 bytes, including the written sector. The image holds only
  // chunks that were ever durably written, so the chunk must be absent altogether.
  EXPECT_EQ(frozen.disks[disk.number()].chunks.count(0), 0u) << "nothing reached the disk";
}

class SimDiskGateTest : public SimDiskTest, public ::testing::WithParamInterface<ksim::DiskCompletion> {};

TEST_P(SimDiskGateTest, AHeldReadCompletesOnlyOnceReleasedOrFailed) {
  ksim::SimDiskOptions options;
  options.completion = GetParam();
  ksim::SimDisk& disk = MakeDisk(options);
  for (const NTSTATUS ending : {STATUS_SUCCESS, STATUS_IO_DEVICE_ERROR}) {
    // A gate holds a single request, so each ending needs a new one. The gate covers 8192 to 8704
    // and the read 8192 to 12288; overlapping is enough to be held.
    std::shared_ptr<ksim::DiskGate> gate = disk.Hold({ksim::DiskOp::kRead, 8192, 512});
    std::atomic<bool> done{false};
    std::atomic<NTSTATUS> status{STATUS_PENDING};
    StartThread("reader", [&] {
      ksim::UserSession user(machine().CreateUserProcess(1000, false));
      const HANDLE handle = Open(user, disk);
      std::vector<uint8_t> buffer(4096);
      status = user.Read(handle, 8192, buffer).Status;
      done = true;
    });
    gate->WaitArrived();
    // Time passes and the reader still waits: the gate holds the request.
    machine().AdvanceBy(std::chrono::milliseconds(50));
    // The 50 ms are 500 times the default latency of 100 microseconds, so an asynchronous read
    // without a gate would have completed by now.
    EXPECT_FALSE(done.load());
    if (ending == STATUS_SUCCESS) {
      gate->Release();
    } else {
      gate->Fail(ending);
    }
    JoinThreads();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(status.load(), ending);
  }
}

INSTANTIATE_TEST_SUITE_P(Completions, SimDiskGateTest,
                         ::testing::Values(ksim::DiskCompletion::kSynchronous, ksim::DiskCompletion::kAsynchronous),
                         [](const auto& info) {
                           // These become the last part of the test names, where googletest
                           // accepts only letters, digits and underscores, and each name must be
                           // unique.
                           return info.param == ksim::DiskCompletion::kSynchronous ? "Synchronous" : "Asynchronous";
                         });

TEST_F(SimDiskTest, FaultsFailOnceAlwaysOrTheNthTime) {
  struct Row {
    const char* what;
    ksim::FaultMode mode;
    int nth;
    std::vector<NTSTATUS> reads;
  };
  const NTSTATUS kFail = STATUS_IO_DEVICE_ERROR;
  const Row rows[] = {
      {"once", ksim::FaultMode::kOnce, 1, {kFail, STATUS_SUCCESS, STATUS_SUCCESS}},
      {"always", ksim::FaultMode::kAlways, 1, {kFail, kFail, kFail}},
      {"second", ksim::FaultMode::kNth, 2, {STATUS_SUCCESS, kFail, STATUS_SUCCESS}},
  };
  ksim::SimDisk& disk = MakeDisk();
  ksim::UserSession& user = User(1000, false);
  const HANDLE handle = Open(user, disk);
  std::vector<uint8_t> buffer(1024);
  for (const Row& row : rows) {
    // The fault covers 4096 to 8192. The read at 0 ends at 1024 and must not count towards nth: if
    // it did, the "second" row would fail on its first read in the range instead of its second.
    // The reads at 4608 end at 5632, inside the range.
    disk.Fault({ksim::DiskOp::kRead, 4096, 4096}, row.mode, row.nth);
    // Outside the range nothing fails.
    EXPECT_EQ(user.Read(handle, 0, buffer).Status, STATUS_SUCCESS) << row.what;
    for (size_t i = 0; i < row.reads.size(); ++i) {
      EXPECT_EQ(user.Read(handle, 4096 + 512, buffer).Status, row.reads[i]) << row.what << " read " << i;
    }
    // Without this the "always" fault would outlive its row and break the next ones.
    disk.ClearFaults();
    EXPECT_EQ(user.Read(handle, 4096, buffer).Status, STATUS_SUCCESS) << row.what;
  }
  // Offset 0 with length 0 covers the whole disk, and the status given here replaces the default
  // device error.
  disk.Fault({ksim::DiskOp::kWrite, 0, 0}, ksim::FaultMode::kOnce, 1, STATUS_DEVICE_NOT_READY);
  EXPECT_EQ(user.Write(handle, 0, buffer).Status, STATUS_DEVICE_NOT_READY);
}

TEST_F(SimDiskTest, TheRecorderKeepsRequestsPowerRequestsAndMarksInArrivalOrder) {
  ksim::SimDisk& disk = MakeDisk();
  ksim::UserSession& user = User(1000, false);
  const HANDLE handle = Open(user, disk);
  // Drops whatever starting and opening the disk recorded, so that the write is record 0.
  disk.Clear();
  const std::vector<uint8_t> data = Pattern(1024, 9);
  // Starts at 3584 and ends at 4608, so this one request crosses the 4096 page boundary and counts
  // as a write on both pages.
  ASSERT_EQ(user.Write(handle, 4096 - 512, data).Status, STATUS_SUCCESS);
  disk.Mark("between");
  std::vector<uint8_t> buffer(512);
  ASSERT_EQ(user.Read(handle, 8192, buffer).Status, STATUS_SUCCESS);
  ASSERT_EQ(user.Flush(handle), STATUS_SUCCESS);
  user.Close(handle);
  machine().ShutDown();  // its power request to the disk

  struct Row {
    ksim::DiskOp op;
    int64_t offset;
    ULONG length;
    std::string mark;
  };
  const Row rows[] = {{ksim::DiskOp::kWrite, 3584, 1024, ""},
                      {ksim::DiskOp::kMark, 0, 0, "between"},
                      {ksim::DiskOp::kRead, 8192, 512, ""},
                      {ksim::DiskOp::kFlush, 0, 0, ""},
                      {ksim::DiskOp::kPower, 0, 0, ""}};
  const std::vector<ksim::DiskRecord> records = disk.Records();
  // The loop indexes the expected rows by record number, so a different count must stop the test
  // first.
  ASSERT_EQ(records.size(), std::size(rows));
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].op, rows[i].op) << i;
    EXPECT_EQ(records[i].offset, rows[i].offset) << i;
    EXPECT_EQ(records[i].length, rows[i].length) << i;
    EXPECT_EQ(records[i].mark, rows[i].mark) << i;
  }
  // A record keeps the first 16 bytes of a write, not the whole 1024.
  EXPECT_TRUE(std::equal(records[0].first.begin(), records[0].first.end(), data.begin()));
  EXPECT_NE(records[0].thread, 0u);
  const std::map<uint64_t, ksim::DiskPageCount> pages = disk.PageCounts();
  ASSERT_EQ(pages.size(), 3u);  // the write spans pages 0 and 1, the read page 2
  EXPECT_EQ(pages.at(0).writes, 1u);
  EXPECT_EQ(pages.at(1).writes, 1u);
  EXPECT_EQ(pages.at(2).reads, 1u);
  disk.Clear();
  EXPECT_TRUE(disk.Records().empty());
  EXPECT_TRUE(disk.PageCounts().empty());
}

TEST_F(SimDiskTest, AsynchronousCompletionsArriveAfterTheLatency) {
  ksim::SimDiskOptions options;
  options.completion = ksim::DiskCompletion::kAsynchronous;
  options.latency = std::chrono::milliseconds(5);
  ksim::SimDisk& disk = MakeDisk(options);
  ksim::UserSession& user = User(1000, false);
  const HANDLE handle = Open(user, disk);
  const ksim::Duration before = machine().Now();
  const std::vector<uint8_t> data = Pattern(2048, 1);
  ASSERT_EQ(user.Write(handle, 0, data).Status, STATUS_SUCCESS);
  std::vector<uint8_t> back(2048);
  ASSERT_EQ(user.Read(handle, 0, back).Status, STATUS_SUCCESS);
  EXPECT_EQ(back, data);
  // The write and the read each wait out 5 ms of virtual time, one after the other, so at least 10
  // ms must have passed.
  EXPECT_GE(machine().Now() - before, std::chrono::milliseconds(10));
}

TEST_F(SimDiskTest, WithTheWriteCacheOnlyFlushedWritesAreDurable) {
  ksim::SimDiskOptions options;
  options.write_cache = true;
  ksim::SimDisk& disk = MakeDisk(options);
  ksim::UserSession& user = User(1000, false);
  const HANDLE handle = Open(user, disk);
  const std::vector<uint8_t> first = Pattern(4096, 1);
  ASSERT_EQ(user.Write(handle, 0, first).Status, STATUS_SUCCESS);
  // Makes the first pattern durable; the second write then stays volatile over the same eight
  // sectors.
  ASSERT_EQ(user.Flush(handle), STATUS_SUCCESS);
  ASSERT_EQ(user.Write(handle, 0, Pattern(4096, 2)).Status, STATUS_SUCCESS);
  // Reads see the newest data; the durable content is the flushed one, unless the
  // seed keeps a volatile sector.
  EXPECT_EQ(disk.Peek(0, 4096), Pattern(4096, 2));
  // Freezing also cuts the disk's power, so the check of the newest data has to come before it.
  const ksim::DiskImage image = disk.Freeze(1);
  ASSERT_EQ(image.chunks.count(0), 1u);
  const std::vector<uint8_t>& chunk = image.chunks.at(0);
  const std::vector<uint8_t> second = Pattern(4096, 2);
  // The seed decides for each sector separately, so old and new sectors may be mixed, but none may
  // be torn. Sector 3, for example, is bytes 1536 to 2047 and must match one pattern in full; it
  // cannot match both, as the patterns differ at every byte.
  for (size_t sector = 0; sector < 8; ++sector) {
    const bool old = std::equal(first.begin() + sector * 512, first.begin() + (sector + 1) * 512,
                                chunk.begin() + sector * 512);
    const bool newer = std::equal(second.begin() + sector * 512, second.begin() + (sector + 1) * 512,
                                  chunk.begin() + sector * 512);
    EXPECT_TRUE(old || newer) << "sector " << sector;
  }
  std::vector<uint8_t> buffer(512);
  EXPECT_EQ(user.Read(handle, 0, buffer).Status, STATUS_NO_SUCH_DEVICE);
}

}  // namespace

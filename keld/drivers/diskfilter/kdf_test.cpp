// KeldDf on the simulated machine: its number pool, the connection with the cache and
// with the test cache, the read and write hand-off, the hold, plug and play and the
// paging path.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "keld/drivers/cache/driver_entry.h"
#include "keld/drivers/cache/filter_connection.h"
#include "keld/drivers/cache/messages.h"
#include "keld/drivers/cache/testing/cache_probe.h"
#include "keld/drivers/diskfilter/kdf_connect.h"
#include "keld/drivers/diskfilter/kdf_driver.h"
#include "keld/drivers/testing/keld_sim_machine_test.h"
#include "keld/drivers/testing/table_cache.h"
#include "platform/ksim/io/user_path.h"

namespace keld::testing {
namespace {

using Calls = std::vector<std::string>;

// Byte i is seed + 7i modulo 256, so seed 3 gives 3, 10, 17 and so on. Patterns with different
// seeds differ at every position, which keeps one write's data from passing for another's.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

// Climbs the device stack from the physical device and picks the one owned by KeldDf's driver
// object; null means the filter did not attach to this disk.
KeldDiskExtension* DiskOf(PDEVICE_OBJECT pdo) {
  for (PDEVICE_OBJECT device = pdo->AttachedDevice; device; device = device->AttachedDevice) {
    if (device->DriverObject == KdfDriver.DriverObject) return static_cast<KeldDiskExtension*>(device->DeviceExtension);
  }
  return nullptr;
}

TEST(KdfNumberPool, IssuesInOrderThenRefillsFromTheBitmap) {
  KdfNumberPool pool;
  KdfInitializeNumberPool(&pool);
  for (ULONG expected = 0; expected < KDF_DISK_NUMBERS; ++expected) {
    // Outside the pool's range, so a take that left it unwritten would fail the comparison.
    ULONG number = 9999;
    ASSERT_TRUE(KdfTakeNumber(&pool, &number));
    ASSERT_EQ(number, expected);
  }
  ULONG number = 0;
  // The sequence is used up and the refill finds no clear bit. Its 4095 steps still move the scan
  // position from 0 to 4095.
  EXPECT_FALSE(KdfTakeNumber(&pool, &number)) << "the 4097th";
  KdfReturnNumber(&pool, 17);
  // This refill starts at 4095, wraps, stacks 17 and ends at 4094. The failing take after it moves
  // the position on to 4093.
  ASSERT_TRUE(KdfTakeNumber(&pool, &number));
  EXPECT_EQ(number, 17u);
  EXPECT_FALSE(KdfTakeNumber(&pool, &number));
  KdfReturnNumber(&pool, 4000);
  KdfReturnNumber(&pool, 5);
  // The refill from 4093 wraps and meets 5 before 4000; the stack gives back the last one pushed
  // first, so 4000 comes out before 5.
  ASSERT_TRUE(KdfTakeNumber(&pool, &number));
  ULONG second = 0;
  ASSERT_TRUE(KdfTakeNumber(&pool, &second));
  EXPECT_EQ((std::vector<ULONG>{number, second}), (std::vector<ULONG>{4000, 5})) << "the scan goes on from 18";
}

class DiskFilterTest : public KeldSimMachineTest {
 protected:
  // The session is made on first use and kept, so all files a test opens through Open belong to
  // the same one.
  ksim::UserSession& user() {
    if (!user_) user_ = &User(1000, false);
    return *user_;
  }
  // Creates the file if it is missing. A failed open is recorded as a test failure, but the test
  // goes on with whatever handle it got.
  HANDLE Open(const std::u16string& path) {
    HANDLE handle = nullptr;
    EXPECT_EQ(user().OpenFile(path, CreateOptions(FILE_OPEN_IF, 0), &handle), STATUS_SUCCESS);
    return handle;
  }
  // Looked up afresh on each call, so nothing stale is kept when the stack changes.
  KeldDiskExtension* E() { return DiskOf(Disk().pdo()); }

 private:
  ksim::UserSession* user_ = nullptr;
};

TEST_F(DiskFilterTest, TheCacheConnectsAtBootAndSeesTheRegisteredDisksReadsAndWrites) {
  ASSERT_NE(E(), nullptr);
  EXPECT_TRUE(Driver().DiskFilterConnected);
  EXPECT_EQ(Driver().DiskTable[E()->DiskNumber], E());
  EXPECT_TRUE(E()->Registered);
  EXPECT_EQ(E()->PartitionLength, int64_t{64} << 20);

  const HANDLE file = Open(u"E:\\data\\orders.dat");
  const std::vector<uint8_t> data = Pattern(8192, 3);
  // Drops what the disk recorded while the file was created, so the search below sees only later
  // transfers.
  Disk().Clear();
  ASSERT_EQ(user().Write(file, 0, data).Status, STATUS_SUCCESS);
  std::vector<uint8_t> back(8192);
  ASSERT_EQ(user().Read(file, 0, back).Status, STATUS_SUCCESS);
  EXPECT_EQ(back, data);
  // Lower bounds, because the test does not control how many transfers the volume makes of its own
  // accord.
  EXPECT_GE(StatisticsQuad(48), 1u);
  EXPECT_GE(StatisticsQuad(40), 1u);
  EXPECT_GE(StatisticsQuad(240), 8192u) << "an unrecorded file's writes are not cached";
  EXPECT_GE(StatisticsQuad(248), 8192u);
  EXPECT_EQ(StatisticsQuad(56) + StatisticsQuad(64), 0u);
  bool written = false;
  for (const ksim::DiskRecord& record : Disk().Records()) {
    // The first 16 bytes of the pattern pick out the file's data among other writes to the disk.
    if (record.op == ksim::DiskOp::kWrite && std::memcmp(record.first.data(), data.data(), 16) == 0) written = true;
  }
  EXPECT_TRUE(written) << "the write reached SimDisk";
  user().Close(file);
}

TEST_F(DiskFilterTest, TheCachesStopCutsTheFilterOffAndPoisonsBothTables) {
  // Taken before the unload; the filter stays loaded, so the extension is still there to be
  // checked afterwards.
  KeldDiskExtension* disk = E();
  ASSERT_EQ(machine().UnloadDriver(Driver().DriverObject), STATUS_SUCCESS);
  // Compared as raw bytes, so a field left unpoisoned anywhere in a table shows up; the vectors
  // also pin the table sizes to 88 and 96 bytes.
  std::vector<UCHAR> disk_table(sizeof KcDiskFilterTable), fs_table(sizeof KcFsFilterTable);
  std::memcpy(disk_table.data(), &KcDiskFilterTable, disk_table.size());
  std::memcpy(fs_table.data(), &KcFsFilterTable, fs_table.size());
  EXPECT_EQ(disk_table, std::vector<UCHAR>(88, 0xEF));
  EXPECT_EQ(fs_table, std::vector<UCHAR>(96, 0xEF));
  EXPECT_EQ(Driver().DiskFilterEntry, nullptr);
  EXPECT_EQ(Driver().FsFilterEntry, nullptr);
  EXPECT_FALSE(disk->Registered);
  EXPECT_FALSE(KdfDriver.Table.Rundown.Active);
  // The disk goes on without the cache.
  const HANDLE file = Open(u"E:\\after.dat");
  EXPECT_EQ(user().Write(file, 0, Pattern(4096, 1)).Status, STATUS_SUCCESS);
  user().Close(file);
}

// --- Against the test cache ---

class TableCacheTest : public DiskFilterTest {
 protected:
  // Leaves the real cache out, so that the filter's connection is free for TableCache, which
  // records the calls it receives.
  KeldRig Keld() const override {
    KeldRig rig;
    rig.cache = false;
    return rig;
  }
  // The test cache's state is shared between tests, so it is cleared before the machine boots and
  // the filter can call it.
  void SetUp() override {
    TableCache::Reset();
    DiskFilterTest::SetUp();
  }
  std::string Number(KeldDiskExtension* disk) { return std::to_string(disk->DiskNumber); }
  // A disk added after the boot, with its options: its extension.
  KeldDiskExtension* AddDisk(ksim::SimDiskOptions options, ksim::SimDisk** made = nullptr) {
    ksim::SimDisk& disk = ksim::SimDisk::Create(options);
    if (made) *made = &disk;
    EXPECT_EQ(machine().AddDisk(disk.pdo()), STATUS_SUCCESS);
    return DiskOf(disk.pdo());
  }
};

TEST_F(TableCacheTest, WrongLengthsAreRefusedAndAnOtherVersionIsNeverCalled) {
  // Each refused call has at least one wrong length: 88 is the table's size but 4 is short for the
  // returned entry, 87 is one byte short of the table, and the last call has both wrong.
  EXPECT_EQ(TableCache::ConnectDisk(3, 88, 4), STATUS_INVALID_BUFFER_SIZE);
  EXPECT_EQ(TableCache::ConnectDisk(3, 87, 8), STATUS_INVALID_BUFFER_SIZE);
  EXPECT_EQ(TableCache::ConnectDisk(3, 60, 4), STATUS_INVALID_BUFFER_SIZE);
  // The connect itself succeeds and hands out the entry, yet the call list stays empty: not even
  // the ready disk is registered.
  EXPECT_EQ(TableCache::ConnectDisk(2), STATUS_SUCCESS);
  EXPECT_EQ(TableCache::DiskEntry(), &KdfFilterEntry);
  const HANDLE file = Open(u"E:\\v2.dat");
  EXPECT_EQ(user().Write(file, 0, Pattern(4096, 2)).Status, STATUS_SUCCESS);
  EXPECT_EQ(TableCache::Calls(), Calls{});
  user().Close(file);
  TableCache::DiskEntry()(TRUE, FALSE);  // an inactive connection has nothing to drain
}

TEST_F(TableCacheTest, AConnectRegistersTheReadyDisksAndHandsOverTheirTransfers) {
  ksim::SimDiskOptions huge;
  // The high half, 0xFFFFFFFF, is above the limit in KdfQueryPartition, so the disk never becomes
  // ready and the connect passes it over.
  huge.partition_length = static_cast<int64_t>(0xFFFFFFFF00000000ull);
  KeldDiskExtension* too_large = AddDisk(huge);
  ASSERT_NE(too_large, nullptr);
  EXPECT_FALSE(too_large->Ready);
  ASSERT_EQ(TableCache::ConnectDisk(), STATUS_SUCCESS);
  EXPECT_EQ(TableCache::Calls(), Calls{"register " + Number(E())});
  EXPECT_FALSE(too_large->Registered);

  const HANDLE file = Open(u"E:\\t.dat");
  // Forgets the registration, so that the next list holds transfers only.
  TableCache::Reset();
  Disk().Clear();
  EXPECT_EQ(user().Write(file, 0, Pattern(4096, 4)).Status, STATUS_SUCCESS);
  EXPECT_EQ(TableCache::Calls(), Calls{"write " + Number(E())});
  EXPECT_FALSE(Disk().Records().empty()) << "a refused transfer goes down";

  // With this answer the filter must leave the request to the cache. The user's write still
  // succeeds, but no write may show up on the disk.
  TableCache::SetTransferAnswer(STATUS_PENDING);
  Disk().Clear();
  EXPECT_EQ(user().Write(file, 4096, Pattern(4096, 5)).Status, STATUS_SUCCESS);
  for (const ksim::DiskRecord& record : Disk().Records()) EXPECT_NE(record.op, ksim::DiskOp::kWrite);
  user().Close(file);
  // Disconnects before the machine is torn down, so the filter no longer calls into the test
  // cache.
  TableCache::DiskEntry()(TRUE, FALSE);
}

TEST_F(TableCacheTest, AnUnregisteredDiskNeverReachesTheCache) {
  const HANDLE file = Open(u"E:\\u.dat");
  EXPECT_EQ(user().Write(file, 0, Pattern(4096, 6)).Status, STATUS_SUCCESS);
  ASSERT_EQ(TableCache::ConnectDisk(), STATUS_SUCCESS);
  // Cleared by hand while the connection stays active, so that this flag alone keeps the write
  // from the cache.
  E()->Registered = FALSE;
  TableCache::Reset();
  EXPECT_EQ(user().Write(file, 0, Pattern(4096, 7)).Status, STATUS_SUCCESS);
  EXPECT_EQ(TableCache::Calls(), Calls{});
  user().Close(file);
  TableCache::DiskEntry()(TRUE, FALSE);
}

TEST_F(TableCacheTest, ADisconnectReturnsOnlyAfterTheReadInsideTheCacheReturned) {
  const HANDLE file = Open(u"E:\\r.dat");
  ASSERT_EQ(user().Write(file, 0, Pattern(4096, 8)).Status, STATUS_SUCCESS);
  ASSERT_EQ(TableCache::ConnectDisk(), STATUS_SUCCESS);
  // From here a read stays inside the cache's routine, and so holds the rundown, until the gate
  // opens.
  TableCache::GateReads(true);
  ksim::UserSession& reader = User(1001, false);
  HANDLE reader_file = nullptr;
  ASSERT_EQ(reader.OpenFile(u"E:\\r.dat", CreateOptions(FILE_OPEN, 0), &reader_file), STATUS_SUCCESS);
  std::atomic<bool> read_done{false};
  std::atomic<bool> disconnected{false};
  StartThread("reader", [&] {
    std::vector<uint8_t> back(4096);
    EXPECT_EQ(reader.Read(reader_file, 0, back).Status, STATUS_SUCCESS);
    read_done = true;
  });
  // The read must be inside before the disconnect starts; otherwise the disconnect could finish
  // first and the test would prove nothing.
  TableCache::WaitReadInside();
  StartThread("disconnect", [&] {
    TableCache::DiskEntry()(TRUE, FALSE);
    // Checked on the disconnecting thread right after the call returns, before anything else can
    // hide an early return.
    EXPECT_FALSE(TableCache::ReadInside()) << "the disconnect returned with a call inside the cache";
    disconnected = true;
  });
  // Gives a disconnect that does not wait the time to return. On a slow machine this can miss an
  // error but cannot report a false one.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(disconnected.load());
  TableCache::OpenGate();
  // Both threads use this function's locals by reference, so they have to end before it does.
  JoinThreads();
  EXPECT_TRUE(disconnected.load());
  reader.Close(reader_file);
  user().Close(file);
}

TEST_F(TableCacheTest, AHeldReadWaitsUntilTheReleaseOrTheDisconnectButNotAtDispatch) {
  const HANDLE file = Open(u"E:\\h.dat");
  ASSERT_EQ(user().Write(file, 0, Pattern(4096, 9)).Status, STATUS_SUCCESS);
  ASSERT_EQ(TableCache::ConnectDisk(), STATUS_SUCCESS);
  // The first round ends the hold by a release, the second by a disconnect, which also leaves the
  // filter unconnected at the end.
  for (bool by_disconnect : {false, true}) {
    // Neither disconnect nor release: this call starts the hold.
    TableCache::DiskEntry()(FALSE, FALSE);
    KIRQL irql = KeRaiseIrqlToDpcLevel();
    // Nobody would lift the hold while this thread waited, so if the call did wait, the test would
    // hang here.
    KdfWaitWhileHeld();  // at DISPATCH_LEVEL nothing is held
    KeLowerIrql(irql);
    ksim::UserSession& reader = User(by_disconnect ? 1003 : 1002, false);
    HANDLE reader_file = nullptr;
    ASSERT_EQ(reader.OpenFile(u"E:\\h.dat", CreateOptions(FILE_OPEN, 0), &reader_file), STATUS_SUCCESS);
    std::atomic<bool> read_done{false};
    StartThread("reader", [&] {
      std::vector<uint8_t> back(4096);
      EXPECT_EQ(reader.Read(reader_file, 0, back).Status, STATUS_SUCCESS);
      read_done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(read_done.load()) << "held";
    // Passes (FALSE, TRUE) in the first round and (TRUE, FALSE) in the second.
    TableCache::DiskEntry()(by_disconnect, !by_disconnect);
    JoinThreads();
    EXPECT_TRUE(read_done.load());
    // A disconnect has to lift the hold too, or waiting requests would have no one left to wake
    // them.
    EXPECT_FALSE(KdfDriver.HoldFlag);
    reader.Close(reader_file);
  }
  user().Close(file);
}

TEST_F(TableCacheTest, StopSurpriseRemovalAndRemovalPurgeThenUnregister) {
  ASSERT_EQ(TableCache::ConnectDisk(), STATUS_SUCCESS);
  // Each request gets a disk of its own, as none of them leaves a registered disk for the next.
  for (UCHAR minor : {IRP_MN_STOP_DEVICE, IRP_MN_SURPRISE_REMOVAL, IRP_MN_REMOVE_DEVICE}) {
    ksim::SimDiskOptions options;
    options.characteristics = FILE_REMOVABLE_MEDIA;
    ksim::SimDisk* made = nullptr;
    KeldDiskExtension* disk = AddDisk(options, &made);
    ASSERT_NE(disk, nullptr);
    // The two checks cover separate copies: KdfQueryPartition fills the extension from the
    // physical device, and KdfStartDevice merges the media bits into the filter's own device.
    EXPECT_EQ(disk->Characteristics & FILE_REMOVABLE_MEDIA, FILE_REMOVABLE_MEDIA);
    EXPECT_EQ(disk->OwnDevice->Characteristics & FILE_REMOVABLE_MEDIA, FILE_REMOVABLE_MEDIA);
    // Saved now because a removal deletes the device, and the extension with it.
    const std::string number = Number(disk);
    // Drops the registration made by the start, leaving only what the request below causes.
    TableCache::Reset();
    EXPECT_EQ(machine().SendPnp(made->pdo(), minor), STATUS_SUCCESS) << int(minor);
    // The order matters: the purge names the device while the cache still knows the disk.
    EXPECT_EQ(TableCache::Calls(), (Calls{"purge", "unregister " + number})) << int(minor);
    EXPECT_EQ(TableCache::Purged(), std::vector<PDEVICE_OBJECT>{made->pdo()});
  }
  TableCache::Reset();
  ksim::SimDisk* made = nullptr;
  KeldDiskExtension* again = AddDisk({}, &made);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(TableCache::Calls(), Calls{"register " + Number(again)}) << "a start after the connection registers";
  TableCache::DiskEntry()(TRUE, FALSE);
}

TEST_F(TableCacheTest, WithoutANumberTheDiskWorksWithoutTheFilter) {
  // Both steps are needed: the raised mark ends the sequence of fresh numbers, and the full bitmap
  // leaves the refill nothing to find, so KdfAddDevice gives up before it creates a device.
  KdfDriver.Numbers.Highest = KDF_DISK_NUMBERS - 1;
  std::memset(KdfDriver.Numbers.Bitmap, 0xFF, sizeof KdfDriver.Numbers.Bitmap);
  ksim::SimDisk& disk = ksim::SimDisk::Create({});
  EXPECT_EQ(machine().AddDisk(disk.pdo()), STATUS_SUCCESS);
  EXPECT_EQ(DiskOf(disk.pdo()), nullptr);
  std::memset(KdfDriver.Numbers.Bitmap, 0, sizeof KdfDriver.Numbers.Bitmap);
}

TEST_F(TableCacheTest, ThePagingPathClearsThePowerPagableFlagForTheFirstPagingFileOnly) {
  PDEVICE_OBJECT own = E()->OwnDevice;
  // Set by KdfAddDevice, before any paging file is on the disk.
  ASSERT_TRUE(own->Flags & DO_POWER_PAGABLE);
  ASSERT_EQ(machine().NotifyPagingUsage(Disk().pdo(), true), STATUS_SUCCESS);
  EXPECT_EQ(E()->PagingPathCount, 1);
  EXPECT_FALSE(own->Flags & DO_POWER_PAGABLE);
  // The second paging file changes only the count, from 1 to 2.
  ASSERT_EQ(machine().NotifyPagingUsage(Disk().pdo(), true), STATUS_SUCCESS);
  EXPECT_EQ(E()->PagingPathCount, 2);
  ASSERT_EQ(machine().NotifyPagingUsage(Disk().pdo(), false), STATUS_SUCCESS);
  // The count is 1 here, so the flag is set before the request goes down and stays because the
  // request succeeds.
  ASSERT_EQ(machine().NotifyPagingUsage(Disk().pdo(), false), STATUS_SUCCESS);
  EXPECT_EQ(E()->PagingPathCount, 0);
  EXPECT_TRUE(own->Flags & DO_POWER_PAGABLE) << "set ahead when the last paging file leaves";
}

// --- The cache's send ---

NTSTATUS PendThenFail(PDEVICE_OBJECT, PIRP irp) {
  // The mark has to agree with the pending status returned below. The sender then learns of the
  // failure only from the request's final status.
  IoMarkIrpPending(irp);
  irp->IoStatus.Status = STATUS_INSUFFICIENT_RESOURCES;
  irp->IoStatus.Information = sizeof(KeldFilterEntry);  // the byte count alone would pass
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_PENDING;
}

// Lets opens, cleanups and closes succeed, so that the sender gets as far as the connect request.
NTSTATUS Opened(PDEVICE_OBJECT, PIRP irp) {
  irp->IoStatus.Status = STATUS_SUCCESS;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_SUCCESS;
}

void DeleteDevices(PDRIVER_OBJECT driver) {
  while (driver->DeviceObject) IoDeleteDevice(driver->DeviceObject);
}

// "\Device\KeldDf" answering every connect pending, then failing it.
NTSTATUS PendingFilterEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  for (PDRIVER_DISPATCH& routine : driver->MajorFunction) routine = PendThenFail;
  // Put in after the general fill, which would otherwise overwrite these three.
  for (UCHAR major : {IRP_MJ_CREATE, IRP_MJ_CLEANUP, IRP_MJ_CLOSE}) driver->MajorFunction[major] = Opened;
  driver->DriverUnload = DeleteDevices;
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, u"\\Device\\KeldDf");
  PDEVICE_OBJECT device = nullptr;
  const NTSTATUS status = IoCreateDevice(driver, 0, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
  if (NT_SUCCESS(status)) device->Flags &= ~DO_DEVICE_INITIALIZING;
  return status;
}

class PendingConnectTest : public KeldSimMachineTest {
 protected:
  KeldRig Keld() const override {
    KeldRig rig;
    rig.cache = rig.disk_filter = rig.fs_filter = false;
    return rig;
  }
};

TEST_F(PendingConnectTest, AConnectAnsweredPendingThenFailedLeavesTheFilterUnconnected) {
  ksim::DriverImage filter;
  filter.name = u"KeldDf";
  filter.entry = PendingFilterEntry;
  // Loaded before the cache, so that the device already exists when the cache's entry looks for a
  // filter to connect to.
  PDRIVER_OBJECT pending = LoadDriver(filter);
  ASSERT_NE(pending, nullptr);
  ksim::DriverImage cache;
  cache.name = u"KeldCache";
  cache.entry = KcDriverEntry;
  cache.messages = &KcMessageTable;
  PDRIVER_OBJECT loaded = LoadDriver(cache);
  // A failed connect does not keep the cache from loading.
  ASSERT_NE(loaded, nullptr);
  EXPECT_FALSE(Driver().DiskFilterConnected);
  EXPECT_EQ(Driver().DiskFilterEntry, nullptr);
  UnloadDriver(loaded);
  UnloadDriver(pending);
}

}  // namespace
}  // namespace keld::testing

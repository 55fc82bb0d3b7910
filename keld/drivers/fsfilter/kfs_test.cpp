// KeldFsf on the simulated machine: attachment, the recogniser's parked device, the
// paging files, opens and closes reported to the cache and to the test cache, renames,
// move-file purges, guarded entries and the control device.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "keld/drivers/cache/driver_entry.h"
#include "keld/drivers/cache/testing/cache_probe.h"
#include "keld/drivers/cache/tracked_database.h"
#include "keld/drivers/fsfilter/kfs_driver.h"
#include "keld/drivers/fsfilter/kfs_paging_files.h"
#include "keld/drivers/testing/keld_sim_machine_test.h"
#include "keld/drivers/testing/table_cache.h"
#include "platform/ksim/io/user_path.h"

namespace keld::testing {
namespace {

using Calls = std::vector<std::string>;
// The key KfsReadPagingFiles queries, spelled out in full for writing the setting before boot.
constexpr std::u16string_view kMemoryManagement =
    u"System\\CurrentControlSet\\Control\\Session Manager\\Memory Management";

// Matches on the driver object, so the filter is found even when other drivers' devices are
// attached below it.
PDEVICE_OBJECT FilterAbove(PDEVICE_OBJECT device) {
  for (PDEVICE_OBJECT above = device->AttachedDevice; above; above = above->AttachedDevice) {
    if (above->DriverObject == KfsDriver.DriverObject) return above;
  }
  return nullptr;
}

// Counts the driver's whole device list, so the control device and parked devices are included.
int FilterDevices() {
  int count = 0;
  for (PDEVICE_OBJECT device = KfsDriver.DriverObject->DeviceObject; device; device = device->NextDevice) ++count;
  return count;
}

// Stops the completion so that Send keeps the IRP, can read its status block and frees it itself.
NTSTATUS Answered(PDEVICE_OBJECT, PIRP, PVOID) { return STATUS_MORE_PROCESSING_REQUIRED; }

// One request of `major` to `device`: its status and byte count.
std::pair<NTSTATUS, ULONG_PTR> Send(PDEVICE_OBJECT device, UCHAR major) {
  PIRP irp = IoAllocateIrp(device->StackSize, FALSE);
  PIO_STACK_LOCATION location = IoGetNextIrpStackLocation(irp);
  location->MajorFunction = major;
  IoSetCompletionRoutine(irp, Answered, nullptr, TRUE, TRUE, TRUE);
  // There is no wait after the call, so Send suits requests that are completed before IoCallDriver
  // returns.
  IoCallDriver(device, irp);
  const std::pair<NTSTATUS, ULONG_PTR> answer{irp->IoStatus.Status, irp->IoStatus.Information};
  IoFreeIrp(irp);
  return answer;
}

class FsFilterTest : public KeldSimMachineTest {
 protected:
  // Paging files are watched before any connection: their opens teach the volume's name.
  virtual bool WithPagingFiles() const { return true; }
  // The setting must be in the registry before the driver starts, because KfsDriverEntry reads it
  // once. The two strings give a table of two slots.
  void BeforeBoot() override {
    KeldSimMachineTest::BeforeBoot();
    if (WithPagingFiles()) {
      SetStrings(kMemoryManagement, u"PagingFiles", {u"E:\\pagefile.sys 64 128", u"E:\\second.sys"}, true);
    }
  }
  // The session is made at first use and then shared, so handles opened in one step are valid in
  // the next.
  ksim::UserSession& user() {
    if (!user_) user_ = &User(1000, false);
    return *user_;
  }
  // Expects success itself; a test that wants a refused open calls OpenFile directly.
  HANDLE Open(const std::u16string& path, ULONG disposition = FILE_OPEN_IF) {
    HANDLE handle = nullptr;
    EXPECT_EQ(user().OpenFile(path, CreateOptions(disposition, 0), &handle), STATUS_SUCCESS);
    return handle;
  }

 private:
  ksim::UserSession* user_ = nullptr;
};

TEST_F(FsFilterTest, TheCacheConnectsBothFiltersAndRecordsTheOpensKeldFsfReports) {
  EXPECT_TRUE(Driver().FsFilterConnected);
  EXPECT_TRUE(Driver().DiskFilterConnected);
  PDEVICE_OBJECT volume_filter = FilterAbove(Fs().device());
  ASSERT_NE(volume_filter, nullptr);
  // KfsMountCompletion copies this flag from the volume's device, so both must agree.
  EXPECT_EQ(volume_filter->Flags & DO_DIRECT_IO, Fs().device()->Flags & DO_DIRECT_IO);

  const HANDLE file = Open(u"E:\\data\\orders.dat");
  PFILE_OBJECT object = user().FileOf(file);
  const auto key = reinterpret_cast<ULONG64>(object->FsContext);
  // The bucket stays locked while the record is examined, so it cannot be removed in the meantime.
  KcLockOpenFileBucket(Driver().TrackedFiles, key);
  const KcOpenFile* record = KcFindOpenFile(Driver().TrackedFiles, key);
  ASSERT_NE(record, nullptr);
  // Length counts bytes, hence the division by two for UTF-16 characters.
  EXPECT_EQ(std::u16string(record->Name.Buffer, record->Name.Length / 2), u"E:\\data\\orders.dat");
  KcUnlockOpenFileBucket(Driver().TrackedFiles, key);
  EXPECT_GE(StatisticsWord(400), 1u);
  // The close travels through KfsDispatchClose to the cache, which drops its record under the same
  // key.
  user().Close(file);
  KcLockOpenFileBucket(Driver().TrackedFiles, key);
  EXPECT_EQ(KcFindOpenFile(Driver().TrackedFiles, key), nullptr) << "the close removed it";
  KcUnlockOpenFileBucket(Driver().TrackedFiles, key);
  EXPECT_GE(StatisticsWord(448), 1u);
}

TEST_F(FsFilterTest, ThePagingFilesFillTheTableFromTheTopAndTheCacheGivesThemThePagefilePolicy) {
  ASSERT_EQ(KfsDriver.PagingFileCount, 2u);
  // Slots fill downwards: the first open brought the free count from 2 to 1 and took index 1, the
  // second took index 0.
  ASSERT_TRUE(KfsDriver.PagingFiles[1].Recorded) << "the first paging open";
  ASSERT_TRUE(KfsDriver.PagingFiles[0].Recorded);
  PFILE_OBJECT first = KfsDriver.PagingFiles[1].FileObject;
  EXPECT_EQ(KfsDriver.PagingFilesUnassigned, 0);
  // The free count is already 0, so this call returns before the search for duplicates.
  KfsRecordPagingFile(first);
  EXPECT_EQ(KfsDriver.PagingFiles[1].FileObject, first) << "a repeat changes nothing";
  const auto key = reinterpret_cast<ULONG64>(first->FsContext);
  KcLockOpenFileBucket(Driver().TrackedFiles, key);
  // The file was opened during boot, so its record shows that the cache has taken over the
  // filter's paging-file table.
  const KcOpenFile* record = KcFindOpenFile(Driver().TrackedFiles, key);
  ASSERT_NE(record, nullptr) << "the cache learned the paging files at its start";
  EXPECT_EQ(record->EffectivePolicy, 4);
  KcUnlockOpenFileBucket(Driver().TrackedFiles, key);
}

TEST_F(FsFilterTest, TheControlDeviceAnswersItsOwnRowsAndRefusesTheConnectCodesAsOrdinaryControls) {
  PDEVICE_OBJECT control = KfsDriver.ControlDevice;
  // Create and set-information answer with a byte count of 1, cleanup and close with 0; these four
  // rows are handled without a device below.
  EXPECT_EQ(Send(control, IRP_MJ_CREATE), (std::pair<NTSTATUS, ULONG_PTR>{STATUS_SUCCESS, 1}));
  EXPECT_EQ(Send(control, IRP_MJ_CLEANUP), (std::pair<NTSTATUS, ULONG_PTR>{STATUS_SUCCESS, 0}));
  EXPECT_EQ(Send(control, IRP_MJ_SET_INFORMATION), (std::pair<NTSTATUS, ULONG_PTR>{STATUS_SUCCESS, 1}));
  EXPECT_EQ(Send(control, IRP_MJ_CLOSE), (std::pair<NTSTATUS, ULONG_PTR>{STATUS_SUCCESS, 0}));
  // None of these has an answer for the control device: file-system control refuses it directly,
  // and the others end in KfsPassDown, where the missing marker refuses them.
  for (UCHAR major : {IRP_MJ_READ, IRP_MJ_FLUSH_BUFFERS, IRP_MJ_FILE_SYSTEM_CONTROL, IRP_MJ_DEVICE_CONTROL}) {
    EXPECT_EQ(Send(control, major).first, STATUS_INVALID_DEVICE_REQUEST) << int(major);
  }
  for (ULONG code : {IOCTL_KELD_CONNECT_DISK_FILTER, IOCTL_KELD_CONNECT_FS_FILTER}) {
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK io_status{};
    UCHAR buffer[96] = {};
    // FALSE asks for an ordinary device control, not an internal one, so the request never reaches
    // KfsConnect although its codes and sizes would fit.
    PIRP irp = IoBuildDeviceIoControlRequest(code, control, buffer, 96, buffer, 8, FALSE, &done, &io_status);
    EXPECT_EQ(IoCallDriver(control, irp), STATUS_INVALID_DEVICE_REQUEST);
  }
  EXPECT_NE(KfsDriver.Table.FileOpened, nullptr) << "the cache's connection is untouched";
}

// --- Against the test cache ---

class FsTableCacheTest : public FsFilterTest {
 protected:
  // No paging file is opened at boot, so the volume's name stays unknown until a test has
  // connected and opened a file.
  bool WithPagingFiles() const override { return false; }
  KeldRig Keld() const override {
    KeldRig rig;
    // The real cache stays out, which leaves the connection free for TableCache to make.
    rig.cache = false;
    return rig;
  }
  void SetUp() override {
    // Clears what an earlier test recorded before the machine boots.
    TableCache::Reset();
    FsFilterTest::SetUp();
  }
  void TearDown() override {
    // Ends the rundown before the machine is taken down; the entry is null when a test never
    // connected.
    if (TableCache::FsEntry()) TableCache::FsEntry()(TRUE, FALSE);
    FsFilterTest::TearDown();
  }
};

TEST_F(FsTableCacheTest, BeforeTheConnectionOnlyPagingOpensAreWatched) {
  // With the rundown inactive, KfsDispatchCreate passes this open straight down and does not ask
  // for the DOS name.
  const HANDLE early = Open(u"E:\\early.dat");
  EXPECT_EQ(KfsVolumeName(KfsExtensionOf(FilterAbove(Fs().device()))), nullptr)
      << "no name learned before the connection";
  // Both tries have one wrong size, first the output and then the input, and KfsConnect demands an
  // exact match for both.
  EXPECT_EQ(TableCache::ConnectFs(96, 4), STATUS_INVALID_BUFFER_SIZE);
  EXPECT_EQ(TableCache::ConnectFs(88, 8), STATUS_INVALID_BUFFER_SIZE);
  ASSERT_EQ(TableCache::ConnectFs(), STATUS_SUCCESS);
  // Connecting by itself does not report files that are already open.
  EXPECT_EQ(TableCache::Calls(), Calls{});
  user().Close(early);
  EXPECT_EQ(TableCache::Calls(), Calls{}) << "no DOS name is known yet";
}

TEST_F(FsTableCacheTest, OpensClosesAndRenamesAreReportedOnlyWhenTheyWorked) {
  ASSERT_EQ(TableCache::ConnectFs(), STATUS_SUCCESS);
  const HANDLE file = Open(u"E:\\a.dat");
  EXPECT_EQ(TableCache::Calls(), Calls{"opened E:\\a.dat"});
  TableCache::Reset();
  // The file system refuses the next create, so KfsOpenDone is not reached.
  Fs().AnswerNext(IRP_MJ_CREATE, STATUS_ACCESS_DENIED);
  HANDLE refused = nullptr;
  EXPECT_EQ(user().OpenFile(u"E:\\b.dat", CreateOptions(FILE_OPEN_IF, 0), &refused), STATUS_ACCESS_DENIED);
  EXPECT_EQ(TableCache::Calls(), Calls{}) << "a failed open is not reported";

  struct Row {
    NTSTATUS status;
    bool reported;
  };
  // 0x104 has success severity and is reported. STATUS_BUFFER_OVERFLOW is a warning and
  // STATUS_ACCESS_DENIED an error, and NT_SUCCESS rejects both.
  for (const Row& row : {Row{NtStatus(0x00000104), true}, Row{STATUS_BUFFER_OVERFLOW, false},
                         Row{STATUS_ACCESS_DENIED, false}}) {
    TableCache::Reset();
    Fs().AnswerNext(IRP_MJ_SET_INFORMATION, row.status);
    user().Rename(file, u"\\renamed.dat", true);
    EXPECT_EQ(TableCache::Calls(), row.reported ? Calls{"rename"} : Calls{}) << std::hex << row.status;
  }
  TableCache::Reset();
  EXPECT_EQ(user().Flush(file), STATUS_SUCCESS);
  EXPECT_EQ(TableCache::Calls(), Calls{"flush"});
  TableCache::Reset();
  // With the answer 3 the filter installs its completion routine, so the cache hears of the close
  // twice: on the way down and after it worked.
  TableCache::SetCloseAnswer(3);
  user().Close(file);
  EXPECT_EQ(TableCache::Calls(), (Calls{"close", "close done"}));
}

TEST_F(FsTableCacheTest, EveryOpenIsReportedWhenTheFileSystemPendsThemAndARaisedEntryIsSwallowed) {
  ASSERT_EQ(TableCache::ConnectFs(), STATUS_SUCCESS);
  // A pended create makes KfsDispatchCreate wait for its event, and the report has to follow all
  // the same.
  Fs().PendCreates(true);
  const HANDLE pended = Open(u"E:\\pended.dat");
  Fs().PendCreates(false);
  EXPECT_EQ(TableCache::Calls(), Calls{"opened E:\\pended.dat"});
  // The exception is caught in KfsOpenDone after the open has succeeded, so the caller still gets
  // its handle.
  TableCache::RaiseInFileOpened(true);
  const HANDLE raised = Open(u"E:\\raised.dat");
  EXPECT_NE(raised, nullptr) << "the open goes on";
  TableCache::RaiseInFileOpened(false);
  user().Close(raised);
  user().Close(pended);
}

TEST_F(FsTableCacheTest, AMoveFilePurgesTheVolumeOnlyOnceItsDosNameIsKnown) {
  // Opened before the connection, as is the next file, so neither open teaches the volume's name.
  const HANDLE volume = Open(u"E:", FILE_OPEN);
  const HANDLE file = Open(u"E:\\moved.dat");
  // Gives the file data on the volume, so that there is something to move.
  ASSERT_EQ(user().Write(file, 0, std::vector<uint8_t>(8192, 1)).Status, STATUS_SUCCESS);
  ASSERT_EQ(TableCache::ConnectFs(), STATUS_SUCCESS);
  user().MoveFile(volume, file, 0, 100, 1);
  EXPECT_EQ(TableCache::Purged(), std::vector<PDEVICE_OBJECT>{}) << "the name is still unknown";
  // The first open after the connection publishes the name, and the same move request now leads to
  // a purge.
  const HANDLE named = Open(u"E:\\named.dat");
  user().MoveFile(volume, file, 0, 200, 1);
  // The purge names the storage device taken from the file's VPB, not the volume or its filter.
  EXPECT_EQ(TableCache::Purged(), std::vector<PDEVICE_OBJECT>{Disk().pdo()});
  for (HANDLE handle : {named, file, volume}) user().Close(handle);
}

class RecognizedFsFilterTest : public FsTableCacheTest {
 protected:
  KeldRig Keld() const override {
    // Starts from the parent's rig, so the real cache stays out here too.
    KeldRig rig = FsTableCacheTest::Keld();
    rig.recognizer = true;
    return rig;
  }
};

TEST_F(RecognizedFsFilterTest, TheRecognisersDeviceIsParkedAndReusedForTheMount) {
  EXPECT_NE(FilterAbove(Fs().device()), nullptr);
  // Empty because the mount has taken the parked device out again.
  EXPECT_TRUE(IsListEmpty(&KfsDriver.Parked));
  // A parked device left unused, with a new one made for the mount, would bring the count to four.
  EXPECT_EQ(FilterDevices(), 3) << "the control device, SimFs's and the volume's";
}

// --- Fast I/O ---

PDEVICE_OBJECT fast_seen = nullptr;

// Notes which device the forwarded call names, so a test can tell the lower device from the
// filter's own.
BOOLEAN FastRead(PFILE_OBJECT, PLARGE_INTEGER, ULONG, BOOLEAN, ULONG, PVOID, PIO_STATUS_BLOCK, PDEVICE_OBJECT device) {
  fast_seen = device;
  return TRUE;
}

BOOLEAN FastControl(PFILE_OBJECT, BOOLEAN, PVOID, ULONG, PVOID, ULONG, ULONG, PIO_STATUS_BLOCK,
                    PDEVICE_OBJECT device) {
  fast_seen = device;
  return TRUE;
}

// Records the device when the stack location and the argument agree, and answers FALSE so that the
// filter has to restore the location.
BOOLEAN FastQueryOpen(PIRP irp, PFILE_NETWORK_OPEN_INFORMATION, PDEVICE_OBJECT device) {
  fast_seen = IoGetCurrentIrpStackLocation(irp)->DeviceObject == device ? device : nullptr;
  return FALSE;
}

FAST_IO_DISPATCH below_fast_io;

NTSTATUS FastBelowEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  below_fast_io = FAST_IO_DISPATCH{};
  // The declared size stops just before FastIoQueryNetworkOpenInfo, making it the first member
  // outside this table.
  below_fast_io.SizeOfFastIoDispatch = offsetof(FAST_IO_DISPATCH, FastIoQueryNetworkOpenInfo);
  below_fast_io.FastIoRead = FastRead;
  below_fast_io.FastIoDeviceControl = FastControl;
  driver->FastIoDispatch = &below_fast_io;
  driver->DriverUnload = [](PDRIVER_OBJECT self) {
    while (self->DeviceObject) IoDeleteDevice(self->DeviceObject);
  };
  PDEVICE_OBJECT device = nullptr;
  const NTSTATUS status = IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_DISK_FILE_SYSTEM, 0, FALSE, &device);
  if (NT_SUCCESS(status)) device->Flags &= ~DO_DEVICE_INITIALIZING;
  return status;
}

TEST_F(FsTableCacheTest, FastIoReachesTheSameEntryBelowWithTheDeviceBelowOrAnswersFalse) {
  ksim::DriverImage image;
  image.name = u"FastBelow";
  image.entry = FastBelowEntry;
  PDRIVER_OBJECT below_driver = LoadDriver(image);
  ASSERT_NE(below_driver, nullptr);
  PDEVICE_OBJECT below = below_driver->DeviceObject;
  // The filter device is stacked by hand here, in the order the mount code uses: attach first,
  // then fill the extension with the device below.
  PDEVICE_OBJECT filter = KfsCreateFilterDevice();
  ASSERT_EQ(IoAttachDeviceToDeviceStack(filter, below), below);
  KfsInitializeExtension(filter, below);
  const FAST_IO_DISPATCH* table = KfsDriver.DriverObject->FastIoDispatch;
  IO_STATUS_BLOCK status{};
  LARGE_INTEGER offset{};
  fast_seen = nullptr;
  EXPECT_TRUE(table->FastIoRead(nullptr, &offset, 512, TRUE, 0, nullptr, &status, filter));
  EXPECT_EQ(fast_seen, below);
  fast_seen = nullptr;
  EXPECT_TRUE(table->FastIoDeviceControl(nullptr, TRUE, nullptr, 0, nullptr, 0, 0, &status, filter));
  EXPECT_EQ(fast_seen, below);
  // FastIoWrite lies within the declared size but is null, which is a different refusal from the
  // next one, where the size ends too early.
  EXPECT_FALSE(table->FastIoWrite(nullptr, &offset, 512, TRUE, 0, nullptr, &status, filter)) << "no entry below";
  EXPECT_FALSE(table->FastIoQueryNetworkOpenInfo(nullptr, TRUE, nullptr, &status, filter)) << "beyond the size below";
  // The full size brings FastIoQueryOpen within reach; with the shorter one the filter would
  // answer FALSE without calling it.
  below_fast_io.SizeOfFastIoDispatch = sizeof(FAST_IO_DISPATCH);
  below_fast_io.FastIoQueryOpen = FastQueryOpen;
  PIRP irp = IoAllocateIrp(2, FALSE);
  // Makes a stack location current, since QueryOpen reads and changes the current one.
  IoSetNextIrpStackLocation(irp);
  IoGetCurrentIrpStackLocation(irp)->DeviceObject = filter;
  EXPECT_FALSE(table->FastIoQueryOpen(irp, nullptr, filter));
  EXPECT_EQ(fast_seen, below) << "the call sees the device below in the location";
  EXPECT_EQ(IoGetCurrentIrpStackLocation(irp)->DeviceObject, filter) << "and the own device is put back";
  IoFreeIrp(irp);
  // The filter leaves the stack and is deleted before the driver below unloads and deletes its own
  // device.
  IoDetachDevice(below);
  IoDeleteDevice(filter);
  UnloadDriver(below_driver);
}

class SysFilesTest : public FsFilterTest {
 protected:
  // Boots the machine with the rig's `sys_files` option and otherwise default settings, so the
  // real cache takes part.
  KeldRig Keld() const override {
    KeldRig rig;
    rig.sys_files = true;
    return rig;
  }
};

TEST_F(SysFilesTest, TheThreeDriverFilesBootAndCarryTheVolumesTransfers) {
  EXPECT_TRUE(BootFailures().empty());
  const HANDLE file = Open(u"E:\\sys.dat");
  const std::vector<uint8_t> data(8192, 0x5A);
  // Writes a recognisable pattern and reads it back through the same handle, so a transfer lost or
  // altered on the way shows in the comparison.
  ASSERT_EQ(user().Write(file, 0, data).Status, STATUS_SUCCESS);
  std::vector<uint8_t> back(8192);
  ASSERT_EQ(user().Read(file, 0, back).Status, STATUS_SUCCESS);
  EXPECT_EQ(back, data);
  user().Close(file);
}

}  // namespace
}  // namespace keld::testing

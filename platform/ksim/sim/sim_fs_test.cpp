// SimFs on the simulated disk, as a recording filter above the disk and above the file
// system sees it: transfers in one or several extents, names, renames, cluster moves,
// paging opens, mounts, and the test controls.
#include "platform/ksim/sim/sim_fs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ksim/kernel.h"
#include "platform/ksim/testing/sim_machine_test.h"

namespace {

using ksim::testing::SimRig;

// The registry key under which BeforeBoot stores the paging file setting that the boot acts on.
constexpr std::u16string_view kMemoryManagement =
    u"System\\CurrentControlSet\\Control\\Session Manager\\Memory Management";

// Fills byte i with seed + i * 13, cut to 8 bits: seed 1 gives 1, 14, 27 and so on. Two different
// seeds differ at every position, so data left over from an earlier write cannot pass for the
// expected data.
std::vector<uint8_t> Pattern(size_t length, uint8_t seed) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 13);
  return bytes;
}

// Each case runs with SimFs registered at the boot, and behind its recogniser (the
// recogniser's load path ran before the first mount).
class SimFsTest : public ksim::testing::SimMachineTest, public ::testing::WithParamInterface<bool> {
 protected:
  // Puts the recording filter into every case and takes the way SimFs is registered from the test
  // parameter.
  SimRig Rig() const override {
    SimRig rig;
    rig.recording = true;
    rig.recognizer = GetParam();
    return rig;
  }
  // The value has to be in the registry before the machine boots, because the boot is what opens
  // the paging file on E:. RenamesMovesAndPagingOpensPassTheFilterAboveTheVolume looks for that
  // open among the boot's requests.
  void BeforeBoot() override {
    SetStrings(kMemoryManagement, u"PagingFiles", {u"E:\\pagefile.sys 1024 2048"}, true);
  }
  // Opens the file, or makes it when it is missing, unless the caller gives another disposition. A
  // failure is recorded with EXPECT, since ASSERT cannot be used in a function that returns a
  // value; the test then goes on with whatever handle it has, null if the open set none.
  HANDLE Create(ksim::UserSession& user, std::u16string path, ULONG disposition = FILE_OPEN_IF, ULONG options = 0) {
    HANDLE handle = nullptr;
    EXPECT_EQ(user.OpenFile(path, CreateOptions(disposition, options), &handle), STATUS_SUCCESS)
        << "opening a file";
    return handle;
  }
  // Picks from seen_ the requests of one major function seen at one level, in the order they were
  // recorded. It reads the snapshot of the last Take(), so a request made after that is not found.
  std::vector<SeenRequest> Seen(SeenAt at, UCHAR major) {
    std::vector<SeenRequest> matching;
    for (const SeenRequest& request : seen_) {
      if (request.at == at && request.major == major) matching.push_back(request);
    }
    return matching;
  }
  // Replaces the snapshot with what was recorded since the last collection. Tests call
  // TakeSeenRequests() by itself and drop the result to get rid of set-up traffic, act, and then
  // call Take() to look at the action alone.
  void Take() { seen_ = TakeSeenRequests(); }
  // The device at the top of the disk's stack, with the filters attached above the disk included.
  // The lookup takes a reference, which is given back at once because the tests only compare the
  // pointer.
  PDEVICE_OBJECT StorageTop() {
    PDEVICE_OBJECT top = IoGetAttachedDeviceReference(Disk().pdo());
    ObDereferenceObject(top);
    return top;
  }
  // The snapshot that Seen() searches; empty until the first Take().
  std::vector<SeenRequest> seen_;
};

// With one extent no splitting is needed, so the disk must see a single request of the full 8192
// bytes that still carries the caller's file object and is not marked as an associated one.
TEST_P(SimFsTest, AWriteInOneExtentGoesDownAsTheCallersRequest) {
  ksim::UserSession& user = User(1000, false);
  const HANDLE file = Create(user, u"E:\\data\\orders.dat");
  // Drops the requests of the boot and of the open, so that the counts below cover the write only.
  TakeSeenRequests();
  ASSERT_EQ(user.Write(file, 0, Pattern(8192, 1)).Status, STATUS_SUCCESS);
  Take();
  const std::vector<SeenRequest> writes = Seen(SeenAt::kDisk, IRP_MJ_WRITE);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].length, 8192u);
  EXPECT_EQ(writes[0].original, user.FileOf(file));
  EXPECT_EQ(writes[0].irp_flags & IRP_ASSOCIATED_IRP, 0u);
  std::vector<uint8_t> back(8192);
  const IO_STATUS_BLOCK read = user.Read(file, 0, back);
  EXPECT_EQ(read.Status, STATUS_SUCCESS);
  EXPECT_EQ(read.Information, 8192u);
  EXPECT_EQ(back, Pattern(8192, 1));
}

// Two clusters in two separate extents cannot go down as one transfer. The test checks that the
// write is split into two associated requests under the user's request as master, and that the
// master does not complete before both parts have.
TEST_P(SimFsTest, AWriteOverSeveralExtentsGoesDownAsAssociatedRequests) {
  ksim::UserSession& user = User(1000, false);
  const HANDLE file = Create(user, u"E:\\data\\orders.dat");
  // Fragmenting comes before the write, so that the 8192 bytes are sure to cross from one extent
  // into the other.
  ASSERT_EQ(Fs().Fragment(user.FileOf(file), 2), STATUS_SUCCESS);
  const std::vector<ksim::SimFsExtent> extents = Fs().Extents(user.FileOf(file));
  ASSERT_EQ(extents.size(), 2u);
  TakeSeenRequests();
  // The second part is held: the user's write completes only after it (the verifier
  // reports a second completion of the master).
  const std::shared_ptr<ksim::DiskGate> gate =
      Disk().Hold({ksim::DiskOp::kWrite, static_cast<int64_t>(extents[1].lcn * 4096), 4096});
  // Atomic because the test thread reads it while the writer thread may still be running.
  std::atomic<bool> done{false};
  IO_STATUS_BLOCK written{};
  // The write runs on a thread of its own, since it stays blocked until the test thread releases
  // the gate.
  StartThread("writer", [&] {
    written = user.Write(file, 0, Pattern(8192, 2));
    done = true;
  });
  // Once the second part is known to be at the gate, virtual time moves on by 5 ms so that the
  // first part can finish. A write that completed on its first part alone would have set done by
  // then.
  gate->WaitArrived();
  machine().AdvanceBy(std::chrono::milliseconds(5));
  EXPECT_FALSE(done.load());
  gate->Release();
  // The join must come before written is read, since written is a plain structure filled in by the
  // other thread.
  JoinThreads();
  EXPECT_EQ(written.Status, STATUS_SUCCESS);
  EXPECT_EQ(written.Information, 8192u);
  Take();
  const std::vector<SeenRequest> above = Seen(SeenAt::kVolume, IRP_MJ_WRITE);
  ASSERT_EQ(above.size(), 1u);
  const std::vector<SeenRequest> parts = Seen(SeenAt::kDisk, IRP_MJ_WRITE);
  ASSERT_EQ(parts.size(), 2u);
  // Each part is one cluster, has no file object of its own and points to the request that the
  // filter saw above the volume. That link ties the disk's traffic back to the user's write.
  for (const SeenRequest& part : parts) {
    EXPECT_EQ(part.length, 4096u);
    EXPECT_EQ(part.irp_flags & IRP_ASSOCIATED_IRP, IRP_ASSOCIATED_IRP);
    EXPECT_EQ(part.original, nullptr);
    EXPECT_EQ(part.master, above[0].irp);
  }
  // Had the second extent started right where the first ends, one transfer could have covered both
  // and the split would prove nothing.
  EXPECT_NE(parts[0].offset + 4096, parts[1].offset) << "the extents do not touch";
  std::vector<uint8_t> back(8192);
  EXPECT_EQ(user.Read(file, 0, back).Status, STATUS_SUCCESS);
  EXPECT_EQ(back, Pattern(8192, 2));
}

// Here the data is written before the file is split, so Fragment has to carry three clusters,
// 12288 bytes, to their new places and keep their order in the file.
TEST_P(SimFsTest, FragmentingMovesTheDataAlong) {
  ksim::UserSession& user = User(1000, false);
  const HANDLE file = Create(user, u"E:\\log.dat");
  ASSERT_EQ(user.Write(file, 0, Pattern(3 * 4096, 5)).Status, STATUS_SUCCESS);
  ASSERT_EQ(Fs().Fragment(user.FileOf(file), 3), STATUS_SUCCESS);
  EXPECT_EQ(Fs().Extents(user.FileOf(file)).size(), 3u);
  std::vector<uint8_t> back(3 * 4096);
  EXPECT_EQ(user.Read(file, 0, back).Status, STATUS_SUCCESS);
  EXPECT_EQ(back, Pattern(3 * 4096, 5));
}

TEST_P(SimFsTest, RenamesMovesAndPagingOpensPassTheFilterAboveTheVolume) {
  // The boot opened the paging file with its flag.
  Take();
  bool paging = false;
  // Any create that carries the paging flag is enough; the boot's other creates do not matter.
  for (const SeenRequest& create : Seen(SeenAt::kVolume, IRP_MJ_CREATE)) paging |= create.flags & SL_OPEN_PAGING_FILE;
  EXPECT_TRUE(paging);

  ksim::UserSession& user = User(1000, true);
  const HANDLE file = Create(user, u"E:\\data\\orders.dat");
  ASSERT_EQ(user.Write(file, 0, Pattern(4096, 3)).Status, STATUS_SUCCESS);
  TakeSeenRequests();
  EXPECT_EQ(user.Rename(file, u"\\data\\orders.old", false), STATUS_SUCCESS);
  Take();
  const std::vector<SeenRequest> renames = Seen(SeenAt::kVolume, IRP_MJ_SET_INFORMATION);
  ASSERT_EQ(renames.size(), 1u);
  EXPECT_EQ(renames[0].info_class, FileRenameInformation);

  const std::vector<ksim::SimFsExtent> before = Fs().Extents(user.FileOf(file));
  ASSERT_EQ(before.size(), 1u);
  // A cluster 100 past the file's present one, so the source and the target of the move cannot
  // overlap.
  const int64_t target = static_cast<int64_t>(before[0].lcn + 100);
  HANDLE volume = nullptr;
  // The name without a path opens the volume itself, which is the handle a move request is sent
  // to; the file to move travels as an argument.
  ASSERT_EQ(user.OpenFile(u"E:", 0, &volume), STATUS_SUCCESS);
  TakeSeenRequests();
  // Moves one cluster, starting at cluster 0 of the file, to the target cluster of the volume.
  EXPECT_EQ(user.MoveFile(volume, file, 0, target, 1), STATUS_SUCCESS);
  Take();
  ASSERT_FALSE(seen_.empty());
  // The first request recorded must be the control request at the volume: a filter there learns of
  // the move before any of the copying reaches the disk.
  EXPECT_EQ(seen_[0].at, SeenAt::kVolume);
  EXPECT_EQ(seen_[0].major, IRP_MJ_FILE_SYSTEM_CONTROL);
  EXPECT_EQ(seen_[0].minor, IRP_MN_USER_FS_REQUEST);
  EXPECT_EQ(seen_[0].code, FSCTL_MOVE_FILE);
  const std::vector<SeenRequest> reads = Seen(SeenAt::kDisk, IRP_MJ_READ);
  const std::vector<SeenRequest> writes = Seen(SeenAt::kDisk, IRP_MJ_WRITE);
  // Moving one cluster costs one read at the old place and one write at the new. The offsets are
  // cluster numbers times 4096, so a file at cluster 50 would be read at byte 204800 and written
  // at 150 * 4096 = 614400.
  ASSERT_EQ(reads.size(), 1u);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(reads[0].offset, static_cast<int64_t>(before[0].lcn * 4096));
  EXPECT_EQ(writes[0].offset, target * 4096);
  // The file's map has to point to the new cluster, and the read below has to find the old content
  // through it.
  EXPECT_EQ(Fs().Extents(user.FileOf(file))[0].lcn, static_cast<uint64_t>(target));
  std::vector<uint8_t> back(4096);
  EXPECT_EQ(user.Read(file, 0, back).Status, STATUS_SUCCESS);
  EXPECT_EQ(back, Pattern(4096, 3));
  // The volume open is no file to move.
  EXPECT_EQ(user.MoveFile(volume, volume, 0, target + 1, 1), STATUS_INVALID_PARAMETER);
}

// A cluster move and the file's own writes: a write on its way when the move starts ends
// before the clusters are copied, and one that arrives during the copy waits for the new
// map; either way the file keeps the written data.
TEST_P(SimFsTest, WritesDuringAClusterMoveAreNotLost) {
  struct Row {
    const char* what;
    bool write_first;  // the write is held at the disk before the move starts; else the move's copy is
  };
  const Row rows[] = {{"a write on its way", true}, {"a write during the copy", false}};
  // The two sides use separate users and handles on the same file, so neither operation depends on
  // the other's handle.
  ksim::UserSession& mover = User(1000, true);
  ksim::UserSession& writer = User(1001, false);
  HANDLE volume = nullptr;
  ASSERT_EQ(mover.OpenFile(u"E:", 0, &volume), STATUS_SUCCESS);
  int n = 0;
  for (const Row& row : rows) {
    const std::u16string path = u"E:\\moved" + std::u16string(1, static_cast<char16_t>(u'0' + n)) + u".dat";
    const HANDLE file = Create(mover, path);
    ASSERT_EQ(mover.Write(file, 0, Pattern(4096, 1)).Status, STATUS_SUCCESS) << row.what;
    HANDLE written = nullptr;
    ASSERT_EQ(writer.OpenFile(path, CreateOptions(FILE_OPEN, 0), &written), STATUS_SUCCESS) << row.what;
    const uint64_t old_lcn = Fs().Extents(mover.FileOf(file)).at(0).lcn;
    // The first row moves moved0.dat to cluster 200 and the second moves moved1.dat to 210. The
    // step keeps the second move off the cluster that the first file now holds.
    const int64_t target = 200 + 10 * n++;  // free: the files lie near the start
    // The gate stops whichever operation goes first at its disk write: the user's write to the old
    // cluster in the first row, the copy's write to the target cluster in the second.
    const std::shared_ptr<ksim::DiskGate> gate =
        row.write_first ? Disk().Hold({ksim::DiskOp::kWrite, static_cast<int64_t>(old_lcn * 4096), 4096})
                        : Disk().Hold({ksim::DiskOp::kWrite, target * 4096, 4096});
    // Both start as pending, a value the checks below do not accept, so an operation that never
    // stored its result would fail the row.
    std::atomic<NTSTATUS> write_status{STATUS_PENDING};
    std::atomic<NTSTATUS> move_status{STATUS_PENDING};
    auto write = [&] { write_status = writer.Write(written, 0, Pattern(4096, 2)).Status; };
    auto move = [&] { move_status = mover.MoveFile(volume, file, 0, target, 1); };
    // The two lambdas have different types, and the conditional needs one common type, hence the
    // conversion to std::function.
    StartThread("first", row.write_first ? std::function<void()>(write) : std::function<void()>(move));
    gate->WaitArrived();
    // Clearing waits until the first operation is at the gate. In the second row the copy has
    // already read the old cluster by then, and that read must not count against the check below.
    Disk().Clear();
    StartThread("second", row.write_first ? std::function<void()>(move) : std::function<void()>(write));
    LARGE_INTEGER pause = ksim::testing::Relative(std::chrono::milliseconds(5));
    // Gives the second operation 5 ms in which to reach the disk if nothing held it back.
    KeDelayExecutionThread(KernelMode, FALSE, &pause);
    // No read or write may show up while the gate is closed. A read in the first row would copy
    // the cluster before the new data is in it; a write in the second would go to the old cluster,
    // which the file is about to leave.
    for (const ksim::DiskRecord& record : Disk().Records()) {
      EXPECT_NE(record.op, ksim::DiskOp::kRead) << row.what << ": the copy waits for the write on its way";
      EXPECT_NE(record.op, ksim::DiskOp::kWrite) << row.what << ": the new write waits for the new map";
    }
    gate->Release();
    JoinThreads();
    // Whichever operation went first, both succeed, the file ends at the target cluster and it
    // holds the pattern with seed 2, the writer's data.
    EXPECT_EQ(write_status.load(), STATUS_SUCCESS) << row.what;
    EXPECT_EQ(move_status.load(), STATUS_SUCCESS) << row.what;
    EXPECT_EQ(Fs().Extents(mover.FileOf(file)).at(0).lcn, static_cast<uint64_t>(target)) << row.what;
    std::vector<uint8_t> back(4096);
    EXPECT_EQ(mover.Read(file, 0, back).Status, STATUS_SUCCESS) << row.what;
    EXPECT_EQ(back, Pattern(4096, 2)) << row.what;
  }
}

TEST_P(SimFsTest, TheMountSeesTheStorageTop) {
  // Nothing was collected before this, so the snapshot holds the boot's traffic, the mounts
  // included.
  Take();
  std::vector<UCHAR> minors;
  for (const SeenRequest& request : Seen(SeenAt::kFileSystem, IRP_MJ_FILE_SYSTEM_CONTROL)) {
    // The order matters as much as the content, since the list is compared as a whole with the
    // expected sequence.
    minors.push_back(request.minor);
    if (request.minor == IRP_MN_MOUNT_VOLUME) {
      // Every mount attempt, the recogniser's included, must name the top of the storage stack and
      // not the disk at its bottom.
      EXPECT_EQ(request.mount_device, StorageTop());
    }
  }
  // Behind the recogniser: its mount answers that a driver is needed, the load request
  // follows, then SimFs mounts.
  const std::vector<UCHAR> expected =
      GetParam() ? std::vector<UCHAR>{IRP_MN_MOUNT_VOLUME, IRP_MN_LOAD_FILE_SYSTEM, IRP_MN_MOUNT_VOLUME}
                 : std::vector<UCHAR>{IRP_MN_MOUNT_VOLUME};
  EXPECT_EQ(minors, expected);
  EXPECT_EQ(Fs().storage(), StorageTop());
}

// The same cases with a recording filter that overwrites its mount request's stack location.
// BeforeBoot replaces the base version without calling it, so no paging file is set up here, and
// TearDown puts the switch back so that it does not reach the tests that follow.
class SimFsOverwrittenMountTest : public SimFsTest {
 protected:
  void BeforeBoot() override { RecordingFilterOverwriteMounts(true); }
  void TearDown() override {
    RecordingFilterOverwriteMounts(false);
    SimFsTest::TearDown();
  }
};

// The volume must end up on the top of the storage stack in spite of the overwritten location. Had
// it taken the disk's own device, its I/O would pass below the filter, so the test also checks
// that one write is seen there.
TEST_P(SimFsOverwrittenMountTest, AFilterOverwritingItsOwnLocationCannotMisleadTheMount) {
  EXPECT_TRUE(BootFailures().empty());
  EXPECT_EQ(Fs().storage(), StorageTop());
  EXPECT_NE(Fs().storage(), Disk().pdo());
  ksim::UserSession& user = User(1000, false);
  const HANDLE file = Create(user, u"E:\\x.dat");
  TakeSeenRequests();
  ASSERT_EQ(user.Write(file, 0, Pattern(512, 1)).Status, STATUS_SUCCESS);
  Take();
  EXPECT_EQ(Seen(SeenAt::kDisk, IRP_MJ_WRITE).size(), 1u) << "the disk's filter sees the volume's I/O";
}

TEST_P(SimFsTest, NamesAnswerAsLongAsTheBufferAllows) {
  ksim::UserSession& user = User(1000, false);
  const HANDLE orders = Create(user, u"E:\\data\\orders.dat");
  // One backslash, 200 letters, another backslash and 98 letters make 300 characters, or 600
  // bytes. Two components are used because a single one of 256 characters is already refused.
  const std::u16string long_name = u"\\" + std::u16string(200, u'a') + u"\\" + std::u16string(98, u'b');
  ASSERT_EQ(long_name.size(), 300u);
  const HANDLE longer = Create(user, u"E:" + long_name);
  // name_length is what the answer's length field must say, name_bytes is how much of the name
  // must really be there, and information is the byte count reported with the status.
  struct Row {
    const char* what;
    HANDLE handle;
    ULONG length;
    NTSTATUS status;
    uint32_t name_length;
    ULONG_PTR information;
    size_t name_bytes;
  };
  // The answer is a 4-byte length and then the name. "\data\orders.dat" has 16 characters, 32
  // bytes, so 36 are returned. The long name in 524 bytes leaves 520 for the name, while the
  // length field still says 600. With 3 bytes not even the length fits.
  const Row rows[] = {
      {"fits", orders, 64, STATUS_SUCCESS, 32, 36, 32},
      {"too small", longer, 524, STATUS_BUFFER_OVERFLOW, 600, 524, 520},
      {"under the length field", orders, 3, STATUS_INFO_LENGTH_MISMATCH, 0, 0, 0},
  };
  for (const Row& row : rows) {
    const ksim::IoctlAnswer answer = user.QueryName(row.handle, row.length);
    EXPECT_EQ(answer.status, row.status) << row.what;
    EXPECT_EQ(answer.information, row.information) << row.what;
    // The row that fails outright has no length and no name to look at.
    if (row.name_bytes == 0) continue;
    ASSERT_EQ(answer.bytes.size(), 4 + row.name_bytes) << row.what;
    uint32_t length = 0;
    std::memcpy(&length, answer.bytes.data(), 4);
    EXPECT_EQ(length, row.name_length) << row.what;
    // The name starts at the volume's root: the drive letter used in the open is not part of it.
    const std::u16string expected = row.handle == orders ? u"\\data\\orders.dat" : long_name;
    EXPECT_EQ(std::memcmp(answer.bytes.data() + 4, expected.data(), row.name_bytes), 0) << row.what;
  }
}

TEST_P(SimFsTest, DispositionsAndFolders) {
  ksim::UserSession& user = User(1000, false);
  struct Row {
    const char* what;
    std::u16string path;
    ULONG disposition;
    ULONG options;
    NTSTATUS status;
  };
  const Row rows[] = {
      {"open of a missing file", u"E:\\none.dat", FILE_OPEN, 0, STATUS_OBJECT_NAME_NOT_FOUND},
      {"create", u"E:\\dir\\a.dat", FILE_CREATE, 0, STATUS_SUCCESS},
      {"create of an existing file", u"E:\\dir\\a.dat", FILE_CREATE, 0, STATUS_OBJECT_NAME_COLLISION},
      {"open", u"E:\\dir\\a.dat", FILE_OPEN, 0, STATUS_SUCCESS},
      {"open-if of an existing file", u"E:\\dir\\a.dat", FILE_OPEN_IF, 0, STATUS_SUCCESS},
      {"supersede taken as open-if", u"E:\\dir\\b.dat", FILE_SUPERSEDE, 0, STATUS_SUCCESS},
      {"by file id, the name read as a path", u"E:\\dir\\a.dat", FILE_OPEN, FILE_OPEN_BY_FILE_ID, STATUS_SUCCESS},
      {"the folder a file made", u"E:\\dir", FILE_OPEN, FILE_DIRECTORY_FILE, STATUS_SUCCESS},
      {"a missing folder", u"E:\\other", FILE_OPEN, FILE_DIRECTORY_FILE, STATUS_OBJECT_NAME_NOT_FOUND},
      {"a new folder", u"E:\\other", FILE_CREATE, FILE_DIRECTORY_FILE, STATUS_SUCCESS},
      {"the new folder again", u"E:\\other", FILE_OPEN, FILE_DIRECTORY_FILE, STATUS_SUCCESS},
      {"a file named as a folder", u"E:\\dir", FILE_CREATE, 0, STATUS_OBJECT_NAME_COLLISION},
      {"an empty component", u"E:\\dir\\\\c.dat", FILE_CREATE, 0, STATUS_OBJECT_NAME_INVALID},
      {"an over-long component", u"E:\\" + std::u16string(256, u'x'), FILE_CREATE, 0, STATUS_OBJECT_NAME_INVALID},
  };
  for (const Row& row : rows) {
    HANDLE handle = nullptr;
    EXPECT_EQ(user.OpenFile(row.path, CreateOptions(row.disposition, row.options), &handle), row.status)
        << row.what;
    // Only an open that succeeded leaves a handle. Closing it here keeps an open from one row out
    // of the next.
    if (handle) user.Close(handle);
  }
}

TEST_P(SimFsTest, TransfersKeepToSectorsTheEndOfFileAndTheVolume) {
  ksim::UserSession& user = User(1000, false);
  const HANDLE file = Create(user, u"E:\\t.dat");
  std::vector<uint8_t> buffer(1024);
  // The offset 100 is not a multiple of 512, though the length is fine; the next line has a good
  // offset and a bad length of 700.
  EXPECT_EQ(user.Write(file, 100, buffer).Status, STATUS_INVALID_PARAMETER);
  EXPECT_EQ(user.Write(file, 0, std::vector<uint8_t>(700)).Status, STATUS_INVALID_PARAMETER);
  // The refused writes must have left the file empty, so a read at offset 0 is already at its end.
  EXPECT_EQ(user.Read(file, 0, buffer).Status, STATUS_END_OF_FILE);
  ASSERT_EQ(user.Write(file, 0, Pattern(1024, 4)).Status, STATUS_SUCCESS);
  std::vector<uint8_t> longer(2048);
  const IO_STATUS_BLOCK read = user.Read(file, 0, longer);
  EXPECT_EQ(read.Status, STATUS_SUCCESS);
  EXPECT_EQ(read.Information, 1024u) << "a read is cut at the end of file";
  // A read that starts exactly at the file's size gets the end-of-file status, not a success with
  // zero bytes.
  EXPECT_EQ(user.Read(file, 1024, buffer).Status, STATUS_END_OF_FILE);
  // The volume has 16384 clusters: a write needing more finds it full and changes nothing.
  const int64_t beyond = int64_t{16384} * 4096;
  EXPECT_EQ(user.Write(file, beyond, buffer).Status, STATUS_DISK_FULL);
  // Still the one extent of the first write: the failed write has kept none of the clusters it
  // asked for.
  EXPECT_EQ(Fs().Extents(user.FileOf(file)).size(), 1u);
}

TEST_P(SimFsTest, FlushesAndWriteThroughOpensReachTheDisk) {
  ksim::UserSession& user = User(1000, false);
  const HANDLE plain = Create(user, u"E:\\plain.dat");
  const HANDLE through = Create(user, u"E:\\through.dat", FILE_OPEN_IF, FILE_WRITE_THROUGH);
  // Cleared after both opens, so that the three records checked below are the two writes and the
  // flush, in that order.
  Disk().Clear();
  ASSERT_EQ(user.Write(plain, 0, Pattern(512, 1)).Status, STATUS_SUCCESS);
  ASSERT_EQ(user.Write(through, 0, Pattern(512, 2)).Status, STATUS_SUCCESS);
  EXPECT_EQ(user.Flush(plain), STATUS_SUCCESS);
  const std::vector<ksim::DiskRecord> records = Disk().Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].flags & SL_WRITE_THROUGH, 0);
  EXPECT_EQ(records[1].flags & SL_WRITE_THROUGH, SL_WRITE_THROUGH);
  EXPECT_EQ(records[2].op, ksim::DiskOp::kFlush);
  // The fault is used up by one flush. The status it causes has to come back through the file
  // system to the caller.
  Disk().Fault({ksim::DiskOp::kFlush, 0, 0}, ksim::FaultMode::kOnce);
  EXPECT_EQ(user.Flush(plain), STATUS_IO_DEVICE_ERROR) << "a file's flush answers the disk's";
}

TEST_P(SimFsTest, RenamesKeepTheFcbAndRefuseATakenName) {
  ksim::UserSession& user = User(1000, false);
  const HANDLE first = Create(user, u"E:\\a.dat");
  const HANDLE second = Create(user, u"E:\\b.dat");
  // The file's context is noted before the rename, because the rename must change the name only
  // and leave every open of the file on the same context.
  const PVOID context = user.FileOf(first)->FsContext;
  // A taken name is refused in two ways: without the replace flag it collides, and with the flag
  // it is denied as long as the other file is open. Only after the close does the replacement go
  // through.
  EXPECT_EQ(user.Rename(first, u"\\b.dat", false), STATUS_OBJECT_NAME_COLLISION);
  EXPECT_EQ(user.Rename(first, u"\\b.dat", true), STATUS_ACCESS_DENIED) << "b.dat is open";
  user.Close(second);
  EXPECT_EQ(user.Rename(first, u"\\b.dat", true), STATUS_SUCCESS);
  EXPECT_EQ(user.FileOf(first)->FsContext, context);
  HANDLE again = nullptr;
  EXPECT_EQ(user.OpenFile(u"E:\\a.dat", CreateOptions(FILE_OPEN, 0), &again), STATUS_OBJECT_NAME_NOT_FOUND);
  const ksim::IoctlAnswer name = user.QueryName(first, 64);
  ASSERT_EQ(name.status, STATUS_SUCCESS);
  // The name follows the 4-byte length, and "\b.dat" has 6 characters.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(name.bytes.data() + 4), 6), u"\\b.dat");
}

TEST_P(SimFsTest, AnsweredRequestsEndWithTheTestsStatus) {
  ksim::UserSession& user = User(1000, false);
  // An error: the open fails without its work (no file is made).
  Fs().AnswerNext(IRP_MJ_CREATE, STATUS_ACCESS_DENIED);
  HANDLE handle = nullptr;
  EXPECT_EQ(user.OpenFile(u"E:\\denied.dat", CreateOptions(FILE_OPEN_IF, 0), &handle), STATUS_ACCESS_DENIED);
  // FILE_OPEN does not create, so a missing name here proves that the failed open-if left no file
  // behind.
  EXPECT_EQ(user.OpenFile(u"E:\\denied.dat", CreateOptions(FILE_OPEN, 0), &handle),
            STATUS_OBJECT_NAME_NOT_FOUND);
  // A warning: the rename is done and answers it.
  const HANDLE file = Create(user, u"E:\\warned.dat");
  // STATUS_BUFFER_OVERFLOW is 0x80000005, a warning and not an error, so the request's work still
  // takes place. Opening the new name below proves that it did.
  Fs().AnswerNext(IRP_MJ_SET_INFORMATION, STATUS_BUFFER_OVERFLOW);
  EXPECT_EQ(user.Rename(file, u"\\renamed.dat", false), STATUS_BUFFER_OVERFLOW);
  HANDLE renamed = nullptr;
  EXPECT_EQ(user.OpenFile(u"E:\\renamed.dat", CreateOptions(FILE_OPEN, 0), &renamed), STATUS_SUCCESS);
}

// With pending creates switched on, the open must still end with a handle that a write can use at
// once.
TEST_P(SimFsTest, PendingCreatesCompleteAtDispatch) {
  Fs().PendCreates(true);
  ksim::UserSession& user = User(1000, false);
  const HANDLE file = Create(user, u"E:\\pending.dat");
  EXPECT_EQ(user.Write(file, 0, Pattern(512, 1)).Status, STATUS_SUCCESS);
  Fs().PendCreates(false);
}

// A stream file object shares the context and the section pointers of the file it is opened on, so
// a mark set through one is visible through the other. The flag of MapSection chooses the mark:
// false for data, true for an image. UnmapSection clears both.
TEST_P(SimFsTest, StreamFileObjectsAndSectionMarks) {
  ksim::UserSession& user = User(1000, false);
  const HANDLE file = Create(user, u"E:\\mapped.dat");
  PFILE_OBJECT object = user.FileOf(file);
  PFILE_OBJECT stream = Fs().OpenStream(object);
  ASSERT_NE(stream, nullptr);
  EXPECT_TRUE(stream->Flags & FO_STREAM_FILE);
  EXPECT_EQ(stream->FsContext, object->FsContext);
  EXPECT_EQ(stream->SectionObjectPointer, object->SectionObjectPointer);
  Fs().MapSection(object, false);
  EXPECT_NE(object->SectionObjectPointer->DataSectionObject, nullptr);
  EXPECT_EQ(object->SectionObjectPointer->ImageSectionObject, nullptr);
  Fs().MapSection(object, true);
  EXPECT_NE(object->SectionObjectPointer->ImageSectionObject, nullptr);
  Fs().UnmapSection(object);
  EXPECT_EQ(object->SectionObjectPointer->DataSectionObject, nullptr);
  EXPECT_EQ(object->SectionObjectPointer->ImageSectionObject, nullptr);
  // Recording starts afresh just before the last reference to the stream goes, so the close is the
  // only request expected.
  TakeSeenRequests();
  ObDereferenceObject(stream);
  Take();
  ASSERT_EQ(seen_.size(), 1u) << "only the close: a stream has no handle to clean up";
  EXPECT_EQ(seen_[0].major, IRP_MJ_CLOSE);
  EXPECT_EQ(seen_[0].at, SeenAt::kVolume);
  // The stream is gone by now; its pointer is compared as a value and not followed.
  EXPECT_EQ(seen_[0].file, stream);
}

// Bool() runs each case with false and with true, and the lambda turns the parameter into a
// readable suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(Registration, SimFsTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "BehindTheRecognizer" : "AtTheBoot"; });
// The derived fixture is a test suite of its own, so it needs its own instantiation; the one above
// does not cover it.
INSTANTIATE_TEST_SUITE_P(Registration, SimFsOverwrittenMountTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "BehindTheRecognizer" : "AtTheBoot"; });

// Boots behind the recogniser with no recording filter asked for and no parameter, so the load
// path is also tried without the filter.
class SimFsRecognizerTest : public ksim::testing::SimMachineTest {
 protected:
  SimRig Rig() const override {
    SimRig rig;
    rig.recognizer = true;
    return rig;
  }
};

// An open and a write on E: can only work if the boot got from the recogniser to a SimFs mount.
TEST_F(SimFsRecognizerTest, TheRecognizerLoadsSimFsAtTheFirstMount) {
  EXPECT_TRUE(BootFailures().empty());
  ksim::UserSession& user = User(1000, false);
  HANDLE file = nullptr;
  ASSERT_EQ(user.OpenFile(u"E:\\r.dat", CreateOptions(FILE_CREATE, 0), &file), STATUS_SUCCESS);
  EXPECT_EQ(user.Write(file, 0, Pattern(512, 1)).Status, STATUS_SUCCESS);
}

}  // namespace

// The cache's read and write paths on the simulated machine: requests through SimFs,
// KeldFsf and KeldDf reach the cache, which serves, absorbs and writes them; what
// reaches SimDisk is read from its recorder.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "keld/drivers/cache/counters.h"
#include "keld/drivers/cache/driver_entry.h"
#include "keld/drivers/cache/filter_connection.h"
#include "keld/drivers/cache/flush_purge.h"
#include "keld/drivers/cache/page_cache.h"
#include "keld/drivers/cache/request_path.h"
#include "keld/drivers/cache/start_stop.h"
#include "keld/drivers/cache/testing/cache_probe.h"
#include "keld/drivers/testing/keld_sim_machine_test.h"

namespace keld::testing {
namespace {

using ksim::DiskOp;
using ksim::DiskRecord;
using Bytes = std::vector<uint8_t>;
constexpr ULONG kPage = 4096;
// Sixteen pages. Offsets and lengths handed to `Original` must stay inside this size, because it
// slices a vector of exactly this many bytes.
constexpr int64_t kFileBytes = 64 * 1024;
constexpr char16_t kName[] = u"E:\\data.bin";

// The `i * 7` term repeats every 256 bytes, so the `i >> 9` term is what tells sectors apart: with
// seed 1, byte 0 is 1 and byte 512 is 2, since 512 * 7 is a multiple of 256. The file has 128
// sectors, fewer than 256, so each starts with a different byte and data taken from a wrong sector
// shows up in a comparison.
Bytes Pattern(size_t length, uint8_t seed) {
  Bytes bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 9));
  return bytes;
}

// The file's content as it was laid out.
Bytes Original(size_t offset, size_t length) {
  // Seed 1 must match the seed `SetUp` writes the file with, or every comparison with the original
  // content fails.
  const Bytes all = Pattern(kFileBytes, 1);
  return Bytes(all.begin() + offset, all.begin() + offset + length);
}

// Keeps the recorder's order, so comparing the result with a list checks the number, order and
// coalescing of transfers at once. The offsets are the disk's, hence the `base_ +` in the
// expectations.
std::vector<std::pair<int64_t, ULONG>> Transfers(const std::vector<DiskRecord>& records, DiskOp op) {
  std::vector<std::pair<int64_t, ULONG>> found;
  for (const DiskRecord& record : records) {
    if (record.op == op) found.emplace_back(record.offset, record.length);
  }
  return found;
}

// Lays out a 64 KiB file on E:, tracks it with the policy of the subclass and opens it again as
// `file_`. Tests then send requests through the user session, or straight into the cache with
// `SendAtDispatch`, and judge them by the disk's recorder, the page states and the counters. A
// subclass changes the behaviour under test by overriding `Policy`, `DiskOptions` or `KeldValues`.
class RequestPathTest : public KeldSimMachineTest {
 protected:
  // With this value a read that covers a whole page leaves the page cached, while a read of part
  // of a page goes to the disk as it is and leaves nothing behind.
  virtual ULONG Policy() const { return 0x22; }
  KeldRig Keld() const override {
    KeldRig rig;
    rig.disk = DiskOptions();
    return rig;
  }
  // `Keld` copies the result into the rig, so a subclass can change the disk without building a
  // rig of its own.
  virtual ksim::SimDiskOptions DiskOptions() const { return {}; }

  void SetUp() override {
    KeldSimMachineTest::SetUp();
    WarmChunkPool(4);
    // The file is laid out before it is tracked, so its content is on the disk.
    HANDLE plain = Open(u"E:\\data.bin");
    ASSERT_EQ(user().Write(plain, 0, Pattern(kFileBytes, 1)).Status, STATUS_SUCCESS);
    const std::vector<ksim::SimFsExtent> extents = Fs().Extents(user().FileOf(plain));
    // A single extent is what lets the tests turn any file offset into a disk offset by adding
    // `base_`. With a second extent the sum would be wrong from there on.
    ASSERT_EQ(extents.size(), 1u);
    base_ = static_cast<int64_t>(extents[0].lcn) * kPage;
    user().Close(plain);
    machine().RunUntilIdle();
    // The order matters: the layout's handle is closed and the machine idle before the file is
    // tracked, and `file_` is opened only after that, so the requests of the tests run on an open
    // made while the file was already tracked.
    ASSERT_TRUE(AddTracked(kName, Policy()));
    file_ = Open(kName);
    // Drops the records of the layout, so that a test sees only the transfers it caused itself.
    Disk().Clear();
  }

  ksim::UserSession& user() {
    // Created on first use. `SetUp` already gets here through `Open`, so the helper threads that
    // call `user()` later find the pointer set and do not race to fill it.
    if (!user_) user_ = &User(1000, false);
    return *user_;
  }
  // FILE_OPEN_IF creates a missing file and opens an existing one, so the same helper serves the
  // layout and the later opens. A failure is recorded but does not stop the test, and the handle
  // may then be null.
  HANDLE Open(const std::u16string& path, ULONG options = 0) {
    HANDLE handle = nullptr;
    EXPECT_EQ(user().OpenFile(path, CreateOptions(FILE_OPEN_IF, options), &handle), STATUS_SUCCESS);
    return handle;
  }
  // Returns the buffer even when the read was expected to fail. It checks the status but not the
  // byte count, so tests that care about the information word call `user().Read` themselves.
  Bytes Read(int64_t offset, size_t length, NTSTATUS expected = STATUS_SUCCESS) {
    Bytes buffer(length);
    EXPECT_EQ(user().Read(file_, offset, buffer).Status, expected);
    return buffer;
  }
  void Write(int64_t offset, const Bytes& data, NTSTATUS expected = STATUS_SUCCESS) {
    EXPECT_EQ(user().Write(file_, offset, data).Status, expected);
  }
  // Under its bin's lock: the state of the page at file offset `offset` (PageFree when absent).
  UCHAR State(int64_t offset) { return StateOn(0, base_ + offset); }
  // The same for the page at disk offset `at` of the cache's disk `disk`.
  static UCHAR StateOn(USHORT disk, int64_t at) {
    // The pointer is null once the cache has been unloaded, so page states can be asked for only
    // before that.
    KeldPageCache* cache = Driver().Cache;
    const auto low = static_cast<ULONG>(at);
    const ULONG bin = KcBinOf(low);
    KcLockBin(cache, bin);
    // The high word of the offset is passed as 0, so this finds pages in the first 4 GiB of the
    // disk only. `at` should be the page's start, which is how the tests call it.
    KeldCachePage* page = KcLookupPage(cache, low, 0, disk);
    // The state is copied out while the bin is still locked. After the unlock another thread may
    // change or free the page, so the pointer must not be used then.
    const UCHAR state = page ? page->State : PageFree;
    KcUnlockBin(cache, bin);
    return state;
  }
  // A request given straight to the cache as the disk filter gives it, by this thread
  // raised to DISPATCH_LEVEL: the cache's answer, and the request's status and
  // information once it completed (the disk completes in its sender's thread).
  struct Answer {
    // The value -1 stands for "not set yet": `status` keeps it until the completion routine has
    // run, which separates a request that completed with a failure from one that has not
    // completed.
    NTSTATUS answer = -1;
    NTSTATUS status = -1;
    ULONG_PTR information = 0;
  };
  Answer SendAtDispatch(UCHAR major, int64_t offset, Bytes& buffer) {
    Answer result;
    const auto length = static_cast<ULONG>(buffer.size());
    // Two stack locations are needed: the first carries the request itself, and the next is where
    // the cache counts the open pieces. With one location the counter would have no place.
    PIRP irp = IoAllocateIrp(2, FALSE);
    PMDL mdl = IoAllocateMdl(buffer.data(), length, FALSE, FALSE, nullptr);
    // The access is named from the device's side: a read request writes into the buffer and needs
    // IoWriteAccess. The pages are locked before the IRQL is raised, as touching pageable memory
    // is not allowed at DISPATCH_LEVEL.
    MmProbeAndLockPages(mdl, KernelMode, major == IRP_MJ_READ ? IoWriteAccess : IoReadAccess);
    irp->MdlAddress = mdl;
    irp->Tail.Overlay.Thread = PsGetCurrentThread();
    PIO_STACK_LOCATION location = IoGetNextIrpStackLocation(irp);
    location->MajorFunction = major;
    location->Parameters.Read.Length = length;
    location->Parameters.Read.ByteOffset.QuadPart = base_ + offset;
    // The routine is stored in the next stack location, which becomes the current one on the
    // following line. Setting it after that line would put it in the location the cache uses for
    // its count of pieces.
    IoSetCompletionRoutine(irp, Completed, &result, TRUE, TRUE, TRUE);
    IoSetNextIrpStackLocation(irp);
    const KIRQL old = KeRaiseIrqlToDpcLevel();
    result.answer = KcQueueRequest(Driver().DiskTable[0], irp, static_cast<UCHAR>(Policy()));
    KeLowerIrql(old);
    // From here the MDL and the request are torn down, and `result` goes out of scope, so the
    // request must have completed before `KcQueueRequest` returned. Do not use this helper with a
    // disk that completes later, or with a gate holding the request's own transfer.
    MmUnlockPages(mdl);
    IoFreeMdl(mdl);
    IoFreeIrp(irp);
    return result;
  }
  static NTSTATUS Completed(PDEVICE_OBJECT, PIRP irp, PVOID context) {
    auto* answer = static_cast<Answer*>(context);
    answer->status = irp->IoStatus.Status;
    answer->information = irp->IoStatus.Information;
    // Stops the completion here, so that the request still belongs to `SendAtDispatch`, which
    // frees it itself.
    return STATUS_MORE_PROCESSING_REQUIRED;
  }
  // Every pooled request record but `leave` taken, and no extra one to be had.
  struct RecordsTaken {
    // The pooled records are taken in the initialiser list, before the body installs the plan that
    // fails further allocations with the record tag. With `leave` 1 exactly one record can still
    // be had, and with 0 none.
    RecordsTaken(ksim::Machine& machine, size_t leave) : machine_(machine), taken_(leave) {
      machine.AddPoolFaultPlan(ksim::PoolFaultPlan::AllOfTag(ksim::PoolTag("kdR ")));
    }
    // The plan is lifted in the body, which runs before `taken_` is destroyed, so allocation works
    // again by the time the taken records are let go.
    ~RecordsTaken() { machine_.ClearPoolFaultPlans(); }
    ksim::Machine& machine_;
    TakenRecords taken_;
  };
  // Counters are named by byte offset: those below 88 are read as 32-bit words, the rest as 64-bit
  // values. As the tests use them, 8 is the dirty pages, 72 the requests inside, 76 the cache
  // writes in flight, 80 the waits, 84 the mapping retries, 88 and 96 the read hit and miss bytes,
  // 104 the inserted, 112 the filled and 120 the absorbed bytes.
  ULONG64 Stat(size_t offset) { return offset < 88 ? StatisticsWord(offset) : StatisticsQuad(offset); }
  // Waits until the cache holds `count` requests of callers.
  void WaitInside(LONG count) {
    for (int step = 0; KcRead(Driver().Cache->OutstandingRequests) < count; ++step) {
      // The assertion returns from this helper only, so the calling test carries on after the
      // failure is recorded.
      ASSERT_LT(step, 100000) << "the requests never arrived";
      LARGE_INTEGER wait;
      // A negative value is a relative time in units of 100 ns, so each step asks for 10
      // microseconds and the 100000 steps for about one second in all.
      wait.QuadPart = -100;
      KeDelayExecutionThread(KernelMode, FALSE, &wait);
    }
  }

  // Disk offset of the file's first byte, taken from its only extent.
  int64_t base_ = 0;
  HANDLE file_ = nullptr;

 private:
  ksim::UserSession* user_ = nullptr;
};

// The read of 3584 to 11776 is cut into 512 bytes of page 0, all of page 1 and 3584 bytes of page
// 2. All three miss and are adjacent, so they go down as one transfer of 8192 bytes, but only the
// whole page 1 is kept. On the second read page 1 is a hit between two misses, and the pieces
// around it can no longer be joined.
TEST_F(RequestPathTest, ARequestIsCutAtPagesAndItsMissesGoDownAsOneTransferThenHitsSplitIt) {
  const ULONG64 reads = Stat(40), cached = Stat(56), missed = Stat(96), inserted = Stat(104), hits = Stat(88);
  EXPECT_EQ(Read(3584, 8192), Original(3584, 8192));
  EXPECT_EQ(Transfers(Disk().Records(), DiskOp::kRead), (std::vector<std::pair<int64_t, ULONG>>{{base_ + 3584, 8192}}));
  EXPECT_EQ(Stat(40), reads + 1);
  EXPECT_EQ(Stat(56), cached + 1);
  EXPECT_EQ(Stat(96), missed + 8192);
  EXPECT_EQ(Stat(104), inserted + 4096);
  EXPECT_EQ(Stat(8), 0u);  // no dirty page
  EXPECT_EQ(State(4096), PageClean);
  EXPECT_EQ(State(0), PageFree);  // both held entries let go
  EXPECT_EQ(State(8192), PageFree);

  Disk().Clear();
  EXPECT_EQ(Read(3584, 8192), Original(3584, 8192));
  EXPECT_EQ(Transfers(Disk().Records(), DiskOp::kRead),
            (std::vector<std::pair<int64_t, ULONG>>{{base_ + 3584, 512}, {base_ + 8192, 3584}}));
  EXPECT_EQ(Stat(88), hits + 4096);
  // Running total: 8192 bytes missed by the first read, then 512 + 3584 = 4096 by the second.
  EXPECT_EQ(Stat(96), missed + 8192 + 4096);
  // A request with no bytes has no page to touch. It must still succeed, which `Read` checks, and
  // must not stay counted among the requests inside.
  EXPECT_EQ(Read(0, 0).size(), 0u);
  EXPECT_EQ(Stat(72), 0u);  // no request left inside
}

TEST_F(RequestPathTest, ABufferThatCannotBeMappedIsRefusedOnlyWhileNothingOfItIsCached) {
  const ULONG64 retries = Stat(84);
  // One first try and ten retries make eleven mapping attempts, so eleven failures are just enough
  // to exhaust them. With ten the last retry would succeed and the refusal would not be reached.
  machine().FailMdlMappings(11);
  EXPECT_EQ(Read(0, kPage), Original(0, kPage));  // sent down by the disk filter
  EXPECT_EQ(Stat(84), retries + 10);
  machine().FailMdlMappings(0);
  Read(4096, kPage);  // inserted after it passes through
  ASSERT_EQ(State(4096), PageClean);
  Disk().Clear();
  machine().FailMdlMappings(11);
  // Page 1 is cached now, so the request may not be handed back: sent down past the cache, it
  // could miss newer data that a cached page holds. It has to fail instead, without touching the
  // disk or the cached page.
  Read(0, 2 * kPage, STATUS_INSUFFICIENT_RESOURCES);
  machine().FailMdlMappings(0);
  EXPECT_TRUE(Disk().Records().empty());
  EXPECT_EQ(State(4096), PageClean);
}

TEST_F(RequestPathTest, AtDispatchLevelAnUnmappableBufferIsAnsweredWithoutRetries) {
  const ULONG64 retries = Stat(84);
  Bytes buffer(kPage);
  // One failure is enough here, since the retries that the previous test had to use up are not
  // made at this level.
  machine().FailMdlMappings(1);
  EXPECT_EQ(SendAtDispatch(IRP_MJ_READ, 0, buffer).answer, KELD_STATUS_REFUSED);
  EXPECT_EQ(Stat(84), retries);
  Read(4096, kPage);
  ASSERT_EQ(State(4096), PageClean);
  Disk().Clear();
  Bytes two(2 * kPage);
  machine().FailMdlMappings(1);
  const Answer answer = SendAtDispatch(IRP_MJ_READ, 0, two);
  // STATUS_PENDING only says that the cache took the request. The failure itself arrives through
  // the completion, with no bytes reported.
  EXPECT_EQ(answer.answer, STATUS_PENDING);
  EXPECT_EQ(answer.status, STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(answer.information, 0u);
  EXPECT_EQ(Stat(84), retries);
  EXPECT_TRUE(Disk().Records().empty());
  // The simulated machine must have noted no breach of the kernel's rules while the cache ran at
  // the raised level.
  EXPECT_TRUE(machine().TakeViolations().empty());
}

// Requests of helper threads, with a disk gate holding the cache's own page read.
class HeldReadTest : public RequestPathTest {
 protected:
  // With this value a read of part of a page makes the cache read the whole page, so a gate on the
  // page's range holds the fill.
  ULONG Policy() const override { return 0xF2; }
};

TEST_F(HeldReadTest, AReadOfAPageBeingFilledWaitsAndBothGetTheDisksBytes) {
  const ULONG64 inserted = Stat(104), filled = Stat(112);
  std::shared_ptr<ksim::DiskGate> gate = Disk().Hold({DiskOp::kRead, base_, kPage});
  Bytes first(512), second(512);
  NTSTATUS first_status = -1, second_status = -1;
  StartThread("first", [&] { first_status = user().Read(file_, 1024, first).Status; });
  // The second read may start only when the fill is known to be held at the disk. Started earlier,
  // it could be the one that begins the fill.
  gate->WaitArrived();
  StartThread("second", [&] { second_status = user().Read(file_, 2048, second).Status; });
  // Both requests are now inside the cache while the page is still being read. The disk must have
  // seen the one fill and nothing from the second reader.
  WaitInside(2);
  EXPECT_EQ(Transfers(Disk().Records(), DiskOp::kRead).size(), 1u);
  gate->Release();
  JoinThreads();
  EXPECT_EQ(first_status, STATUS_SUCCESS);
  EXPECT_EQ(second_status, STATUS_SUCCESS);
  EXPECT_EQ(first, Original(1024, 512));
  EXPECT_EQ(second, Original(2048, 512));
  // Still one transfer after both have completed: the second reader was served from the page that
  // the first one's fill brought in.
  EXPECT_EQ(Transfers(Disk().Records(), DiskOp::kRead), (std::vector<std::pair<int64_t, ULONG>>{{base_, 4096}}));
  EXPECT_EQ(State(0), PageClean);
  // Both counters move by one page, not two, although two requests were answered from it.
  EXPECT_EQ(Stat(104), inserted + 4096);
  EXPECT_EQ(Stat(112), filled + 4096);
}

TEST_F(HeldReadTest, TheWaitersOfAFailedFillFailWithItAndGetNothing) {
  std::shared_ptr<ksim::DiskGate> gate = Disk().Hold({DiskOp::kRead, base_, kPage});
  Bytes first(512), second(512);
  IO_STATUS_BLOCK first_status{}, second_status{};
  StartThread("first", [&] { first_status = user().Read(file_, 1024, first); });
  gate->WaitArrived();
  StartThread("second", [&] { second_status = user().Read(file_, 2048, second); });
  WaitInside(2);
  // Ends the held fill with an error. Each reader must get that status with no bytes, and the page
  // must be given up rather than left Busy, where later requests would wait on it.
  gate->Fail(STATUS_IO_DEVICE_ERROR);
  JoinThreads();
  for (const IO_STATUS_BLOCK& status : {first_status, second_status}) {
    EXPECT_EQ(status.Status, STATUS_IO_DEVICE_ERROR);
    EXPECT_EQ(status.Information, 0u);
  }
  EXPECT_EQ(State(0), PageFree);
  EXPECT_EQ(Stat(72), 0u);
}

// With the pooled records taken and no extra one to be had, nothing waits at
// DISPATCH_LEVEL: a request without a record fails, a fill without one passes its
// piece through, and a read that would wait on a Busy page without one fails rather
// than go past the page's I/O.
TEST_F(HeldReadTest, AtDispatchLevelARequestWithoutRecordsNeitherWaitsNorGoesPastABusyPage) {
  const ULONG64 waits = Stat(80);
  Bytes buffer(512);
  {
    // Not even the request's own record is available. It is still taken, then completed with the
    // failure before anything reaches the disk.
    RecordsTaken none(machine(), 0);
    const Answer answer = SendAtDispatch(IRP_MJ_READ, 1024, buffer);
    EXPECT_EQ(answer.answer, STATUS_PENDING);
    EXPECT_EQ(answer.status, STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(answer.information, 0u);
    EXPECT_TRUE(Disk().Records().empty());
  }
  {
    // The request gets the one record, leaving none for the fill. The disk therefore sees just the
    // caller's 512 bytes at offset 1024 instead of the whole page, and page 0 is not cached.
    RecordsTaken one(machine(), 1);
    const Answer answer = SendAtDispatch(IRP_MJ_READ, 1024, buffer);
    EXPECT_EQ(answer.status, STATUS_SUCCESS);
    EXPECT_EQ(buffer, Original(1024, 512));
    EXPECT_EQ(Transfers(Disk().Records(), DiskOp::kRead),
              (std::vector<std::pair<int64_t, ULONG>>{{base_ + 1024, 512}}));
    EXPECT_EQ(State(0), PageFree);
  }
  std::shared_ptr<ksim::DiskGate> gate = Disk().Hold({DiskOp::kRead, base_ + kPage, kPage});
  Bytes filled(512);
  NTSTATUS fill_status = -1;
  StartThread("fill", [&] { fill_status = user().Read(file_, kPage + 1024, filled).Status; });
  // The fill must be at the disk before the records are taken below. Otherwise it could lack a
  // record itself, and page 1 would not be Busy when the next read arrives.
  gate->WaitArrived();
  {
    // The one record goes to the request, and none is left to wait with on the Busy page 1.
    // Passing the read to the disk would overtake the I/O on that page, so it fails.
    RecordsTaken one(machine(), 1);
    const Answer answer = SendAtDispatch(IRP_MJ_READ, kPage + 2048, buffer);
    EXPECT_EQ(answer.status, STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(answer.information, 0u);
  }
  gate->Release();
  JoinThreads();
  EXPECT_EQ(fill_status, STATUS_SUCCESS);
  EXPECT_EQ(filled, Original(kPage + 1024, 512));
  EXPECT_EQ(State(kPage), PageClean);
  // No wait was counted during the whole test, which is what the raised level demands.
  EXPECT_EQ(Stat(80), waits);
  EXPECT_EQ(Stat(72), 0u);
  EXPECT_TRUE(machine().TakeViolations().empty());
}

// Write `a` finds page 0 uncached, so the cache reads the page to merge into it, and `b` arrives
// while that read is held. The single page written afterwards must carry `a` in bytes 0 to 511,
// `b` in bytes 1024 to 1535 and the original elsewhere. A second write would mean that the waiter
// was handled apart from the merge.
TEST_F(HeldReadTest, AWriteWaitingOnAMergeIsInTheOnePageWrittenThrough) {
  const Bytes a = Pattern(512, 11), b = Pattern(512, 22);
  std::shared_ptr<ksim::DiskGate> gate = Disk().Hold({DiskOp::kRead, base_, kPage});
  NTSTATUS a_status = -1, b_status = -1;
  StartThread("a", [&] { a_status = user().Write(file_, 0, a).Status; });
  gate->WaitArrived();
  StartThread("b", [&] { b_status = user().Write(file_, 1024, b).Status; });
  WaitInside(2);
  gate->Release();
  JoinThreads();
  EXPECT_EQ(a_status, STATUS_SUCCESS);
  EXPECT_EQ(b_status, STATUS_SUCCESS);
  Bytes image = Original(0, kPage);
  std::memcpy(image.data(), a.data(), 512);
  std::memcpy(image.data() + 1024, b.data(), 512);
  EXPECT_EQ(Transfers(Disk().Records(), DiskOp::kRead).size(), 1u);
  EXPECT_EQ(Transfers(Disk().Records(), DiskOp::kWrite), (std::vector<std::pair<int64_t, ULONG>>{{base_, 4096}}));
  EXPECT_EQ(Disk().Peek(base_, kPage), image);
  EXPECT_EQ(State(0), PageClean);
  EXPECT_EQ(Stat(8), 0u);
  Disk().Clear();
  // Served without disk I/O, so the cached copy holds both writes as well, not just the image sent
  // to the disk.
  EXPECT_EQ(Read(0, kPage), image);
  EXPECT_TRUE(Disk().Records().empty());
}

// No free block for the merged page: the merge writes the page through, whole, and the
// caller completes only once that write has; the page is not kept.
class NoRoomTest : public HeldReadTest, public ::testing::WithParamInterface<ULONG> {
 protected:
  ULONG Policy() const override { return GetParam(); }
};

TEST_P(NoRoomTest, APartialWriteGoesOutMergedBeforeItCompletesAndLeavesNoPage) {
  const Bytes a = Pattern(512, 44);
  std::shared_ptr<ksim::DiskGate> gate = Disk().Hold({DiskOp::kWrite, base_, kPage});
  // Lets a large number of block takes fail, so the merge cannot find room by trying again. Normal
  // service returns only after the threads are joined.
  FailBlockTakes(1000);
  std::atomic<NTSTATUS> status = -1;
  StartThread("write", [&] { status = user().Write(file_, 1024, a).Status; });
  gate->WaitArrived();
  // Gives a completion that comes too early 5 ms of real time to show itself. The gate is still
  // closed, so a status other than -1 means the caller was answered before its data was on the
  // disk.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(status.load(), -1) << "completed before its page reached the disk";
  gate->Release();
  JoinThreads();
  FailBlockTakes(0);
  EXPECT_EQ(status.load(), STATUS_SUCCESS);
  Bytes image = Original(0, kPage);
  std::memcpy(image.data() + 1024, a.data(), 512);
  // One whole-page read for the merge and one whole-page write of the result, although the caller
  // wrote only 512 bytes.
  EXPECT_EQ(Transfers(Disk().Records(), DiskOp::kRead), (std::vector<std::pair<int64_t, ULONG>>{{base_, 4096}}));
  EXPECT_EQ(Transfers(Disk().Records(), DiskOp::kWrite), (std::vector<std::pair<int64_t, ULONG>>{{base_, 4096}}));
  EXPECT_EQ(Disk().Peek(base_, kPage), image);
  EXPECT_EQ(State(0), PageFree);
  EXPECT_EQ(Stat(8), 0u);
}

// The second value normally keeps a merged page Dirty and completes the write early. Without a
// block there is nowhere to keep the data, so both values must behave alike here.
INSTANTIATE_TEST_SUITE_P(Policies, NoRoomTest, ::testing::Values(0xF2, 0x91));

// Write-back without filling: writes that wait on a page held for a passing read go out
// in one page image after their callers completed.
class HeldPassTest : public HeldReadTest {
 protected:
  ULONG Policy() const override { return 0x11; }
};

TEST_F(HeldPassTest, AFileFlushWaitsForTheImageOfWritesThatCompletedWhileItWasHeld) {
  std::shared_ptr<ksim::DiskGate> read = Disk().Hold({DiskOp::kRead, base_, kPage});
  Bytes buffer(512);
  std::atomic<NTSTATUS> b_status = -1, c_status = -1, flush_status = -1;
  StartThread("reader", [&] { user().Read(file_, 1024, buffer); });
  read->WaitArrived();
  StartThread("b", [&] { b_status = user().Write(file_, 2048, Pattern(512, 22)).Status; });
  // Two requests inside means that `b` has joined the reader. Only then is `c` started, so the two
  // writes arrive in a known order.
  WaitInside(2);
  StartThread("c", [&] { c_status = user().Write(file_, 3072, Pattern(512, 33)).Status; });
  WaitInside(3);
  // The gate for the image is set before the read is released. Set afterwards, the write could
  // reach the disk before there was anything to hold it.
  std::shared_ptr<ksim::DiskGate> image = Disk().Hold({DiskOp::kWrite, base_, kPage});
  read->Release();
  image->WaitArrived();
  // Waits for `c` to complete while the image is still held, with a limit of 100000 steps of 100
  // microseconds, about ten seconds.
  for (int step = 0; c_status == -1; ++step) {
    ASSERT_LT(step, 100000) << "the second write never completed";
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  EXPECT_EQ(c_status, STATUS_SUCCESS);  // its data is only in the held image
  StartThread("flush", [&] { flush_status = user().Flush(file_); });
  // The flush must not reach the disk before the image does.
  for (int step = 0; step < 200 && Transfers(Disk().Records(), DiskOp::kFlush).empty(); ++step) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(Transfers(Disk().Records(), DiskOp::kFlush).empty()) << "flushed while a completed write was held";
  image->Release();
  JoinThreads();
  EXPECT_EQ(b_status, STATUS_SUCCESS);
  EXPECT_EQ(flush_status, STATUS_SUCCESS);
  EXPECT_EQ(Transfers(Disk().Records(), DiskOp::kFlush).size(), 1u);
}

class WriteBackTest : public RequestPathTest {
 protected:
  // With this value a whole-page write stays in the cache as a Dirty page until something flushes
  // it.
  ULONG Policy() const override { return 0x11; }
};

// With IgnoreFlush set, a file flush leaves the cache's pages alone.
class IgnoredFlushTest : public WriteBackTest {
  std::vector<KeldValue> KeldValues() const override { return {{u"IgnoreFlush", 1}}; }
};

TEST_F(IgnoredFlushTest, AFileFlushWritesNothing) {
  Write(0, Pattern(kPage, 9));
  // The caller is told of success although the page is still Dirty and nothing was written.
  EXPECT_EQ(user().Flush(file_), STATUS_SUCCESS);
  EXPECT_TRUE(Transfers(Disk().Records(), DiskOp::kWrite).empty());
  EXPECT_EQ(State(0), PageDirty);
}

// A whole-page write-through write replaces a Dirty page's acknowledged data with its own,
// still on its way to the disk: a file flush issued meanwhile must wait for that transfer.
TEST_F(WriteBackTest, AFileFlushWaitsForTheWriteThatReplacedADirtyPage) {
  // The first data, seed 7, is acknowledged while it exists only in the cache. The write-through
  // open then replaces it with seed 8, so until that transfer lands the disk has neither, and a
  // flush answered now would promise data that is not there.
  Write(0, Pattern(kPage, 7));
  ASSERT_EQ(State(0), PageDirty);
  HANDLE through = Open(kName, FILE_WRITE_THROUGH);
  std::shared_ptr<ksim::DiskGate> gate = Disk().Hold({DiskOp::kWrite, base_, kPage});
  std::atomic<NTSTATUS> write_status = -1, flush_status = -1;
  StartThread("write", [&] { write_status = user().Write(through, 0, Pattern(kPage, 8)).Status; });
  gate->WaitArrived();
  StartThread("flush", [&] { flush_status = user().Flush(file_); });
  for (int step = 0; step < 200 && Transfers(Disk().Records(), DiskOp::kFlush).empty(); ++step) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(Transfers(Disk().Records(), DiskOp::kFlush).empty()) << "flushed before the page's data reached the disk";
  gate->Release();
  JoinThreads();
  EXPECT_EQ(write_status, STATUS_SUCCESS);
  EXPECT_EQ(flush_status, STATUS_SUCCESS);
  EXPECT_EQ(Disk().Peek(base_, kPage), Pattern(kPage, 8));
  user().Close(through);
}

TEST_F(WriteBackTest, AWholePageIsAbsorbedAndAFileFlushWritesItOnce) {
  const ULONG64 writes = Stat(48), cached = Stat(64), absorbed = Stat(120);
  const Bytes data = Pattern(kPage, 9);
  Write(0, data);
  EXPECT_TRUE(Transfers(Disk().Records(), DiskOp::kWrite).empty());
  EXPECT_EQ(Stat(48), writes + 1);
  EXPECT_EQ(Stat(64), cached + 1);
  EXPECT_EQ(Stat(120), absorbed + 4096);
  EXPECT_EQ(Stat(8), 1u);
  EXPECT_EQ(State(0), PageDirty);
  // Read back before the flush, so these bytes come from the Dirty page; the disk still has the
  // original.
  EXPECT_EQ(Read(0, kPage), data);

  EXPECT_EQ(user().Flush(file_), STATUS_SUCCESS);
  EXPECT_EQ(Transfers(Disk().Records(), DiskOp::kWrite), (std::vector<std::pair<int64_t, ULONG>>{{base_, 4096}}));
  EXPECT_EQ(Disk().Peek(base_, kPage), data);
  // The flush cleans the page but keeps it cached.
  EXPECT_EQ(State(0), PageClean);
  EXPECT_EQ(Stat(8), 0u);
}

TEST_F(WriteBackTest, AUserFlushWritesEveryDirtyPageOnceAndLeavesThemClean) {
  for (int page = 0; page < 3; ++page) Write(page * kPage, Pattern(kPage, static_cast<uint8_t>(page)));
  Disk().Clear();
  KcFlushCache(Driver().Cache);
  machine().RunUntilIdle();
  // The three pages are adjacent, yet the write-back sends each as its own transfer.
  EXPECT_EQ(Transfers(Disk().Records(), DiskOp::kWrite).size(), 3u);
  EXPECT_EQ(Stat(8), 0u);
  EXPECT_EQ(Stat(76), 0u);
  for (int page = 0; page < 3; ++page) {
    EXPECT_EQ(State(page * kPage), PageClean);
    EXPECT_EQ(Disk().Peek(base_ + page * kPage, kPage), Pattern(kPage, static_cast<uint8_t>(page)));
  }
  // Nothing dirty: a second flush writes nothing.
  Disk().Clear();
  KcFlushCache(Driver().Cache);
  machine().RunUntilIdle();
  EXPECT_TRUE(Transfers(Disk().Records(), DiskOp::kWrite).empty());
}

TEST_F(WriteBackTest, AFailedWriteBackKeepsThePageDirtyAndTheNextFlushWritesIt) {
  const Bytes data = Pattern(kPage, 3);
  Write(0, data);
  Disk().Fault({DiskOp::kWrite, base_, kPage}, ksim::FaultMode::kAlways);
  // Discards what was logged so far, so that the count below covers only this failure.
  TakeEvents();
  KcFlushCache(Driver().Cache);
  machine().RunUntilIdle();
  EXPECT_EQ(State(0), PageDirty);
  // The failed page still serves the acknowledged data, while the disk keeps its old content.
  // Dropping the page or marking it Clean here would lose the write.
  EXPECT_EQ(Read(0, kPage), data);
  EXPECT_EQ(Disk().Peek(base_, kPage), Original(0, kPage));
  std::vector<ksim::LoggedEvent> events = TakeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].id, KELD_EVENT_SYSTEM_ERROR);
  // A file flush on the failing page tells the caller; a second try logs nothing new.
  EXPECT_EQ(user().Flush(file_), STATUS_IO_DEVICE_ERROR);
  // The same page fails again, but its failure has already been reported, so the log stays quiet
  // while the caller still gets the error.
  EXPECT_TRUE(TakeEvents().empty());

  Disk().ClearFaults();
  KcFlushCache(Driver().Cache);
  machine().RunUntilIdle();
  EXPECT_EQ(State(0), PageClean);
  EXPECT_EQ(Disk().Peek(base_, kPage), data);
}

TEST_F(WriteBackTest, WithTheFaultPermanentUnloadingTriesThreeTimesAndReportsTheLoss) {
  Write(0, Pattern(kPage, 4));
  Disk().Fault({DiskOp::kWrite, base_, kPage}, ksim::FaultMode::kAlways);
  TakeEvents();
  UnloadCache();
  // Three attempts at the one Dirty page, after which the unload gives up and reports the loss
  // instead of retrying for ever.
  EXPECT_EQ(Transfers(Disk().Records(), DiskOp::kWrite).size(), 3u);
  const std::vector<std::u16string> rendered = RenderedEvents();
  const std::u16string lost =
      u"Velqor KORDB KELD encountered an unrecoverable system error.  Lost 1 dirty pages of disk 0\r\n";
  // Searched for among the events rather than compared with the whole list, since the failed
  // writes may be reported too.
  EXPECT_NE(std::find(rendered.begin(), rendered.end(), lost), rendered.end());
}

// The write-back of a page fails while a read and a write wait on it: the read gets the
// page's content, the write fails unapplied, the file flush answers the failure, and the
// one event carries the verbose text.
class VerboseWriteBackTest : public WriteBackTest {
  std::vector<KeldValue> KeldValues() const override { return {{u"EnableEventLogging", 2}}; }
};

TEST_F(VerboseWriteBackTest, WaitersOfAFailedWriteBackGetItsContentOrItsFailure) {
  const Bytes data = Pattern(kPage, 12);
  Write(0, data);
  TakeEvents();
  std::shared_ptr<ksim::DiskGate> gate = Disk().Hold({DiskOp::kWrite, base_, kPage});
  Bytes read(512);
  std::atomic<NTSTATUS> read_status = -1, write_status = -1, flush_status = -1;
  StartThread("flush", [&] { flush_status = user().Flush(file_); });
  gate->WaitArrived();
  // The write waits on the Busy page; a read waits only behind another waiter.
  StartThread("write", [&] { write_status = user().Write(file_, 2048, Pattern(512, 13)).Status; });
  WaitInside(1);
  StartThread("read", [&] { read_status = user().Read(file_, 512, read).Status; });
  WaitInside(2);
  gate->Fail(STATUS_IO_DEVICE_ERROR);
  JoinThreads();
  EXPECT_EQ(read_status.load(), STATUS_SUCCESS);
  // These are bytes 512 to 1023 of the data held in the cache, not of the disk, which never
  // received it.
  EXPECT_EQ(read, Bytes(data.begin() + 512, data.begin() + 1024));
  EXPECT_EQ(write_status.load(), STATUS_IO_DEVICE_ERROR);
  // The flush caused the write-back, so it must hand the failure on to its caller.
  EXPECT_EQ(flush_status.load(), STATUS_IO_DEVICE_ERROR);
  EXPECT_EQ(State(0), PageDirty);
  EXPECT_EQ(Read(0, kPage), data) << "the failed write was not applied";
  EXPECT_EQ(Disk().Peek(base_, kPage), Original(0, kPage));
  const std::vector<ksim::LoggedEvent> events = TakeEvents();
  // One failed transfer gives one event, though three callers were involved.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(Records(events)[0], (EventRecord{KELD_EVENT_SYSTEM_ERROR, {u" Verbose: Write-back failed"}}));
}

// The disk completes every request later, at DISPATCH_LEVEL, where no event can be
// written: the failure's event comes with the next walk, still once.
class AsynchronousWriteBackTest : public VerboseWriteBackTest {
  // Completion now needs the machine's clock to move, so the test has to advance it after starting
  // a write-back.
  ksim::SimDiskOptions DiskOptions() const override {
    ksim::SimDiskOptions options;
    options.completion = ksim::DiskCompletion::kAsynchronous;
    return options;
  }
};

TEST_F(AsynchronousWriteBackTest, AWriteBackFailingAtDispatchLevelIsStillReportedOnce) {
  const Bytes data = Pattern(kPage, 15);
  Write(0, data);
  Disk().Fault({DiskOp::kWrite, base_, kPage}, ksim::FaultMode::kAlways);
  TakeEvents();
  KcFlushCache(Driver().Cache);
  machine().AdvanceBy(std::chrono::milliseconds(1));  // past the disk's latency
  EXPECT_EQ(State(0), PageDirty);
  // This flush tries the page again and fails as well. Together with the first failure it must
  // still leave exactly one event.
  EXPECT_EQ(user().Flush(file_), STATUS_IO_DEVICE_ERROR);
  const std::vector<ksim::LoggedEvent> events = TakeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(Records(events)[0], (EventRecord{KELD_EVENT_SYSTEM_ERROR, {u" Verbose: Write-back failed"}}));
  EXPECT_EQ(user().Flush(file_), STATUS_IO_DEVICE_ERROR);
  EXPECT_TRUE(TakeEvents().empty());
  EXPECT_EQ(Read(0, kPage), data);
}

// Content that no load can decode is never served: a Clean page is read from the disk
// instead; a Dirty one is lost, its read fails and the loss is logged.
TEST_F(RequestPathTest, AnUndecodableCleanPageIsReadFromTheDiskInstead) {
  EXPECT_EQ(Read(0, kPage), Original(0, kPage));
  ASSERT_EQ(State(0), PageClean);
  ASSERT_TRUE(CorruptPageBlocks(0, base_));
  Disk().Clear();
  EXPECT_EQ(Read(0, kPage), Original(0, kPage));
  // The content of a Clean page is on the disk too, so the whole page can be read again and the
  // caller notices nothing.
  EXPECT_EQ(Transfers(Disk().Records(), DiskOp::kRead), (std::vector<std::pair<int64_t, ULONG>>{{base_, 4096}}));
}

TEST_F(WriteBackTest, AnUndecodableDirtyPageFailsItsReadAndIsReportedLost) {
  Write(0, Pattern(kPage, 14));
  ASSERT_TRUE(CorruptPageBlocks(0, base_));
  TakeEvents();
  // A Dirty page is the only copy of its data. Falling back to the disk would return the older
  // content as if the write had never been acknowledged, so the read must fail.
  Read(0, kPage, STATUS_IO_DEVICE_ERROR);
  machine().RunUntilIdle();
  EXPECT_EQ(State(0), PageFree);
  EXPECT_EQ(Stat(8), 0u);
  const std::vector<std::u16string> rendered = RenderedEvents();
  const std::u16string lost =
      u"Velqor KORDB KELD encountered an unrecoverable system error.  Lost 1 dirty pages of disk 0\r\n";
  EXPECT_EQ(rendered, std::vector<std::u16string>{lost});
}

// A global, because the stop observer is a plain function that receives nothing but the step
// number.
ksim::SimDisk* marked_disk = nullptr;

void MarkDisconnect(ULONG step) {
  // Puts a mark among the disk's records in their order of arrival, so that the writes before and
  // after this step can be counted apart.
  if (step == 8) marked_disk->Mark("KeldDf disconnect");
}

TEST_F(WriteBackTest, UnloadingWritesEveryDirtyPageBeforeTheFiltersAreCutOff) {
  for (int page = 0; page < 10; ++page) Write(page * kPage, Pattern(kPage, static_cast<uint8_t>(40 + page)));
  marked_disk = &Disk();
  KcStopObserver = MarkDisconnect;
  UnloadCache();
  // The observer outlives the test, so it is taken away before the next one runs.
  KcStopObserver = nullptr;
  const std::vector<DiskRecord> records = Disk().Records();
  const auto mark =
      std::find_if(records.begin(), records.end(), [](const DiskRecord& r) { return r.op == DiskOp::kMark; });
  ASSERT_NE(mark, records.end());
  // Ten writes ahead of the mark and none behind it: after the cut-off the dirty data could no
  // longer get to the disk by this path.
  EXPECT_EQ(Transfers(std::vector<DiskRecord>(records.begin(), mark), DiskOp::kWrite).size(), 10u);
  EXPECT_TRUE(Transfers(std::vector<DiskRecord>(mark, records.end()), DiskOp::kWrite).empty());
  EXPECT_EQ(Driver().Cache, nullptr);
  EXPECT_EQ(ReadKeld(u"CacheIsRunning"), 0u);
  EXPECT_EQ(CacheState(), static_cast<LONG>(KC_STATE_STOPPED));
  EXPECT_EQ(machine().PoolLeakReport("KeldCache"), "");
  for (int page = 0; page < 10; ++page) {
    EXPECT_EQ(Disk().Peek(base_ + page * kPage, kPage), Pattern(kPage, static_cast<uint8_t>(40 + page)));
  }
}

// Atomic because the unloading thread stores it while the test's thread polls it.
std::atomic<ULONG> stop_step{0};

void NoteStep(ULONG step) { stop_step = step; }

// The stop's emptying waits for a page whose write-back is held at the disk.
TEST_F(WriteBackTest, UnloadingWaitsForTheIoOfBusyPages) {
  const Bytes data = Pattern(kPage, 62);
  Write(0, data);
  std::shared_ptr<ksim::DiskGate> gate = Disk().Hold({DiskOp::kWrite, base_, kPage});
  StartThread("flush", [&] { KcFlushCache(Driver().Cache); });
  gate->WaitArrived();
  // The gate holds the write-back, so the page must be Busy, neither Dirty nor Clean, before the
  // unload begins.
  ASSERT_EQ(State(0), PageBusy);
  stop_step = 0;
  KcStopObserver = NoteStep;
  std::atomic<bool> unloaded = false;
  StartThread("unload", [&] {
    UnloadCache();
    unloaded = true;
  });
  // Moves simulated time on until the stop reaches step 5, for at most 100000 steps of 100
  // microseconds, ten simulated seconds.
  for (int step = 0; step < 100000 && stop_step < 5; ++step) machine().AdvanceBy(std::chrono::microseconds(100));
  // Twenty more milliseconds give the stop time to go past the held page if it were going to. It
  // must still be at step 5 afterwards.
  machine().AdvanceBy(std::chrono::milliseconds(20));
  EXPECT_FALSE(unloaded.load());
  EXPECT_EQ(stop_step.load(), 5u) << "the stop went on past a page whose write was held";
  gate->Release();
  JoinThreads();
  KcStopObserver = nullptr;
  EXPECT_TRUE(unloaded.load());
  // The held write was the only one: the stop waited for it instead of sending the page a second
  // time.
  EXPECT_EQ(Transfers(Disk().Records(), DiskOp::kWrite), (std::vector<std::pair<int64_t, ULONG>>{{base_, 4096}}));
  EXPECT_EQ(Disk().Peek(base_, kPage), data);
}

// The shut-down request reaches the cache before the machine powers its disks down: by
// then every dirty page is written, once, ahead of the disk's power request.
TEST_F(WriteBackTest, TheMachinesShutDownWritesEveryDirtyPageOnce) {
  for (int page = 0; page < 10; ++page) Write(page * kPage, Pattern(kPage, static_cast<uint8_t>(50 + page)));
  ksim::SimDisk& disk = Disk();
  machine().ShutDown();
  const std::vector<DiskRecord> records = disk.Records();
  const auto power =
      std::find_if(records.begin(), records.end(), [](const DiskRecord& r) { return r.op == DiskOp::kPower; });
  ASSERT_NE(power, records.end()) << "no power request reached the disk";
  EXPECT_EQ(Transfers(std::vector<DiskRecord>(records.begin(), power), DiskOp::kWrite).size(), 10u);
  // Ten in total and ten ahead of the power request, so no page is written twice and none after
  // it.
  EXPECT_EQ(Transfers(records, DiskOp::kWrite).size(), 10u);
  for (int page = 0; page < 10; ++page) {
    EXPECT_EQ(disk.Peek(base_ + page * kPage, kPage), Pattern(kPage, static_cast<uint8_t>(50 + page)));
  }
}

TEST_F(WriteBackTest, APurgeWritesTheDisksDirtyPagesAndFreesItsCleanOnes) {
  for (int page = 0; page < 3; ++page) Write(page * kPage, Pattern(kPage, static_cast<uint8_t>(page)));
  // The flush makes all three pages Clean, and the write below makes page 0 Dirty again. The purge
  // thus meets both kinds and has exactly one page to write.
  EXPECT_EQ(user().Flush(file_), STATUS_SUCCESS);
  const Bytes data = Pattern(kPage, 60);
  Write(0, data);
  Disk().Clear();
  EXPECT_EQ(KcPurgeDevice(Disk().pdo()), STATUS_SUCCESS);
  EXPECT_EQ(Transfers(Disk().Records(), DiskOp::kWrite), (std::vector<std::pair<int64_t, ULONG>>{{base_, 4096}}));
  // The purge must not return while a write is under way, as its caller may change the disk right
  // afterwards.
  EXPECT_EQ(KcRead(Driver().Cache->InFlightCacheWrites), 0);
  for (int page = 0; page < 3; ++page) EXPECT_EQ(State(page * kPage), PageFree);
  EXPECT_EQ(Disk().Peek(base_, kPage), data);
}

// A second disk, F:, with a tracked file laid out as E:'s; on each disk the file's page 0
// is Dirty and its page 1 Clean. A cluster move on E: purges E: alone before SimFs moves
// anything; a stop of F: writes F:'s dirty page before the disk is let go.
TEST_F(WriteBackTest, AMovePurgesOnlyItsDiskAndAStoppedDiskIsWrittenFirst) {
  ksim::SimDisk& f = ksim::SimDisk::Create({});
  ASSERT_EQ(machine().AddDisk(f.pdo()), STATUS_SUCCESS);
  machine().AssignDriveLetter(f.pdo(), u'F');
  HANDLE plain = Open(u"F:\\data.bin");
  // Seed 2 here against seed 1 on E:, so the content of the two files differs.
  ASSERT_EQ(user().Write(plain, 0, Pattern(kFileBytes, 2)).Status, STATUS_SUCCESS);
  const ksim::SimFsVolume* f_volume = ksim::SimFsVolume::Of(f.pdo());
  const int64_t f_base = static_cast<int64_t>(f_volume->Extents(user().FileOf(plain))[0].lcn) * kPage;
  user().Close(plain);
  ASSERT_TRUE(AddTracked(u"F:\\data.bin", Policy()));
  // The index in the disk table is also the disk number that pages are looked up by, so the slot
  // found here is what `StateOn` needs for F:.
  USHORT f_slot = 0;
  for (; f_slot < KC_DISK_TABLE_SLOTS; ++f_slot) {
    const KeldDiskExtension* disk = Driver().DiskTable[f_slot];
    if (disk && disk->PhysicalDevice == f.pdo()) break;
  }
  ASSERT_LT(f_slot, KC_DISK_TABLE_SLOTS) << "F: was never registered";
  HANDLE f_file = Open(u"F:\\data.bin");
  const Bytes e_data = Pattern(kPage, 63), f_data = Pattern(kPage, 64);
  for (HANDLE file : {file_, f_file}) {
    for (int page = 0; page < 2; ++page) {
      ASSERT_EQ(user().Write(file, page * kPage, Pattern(kPage, static_cast<uint8_t>(page))).Status, STATUS_SUCCESS);
    }
    // The flush turns both pages Clean, and the write that follows makes page 0 Dirty again with
    // data of its own for each disk.
    ASSERT_EQ(user().Flush(file), STATUS_SUCCESS);
    ASSERT_EQ(user().Write(file, 0, file == file_ ? e_data : f_data).Status, STATUS_SUCCESS);
  }
  ASSERT_EQ(StateOn(f_slot, f_base), PageDirty);
  ASSERT_EQ(StateOn(f_slot, f_base + kPage), PageClean);
  Disk().Clear();
  f.Clear();

  HANDLE volume = nullptr;
  ASSERT_EQ(user().OpenFile(u"E:", CreateOptions(FILE_OPEN, 0), &volume), STATUS_SUCCESS);
  // The file's last cluster, 65536 / 4096 - 1 = 15, moves to the last cluster of the volume. Pages
  // 0 and 1 are not part of the move, yet the purge must cover them.
  const int64_t last = kFileBytes / kPage - 1;
  const auto target = static_cast<int64_t>(Fs().Image().cluster_count) - 1;
  // Moving a cluster begins with reading it, so holding that read stops the move just as it
  // starts. Everything the purge had to do must be finished by then.
  std::shared_ptr<ksim::DiskGate> moved = Disk().Hold({DiskOp::kRead, base_ + last * kPage, kPage});
  NTSTATUS move_status = -1;
  StartThread("move", [&] { move_status = user().MoveFile(volume, file_, last, target, 1); });
  moved->WaitArrived();
  EXPECT_EQ(Stat(76), 0u) << "a cache write was in flight when the move reached the disk";
  EXPECT_EQ(Transfers(Disk().Records(), DiskOp::kWrite), (std::vector<std::pair<int64_t, ULONG>>{{base_, 4096}}));
  moved->Release();
  JoinThreads();
  EXPECT_EQ(move_status, STATUS_SUCCESS);
  EXPECT_EQ(Disk().Peek(base_, kPage), e_data);
  EXPECT_EQ(State(0), PageFree);
  EXPECT_EQ(State(kPage), PageFree);
  // Nothing was sent to F: and its pages keep their states, so the purge went by disk and not over
  // the whole cache.
  EXPECT_TRUE(f.Records().empty());
  EXPECT_EQ(StateOn(f_slot, f_base), PageDirty);
  EXPECT_EQ(StateOn(f_slot, f_base + kPage), PageClean);

  user().Close(f_file);
  EXPECT_EQ(machine().SendPnp(f.pdo(), IRP_MN_STOP_DEVICE), STATUS_SUCCESS);
  // Only page 0 was Dirty, so the stop writes one page; the Clean page 1 is freed without a
  // transfer.
  EXPECT_EQ(Transfers(f.Records(), DiskOp::kWrite), (std::vector<std::pair<int64_t, ULONG>>{{f_base, 4096}}));
  EXPECT_EQ(f.Peek(f_base, kPage), f_data);
  EXPECT_EQ(Driver().DiskTable[f_slot], nullptr);
  EXPECT_EQ(StateOn(f_slot, f_base), PageFree);
  EXPECT_EQ(StateOn(f_slot, f_base + kPage), PageFree);
  user().Close(volume);
}

TEST_F(WriteBackTest, TheDirtyPagesOfAnUnregisteredDiskAreDroppedWithoutIo) {
  Write(0, Pattern(kPage, 61));
  KeldDiskExtension* disk = Driver().DiskTable[0];
  ASSERT_NE(disk, nullptr);
  // Page 0 is now Dirty for a disk that is no longer in the table. The next flush has nowhere to
  // send it and must drop it rather than keep it or count it as dirty for ever.
  KcUnregisterDisk(disk);
  Disk().Clear();
  KcFlushCache(Driver().Cache);
  machine().RunUntilIdle();
  EXPECT_TRUE(Disk().Records().empty());
  EXPECT_EQ(State(0), PageFree);
  EXPECT_EQ(Stat(8), 0u);
  // Registers the disk again, so that the fixture ends with it in the table as at the start.
  KcRegisterDisk(disk);
}

class MergeTest : public RequestPathTest {
  ULONG Policy() const override { return 0x91; }
};

// The first write finds no page, so the cache reads it whole and merges the 512 bytes. The second
// finds the page Dirty and changes it in place, hence a single read and no write until the flush.
TEST_F(MergeTest, TwoPartialWritesToAnUncachedPageAreMergedIntoOneDirtyPage) {
  const Bytes a = Pattern(512, 70), b = Pattern(512, 90);
  Write(0, a);
  Write(1024, b);
  EXPECT_EQ(Transfers(Disk().Records(), DiskOp::kRead), (std::vector<std::pair<int64_t, ULONG>>{{base_, 4096}}));
  EXPECT_TRUE(Transfers(Disk().Records(), DiskOp::kWrite).empty());
  EXPECT_EQ(State(0), PageDirty);
  Bytes image = Original(0, kPage);
  std::memcpy(image.data(), a.data(), 512);
  std::memcpy(image.data() + 1024, b.data(), 512);
  EXPECT_EQ(Read(0, kPage), image);
  EXPECT_EQ(user().Flush(file_), STATUS_SUCCESS);
  EXPECT_EQ(Disk().Peek(base_, kPage), image);
}

class WriteThroughTest : public RequestPathTest {
  // With this value written data reaches the disk before the caller completes and the page stays
  // cached Clean, even on an open that did not ask for write-through.
  ULONG Policy() const override { return 0xF2; }
};

TEST_F(WriteThroughTest, AWholePageGoesToDiskOnceAndStaysCachedClean) {
  HANDLE through = Open(kName, FILE_WRITE_THROUGH);
  const ULONG64 absorbed = Stat(120), written = Stat(144), hits = Stat(88);
  const Bytes data = Pattern(kPage, 5);
  ASSERT_EQ(user().Write(through, 0, data).Status, STATUS_SUCCESS);
  const std::vector<DiskRecord> records = Disk().Records();
  ASSERT_EQ(Transfers(records, DiskOp::kWrite), (std::vector<std::pair<int64_t, ULONG>>{{base_, 4096}}));
  for (const DiskRecord& record : records) {
    if (record.op == DiskOp::kWrite) {
      // The flag has to survive the way down through the cache's own transfer, or the disk could
      // answer from its write cache.
      EXPECT_TRUE(record.flags & SL_WRITE_THROUGH);
    }
  }
  EXPECT_EQ(State(0), PageClean);
  EXPECT_EQ(Stat(144), written + 4096);
  // The bytes count as written through, not as absorbed, because the page was never Dirty.
  EXPECT_EQ(Stat(120), absorbed);
  Disk().Clear();
  EXPECT_EQ(Read(0, kPage), data);
  EXPECT_TRUE(Disk().Records().empty());
  EXPECT_EQ(Stat(88), hits + 4096);
  user().Close(through);
}

TEST_F(WriteThroughTest, APartialWriteIsMergedAndWrittenBeforeItCompletes) {
  const Bytes a = Pattern(512, 33);
  Write(1024, a);
  EXPECT_EQ(Transfers(Disk().Records(), DiskOp::kRead), (std::vector<std::pair<int64_t, ULONG>>{{base_, 4096}}));
  // The whole merged page is written, not the caller's 512 bytes, so the disk and the cached page
  // are identical when the write completes.
  EXPECT_EQ(Transfers(Disk().Records(), DiskOp::kWrite), (std::vector<std::pair<int64_t, ULONG>>{{base_, 4096}}));
  Bytes image = Original(0, kPage);
  std::memcpy(image.data() + 1024, a.data(), 512);
  EXPECT_EQ(Disk().Peek(base_, kPage), image);
  EXPECT_EQ(State(0), PageClean);
  EXPECT_EQ(Stat(8), 0u);
  Disk().Clear();
  EXPECT_EQ(Read(0, kPage), image);
  EXPECT_TRUE(Disk().Records().empty());
}

TEST_F(WriteThroughTest, APartialReadFillsThePageAndLaterReadsOfItHit) {
  const ULONG64 inserted = Stat(104), filled = Stat(112);
  EXPECT_EQ(Read(1024, 512), Original(1024, 512));
  EXPECT_EQ(Transfers(Disk().Records(), DiskOp::kRead), (std::vector<std::pair<int64_t, ULONG>>{{base_, 4096}}));
  EXPECT_EQ(State(0), PageClean);
  EXPECT_EQ(Stat(104), inserted + 4096);
  EXPECT_EQ(Stat(112), filled + 4096);
  Disk().Clear();
  // Another part of the same page, which the first reader did not ask for, is served without the
  // disk.
  EXPECT_EQ(Read(2048, 512), Original(2048, 512));
  EXPECT_TRUE(Disk().Records().empty());
}

TEST_F(WriteThroughTest, AFailedFillFailsTheReadAndLeavesNoPage) {
  Disk().Fault({DiskOp::kRead, base_, kPage}, ksim::FaultMode::kOnce);
  Read(1024, 512, STATUS_IO_DEVICE_ERROR);
  EXPECT_EQ(State(0), PageFree);
  // The fault strikes once, so this read must succeed. It also shows that the failed fill left no
  // Busy page for later readers to wait on.
  EXPECT_EQ(Read(1024, 512), Original(1024, 512));
}

// Removable, read-only and floppy disks (the characteristics of the parameter) are
// never cached.
class NeverCachedTest : public RequestPathTest, public ::testing::WithParamInterface<ULONG> {
  ksim::SimDiskOptions DiskOptions() const override {
    ksim::SimDiskOptions options;
    options.characteristics = GetParam();
    return options;
  }
};

// The small read keeps its own offset and length instead of being widened to a page, and the
// 8192-byte read goes down again when repeated. Under this policy it would otherwise have been
// served from the cache the second time.
TEST_P(NeverCachedTest, EveryRequestReachesTheDiskUnchanged) {
  Read(1024, 512);
  Read(0, 8192);
  Read(0, 8192);
  EXPECT_EQ(Transfers(Disk().Records(), DiskOp::kRead),
            (std::vector<std::pair<int64_t, ULONG>>{{base_ + 1024, 512}, {base_, 8192}, {base_, 8192}}));
  EXPECT_EQ(Stat(4), 0u);
}

INSTANTIATE_TEST_SUITE_P(Characteristics, NeverCachedTest, ::testing::Values(0x1, 0x2, 0x4));

// A partition that ends 2048 bytes into the file's third page: that page is never
// filled, its reads pass through, while the pages before it fill as usual.
class PartitionEndTest : public RequestPathTest {
  ULONG Policy() const override { return 0xF2; }
  ksim::SimDiskOptions DiskOptions() const override {
    ksim::SimDiskOptions options;
    // 10240 bytes. Page 2 begins at 8192 and would end at 12288, so filling it would read 2048
    // bytes past the partition's end.
    options.partition_length = 2 * kPage + 2048;
    return options;
  }
};

TEST_F(PartitionEndTest, AReadInTheLastPartialPagePassesThroughAndIsNeverFilled) {
  // The partition length counts from the start of the disk, so the page arithmetic of this test
  // holds only if the file starts there too.
  ASSERT_EQ(base_, 0) << "the file is expected at the volume's start";
  EXPECT_EQ(Read(2 * kPage + 512, 512), Original(2 * kPage + 512, 512));
  EXPECT_EQ(Read(2 * kPage + 512, 512), Original(2 * kPage + 512, 512));
  // Two identical transfers: the second read found nothing cached, and neither was widened to the
  // page.
  EXPECT_EQ(Transfers(Disk().Records(), DiskOp::kRead),
            (std::vector<std::pair<int64_t, ULONG>>{{2 * kPage + 512, 512}, {2 * kPage + 512, 512}}));
  EXPECT_EQ(State(2 * kPage), PageFree);
  Disk().Clear();
  EXPECT_EQ(Read(512, 512), Original(512, 512));
  EXPECT_EQ(Transfers(Disk().Records(), DiskOp::kRead), (std::vector<std::pair<int64_t, ULONG>>{{0, 4096}}));
  EXPECT_EQ(State(0), PageClean);
}

// A seeded mix of reads, writes and flushes against a model of the file, on each policy:
// every read returns the model, and once the cache is emptied the disk holds it.
class ModelTest : public RequestPathTest, public ::testing::WithParamInterface<ULONG> {
  ULONG Policy() const override { return GetParam(); }
};

TEST_P(ModelTest, ReadsAndTheEmptiedDiskEqualTheModel) {
  Bytes model = Pattern(kFileBytes, 1);
  // Seeded with the policy, so each policy gets its own fixed sequence and a failure can be
  // replayed.
  std::mt19937 random(GetParam());
  for (int op = 0; op < 400; ++op) {
    // 512 to 12288 bytes in whole sectors, so a request can lie within one page or touch up to
    // four.
    const ULONG length = 512 * (1 + random() % 24);
    // Picks a sector-aligned start that keeps the request inside the file. For 12288 bytes there
    // are 105 choices, the last being 104 * 512 = 53248, which ends exactly at 65536.
    const int64_t offset = 512 * static_cast<int64_t>(random() % ((kFileBytes - length) / 512 + 1));
    // About three in eight operations write and three in eight read; the rest are split between a
    // flush of the file and a flush of the whole cache.
    switch (random() % 8) {
      case 0:
        EXPECT_EQ(user().Flush(file_), STATUS_SUCCESS);
        break;
      case 1:
        KcFlushCache(Driver().Cache);
        break;
      case 2:
      case 3:
      case 4: {
        const Bytes data = Pattern(length, static_cast<uint8_t>(op));
        Write(offset, data);
        std::memcpy(model.data() + offset, data.data(), length);
        break;
      }
      default:
        // An assertion that ends the test, because after the first difference the later
        // comparisons would say nothing new. The operation number identifies the step in the
        // replayed sequence.
        ASSERT_EQ(Read(offset, length), Bytes(model.begin() + offset, model.begin() + offset + length))
            << "op " << op << " at " << offset << " length " << length;
    }
  }
  machine().RunUntilIdle();
  EXPECT_EQ(Stat(72), 0u);
  // Writes out whatever is still Dirty, so that the disk alone can be compared with the model. The
  // check before it makes sure no request is still changing pages.
  KcEmptyCache(Driver().Cache);
  EXPECT_EQ(Disk().Peek(base_, kFileBytes), model);
}

INSTANTIATE_TEST_SUITE_P(Policies, ModelTest, ::testing::Values(0x11, 0x91, 0xF1, 0xF2, 0x22, 0x04, 0x19));

}  // namespace
}  // namespace keld::testing

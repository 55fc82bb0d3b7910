// The control device through "\\.\KeldCache": status, statistics and settings, the
// refusals, the tracked-name and open-file codes, the connect codes of a kernel-mode
// sender, and the rights a caller needs for the codes that change or list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "keld/drivers/cache/driver_entry.h"
#include "keld/drivers/cache/filter_connection.h"
#include "keld/drivers/cache/page_cache.h"
#include "keld/drivers/cache/start_stop.h"
#include "keld/drivers/cache/testing/store_fixture.h"
#include "keld/drivers/testing/keld_control.h"
#include "keld/drivers/testing/keld_sim_machine_test.h"

namespace keld::testing {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr ULONG kPage = 4096;

// Adds no terminator; a test that needs a NUL puts it in the text or appends two zero bytes.
Bytes Utf16(std::u16string_view text) {
  Bytes bytes(text.size() * 2);
  std::memcpy(bytes.data(), text.data(), bytes.size());
  return bytes;
}

// Starts each test with the cache running, an administrator's control handle open and no pending
// events, so that whatever is logged later belongs to the test.
class ControlTest : public KeldSimMachineTest {
 protected:
  // Level 2 puts the message text into the events. QuietAddTest shows what levels 0 and 1 leave of
  // it.
  std::vector<KeldValue> KeldValues() const override { return {{u"EnableEventLogging", 2}}; }
  void SetUp() override {
    KeldSimMachineTest::SetUp();
    WarmChunkPool(4);
    control_.emplace(User(500, true));
    ASSERT_EQ(control_->open_status(), STATUS_SUCCESS);
    TakeEvents();
  }
  void TearDown() override {
    // Closed before the base class tears the machine down, because no handle may stay open across
    // the unload.
    control_.reset();
    KeldSimMachineTest::TearDown();
  }
  KeldControl& control() { return *control_; }
  // Takes the events out of the log, so each call returns what was logged since the last one. An
  // event with another id fails the test.
  std::vector<std::u16string> EventStrings() {
    std::vector<std::u16string> strings;
    for (const ksim::LoggedEvent& event : TakeEvents()) {
      EXPECT_EQ(event.id, KELD_EVENT_SYSTEM_ERROR);
      for (const std::u16string& text : event.strings) strings.push_back(text);
    }
    return strings;
  }
  size_t DiskWrites() {
    size_t writes = 0;
    for (const ksim::DiskRecord& record : Disk().Records()) writes += record.op == ksim::DiskOp::kWrite;
    return writes;
  }
  // Optional so that a test can close the handle early, as the stopping test does before it
  // unloads the cache.
  std::optional<KeldControl> control_;
};

TEST_F(ControlTest, StatusAnswersTwelveBytesWithBothFiltersConnected) {
  // One byte less than the structure, the largest output that must still be refused.
  const ksim::IoctlAnswer short_answer = control().Status(11);
  EXPECT_EQ(short_answer.status, STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(short_answer.information, 0u);
  const ksim::IoctlAnswer answer = control().Status(12);
  EXPECT_EQ(answer.status, STATUS_SUCCESS);
  // Little-endian: the version word 0x66, the state word 2, the two connected flags, then two zero
  // bytes that fill the structure up to 12.
  EXPECT_EQ(answer.bytes, (Bytes{0x66, 0, 0, 0, 2, 0, 0, 0, 1, 1, 0, 0}));
}

TEST_F(ControlTest, StatisticsAndSettingsAreCutToTheOutput) {
  const ksim::IoctlAnswer hundred = control().Statistics(100);
  EXPECT_EQ(hundred.status, STATUS_SUCCESS);
  EXPECT_EQ(hundred.bytes.size(), 100u);
  EXPECT_EQ(KeldControl::WordAt(hundred, 0), 22u);
  // Requests in progress and writes in flight come from the cache at each read.
  KeldPageCache* cache = KcDriver.Cache;
  // Written straight into the cache to show that the handler fetches both counters at query time;
  // they must turn up in the answer at offsets 72 and 76.
  InterlockedExchange(&cache->OutstandingRequests, 2);
  InterlockedExchange(&cache->InFlightCacheWrites, 3);
  const ksim::IoctlAnswer all = control().Statistics(1000);
  // Put back before the checks, since no real requests stand behind these numbers.
  InterlockedExchange(&cache->OutstandingRequests, 0);
  InterlockedExchange(&cache->InFlightCacheWrites, 0);
  // An output of 1000 bytes is larger than the block, so the answer stops at the block's own size,
  // where the query above was cut to 100.
  EXPECT_EQ(all.information, 472u);
  EXPECT_EQ(KeldControl::WordAt(all, 72), 2u);
  EXPECT_EQ(KeldControl::WordAt(all, 76), 3u);
  for (size_t reserved : {20, 276, 312, 316, 320, 324, 368, 372, 380, 464, 468}) {
    EXPECT_EQ(KeldControl::WordAt(all, reserved), 0u) << reserved;
  }
  const ksim::IoctlAnswer settings = control().Settings(1000);
  EXPECT_EQ(settings.status, STATUS_SUCCESS);
  EXPECT_EQ(settings.information, 200u);
  EXPECT_EQ(KeldControl::WordAt(settings, 0), KELD_SETTINGS_LAYOUT);
  EXPECT_EQ(KeldControl::WordAt(settings, 84), 0u);
}

TEST_F(ControlTest, CodesOutsideTheTableAndInternalOnesFromUserModeAreRefused) {
  // The two literal codes have no case in the handler. The connect codes do, but from user mode
  // they arrive as ordinary device-control requests and not as internal ones.
  for (ULONG code : {0xD9170010u, IOCTL_KELD_CONNECT_DISK_FILTER, IOCTL_KELD_CONNECT_FS_FILTER,
                     IOCTL_KELD_GET_PAGING_FILES, 0xD9170060u}) {
    const ksim::IoctlAnswer answer = control().Send(code, Bytes(8, 0x11), 96);
    EXPECT_EQ(answer.status, STATUS_INVALID_DEVICE_REQUEST) << std::hex << code;
    EXPECT_EQ(answer.information, 0u) << std::hex << code;
  }
  // The input of 8 bytes has the length of a filter entry, so the unchanged status shows that the
  // connects were refused before anything was stored.
  EXPECT_EQ(control().Status().bytes, (Bytes{0x66, 0, 0, 0, 2, 0, 0, 0, 1, 1, 0, 0}));
}

struct InternalAnswer {
  NTSTATUS status;
  ULONG_PTR information;
  Bytes output;
};

// A request from kernel mode, internal or not.
InternalAnswer SendKernel(ULONG code, const Bytes& input, ULONG output_length, bool internal = true) {
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, u"\\Device\\KeldCache");
  PFILE_OBJECT file = nullptr;
  PDEVICE_OBJECT device = nullptr;
  // On success this takes a reference on the file object, which is dropped at the end. On failure
  // the caller gets the open's status and no output.
  InternalAnswer answer{IoGetDeviceObjectPointer(&name, FILE_ALL_ACCESS, &file, &device), 0, {}};
  if (!NT_SUCCESS(answer.status)) return answer;
  // Filled with 0xEE so that bytes the driver did not write differ from zeros it did write.
  answer.output.assign(output_length, 0xEE);
  Bytes in = input;
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IO_STATUS_BLOCK io{};
  // The internal flag selects the IRP's major function, which is what the handler tests for
  // connects. The I/O manager frees this IRP on completion, so it is not touched after the call.
  PIRP irp = IoBuildDeviceIoControlRequest(code, device, in.data(), static_cast<ULONG>(in.size()),
                                           answer.output.data(), output_length, internal ? TRUE : FALSE, &done, &io);
  answer.status = IoCallDriver(device, irp);
  if (answer.status == STATUS_PENDING) {
    // The event, the status block, the input copy and the output belong to this call, so it must
    // not return before the request is done. The final status is then in io.
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    answer.status = io.Status;
  }
  answer.information = io.Information;
  ObDereferenceObject(file);
  return answer;
}

// Carries the results from the stop observer to the test, as the observer is a plain function and
// cannot capture the fixture.
struct StopProbe {
  ksim::SimDisk* disk = nullptr;
  InternalAnswer answer{};
  size_t writes_before = 0;
  size_t writes_after = 0;
  // Needed because the defaults alone, a status of 0 and two equal counts, would pass the other
  // checks even if the observer never reached its step.
  bool ran = false;
};
StopProbe stop_probe;

size_t WritesOf(const ksim::SimDisk& disk) {
  size_t writes = 0;
  for (const ksim::DiskRecord& record : disk.Records()) writes += record.op == ksim::DiskOp::kWrite;
  return writes;
}

// Once the state has left running: a dirty page of E: that a flush would write. The
// request comes from kernel mode, as no handle may stay open across the unload.
void FlushWhileStopping(ULONG step) {
  if (step != 7) return;
  PutPage(40 * kPage, 0, PageDirty, 2);
  // Counted right around the request, so writes from earlier parts of the stop do not blur the
  // result.
  stop_probe.writes_before = WritesOf(*stop_probe.disk);
  // Sent as an ordinary device-control request, not an internal one. It needs no administrator,
  // since a kernel-mode requester passes the privilege check.
  stop_probe.answer = SendKernel(IOCTL_KELD_FLUSH, {}, 0, false);
  stop_probe.writes_after = WritesOf(*stop_probe.disk);
  stop_probe.ran = true;
}

TEST_F(ControlTest, AFlushWhileTheCacheStopsAnswersSuccessAndWritesNothing) {
  stop_probe = StopProbe{};
  stop_probe.disk = &Disk();
  control_.reset();  // no handle stays open across the unload
  // Set only around the unload; left in place, it would run in the stop of later tests as well.
  KcStopObserver = FlushWhileStopping;
  UnloadCache();
  KcStopObserver = nullptr;
  ASSERT_TRUE(stop_probe.ran);
  EXPECT_EQ(stop_probe.answer.status, STATUS_SUCCESS);
  EXPECT_EQ(stop_probe.answer.information, 0u);
  // The flush handler reports success whether or not something was flushed, so only the disk
  // records show that the dirty page stayed unwritten.
  EXPECT_EQ(stop_probe.writes_after, stop_probe.writes_before);
}

// --- Adding and removing tracked names ---

struct NamedCase {
  // Becomes part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* label;
  Bytes input;
  NTSTATUS status;
  std::u16string event;  // empty: none
};

// The declared count and the characters are given separately so that they can disagree; pad adds
// zero bytes after the name.
Bytes Named(ULONG word, uint16_t name_bytes, std::u16string_view characters, size_t pad = 0) {
  Bytes input = KeldControl::NamedInput(word, name_bytes, characters);
  input.resize(input.size() + pad);
  return input;
}

// The explicit length keeps the NUL in the view: 8 characters and the NUL make 18 bytes, which
// with the 6-byte header give an input of 24.
constexpr std::u16string_view kX{u"C:\\x.dat\0", 9};

class AddFileTest : public ControlTest, public ::testing::WithParamInterface<NamedCase> {};

TEST_P(AddFileTest, AMalformedAddIsRefusedAndLogged) {
  const NamedCase& c = GetParam();
  const ksim::IoctlAnswer answer = control().Send(IOCTL_KELD_ADD_FILE, c.input);
  EXPECT_EQ(answer.status, c.status);
  EXPECT_EQ(answer.information, 0u);
  const std::vector<std::u16string> expected = c.event.empty() ? std::vector<std::u16string>{}
                                                               : std::vector<std::u16string>{c.event};
  EXPECT_EQ(EventStrings(), expected);
}

const std::u16string kTooSmall = u" Verbose: Cannot Add File: User buffer too small";
const std::u16string kBadPolicy = u" Verbose: Cannot Add File: Invalid caching policy";
const std::u16string kInconsistent = u" Verbose: Cannot Add File: Inconsistent user buffer";

// Each row gets past the checks before the one it names. A count of 1000 would need 1006 bytes.
// NoNul has a fitting count of 16 but no terminator. InputTooLong sends 28 bytes where 18 name
// bytes allow 26. NotAPath passes the input checks and is refused when the name is added, hence
// the other status and no event.
INSTANTIATE_TEST_SUITE_P(
    Inputs, AddFileTest,
    ::testing::Values(NamedCase{"SevenBytes", Bytes(7, 0), STATUS_INVALID_PARAMETER, kTooSmall},
                      NamedCase{"PolicyThree", Named(3, 18, kX), STATUS_INVALID_PARAMETER, kBadPolicy},
                      NamedCase{"Policy256", Named(256, 18, kX), STATUS_INVALID_PARAMETER, kBadPolicy},
                      NamedCase{"NameLengthZero", Named(242, 0, kX), STATUS_INVALID_PARAMETER, kInconsistent},
                      NamedCase{"NameBeyondTheInput", Named(242, 1000, kX), STATUS_INVALID_PARAMETER, kInconsistent},
                      NamedCase{"NoNul", Named(242, 16, kX.substr(0, 8)), STATUS_INVALID_PARAMETER, kInconsistent},
                      NamedCase{"InputTooLong", Named(242, 18, kX, 4), STATUS_INVALID_PARAMETER, kInconsistent},
                      NamedCase{"WellFormed", Named(242, 18, kX), STATUS_SUCCESS, u""},
                      NamedCase{"NotAPath", Named(242, 12, std::u16string_view(u"x.dat\0", 6)),
                                STATUS_UNSUCCESSFUL, u""}),
    [](const ::testing::TestParamInfo<NamedCase>& info) { return info.param.label; });

class QuietAddTest : public ControlTest, public ::testing::WithParamInterface<ULONG> {
 protected:
  std::vector<KeldValue> KeldValues() const override { return {{u"EnableEventLogging", GetParam()}}; }
};

// The status does not depend on the logging level: 0 logs no event, while 1 logs one whose text is
// a single space.
TEST_P(QuietAddTest, BelowVerboseLoggingTheEventCarriesASpaceOrNothing) {
  EXPECT_EQ(control().Send(IOCTL_KELD_ADD_FILE, Bytes(7, 0)).status, STATUS_INVALID_PARAMETER);
  const std::vector<std::u16string> expected =
      GetParam() == 0 ? std::vector<std::u16string>{} : std::vector<std::u16string>{u" "};
  EXPECT_EQ(EventStrings(), expected);
}

INSTANTIATE_TEST_SUITE_P(Logging, QuietAddTest, ::testing::Values(0u, 1u));

TEST_F(ControlTest, TheDefaultAddTakesThePathBeforeItsNulWithTheDefaultPolicy) {
  EXPECT_EQ(control().AddFileDefault(u"C:\\y.dat").status, STATUS_SUCCESS);
  // Utf16 adds no NUL, so the search runs to the end of the input and fails.
  EXPECT_EQ(control().Send(IOCTL_KELD_ADD_FILE_DEFAULT, Utf16(u"C:\\z.dat")).status, STATUS_INVALID_PARAMETER);
  // An odd byte is no character: the NUL must sit at an even offset.
  Bytes odd = Utf16(u"C:\\w.dat");
  // The bytes become 43 00 00 3A 00 5C and so on. The zero pair lies at offsets 1 and 2, and the
  // pairs at even offsets are all nonzero. The 17th byte is a zero without a partner and is not
  // read.
  odd.insert(odd.begin() + 1, 0);
  EXPECT_EQ(control().Send(IOCTL_KELD_ADD_FILE_DEFAULT, odd).status, STATUS_INVALID_PARAMETER);
  const ksim::IoctlAnswer list = control().ListTracked(100);
  Bytes expected = Utf16(u"C:\\y.dat");
  // The NUL, the policy word 0xF2 taken from the settings, and four zero bytes that end the list.
  expected.insert(expected.end(), {0, 0, 0xF2, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(list.bytes, expected);
}

TEST_F(ControlTest, RemovingANameChecksItsInputAndAnswersTheRemoval) {
  EXPECT_EQ(control().Send(IOCTL_KELD_REMOVE_FILE, Named(0, 1000, kX.substr(0, 7))).status,
            STATUS_INVALID_PARAMETER);
  // The logged text stops after 51 characters, which costs this message its last three. The add
  // message for the same error is exactly 51 long and appears whole.
  EXPECT_EQ(EventStrings(), std::vector<std::u16string>{u" Verbose: Cannot remove file: Inconsistent user buf"});
  // A declared count of 0 is refused like one that is too large.
  EXPECT_EQ(control().Send(IOCTL_KELD_REMOVE_FILE, Named(0, 0, u"C")).status, STATUS_INVALID_PARAMETER);
  EXPECT_EQ(EventStrings(), std::vector<std::u16string>{u" Verbose: Cannot remove file: Inconsistent user buf"});
  EXPECT_EQ(control().Send(IOCTL_KELD_REMOVE_FILE, Bytes(7, 0)).status, STATUS_INVALID_PARAMETER);
  EXPECT_EQ(EventStrings(), std::vector<std::u16string>{u" Verbose: Cannot remove file: User buffer too small"});

  ASSERT_EQ(control().AddFile(242, u"C:\\x.dat").status, STATUS_SUCCESS);
  EXPECT_EQ(control().RemoveFile(u"C:\\x.dat").status, STATUS_SUCCESS);
  EXPECT_EQ(control().RemoveFile(u"C:\\x.dat").status, STATUS_NO_SUCH_FILE);
  // This input is well formed, so the refusal comes from the removal itself and not from the
  // buffer checks. That is why no event follows, although the status is the same.
  EXPECT_EQ(control().RemoveFile(u"x.dat").status, STATUS_INVALID_PARAMETER);
  EXPECT_TRUE(EventStrings().empty());

  ASSERT_EQ(control().AddFile(242, u"C:\\a.dat").status, STATUS_SUCCESS);
  ASSERT_EQ(control().AddFile(241, u"C:\\Data\\").status, STATUS_SUCCESS);
  // Must be nonzero before the clear, or the 0 expected afterwards would prove nothing.
  ASSERT_NE(StatisticsWord(200), 0u);
  const ksim::IoctlAnswer clear = control().Clear();
  EXPECT_EQ(clear.status, STATUS_SUCCESS);
  EXPECT_EQ(clear.information, 0u);
  EXPECT_EQ(control().ListTracked(100).information, 0u);
  EXPECT_EQ(StatisticsWord(200), 0u);
}

TEST_F(ControlTest, TheTrackedListReportsItsSizeWhenTheOutputIsShort) {
  const ksim::IoctlAnswer empty = control().ListTracked(100);
  EXPECT_EQ(empty.status, STATUS_SUCCESS);
  // With no names the answer is 0 bytes long; even the four closing zero bytes are left out.
  EXPECT_EQ(empty.information, 0u);
  ASSERT_EQ(control().AddFile(241, u"C:\\Data\\").status, STATUS_SUCCESS);
  ASSERT_EQ(control().AddFile(242, u"C:\\x.dat").status, STATUS_SUCCESS);
  const ksim::IoctlAnswer list = control().ListTracked(48);
  EXPECT_EQ(list.status, STATUS_SUCCESS);
  // Each record is 16 bytes of name, 2 of NUL and 4 of policy, so two records and the four closing
  // zero bytes make 48. The path that ends in a backslash was added with 0xF1 and is listed with
  // 0x10F1.
  EXPECT_EQ(list.bytes, (Bytes{0x43, 0, 0x3A, 0, 0x5C, 0, 0x44, 0, 0x61, 0, 0x74, 0, 0x61, 0, 0x5C, 0,
                               0,    0, 0xF1, 0x10, 0, 0, 0x43, 0, 0x3A, 0, 0x5C, 0, 0x78, 0, 0x2E, 0,
                               0x64, 0, 0x61, 0, 0x74, 0, 0, 0, 0xF2, 0, 0, 0, 0, 0, 0, 0}));
  // One byte short: the byte count names the 48 bytes needed, but no part of the list is returned.
  const ksim::IoctlAnswer short_list = control().ListTracked(47);
  EXPECT_EQ(short_list.status, STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(short_list.information, 48u);
  EXPECT_TRUE(short_list.bytes.empty());
}

TEST_F(ControlTest, TheOpenFileListReadsItsFlagBeforeZeroingTheBuffer) {
  ksim::UserSession& user = User(1000, false);
  ASSERT_EQ(control().AddFile(242, u"E:\\data\\orders.dat").status, STATUS_SUCCESS);
  HANDLE orders = nullptr;
  HANDLE plain = nullptr;
  ASSERT_EQ(user.OpenFile(u"E:\\data\\orders.dat", CreateOptions(FILE_OPEN_IF, 0), &orders), STATUS_SUCCESS);
  ASSERT_EQ(user.OpenFile(u"E:\\plain.dat", CreateOptions(FILE_OPEN_IF, 0), &plain), STATUS_SUCCESS);
  // The file object's FsContext serves as the expected key: the record holds it modulo 2047 at
  // offset 4 and its low 32 bits at offset 16.
  const auto key = reinterpret_cast<ULONG64>(user.FileOf(orders)->FsContext);

  EXPECT_EQ(control().Send(IOCTL_KELD_LIST_CACHED_FILES, Bytes(3, 0), 100).status, STATUS_INVALID_PARAMETER);
  // Unlike the tracked list, an output this short ends in success with 0 bytes and does not report
  // a needed size.
  const ksim::IoctlAnswer tiny = control().ListCached(0, 27);
  EXPECT_EQ(tiny.status, STATUS_SUCCESS);
  EXPECT_EQ(tiny.information, 0u);

  // The untracked file's record carries policy 4: only the full list shows it.
  const ksim::IoctlAnswer all = control().ListCached(0, 200);
  const ksim::IoctlAnswer cached = control().ListCached(1, 200);
  ASSERT_EQ(cached.status, STATUS_SUCCESS);
  // A 24-byte header and 38 bytes of name: 18 characters and the NUL.
  ASSERT_EQ(cached.information, 62u);
  // If the flag were read after the buffer is zeroed, it would be 0 in both calls and the two
  // lists would be equally long.
  EXPECT_GT(all.information, cached.information);
  EXPECT_EQ(KeldControl::WordAt(cached, 0), 0u);
  EXPECT_EQ(KeldControl::WordAt(cached, 4), key % 2047);
  EXPECT_EQ(KeldControl::WordAt(cached, 8), 0xF2u);
  EXPECT_EQ(KeldControl::WordAt(cached, 12), 1u);
  EXPECT_EQ(KeldControl::WordAt(cached, 16), static_cast<ULONG>(key));
  EXPECT_EQ(KeldControl::WordAt(cached, 20), 38u);
  Bytes name = Utf16(u"E:\\data\\orders.dat");
  name.insert(name.end(), {0, 0});
  EXPECT_EQ(Bytes(cached.bytes.begin() + 24, cached.bytes.end()), name);
  user.Close(orders);
  user.Close(plain);
}

// --- Rights ---

TEST_F(ControlTest, WithoutTheRightAUserChangesAndListsNothing) {
  ASSERT_EQ(control().AddFile(0xF1, u"E:\\kept.dat").status, STATUS_SUCCESS);
  ksim::UserSession& user = User(1000, false);
  HANDLE file = nullptr;
  ASSERT_EQ(user.OpenFile(u"E:\\kept.dat", CreateOptions(FILE_OPEN_IF, 0), &file), STATUS_SUCCESS);
  ASSERT_EQ(user.Write(file, 0, Bytes(kPage, 9)).Status, STATUS_SUCCESS);
  // Makes sure there is a dirty page for a flush to write; otherwise the later count of 0 disk
  // writes would hold for any answer.
  ASSERT_EQ(StatisticsWord(8), 1u);
  Disk().Clear();
  TakeEvents();
  const ksim::IoctlAnswer tracked_before = control().ListTracked(200);

  KeldControl plain(user);
  ASSERT_EQ(plain.open_status(), STATUS_SUCCESS);
  // Apart from the last row, the inputs are well formed and the output has room, so the missing
  // privilege is the reason left for a refusal.
  const std::vector<std::pair<ULONG, Bytes>> requests = {
      {IOCTL_KELD_FLUSH, {}},
      {IOCTL_KELD_ADD_FILE_DEFAULT, Utf16(std::u16string_view(u"C:\\y.dat\0", 9))},
      {IOCTL_KELD_REMOVE_FILE, Named(0, 24, std::u16string_view(u"E:\\kept.dat\0", 12))},
      {IOCTL_KELD_LIST_TRACKED_FILES, {}},
      {IOCTL_KELD_LIST_CACHED_FILES, Bytes(4, 0)},
      {IOCTL_KELD_ADD_FILE, Named(242, 18, kX)},
      {IOCTL_KELD_CLEAR_TRACKED_FILES, {}},
      // Malformed: refused before the input is read, so nothing is logged.
      {IOCTL_KELD_ADD_FILE, Bytes(3, 0)},
  };
  for (const auto& [code, input] : requests) {
    const ksim::IoctlAnswer answer = plain.Send(code, input, 200);
    EXPECT_EQ(answer.status, STATUS_ACCESS_DENIED) << std::hex << code;
    EXPECT_EQ(answer.information, 0u) << std::hex << code;
  }
  EXPECT_EQ(DiskWrites(), 0u);
  EXPECT_EQ(StatisticsWord(8), 1u);
  EXPECT_EQ(control().ListTracked(200).bytes, tracked_before.bytes);
  EXPECT_TRUE(TakeEvents().empty());
  // What every caller may read.
  EXPECT_EQ(plain.Status().bytes, control().Status().bytes);
  EXPECT_EQ(plain.Settings().bytes, control().Settings().bytes);
  EXPECT_EQ(plain.Statistics().information, 472u);
  // An administrator's flush writes the page.
  EXPECT_EQ(control().Flush().status, STATUS_SUCCESS);
  // Lets outstanding work finish before the disk records are counted.
  machine().RunUntilIdle();
  EXPECT_EQ(DiskWrites(), 1u);
  user.Close(file);
}

// --- Connects from a kernel-mode sender, on a machine without the filters ---

std::vector<std::string> entry_calls;
// Stands in for a filter's entry and records the flags of each call as text; with both flags set
// the two words are joined.
void RecordingEntry(BOOLEAN disconnect, BOOLEAN release) {
  entry_calls.push_back(std::string(disconnect ? "disconnect" : "") + (release ? "release" : "") +
                        (!disconnect && !release ? "hold" : ""));
}

// A length below the size of the pointer gives a cut-off entry, while a larger one is padded with
// zeros.
Bytes EntryInput(size_t length) {
  KeldFilterEntry entry = RecordingEntry;
  Bytes input(length, 0);
  std::memcpy(input.data(), &entry, std::min(length, sizeof entry));
  return input;
}

// Loads the cache alone, so both connected flags start out clear and the test itself plays the
// filters.
class ConnectTest : public KeldMachineTest {
 protected:
  void SetUp() override {
    KeldMachineTest::SetUp();
    SetTestProfile();
    entry_calls.clear();
    ASSERT_EQ(LoadCache(), STATUS_SUCCESS);
  }
};

TEST_F(ConnectTest, WithoutFiltersTheStatusShowsNoneConnected) {
  KeldControl control(User(500, true));
  EXPECT_EQ(control.Status().bytes, (Bytes{0x66, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(ConnectTest, ALateFilterConnectsWithAnEightByteEntryAndAWholeTable) {
  // One byte less than the 88-byte table. The entry is valid, so the clear flag afterwards shows
  // that the output is checked before the entry is stored.
  const InternalAnswer short_output = SendKernel(IOCTL_KELD_CONNECT_DISK_FILTER, EntryInput(8), 87);
  EXPECT_EQ(short_output.status, STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(short_output.information, 0u);
  EXPECT_FALSE(Driver().DiskFilterConnected);
  // Here the output is large enough but the entry is half a pointer: success, 0 bytes and still no
  // connection.
  const InternalAnswer four = SendKernel(IOCTL_KELD_CONNECT_DISK_FILTER, EntryInput(4), 88);
  EXPECT_EQ(four.status, STATUS_SUCCESS);
  EXPECT_EQ(four.information, 0u);
  EXPECT_FALSE(Driver().DiskFilterConnected);

  const InternalAnswer disk = SendKernel(IOCTL_KELD_CONNECT_DISK_FILTER, EntryInput(8), 88);
  EXPECT_EQ(disk.status, STATUS_SUCCESS);
  ASSERT_EQ(disk.information, sizeof(KeldDiskFilterTable));
  EXPECT_EQ(std::memcmp(disk.output.data(), &KcDiskFilterTable, sizeof KcDiskFilterTable), 0);
  EXPECT_TRUE(Driver().DiskFilterConnected);
  const InternalAnswer fs = SendKernel(IOCTL_KELD_CONNECT_FS_FILTER, EntryInput(8), 96);
  EXPECT_EQ(fs.status, STATUS_SUCCESS);
  EXPECT_EQ(fs.information, sizeof(KeldFsFilterTable));
  EXPECT_TRUE(Driver().FsFilterConnected);
  {
    // Scoped so that this handle is closed before the cache is unloaded.
    KeldControl control(User(500, true));
    EXPECT_EQ(control.Status().bytes, (Bytes{0x66, 0, 0, 0, 2, 0, 0, 0, 1, 1, 0, 0}));
  }
  // The stop cuts both off through the entry they gave.
  entry_calls.clear();
  UnloadCache();
  // Both connects passed the same function, so one call for each filter makes 2. The exact text
  // also means that these calls did not have the release flag set.
  EXPECT_EQ(std::count(entry_calls.begin(), entry_calls.end(), "disconnect"), 2);
}

}  // namespace
}  // namespace keld::testing

// The driver's frame: start on a standard machine, the gates, the unwinding of a failed
// start, unload, reload and shut-down.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keld/drivers/cache/messages.h"
#include "keld/drivers/cache/testing/cache_probe.h"
#include "keld/drivers/testing/keld_machine_test.h"
#include "platform/ksim/core/pool_fault_plan.h"

namespace keld::testing {
namespace {

using ksim::PoolFaultPlan;
using ksim::PoolTag;

constexpr uint64_t kMiB = 1 << 20;
constexpr uint64_t kGiB = 1ull << 30;

ksim::MachineProfile WithRam(std::vector<ksim::MemoryRange> ram) {
  ksim::MachineProfile profile = ksim::MachineProfile::Standard();
  profile.ram = std::move(ram);
  return profile;
}

// 6144 MB: [1 MiB, 3073 MiB) and [4 GiB, 7 GiB).
ksim::MachineProfile SixGigabytes() { return WithRam({{kMiB, 3072 * kMiB}, {4 * kGiB, 3 * kGiB}}); }

struct Word {
  size_t offset;
  ULONG value;
};

void ExpectSettings(const std::vector<Word>& words) {
  for (const Word& word : words) EXPECT_EQ(SettingsWord(word.offset), word.value) << "settings word " << word.offset;
}

using FrameTest = KeldMachineTest;

TEST_F(FrameTest, EmptyKeyStartsWithTheDefaultsAndOneRangeEvent) {
  ASSERT_EQ(LoadCache(), STATUS_SUCCESS);
  const std::vector<ksim::LoggedEvent> events = TakeEvents();
  EXPECT_EQ(Records(events), (std::vector<EventRecord>{
                                 {KELD_EVENT_COERCED_DEFAULT, {u"MaxFreeChunks", u"128", u"17", u"116", u"21"}},
                                 {KELD_EVENT_STARTED, {u" "}}}));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].Render(),
            u"Velqor KORDB KELD detected the parameter MaxFreeChunks has an invalid value 128. \r\n"
            u"The legal range is 17 to 116. \r\n"
            u"The current setting has been coerced to the default value 21.\r\n");
  EXPECT_EQ(events[1].Render(), u"Velqor KORDB KELD started.\r\n");
  ExpectSettings({{0, 15},       {8, 0},     {12, 2},    {16, 4},     {20, 4},      {24, 4},   {28, 241},
                  {32, 242},     {36, 241},  {40, 242},  {52, 2000},  {56, 200},    {60, 250}, {64, 10000},
                  {68, 2},       {72, 1},    {76, 524288}, {80, 128}, {84, 0},      {88, 512}, {92, 3000},
                  {96, 6},       {100, 1},   {104, 7601}, {108, 0},   {112, 0},     {116, 153600},
                  {136, 614400}, {140, 600}, {144, 16},  {148, 21},   {152, 8192},  {156, 8192}, {160, 1}});
  EXPECT_EQ(SettingsQuad(168), 0x1000000u);
  EXPECT_EQ(SettingsQuad(176), 0xFEFFFFFFu);
  EXPECT_EQ(SettingsQuad(184), 0u);
  EXPECT_EQ(SettingsQuad(192), 0u);
  for (size_t reserved : {4, 44, 48, 164}) EXPECT_EQ(SettingsWord(reserved), 0u) << "reserved word " << reserved;
  EXPECT_EQ(StatisticsWord(0), 22u);
  EXPECT_EQ(ReadKeld(u"CacheIsRunning"), 1u);
  EXPECT_EQ(CacheState(), static_cast<LONG>(KC_STATE_RUNNING));
  EXPECT_TRUE(NameExists(u"\\Device\\KeldCache"));
  EXPECT_TRUE(NameExists(u"\\DosDevices\\KeldCache"));

  UnloadCache();
  EXPECT_EQ(ReadKeld(u"CacheIsRunning"), 0u);
  EXPECT_EQ(CacheState(), static_cast<LONG>(KC_STATE_STOPPED));
  EXPECT_FALSE(NameExists(u"\\Device\\KeldCache"));
  EXPECT_FALSE(NameExists(u"\\DosDevices\\KeldCache"));
  EXPECT_TRUE(machine().PoolLeakReport("KeldCache").empty());
}

TEST_F(FrameTest, TheTestProfileStartsWithOnlyTheStartEvent) {
  SetTestProfile();
  ASSERT_EQ(LoadCache(), STATUS_SUCCESS);
  EXPECT_EQ(Records(TakeEvents()), (std::vector<EventRecord>{{KELD_EVENT_STARTED, {u" "}}}));
  ExpectSettings({{136, 4096}, {140, 64}, {152, 512}, {116, 1024}});
}

TEST_F(FrameTest, AnUncleanStopIsReportedAndTheStartGoesOn) {
  SetTestProfile();
  SetKeld(u"CacheIsRunning", 1);
  ASSERT_EQ(LoadCache(), STATUS_SUCCESS);
  EXPECT_EQ(Records(TakeEvents()),
            (std::vector<EventRecord>{{KELD_EVENT_UNCLEAN_STOP, {u" "}}, {KELD_EVENT_STARTED, {u" "}}}));
  EXPECT_EQ(RenderedEvents(), std::vector<std::u16string>{});
  EXPECT_EQ(ReadKeld(u"CacheIsRunning"), 1u);
}

TEST_F(FrameTest, TheDriverImageLoadsUnloadsAndLoadsAgainCleanly) {
  SetTestProfile();
  for (int load = 0; load < 2; ++load) {
    ASSERT_EQ(LoadCacheSys(), STATUS_SUCCESS) << "load " << load;
    EXPECT_EQ(Records(TakeEvents()), (std::vector<EventRecord>{{KELD_EVENT_STARTED, {u" "}}})) << "load " << load;
    EXPECT_EQ(RenderedEvents(), std::vector<std::u16string>{});
    EXPECT_EQ(ReadKeld(u"CacheIsRunning"), 1u);
    UnloadCache();
    EXPECT_EQ(ReadKeld(u"CacheIsRunning"), 0u);
    EXPECT_FALSE(NameExists(u"\\Device\\KeldCache"));
    EXPECT_FALSE(NameExists(u"\\DosDevices\\KeldCache"));
    EXPECT_TRUE(machine().PoolLeakReport("KeldCache").empty()) << machine().PoolLeakReport("KeldCache");
  }
}

TEST_F(FrameTest, ShutDownStopsTheCacheAndLeavesTheTrackedFilesToTheUnload) {
  SetTestProfile();
  ASSERT_EQ(LoadCacheSys(), STATUS_SUCCESS);
  machine().ShutDown();
  EXPECT_EQ(ReadKeld(u"CacheIsRunning"), 0u);
  EXPECT_FALSE(NameExists(u"\\Device\\KeldCache"));
  EXPECT_FALSE(NameExists(u"\\DosDevices\\KeldCache"));
  // Without the full teardown the tracked-file database stays until the unload.
  EXPECT_NE(machine().PoolLeakReport("KeldCache").find("kdFT"), std::string::npos)
      << machine().PoolLeakReport("KeldCache");
  UnloadCache();
  EXPECT_TRUE(machine().PoolLeakReport("KeldCache").empty()) << machine().PoolLeakReport("KeldCache");
}

TEST_F(FrameTest, AnyUserOpensTheControlDeviceAndItRefusesForeignCodes) {
  SetTestProfile();
  ASSERT_EQ(LoadCache(), STATUS_SUCCESS);
  ksim::UserSession& user = User(1000, false);
  HANDLE handle = nullptr;
  ASSERT_EQ(user.OpenDevice(u"\\\\.\\KeldCache", &handle), STATUS_SUCCESS);
  EXPECT_EQ(user.Ioctl(handle, IOCTL_KELD_GET_STATUS, {}, 64).information, sizeof(KeldCacheStatus));
  const ksim::IoctlAnswer foreign = user.Ioctl(handle, 0x00220000u, {}, 64);
  EXPECT_EQ(foreign.status, STATUS_INVALID_DEVICE_REQUEST);
  EXPECT_EQ(foreign.information, 0u);
  EXPECT_EQ(user.Close(handle), STATUS_SUCCESS);
}

class SixGigabyteTest : public KeldMachineTest {
 protected:
  ksim::MachineProfile Profile() const override { return SixGigabytes(); }
};

TEST_F(SixGigabyteTest, LargeMemoryTakesLargerChunksAndAHighRange) {
  ASSERT_EQ(LoadCache(), STATUS_SUCCESS);
  ExpectSettings({{92, 6144}, {152, 65536}, {136, 1258240}, {140, 153}, {116, 314560}});
  EXPECT_EQ(SettingsQuad(184), 0x100000000u);
  EXPECT_EQ(SettingsQuad(192), 0xC0000000u);
}

// --- Gates ---

struct GateCase {
  const char* label;
  ULONG major;
  ULONG minor;
  bool server;
  ULONG edx;
  bool loads;
  std::vector<EventRecord> gate_events;  // after the start event
};

constexpr ULONG kPae = 1u << 6;
constexpr ULONG kTsc = 1u << 4;

const std::vector<GateCase>& GateCases() {
  static const std::vector<GateCase> cases = {
      {"Seven", 6, 1, false, kPae | kTsc, true, {}},
      {"Vista", 6, 0, false, kPae | kTsc, true, {}},
      {"EightWorkstation", 6, 2, false, kPae | kTsc, false, {{KELD_EVENT_NOT_SERVER_BUILD, {u"6", u"2", u"7601"}}}},
      {"EightServer", 6, 2, true, kPae | kTsc, false, {{KELD_EVENT_NOT_SERVER_BUILD, {u"6", u"2", u"7601"}}}},
      {"Server2003Workstation", 5, 2, false, kPae | kTsc, false,
       {{KELD_EVENT_NOT_SERVER_BUILD, {u"5", u"2", u"7601"}}}},
      {"Server2003", 5, 2, true, kPae | kTsc, true, {}},
      {"Windows2000Workstation", 5, 0, false, kPae | kTsc, false,
       {{KELD_EVENT_NOT_SERVER_BUILD, {u"5", u"0", u"7601"}}}},
      {"Windows2000Server", 5, 0, true, kPae | kTsc, true, {}},
      {"XpWorkstation", 5, 1, false, kPae | kTsc, false, {{KELD_EVENT_NOT_SERVER_BUILD, {u"5", u"1", u"7601"}}}},
      {"XpServer", 5, 1, true, kPae | kTsc, false, {{KELD_EVENT_NOT_SERVER_BUILD, {u"5", u"1", u"7601"}}}},
      {"NoPae", 6, 1, false, kTsc, false, {{KELD_EVENT_CPU_FEATURES, {u" "}}}},
      {"NoTsc", 6, 1, false, kPae, false, {{KELD_EVENT_CPU_FEATURES, {u" "}}}},
      {"NeitherFeature", 6, 1, false, 0, false, {{KELD_EVENT_CPU_FEATURES, {u" "}}}},
  };
  return cases;
}

class GateTest : public KeldMachineTest, public ::testing::WithParamInterface<size_t> {
 protected:
  const GateCase& Case() const { return GateCases()[GetParam()]; }
  ksim::MachineProfile Profile() const override {
    ksim::MachineProfile profile = ksim::MachineProfile::Standard();
    profile.major_version = Case().major;
    profile.minor_version = Case().minor;
    profile.server = Case().server;
    profile.cpuid1_edx = Case().edx;
    return profile;
  }
};

TEST_P(GateTest, TheCacheStartsThenTheGatesDecide) {
  SetTestProfile();
  const NTSTATUS status = LoadCache();
  std::vector<EventRecord> expected = {{KELD_EVENT_STARTED, {u" "}}};
  expected.insert(expected.end(), Case().gate_events.begin(), Case().gate_events.end());
  EXPECT_EQ(Records(TakeEvents()), expected);
  if (Case().loads) {
    EXPECT_EQ(status, STATUS_SUCCESS);
    EXPECT_EQ(ReadKeld(u"CacheIsRunning"), 1u);
    return;
  }
  EXPECT_EQ(status, STATUS_NOT_SUPPORTED);
  EXPECT_EQ(ReadKeld(u"CacheIsRunning"), 0u);
  EXPECT_FALSE(NameExists(u"\\Device\\KeldCache"));
  EXPECT_TRUE(machine().PoolLeakReport("KeldCache").empty()) << machine().PoolLeakReport("KeldCache");
}

INSTANTIATE_TEST_SUITE_P(Systems, GateTest, ::testing::Range<size_t>(0, GateCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return GateCases()[info.param].label; });

TEST_F(FrameTest, TheVersionRefusalRendersTheMajorAndMinorOnly) {
  // A 6.2 machine, checked through the message table directly.
  ksim::LoggedEvent event;
  event.id = KELD_EVENT_NOT_SERVER_BUILD;
  event.strings = {u"6", u"2", u"9200"};
  event.messages = &KcMessageTable;
  EXPECT_EQ(event.Render(), u"NT OS Version 6.2 is not a Server Build.\r\n");
}

// --- Memory ---

class MemoryGateTest : public KeldMachineTest, public ::testing::WithParamInterface<uint64_t> {
 protected:
  ksim::MachineProfile Profile() const override { return WithRam({{kMiB, GetParam() * kMiB}}); }
};

TEST_P(MemoryGateTest, BelowTwoThousandSixteenMegabytesTheLoadFails) {
  SetTestProfile();
  const uint64_t megabytes = GetParam();
  const NTSTATUS status = LoadCache();
  const std::vector<EventRecord> events = Records(TakeEvents());
  if (megabytes >= 2016) {
    EXPECT_EQ(status, STATUS_SUCCESS);
    return;
  }
  EXPECT_EQ(status, STATUS_INSUFFICIENT_RESOURCES);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), (EventRecord{KELD_EVENT_INSUFFICIENT_RAM, {std::u16string(u"2015"), u"2048"}}));
  EXPECT_FALSE(NameExists(u"\\Device\\KeldCache"));
  EXPECT_FALSE(ReadKeld(u"CacheIsRunning").has_value());
}

INSTANTIATE_TEST_SUITE_P(Sizes, MemoryGateTest, ::testing::Values<uint64_t>(2015, 2016),
                         [](const ::testing::TestParamInfo<uint64_t>& info) {
                           return "Mb" + std::to_string(info.param);
                         });

TEST_F(FrameTest, AFailingMemoryQueryFailsTheLoadWithItsOwnStatus) {
  SetTestProfile();
  machine().FailSystemInformation(1);
  EXPECT_EQ(LoadCache(), KELD_STATUS_INSUFFICIENT_RAM);
  const std::vector<ksim::LoggedEvent> events = TakeEvents();
  EXPECT_EQ(Records(events), (std::vector<EventRecord>{{KELD_EVENT_INSUFFICIENT_RAM, {u"0", u"2048"}}}));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Render(), u"Velqor KORDB KELD detected insufficient RAM (0MB). It requires 2048MB to operate.\r\n");
}

class SmallMachineTest : public KeldMachineTest {
 protected:
  ksim::MachineProfile Profile() const override { return WithRam({{kMiB, 2015 * kMiB}}); }
};

TEST_F(SmallMachineTest, WithLoggingOffAFailedLoadLogsNothing) {
  SetKeld(u"EnableEventLogging", 0);
  EXPECT_EQ(LoadCache(), STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(SmallMachineTest, TheInsufficientRamEventNamesTwoThousandFortyEight) {
  EXPECT_EQ(LoadCache(), STATUS_INSUFFICIENT_RESOURCES);
  const std::vector<std::u16string> texts = RenderedEvents();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(), u"Velqor KORDB KELD detected insufficient RAM (2015MB). It requires 2048MB to operate.\r\n");
}

// --- Unwinding a failed start ---

struct UnwindCase {
  const char* label;
  ULONG tag;
  bool all;  // every allocation of the tag, else the n-th
  uint64_t n;
  std::vector<EventRecord> events;
};

const std::vector<UnwindCase>& UnwindCases() {
  static const std::vector<UnwindCase> cases = {
      {"DiskTable", PoolTag("kdID"), false, 1, {{KELD_EVENT_ALLOCATION_FAILED, {u"32768", u"Disks"}}}},
      {"TrackedFiles", PoolTag("kdFT"), false, 1,
       {{KELD_EVENT_ALLOCATION_FAILED, {u"", u"TfGlobals"}}}},
      {"TrackedNameTable", PoolTag("kdFT"), false, 2,
       {{KELD_EVENT_ALLOCATION_FAILED, {u"32768", u"TF_Tracked_HashTable"}}}},
      {"OpenFileTable", PoolTag("kdFT"), false, 3, {{KELD_EVENT_ALLOCATION_FAILED, {u"147384", u"TF_HashTable"}}}},
      {"RegistryPathCopy", PoolTag("kdFT"), false, 4, {{KELD_EVENT_ALLOCATION_FAILED, {u"", u"TFG->RP"}}}},
      {"IrpPool", PoolTag("kdCI"), false, 1,
       {{KELD_EVENT_ALLOCATION_FAILED, {u"", u"irpc"}}}},
      {"FastMap", PoolTag("kdAP"), false, 1, {{KELD_EVENT_ALLOCATION_FAILED, {u"", u"phys"}}}},
      {"ProcessorRecords", PoolTag("kdCM"), false, 1, {{KELD_EVENT_ALLOCATION_FAILED, {u"", u"PPC"}}}},
      {"WindowSetOfProcessor2", PoolTag("kdMF"), false, 3,
       {{KELD_EVENT_ALLOCATION_FAILED, {u"", u"fastmap"}}, {KELD_EVENT_ALLOCATION_FAILED, {u"", u"FMap[2]"}}}},
      {"WindowBacking", PoolTag("kdAM"), false, 1,
       {{KELD_EVENT_ALLOCATION_FAILED, {u"131072", u"FMap"}}, {KELD_EVENT_ALLOCATION_FAILED, {u"", u"FMap[0]"}}}},
      {"ChunkPool", PoolTag("kdBB"), false, 1, {}},
      {"ChunkPoolLists", PoolTag("kdLF"), false, 1, {}},
      {"ResizeWorker", PoolTag("kdHT"), false, 1, {}},
      {"ResizeWorkerEvent", PoolTag("kdEK"), false, 1, {}},
      {"Codec", PoolTag("kdEC"), false, 1, {{KELD_EVENT_ALLOCATION_FAILED, {u"", u"ce"}}}},
      {"CodecProcessors", PoolTag("kdZL"), false, 1, {{KELD_EVENT_ALLOCATION_FAILED, {u"", u"lzlcpu"}}}},
      {"CodecOutputOfProcessor2", PoolTag("kdBC"), false, 3, {{KELD_EVENT_ALLOCATION_FAILED, {u"8192", u"bCzL"}}}},
      {"CodecDictionary", PoolTag("kdMW"), false, 1, {{KELD_EVENT_ALLOCATION_FAILED, {u"32768", u"0lzL"}}}},
      {"Cache", PoolTag("kdAC"), true, 0, {{KELD_EVENT_ALLOCATION_FAILED, {u"", u"cache"}}}},
      {"CacheLocks", PoolTag("kdLC"), false, 1, {{KELD_EVENT_ALLOCATION_FAILED, {u"32768", u"CLocks"}}}},
      {"CacheMask", PoolTag("mbBC"), false, 1, {{KELD_EVENT_ALLOCATION_FAILED, {u"132", u"CBinBitMask"}}}},
      {"BackgroundThreads", PoolTag("kdGB"), true, 0, {{KELD_EVENT_ALLOCATION_FAILED, {u"", u"Background"}}}},
  };
  return cases;
}

// Sizes are the records' own: compare the strings but the sizes left empty above.
std::vector<EventRecord> WithoutUnknownSizes(std::vector<EventRecord> events, const std::vector<EventRecord>& pattern) {
  for (size_t i = 0; i < events.size() && i < pattern.size(); ++i) {
    if (!pattern[i].strings.empty() && pattern[i].strings[0].empty() && !events[i].strings.empty()) {
      events[i].strings[0].clear();
    }
  }
  return events;
}

class UnwindTest : public KeldMachineTest, public ::testing::WithParamInterface<size_t> {
 protected:
  const UnwindCase& Case() const { return UnwindCases()[GetParam()]; }
};

TEST_P(UnwindTest, AFailedStepUndoesEverythingBuilt) {
  SetTestProfile();
  const UnwindCase& c = Case();
  machine().AddPoolFaultPlan(c.all ? PoolFaultPlan::AllOfTag(c.tag) : PoolFaultPlan::NthOfTag(c.tag, c.n));
  EXPECT_EQ(LoadCache(), STATUS_INSUFFICIENT_RESOURCES);
  machine().ClearPoolFaultPlans();
  std::vector<EventRecord> events = Records(TakeEvents());
  // The sizes the table knows are checked; the others are the records' sizes.
  EXPECT_EQ(WithoutUnknownSizes(events, c.events), c.events);
  EXPECT_TRUE(machine().PoolLeakReport("KeldCache").empty()) << machine().PoolLeakReport("KeldCache");
  EXPECT_FALSE(NameExists(u"\\Device\\KeldCache"));
  EXPECT_FALSE(NameExists(u"\\DosDevices\\KeldCache"));
  EXPECT_FALSE(ReadKeld(u"CacheIsRunning").has_value());
}

INSTANTIATE_TEST_SUITE_P(Tags, UnwindTest, ::testing::Range<size_t>(0, UnwindCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return UnwindCases()[info.param].label; });

TEST_F(FrameTest, TheDiskTableEventRendersItsSizeAndName) {
  SetTestProfile();
  machine().AddPoolFaultPlan(PoolFaultPlan::AllOfTag(PoolTag("kdID")));
  EXPECT_EQ(LoadCache(), STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(RenderedEvents(),
            std::vector<std::u16string>{
                u"Velqor KORDB KELD failed to load because a memory allocation of 32768 bytes for Disks failed. \r\n"});
}

TEST_F(FrameTest, AFailedStartKeepsAnUncleanStopForTheNextStart) {
  SetTestProfile();
  SetKeld(u"CacheIsRunning", 1);
  machine().AddPoolFaultPlan(PoolFaultPlan::AllOfTag(PoolTag("kdAC")));
  EXPECT_EQ(LoadCache(), STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(ReadKeld(u"CacheIsRunning"), 1u);
}

TEST_F(FrameTest, AFailingWindowCreateLogsTheSystemErrorVerbosely) {
  SetTestProfile();
  SetKeld(u"EnableEventLogging", 2);
  machine().FailWindowCreates(1);
  EXPECT_EQ(LoadCache(), STATUS_INSUFFICIENT_RESOURCES);
  const std::vector<ksim::LoggedEvent> events = TakeEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(Records(events)[0], (EventRecord{KELD_EVENT_SYSTEM_ERROR, {u" Verbose: FastMap initialization failed"}}));
  EXPECT_EQ(events[0].Render(),
            u"Velqor KORDB KELD encountered an unrecoverable system error.  Verbose: FastMap initialization failed\r\n");
  EXPECT_EQ(events[1].id, KELD_EVENT_ALLOCATION_FAILED);
  EXPECT_EQ(events[1].strings.at(1), u"FMap[0]");
  EXPECT_TRUE(machine().PoolLeakReport("KeldCache").empty()) << machine().PoolLeakReport("KeldCache");
  EXPECT_FALSE(NameExists(u"\\Device\\KeldCache"));
}

TEST_F(FrameTest, WithoutVerboseLoggingTheSystemErrorCarriesASpace) {
  SetTestProfile();
  machine().FailWindowCreates(1);
  EXPECT_EQ(LoadCache(), STATUS_INSUFFICIENT_RESOURCES);
  const std::vector<EventRecord> events = Records(TakeEvents());
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0], (EventRecord{KELD_EVENT_SYSTEM_ERROR, {u" "}}));
}

// A driver that holds "\Device\KeldCache", so the cache's own creation collides.
void BlockerUnload(PDRIVER_OBJECT driver) {
  while (driver->DeviceObject) IoDeleteDevice(driver->DeviceObject);
}

NTSTATUS BlockerEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  driver->DriverUnload = BlockerUnload;
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, u"\\Device\\KeldCache");
  PDEVICE_OBJECT device;
  return IoCreateDevice(driver, 0, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
}

TEST_F(FrameTest, ATakenDeviceNameFailsTheLoadWithItsStatus) {
  SetTestProfile();
  ksim::DriverImage blocker;
  blocker.name = u"Blocker";
  blocker.entry = BlockerEntry;
  LoadDriver(blocker);
  EXPECT_EQ(LoadCache(), STATUS_OBJECT_NAME_COLLISION);
  EXPECT_TRUE(TakeEvents().empty());
  EXPECT_FALSE(NameExists(u"\\DosDevices\\KeldCache"));
  EXPECT_TRUE(machine().PoolLeakReport("KeldCache").empty()) << machine().PoolLeakReport("KeldCache");
  EXPECT_FALSE(ReadKeld(u"CacheIsRunning").has_value());
}

TEST_F(FrameTest, ATakenLinkNameFailsTheLoadWithItsStatus) {
  SetTestProfile();
  UNICODE_STRING link, target;
  RtlInitUnicodeString(&link, u"\\DosDevices\\KeldCache");
  RtlInitUnicodeString(&target, u"\\Device\\Elsewhere");
  ASSERT_EQ(IoCreateSymbolicLink(&link, &target), STATUS_SUCCESS);
  EXPECT_EQ(LoadCache(), STATUS_OBJECT_NAME_COLLISION);
  EXPECT_TRUE(TakeEvents().empty());
  EXPECT_FALSE(NameExists(u"\\Device\\KeldCache"));
  EXPECT_TRUE(machine().PoolLeakReport("KeldCache").empty()) << machine().PoolLeakReport("KeldCache");
  IoDeleteSymbolicLink(&link);
}

struct ShrinkCase {
  const char* label;
  PoolFaultPlan plan;
  ULONG entries;
};

TEST_F(FrameTest, RefusedPoolEntriesOnlyShrinkTheIrpPool) {
  SetTestProfile();
  const ShrinkCase cases[] = {{"AllEntries", PoolFaultPlan::AllOfTag(PoolTag("kdRI")), 0},
                              {"FirstBuffer", PoolFaultPlan::NthOfTag(PoolTag("kdBI"), 1), KC_POOLED_IRPS - 1}};
  for (const ShrinkCase& c : cases) {
    machine().AddPoolFaultPlan(c.plan);
    ASSERT_EQ(LoadCache(), STATUS_SUCCESS) << c.label;
    machine().ClearPoolFaultPlans();
    EXPECT_EQ(IrpPool()->PooledCount, c.entries) << c.label;
    EXPECT_EQ(FreeIrps(IrpPool()).size(), c.entries) << c.label;
    UnloadCache();
    EXPECT_TRUE(machine().PoolLeakReport("KeldCache").empty()) << c.label << machine().PoolLeakReport("KeldCache");
  }
}

}  // namespace
}  // namespace keld::testing

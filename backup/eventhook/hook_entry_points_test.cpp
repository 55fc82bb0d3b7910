// The hook's entry points on the fake engine host: the hand-shake's vectors and
// refusals, the search of the service table, the refused starts, the start-up state
// check in its three outcomes, and the clean-up.
#include "backup/eventhook/hook_entry_points.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "backup/eventhook/engine_services.h"
#include "backup/eventhook/hook_event_callback.h"
#include "backup/eventhook/off_test_support.h"
#include "backup/eventhook/on_off_lock.h"
#include "backup/eventhook/post_crash_thread.h"
#include "backup/eventhook/sw_registry.h"
#include "classlib/testing/library_environment.h"
#include "core/vq_registry.h"
#include "platform/win32/testing/host_files.h"

namespace {

using sweh::testing::LogEntry;
using vcde::hook::EngineRequestBlock;
using vcde::hook::HookItem;

// The initialiser runs before main, which registers the environment ahead of the test run.
// Googletest takes ownership of the object, so nothing here deletes it.
const ::testing::Environment* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

constexpr char kLoaded[] = "Stashwell event handler is activated.";
constexpr char kRecovery[] = "Event handler is in recovery state from Velqor KORDB engine restart.";
constexpr char kNoLocation[] = "Error reading the durable file location. Please reinstall your Stashwell software.";
// Fill value of the response buffer: a byte that still holds it afterwards is taken as not written
// by the call.
constexpr uint8_t kUntouched = 0xCC;

// ---- lpHookInit

// A request of kind `kind` at time `stamp`, header 01 .. 08 and the variable part "abc".
std::vector<uint8_t> handshakeRequest(int16_t kind, int64_t stamp) {
  // Layout: kind in bytes 0 and 1, stamp in 2 to 9, header in 10 to 17, the length byte at 18 and
  // the variable part from 19, 22 bytes in all. Both numbers go in low byte first, so kind 1
  // becomes 01 00. They are made unsigned before the shift so that a negative value would not drag
  // its sign along.
  std::vector<uint8_t> request;
  for (size_t i = 0; i < 2; ++i) request.push_back(uint8_t(uint16_t(kind) >> (8 * i)));
  for (size_t i = 0; i < 8; ++i) request.push_back(uint8_t(uint64_t(stamp) >> (8 * i)));
  for (uint8_t b = 1; b <= 8; ++b) request.push_back(b);
  // Counts only the variable part that follows. lpHookInit derives the request's whole length from
  // this byte, so it has to change together with the text below.
  request.push_back(3);
  for (char c : std::string("abc")) request.push_back(uint8_t(c));
  return request;
}

// Appends the 11 signature characters; with the 16-byte heads used in the vectors this makes the
// 27 bytes of a full response.
std::vector<uint8_t> withSignature(std::vector<uint8_t> head) {
  for (char c : std::string("VQHOOKEH002")) head.push_back(uint8_t(c));
  return head;
}

// Pins the time zone to UTC for the length of a case, because the response depends on the local
// calendar time of the stamp and the expected bytes would otherwise vary with the machine.
class LpHookInitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* zone = std::getenv("TZ");
    // An unset TZ and an empty one mean different things to the C library, so whether it was set
    // is remembered apart from its value.
    hadZone_ = zone != nullptr;
    // Copied now, because the setenv below may invalidate the pointer that getenv returned.
    if (hadZone_) zone_ = zone;
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the changed TZ; TearDown does the same after putting the old
    // value back.
    tzset();
  }
  void TearDown() override {
    if (hadZone_) {
      setenv("TZ", zone_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

  // Room beyond the 27 bytes shows that nothing more is written.
  std::vector<uint8_t> response_ = std::vector<uint8_t>(32, kUntouched);
  uint32_t out_ = 0;

 private:
  bool hadZone_ = false;
  std::string zone_;
};

struct HandshakeVector {
  int64_t stamp;
  std::vector<uint8_t> response;
};

TEST_F(LpHookInitTest, AnswersTheVectorsOfTheEngine) {
  const std::vector<HandshakeVector> vectors = {
      {0,
       withSignature({0x00, 0x00, 0x4B, 0x53, 0xB2, 0x07, 0x00, 0x00, 0x4D, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00})},
      {1700000000,
       withSignature({0x00, 0x00, 0x4B, 0x53, 0xF6, 0xC0, 0x04, 0x00, 0xF6, 0x02, 0x00, 0x00, 0x6A, 0x1A, 0x00, 0x00})},
  };
  for (const HandshakeVector& vector : vectors) {
    SCOPED_TRACE(vector.stamp);
    // Without the refill, bytes left by the previous vector could pass for bytes written by this
    // call.
    std::fill(response_.begin(), response_.end(), kUntouched);
    out_ = 0;
    const std::vector<uint8_t> request = handshakeRequest(1, vector.stamp);
    EXPECT_EQ(lpHookInit(2, request.data(), response_.data(), &out_), 0);
    EXPECT_EQ(out_, 4096u);
    EXPECT_EQ(std::vector<uint8_t>(response_.begin(), response_.begin() + 27), vector.response);
    EXPECT_EQ(std::vector<uint8_t>(response_.begin() + 27, response_.end()), std::vector<uint8_t>(5, kUntouched));
  }
}

TEST_F(LpHookInitTest, RefusesAnotherVersionOrKindAndWritesOnlyTheOutWord) {
  struct Refused {
    uint32_t version;
    int16_t kind;
  };
  // Each row differs from the accepted pair, version 2 and kind 1, in just one value, so a refusal
  // can be put down to that value alone.
  for (const Refused& row : {Refused{1, 1}, Refused{3, 1}, Refused{2, 2}, Refused{2, 0}}) {
    SCOPED_TRACE(::testing::Message() << "version " << row.version << " kind " << row.kind);
    out_ = 0;
    const std::vector<uint8_t> request = handshakeRequest(row.kind, 0);
    EXPECT_EQ(lpHookInit(row.version, request.data(), response_.data(), &out_), 1);
    EXPECT_EQ(out_, 4096u);
    // The buffer needs no refill between rows: a refused call must leave it as it was constructed.
    EXPECT_EQ(response_, std::vector<uint8_t>(32, kUntouched));
  }
}

// ---- hookStartup, checkDurableListAtStartup and hookClnUp

// A second start-up query, to tell which of two entries was bound.
int g_otherQueryCalls = 0;
// Answers 0, so a start that picks this query goes on to bind the remaining services and can
// complete.
int32_t otherStartupQuery(int32_t, uint32_t* out) {
  ++g_otherQueryCalls;
  *out = 11;
  return 0;
}
// Serves as a distinct address: the search cases compare the binding with it to see which entry
// was chosen.
uint16_t otherPassRequest(EngineRequestBlock*) { return 0; }

class HookStartupTest : public sweh::testing::OffTest {
 protected:
  // The counter is a global that outlives the fixture, so it starts from zero for each test.
  HookStartupTest() { g_otherQueryCalls = 0; }
  // A roll-in started here ends before the host and the singletons go.
  ~HookStartupTest() override { CPostCrashThread::stop(kRollInStopWaitMs); }

  std::vector<HookItem> items() const { return host_.items(); }
  std::vector<HookItem> without(uint32_t id) const {
    std::vector<HookItem> table;
    for (const HookItem& item : host_.items()) {
      if (item.id != id) table.push_back(item);
    }
    return table;
  }
  // Looks for the file itself, since a refused start must not even open the log, let alone write
  // to it.
  bool logFileMade() const { return vqwin::testing::host_exists(root_.logsFolder() + "/swevent.log"); }
  bool logHas(char level, const std::string& text) {
    for (const LogEntry& entry : log()) {
      if (entry.level == level && entry.text.find(text) != std::string::npos) return true;
    }
    return false;
  }
  // The state once the roll-in has set it back to off (bounded).
  int32_t stateAfterRollIn() {
    // The deadline turns a roll-in that never finishes into a failed comparison instead of a
    // hanging test. Waiting for 1 is sound after a start that found a durable list: hookStartup
    // sets the recovery state before it starts the thread, so a 1 seen here is not left over from
    // before.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (state() != 1 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return state();
  }
  void writeDfl(const std::string& content) { vqwin::testing::write_file(root_.dataFolder() + "/dfl.txt", content); }
};

// Each row: the table as handed over, how many of its entries count, and what the
// search must find.
struct SearchCase {
  const char* name;
  // A function rather than a ready table, because the host's entries exist only once the fixture
  // has been constructed, while the rows are built when the suite is instantiated.
  std::vector<HookItem> (*table)(const std::vector<HookItem>& host);
  int countCut;  // entries of the table not counted, from its end
  int32_t result;
  int hostQueries;
  int otherQueries;
  bool otherPassBound;
};

// Googletest finds this by its name and prints the row's name with a failure instead of the raw
// bytes of the struct.
void PrintTo(const SearchCase& row, std::ostream* out) { *out << row.name; }

// Moves the query behind all other entries, so that leaving one entry out of the count hides
// exactly the query.
std::vector<HookItem> queryLast(const std::vector<HookItem>& host) {
  std::vector<HookItem> table;
  HookItem query{};
  for (const HookItem& item : host) {
    if (item.id == vcde::hook::HOOK_STARTUP_QUERY) {
      query = item;
    } else {
      table.push_back(item);
    }
  }
  table.push_back(query);
  return table;
}
// The host's own query stays in the table behind the other one, so a search that took the last
// match would call the host's.
std::vector<HookItem> otherQueryFirst(const std::vector<HookItem>& host) {
  std::vector<HookItem> table{{vcde::hook::HOOK_STARTUP_QUERY, reinterpret_cast<void*>(&otherStartupQuery)}};
  table.insert(table.end(), host.begin(), host.end());
  return table;
}
// The entry without an address comes first and the host's usable one later, so a search that
// stopped at the first matching id would answer -1.
std::vector<HookItem> nullQueryFirst(const std::vector<HookItem>& host) {
  std::vector<HookItem> table{{vcde::hook::HOOK_STARTUP_QUERY, nullptr}};
  table.insert(table.end(), host.begin(), host.end());
  return table;
}
// Three entries share the id here: one without an address, the other function, then the host's.
// The search must settle on the second.
std::vector<HookItem> nullPassThenOther(const std::vector<HookItem>& host) {
  std::vector<HookItem> table{{vcde::hook::HOOK_PASS_REQUEST, nullptr},
                              {vcde::hook::HOOK_PASS_REQUEST, reinterpret_cast<void*>(&otherPassRequest)}};
  table.insert(table.end(), host.begin(), host.end());
  return table;
}
// Relies on queryLast having put the query at the end, where back() reaches it.
std::vector<HookItem> onlyNullQuery(const std::vector<HookItem>& host) {
  std::vector<HookItem> table = queryLast(host);
  table.back().fn = nullptr;
  return table;
}

class HookStartupSearchTest : public HookStartupTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(HookStartupSearchTest, BindsTheFirstEntryWithAnAddressWithinTheCount) {
  const SearchCase& row = GetParam();
  const std::vector<HookItem> table = row.table(items());
  // The count is what limits the search, not the table's real size. For the empty table the
  // pointer may be null, and the answer is -1 either way.
  EXPECT_EQ(hookStartup(table.data(), uint32_t(table.size() - row.countCut)), row.result);
  EXPECT_EQ(int(host_.count(vcde::hook::HOOK_STARTUP_QUERY)), row.hostQueries);
  EXPECT_EQ(g_otherQueryCalls, row.otherQueries);
  EXPECT_EQ(g_enginePassRequest == &otherPassRequest, row.otherPassBound);
  // The callback is registered only by a start that answers 0; the refused rows must leave the
  // host without one.
  EXPECT_EQ(host_.callback() != nullptr, row.result == 0);
}

// After the table builder, the values are the entries cut from the count, the result, the calls of
// the host's query, the calls of the other query, and whether the other pass function was bound.
// QueryBeyondTheCount, for example, cuts one entry, so the query is not found: the result is -1
// and neither query is called.
INSTANTIATE_TEST_SUITE_P(
    Cases, HookStartupSearchTest,
    ::testing::Values(SearchCase{"QueryIsTheLastCountedEntry", queryLast, 0, 0, 1, 0, false},
                      SearchCase{"QueryBeyondTheCount", queryLast, 1, -1, 0, 0, false},
                      SearchCase{"OnlyQueryHasNoAddress", onlyNullQuery, 0, -1, 0, 0, false},
                      SearchCase{"FirstOfTwoQueriesWins", otherQueryFirst, 0, 0, 0, 1, false},
                      SearchCase{"QueryWithoutAddressIsPassedOver", nullQueryFirst, 0, 0, 1, 0, false},
                      SearchCase{"PassWithoutAddressIsPassedOver", nullPassThenOther, 0, 0, 1, 0, true},
                      SearchCase{"NoTable", [](const std::vector<HookItem>&) { return std::vector<HookItem>{}; }, 0, -1,
                                 0, 0, false}),
    [](const ::testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

TEST_F(HookStartupTest, AStartUpQueryThatRefusesEndsTheStartBeforeTheLog) {
  int32_t asked = 0;
  // Any nonzero answer refuses the start; 5 differs from the handler's own codes -1 and -2, so the
  // check below shows that it is handed through unchanged.
  host_.startupQuery = [&](int32_t one, uint32_t*) {
    asked = one;
    return 5;
  };
  const std::vector<HookItem> table = items();
  EXPECT_EQ(hookStartup(table.data(), uint32_t(table.size())), 5);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(host_.count(vcde::hook::HOOK_REGISTER_CALLBACK), 0u);
  EXPECT_EQ(host_.callback(), nullptr);
  EXPECT_FALSE(logFileMade());
}

// Each of the eight services bound after the query missing: refused with -2 before
// anything is bound, registered or logged.
TEST_F(HookStartupTest, AMissingServiceRefusesTheStart) {
  using namespace vcde::hook;
  for (uint32_t id : {HOOK_PASS_REQUEST, HOOK_REGISTER_CALLBACK, HOOK_UNREGISTER_CALLBACK, HOOK_EXECUTE_REQUEST,
                      HOOK_BUILD_REQUEST, HOOK_BUILD_CLIENT_REQUEST, HOOK_RELEASE_REQUEST, HOOK_GET_CODE_PAGE}) {
    SCOPED_TRACE(::testing::Message() << std::hex << id);
    // The call record is emptied so that the counts below belong to this id alone.
    host_.clearCalls();
    // The bindings are process-wide, so they are nulled first; a value found afterwards can then
    // only come from this start. These three stand for all eight, which are bound together.
    g_enginePassRequest = nullptr;
    g_engineExecuteRequest = nullptr;
    g_engineGetCodePage = nullptr;
    const std::vector<HookItem> table = without(id);
    // The literal pins the value the engine sees, which a comparison with the named constant would
    // not.
    EXPECT_EQ(hookStartup(table.data(), uint32_t(table.size())), -2);
    // The query runs before the other services are looked up, so it has been called once even
    // though the start is refused.
    EXPECT_EQ(host_.count(HOOK_STARTUP_QUERY), 1u);
    EXPECT_EQ(host_.count(HOOK_REGISTER_CALLBACK), 0u);
    EXPECT_EQ(host_.callback(), nullptr);
    EXPECT_EQ(g_enginePassRequest, nullptr);
    EXPECT_EQ(g_engineExecuteRequest, nullptr);
    EXPECT_EQ(g_engineGetCodePage, nullptr);
    EXPECT_FALSE(logFileMade());
  }
}

TEST_F(HookStartupTest, WithoutADurableListStartsOff) {
  // Starts from a state other than off, so that the 1 expected below must have been set by
  // hookStartup.
  setState(3);
  const std::vector<HookItem> table = items();
  EXPECT_EQ(hookStartup(table.data(), uint32_t(table.size())), 0);
  EXPECT_EQ(host_.callback(), &hookEventCallback);
  EXPECT_EQ(host_.count(vcde::hook::HOOK_REGISTER_CALLBACK), 1u);
  EXPECT_EQ(state(), 1);
  const std::vector<LogEntry> entries = log();
  // Exactly one entry: without a durable list the state check adds neither the recovery message
  // nor an error.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, 'I');
  EXPECT_NE(entries[0].text.find(kLoaded), std::string::npos) << entries[0].text;
  EXPECT_EQ(host_.count(vcde::hook::HOOK_EXECUTE_REQUEST), 0u);
}

TEST_F(HookStartupTest, WithoutTheDataPathLogsTheLocationAndStaysOff) {
  // Without this value the durable list cannot be located, so the test for its presence raises
  // instead of answering false, and the check takes its error branch.
  ASSERT_EQ(VQRegistryDeleteValue(VQ_REG_LOCAL_MACHINE_64, kInstallInfoKey, u"DataPath"), 0);
  const std::vector<HookItem> table = items();
  EXPECT_EQ(hookStartup(table.data(), uint32_t(table.size())), 0);
  EXPECT_EQ(host_.callback(), &hookEventCallback);
  EXPECT_TRUE(logHas('I', kLoaded));
  EXPECT_TRUE(logHas('E', kNoLocation));
  EXPECT_FALSE(logHas('I', kRecovery));
  // On the error branch the check returns before it sets a state, so this is the state from before
  // the start.
  EXPECT_EQ(state(), 1);
  EXPECT_EQ(host_.count(vcde::hook::HOOK_EXECUTE_REQUEST), 0u);
}

TEST_F(HookStartupTest, ADurableListStartsTheRollIn) {
  writeDfl("C:\\SW\\DATA\\A.DAT\n");
  const std::vector<HookItem> table = items();
  EXPECT_EQ(hookStartup(table.data(), uint32_t(table.size())), 0);
  // The roll-in runs on a thread of its own, so the wait has to come before the checks of its log
  // entries and requests.
  EXPECT_EQ(stateAfterRollIn(), 1);
  EXPECT_TRUE(logHas('I', kLoaded));
  EXPECT_TRUE(logHas('I', kRecovery));
  EXPECT_TRUE(logHas('I', "Stashwell rolled in C:\\SW\\DATA\\A.DAT."));
  EXPECT_EQ(dfl(), "<none>");
  // The open, its status poll and the close, in the handler's own name.
  std::vector<uint32_t> ops;
  for (const sweh::testing::HostCall& call : host_.calls(vcde::hook::HOOK_EXECUTE_REQUEST)) {
    // Calls with op 14 are left out, so the expected sequence does not depend on whether or how
    // often they occur.
    if (call.op != 14) ops.push_back(call.op);
  }
  EXPECT_EQ(ops, (std::vector<uint32_t>{0, 65, 1}));
}

TEST_F(HookStartupTest, CleanUpUnregistersAndDropsTheOnOffLock) {
  const std::vector<HookItem> table = items();
  // An assertion rather than an expectation, because the clean-up checks mean nothing after a
  // start that failed.
  ASSERT_EQ(hookStartup(table.data(), uint32_t(table.size())), 0);
  // Holding this reference keeps the old lock's memory in use, so a new lock cannot get the same
  // address and the pointer comparison at the end is reliable.
  const vq::Reference<LockOnOffImpl> before = getOnOffLock();
  EXPECT_EQ(hookClnUp(0), 0);
  EXPECT_EQ(host_.count(vcde::hook::HOOK_UNREGISTER_CALLBACK), 1u);
  EXPECT_EQ(host_.callback(), nullptr);
  // Asking again after the clean-up makes a new lock; the same pointer would mean that hookClnUp
  // had left the old one in place.
  EXPECT_NE(getOnOffLock().get(), before.get());
}

}  // namespace

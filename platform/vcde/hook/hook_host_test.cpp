// The engine process with registered hook modules: the test hook sees every client
// request and the answers are those of normal processing; refused hand-shakes, failed
// start-ups, callbacks on several threads at once, and the stop that waits for a
// callback before hookClnUp.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/vcde/client/vcif_api.h"
#include "platform/vcde/hook/hook_module_loader.h"
#include "platform/vcde/store/testing/spec_maker.h"
#include "platform/vcde/testing/engine_process.h"
#include "platform/win32/path_map.h"
#include "platform/win32/registry.h"
#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/host_files.h"
#include "platform/win32/testing/temp_root.h"
#include "platform/win32/utf.h"

namespace vcde::hook {
namespace {

// A guard against a hang, never a timing check.
constexpr auto kGuard = std::chrono::seconds(30);
// Four key bytes and 20 filler bytes, as record() lays them out.
constexpr uint16_t kRecordLength = 24;
const std::string kFile = "C:\\data\\hooked.dat";
const char kPassThrough[] = "libVcdePassThroughHook.so";
const char kOffByOne[] = "libVcdeOffByOneHook.so";

// Sets an environment variable of the engine-to-be for the object's life.
class ScopedVariable {
 public:
  // Copies the old value before overwriting it, because setenv may invalidate the pointer getenv
  // returned. A variable that was unset leaves saved_ empty, which differs from one set to an
  // empty string, so the destructor knows whether to restore or to unset.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedVariable() {
    if (saved_) {
      ::setenv(name_.c_str(), saved_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  // A copy would restore the variable a second time, possibly while the other object still needs
  // its value.
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// Registers the fixture library under "Hook Modules" as the handler's registration
// does: its Windows path, lower-cased.
void registerHook(const std::string& registrationName, const char* library) {
  // The library is expected in the test program's own folder.
  std::string path = vqwin::testing::program_folder() + "/" + library;
  std::u16string windowsPath = vqwin::windows_path(path);
  for (char16_t& c : windowsPath) c = vqwin::ascii_lower(c);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kHookModulesKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            LSTATUS(ERROR_SUCCESS));
  std::u16string name = vqwin::to_utf16(registrationName);
  // The size is in bytes and includes the terminating zero: a path of 10 characters is stored as
  // 22 bytes.
  ASSERT_EQ(RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(windowsPath.c_str()),
                           DWORD((windowsPath.size() + 1) * sizeof(char16_t))),
            LSTATUS(ERROR_SUCCESS));
  RegCloseKey(key);
}

// One request through the client interface, as an application sends it.
struct Call {
  uint16_t status = 0;
  std::vector<uint8_t> data;
};

// Keeps one position block and one client record across its calls, so a file opened by one call
// can be used by the next. A new object starts with both zeroed, apart from the tag.
class Client {
 public:
  // The tag is the last byte of the client record, so clients within this one test process have
  // different records.
  explicit Client(uint8_t tag) { record_[31] = tag; }

  // Sends data and returns the status with the bytes that came back. The buffer has room for the
  // larger of data and bufferSize, while length goes in as the size of the data alone. An insert
  // passes 24 bytes and length 24; a read with bufferSize 24 passes length 0 and room for 24.
  Call call(uint32_t op, int32_t keyNo, std::vector<uint8_t> data = {}, uint32_t bufferSize = 0,
            const std::string& key = "") {
    Call c;
    uint32_t length = uint32_t(data.size());
    data.resize(std::max<size_t>(data.size(), bufferSize));
    std::array<uint8_t, 255> keyBuffer{};
    std::copy(key.begin(), key.end(), keyBuffer.begin());
    // Without a key the whole buffer is offered. Otherwise the length counts the terminating zero,
    // which the zeroed buffer supplies: the 18 characters of kFile give 19. A key may therefore
    // have at most 254 characters.
    uint32_t keyLength = key.empty() ? 255 : uint32_t(key.size() + 1);
    c.status = vcdeID(op, position_.data(), data.data(), &length, uint32_t(data.size()), keyBuffer.data(),
                      &keyLength, 255, keyNo, record_.data());
    // Cuts the buffer to the returned length. The minimum matters when that length exceeds the
    // buffer, where a plain resize would add zeros that were never received.
    data.resize(std::min<size_t>(length, data.size()));
    c.data = std::move(data);
    return c;
  }

 private:
  std::array<uint8_t, 128> position_{};
  std::array<uint8_t, 32> record_{};
};

std::vector<uint8_t> fileSpec() {
  return store::testing::makeSpec(kRecordLength, 1024, {{store::testing::bytewiseSegment(1, 4)}}).serialise();
}

// The number is stored high byte first, so comparing the bytes in order gives numeric order;
// record(256) starts with 0, 0, 1, 0. The remaining 20 bytes repeat one letter chosen by n modulo
// 26, which is 'i' for record(8).
std::vector<uint8_t> record(uint32_t n) {
  std::vector<uint8_t> r(kRecordLength, uint8_t('a' + n % 26));
  r[0] = uint8_t(n >> 24);
  r[1] = uint8_t(n >> 16);
  r[2] = uint8_t(n >> 8);
  r[3] = uint8_t(n);
  return r;
}

// 50 requests of one client, some of which fail: create, open, 44 inserts (the last a
// duplicate), get first, get next, close, and a read on the closed file.
std::vector<Call> fiftyRequests() {
  Client client(1);
  std::vector<Call> calls;
  calls.push_back(client.call(14, -1, fileSpec(), 0, kFile));
  calls.push_back(client.call(0, 0, {}, 0, kFile));
  // The keys run down from 50 to 8, so insertion order is the reverse of key order and get first
  // has to return the record inserted last.
  for (uint32_t n = 0; n < 43; ++n) calls.push_back(client.call(2, 0, record(50 - n)));
  calls.push_back(client.call(2, 0, record(50)));  // duplicate key: 5
  calls.push_back(client.call(12, 0, {}, kRecordLength));
  calls.push_back(client.call(6, 0, {}, kRecordLength));
  calls.push_back(client.call(1, 0));
  calls.push_back(client.call(6, 0, {}, kRecordLength));  // closed: 3
  return calls;
}

// The fixture creates the engine process object but leaves starting it to the test, because hook
// modules must be registered before the engine loads them.
class HookHostTest : public ::testing::Test {
 protected:
  // Creates the folder that kFile lies in, which the create request relies on.
  void SetUp() override { ASSERT_EQ(::mkdir((root_.drive_c() + "/data").c_str(), 0700), 0); }

  std::string hookLog() const { return vqwin::testing::read_file(root_.path() + "/pass_through_hook.log"); }
  // The hook's log lines that start with `prefix`.
  std::vector<std::string> hookLines(const std::string& prefix) const {
    std::vector<std::string> lines;
    std::istringstream in(hookLog());
    for (std::string line; std::getline(in, line);) {
      // Searching backwards from position 0 can only match at the start of the line, so a prefix
      // found further along does not count.
      if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    }
    return lines;
  }
  // Polls the log, since the hook writes it from the engine's process. The newline is part of the
  // search, so waiting for "begin 26 1" is not satisfied by a half-written line or by "begin 26
  // 10".
  bool waitForHookLine(const std::string& line) const {
    auto deadline = std::chrono::steady_clock::now() + kGuard;
    while (std::chrono::steady_clock::now() < deadline) {
      if (hookLog().find(line + "\n") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  // Must stay declared before engine_, which is built from it and has to be destroyed first.
  vqwin::testing::TempRoot root_;
  vcde::testing::EngineProcess engine_{root_};
};

// Runs the same fifty requests with and without the hook and compares the answers pair by pair.
// The hooked engine is stopped before the logs are examined, because the clean-up line is written
// only during the stop.
TEST_F(HookHostTest, TheTestHookSeesEveryClientRequestAndTheAnswersAreThoseOfNormalProcessing) {
  registerHook("Pass Through", kPassThrough);
  ASSERT_TRUE(engine_.start()) << engine_.log();
  std::vector<Call> hooked = fiftyRequests();
  ASSERT_EQ(engine_.stop(), 0);
  std::string log = engine_.log();
  EXPECT_NE(log.find("hand-shake accepted, out word 4096"), std::string::npos) << log;
  EXPECT_EQ(hookLines("startup"), std::vector<std::string>{"startup 9"});
  EXPECT_EQ(hookLines("begin").size(), 50u);
  std::map<std::string, int> byOp;
  // An end line looks like "end 26 2 0". The operation starts at index 4 and runs to the next
  // space at index 6, which gives "26".
  for (const std::string& line : hookLines("end")) byOp[line.substr(4, line.find(' ', 4) - 4)]++;
  // The counts add up to the 50 requests; the 44 inserts include the rejected duplicate, so
  // failing requests pass through the hook as well.
  EXPECT_EQ(byOp, (std::map<std::string, int>{{"14", 1}, {"0", 1}, {"2", 44}, {"12", 1}, {"6", 2}, {"1", 1}}));
  EXPECT_EQ(hookLines("cleanup").size(), 1u);

  // The same requests on an engine without the hook.
  std::vector<Call> plain;
  {
    // A fresh root carries over neither the hook registration nor the data file, so the create
    // request meets the same starting state as in the first run.
    vqwin::testing::TempRoot other;
    ASSERT_EQ(::mkdir((other.drive_c() + "/data").c_str(), 0700), 0);
    vcde::testing::EngineProcess bare(other);
    ASSERT_TRUE(bare.start()) << bare.log();
    plain = fiftyRequests();
  }
  // Checked with an assertion that ends the test, since the loop below uses one index for both
  // vectors.
  ASSERT_EQ(hooked.size(), plain.size());
  for (size_t i = 0; i < hooked.size(); ++i) {
    EXPECT_EQ(hooked[i].status, plain[i].status) << "request " << i;
    EXPECT_EQ(hooked[i].data, plain[i].data) << "request " << i;
  }
  // Indexes follow the order of fiftyRequests: 0 creates, 1 opens, 2 to 44 insert, 45 is the
  // duplicate, 46 gets the first record, 47 the next, 48 closes and 49 reads again.
  EXPECT_EQ(hooked[45].status, 5) << "the duplicate";
  EXPECT_EQ(hooked[46].data, record(8)) << "the first record in key order";
  EXPECT_EQ(hooked[49].status, 3) << "the read on the closed file";
}

// Each case breaks the hand-shake in one way: a different library, version 1 in place of 2, or
// kind 2 in place of 1. Every case has its own root and engine, so no registration or log reaches
// the next one.
TEST_F(HookHostTest, ARefusedHandShakeIsLoggedAndTheEngineServesWithoutTheModule) {
  struct Case {
    const char* library;
    const char* variable;
    const char* value;
  } cases[] = {
      {kOffByOne, nullptr, nullptr},
      {kPassThrough, "VCDE_HANDSHAKE_VERSION", "1"},
      {kPassThrough, "VCDE_HANDSHAKE_KIND", "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.library) + " " + (c.variable ? c.variable : ""));
    vqwin::testing::TempRoot root;
    ASSERT_EQ(::mkdir((root.drive_c() + "/data").c_str(), 0700), 0);
    // Set before the engine starts, so that the new process inherits it, and restored at the end
    // of each pass. It is optional because the first case changes no variable.
    std::optional<ScopedVariable> setting;
    if (c.variable) setting.emplace(c.variable, c.value);
    registerHook("Refused", c.library);
    vcde::testing::EngineProcess engine(root);
    ASSERT_TRUE(engine.start()) << engine.log();
    Client client(2);
    // Create, open and insert succeeding shows that a refused module does not disturb normal
    // processing.
    EXPECT_EQ(client.call(14, -1, fileSpec(), 0, kFile).status, 0);
    EXPECT_EQ(client.call(0, 0, {}, 0, kFile).status, 0);
    EXPECT_EQ(client.call(2, 0, record(1)).status, 0);
    EXPECT_EQ(engine.stop(), 0);
    std::string log = engine.log();
    EXPECT_NE(log.find("hook Refused: hook hand-shake failed"), std::string::npos) << log;
    EXPECT_EQ(vqwin::testing::read_file(root.path() + "/pass_through_hook.log"), "") << "hookStartup never ran";
  }
}

// The first two cases withhold one and two service items, so the startup line reports 8 and 7 in
// place of 9. The third offers all 9 and has the start-up answer 5. In each of them hookStartup
// does run, unlike after a refused hand-shake.
TEST_F(HookHostTest, AFailedStartupLeavesTheEngineServingWithoutACallback) {
  struct Case {
    const char* variable;
    const char* value;
    const char* startupLine;
    const char* answer;
  } cases[] = {
      {"VCDE_HOOK_OMIT", "0x8102", "startup 8", "hookStartup answered -2"},
      {"VCDE_HOOK_OMIT", "0x8104,0x8105", "startup 7", "hookStartup answered -2"},
      {"VCDE_STARTUP_QUERY_RESULT", "5", "startup 9", "hookStartup answered 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
    vqwin::testing::TempRoot root;
    ASSERT_EQ(::mkdir((root.drive_c() + "/data").c_str(), 0700), 0);
    ScopedVariable setting(c.variable, c.value);
    registerHook("Pass Through", kPassThrough);
    vcde::testing::EngineProcess engine(root);
    ASSERT_TRUE(engine.start()) << engine.log();
    Client client(3);
    EXPECT_EQ(client.call(14, -1, fileSpec(), 0, kFile).status, 0);
    EXPECT_EQ(client.call(0, 0, {}, 0, kFile).status, 0);
    // With no callback a backup command is answered by the engine: 0, data untouched.
    Call command = client.call(42, -1, {'A', 0});
    EXPECT_EQ(command.status, 0);
    EXPECT_EQ(command.data, (std::vector<uint8_t>{'A', 0}));
    EXPECT_EQ(engine.stop(), 0);
    std::string log = engine.log();
    EXPECT_NE(log.find(c.answer), std::string::npos) << log;
    std::string hookLog = vqwin::testing::read_file(root.path() + "/pass_through_hook.log");
    // The log has a startup line but must have no begin line: the module was started, yet none of
    // the requests above reached its callback.
    EXPECT_EQ(hookLog.find("begin"), std::string::npos) << hookLog;
    EXPECT_NE(hookLog.find(std::string(c.startupLine) + "\n"), std::string::npos) << hookLog;
  }
}

TEST_F(HookHostTest, TheCallbackRunsOnSeveralThreadsAtOnce) {
  registerHook("Pass Through", kPassThrough);
  ASSERT_TRUE(engine_.start()) << engine_.log();
  // The first client's callback waits until another request has gone through; the
  // engine must let the second one in meanwhile.
  Call waiting;
  std::thread first([&] { waiting = Client(4).call(26, 1, {}, 15); });
  // Makes sure the first callback is already inside before the second request is sent. Otherwise
  // the second could finish too early to release the first.
  ASSERT_TRUE(waitForHookLine("begin 26 1"));
  Call second = Client(5).call(26, 0, {}, 15);
  // The thread writes waiting, so it may be read only after the join.
  first.join();
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(waiting.status, 0) << "99: the callbacks ran one after the other";
  EXPECT_EQ(waiting.data.size(), 15u);
}

// Stops the engine while a callback is still running and checks that the client gets its answer
// before the module is cleaned up.
TEST_F(HookHostTest, TheStopWaitsForTheCallbackInFlightBeforeHookClnUp) {
  registerHook("Pass Through", kPassThrough);
  ASSERT_TRUE(engine_.start()) << engine_.log();
  Call slow;
  std::thread client([&] { slow = Client(6).call(26, 2, {}, 15); });
  ASSERT_TRUE(waitForHookLine("begin 26 2"));
  // Called while the client thread still waits for its answer, so the stop itself has to let the
  // request finish.
  EXPECT_EQ(engine_.stop(), 0);
  client.join();
  EXPECT_EQ(slow.status, 0) << "the request in flight was answered";
  std::string log = hookLog();
  size_t end = log.find("end 26 2 0\n");
  size_t cleanup = log.find("cleanup\n");
  ASSERT_NE(end, std::string::npos) << log;
  ASSERT_NE(cleanup, std::string::npos) << log;
  // Both lines are in the same log, so the smaller offset marks the earlier event.
  EXPECT_LT(end, cleanup) << log;
  EXPECT_NE(engine_.log().find("hookClnUp answered 0"), std::string::npos);
}

}  // namespace
}  // namespace vcde::hook

/*
 * Tests VcdeInterface, which loads a client library at the first request and forwards requests to
 * it, against a fake that records its calls and plays back queued answers. Library calls are
 * injected, so loads and unloads can be counted and looked-up names recorded. The middle tests
 * settle when a stop operation may unload: it must succeed, the admin call must then report
 * nothing left, and no other request may overlap. Threads are lined up through answers the fake
 * holds until released, not through sleeps. The last tests cover load failures, their log lines
 * and the symbol names of each flavour.
 */
#include "backup/api/vcde_interface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backup/api/install_dir.h"
#include "backup/api/testing/client_install.h"
#include "backup/api/testing/fake_vcif.h"
#include "backup/api/testing/status_command_buffers.h"
#include "classlib/reference.h"
#include "classlib/sync/semaphore.h"
#include "classlib/testing/library_environment.h"
#include "core/vq_library.h"
#include "core/vq_sync.h"
#include "platform/win32/testing/temp_root.h"

namespace {

// The initializer runs before main, so the class library is started ahead of the first test.
// GoogleTest owns the environment object and deletes it.
const ::testing::Environment* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

using vlbackupapi::testing::besideProgram;

// Atomic because requests on several threads may reach the counting functions.
std::atomic<int> g_opens;
std::atomic<int> g_closes;

// Counts before opening, so failed attempts count too, and a nonzero count can be seen while the
// open is still under way.
VQRESULT countingOpen(const char16_t* name, VQHANDLE* library) {
  ++g_opens;
  return InstallDirLibOpen(name, library);
}
VQRESULT countingClose(VQHANDLE library) {
  ++g_closes;
  return VQLibClose(library);
}
// Symbol lookup goes straight through, as no test counts it.
constexpr VcdeInterface::LibraryCalls kCounting{&countingOpen, &VQLibGetSymbol, &countingClose};

// One record-manager request with buffers of its own, as a client sends it.
uint16_t request(VcdeInterface& binding, uint32_t operation) {
  vlbackupapi::testing::StatusCommandBuffers b;
  // 2 and 255 are the data and key buffer sizes and -1 is the key number, the names the fake's
  // trace gives them.
  return binding.call(operation, b.position, b.data, &b.dataLength, 2, b.key, &b.keyLength, 255, -1, b.client);
}

FakeVcifAnswer heldAnswer() {
  FakeVcifAnswer answer{};
  answer.hold = true;
  return answer;
}

// root_ is declared before binding_, so the binding is destroyed first, while the root still
// exists. binding_ is also built before SetUp zeroes the counters, so an open counted in a test
// came from a request and not from the constructor.
class VcdeInterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string message;
    ASSERT_TRUE(vlbackupapi::testing::installClientLibrary(besideProgram("libfake_w64vcif.so"), &message))
        << message;
    fake_vcif_reset();
    g_opens = 0;
    g_closes = 0;
  }
  void TearDown() override { fake_vcif_reset(); }

  // Admin calls in the trace.
  static int adminCalls() {
    // The trace lookup returns false past the last call, which ends the loop.
    int count = 0;
    FakeVcifCall call;
    for (uint32_t i = 0; fake_vcif_trace_at(i, &call); ++i) count += call.entry == kFakeVcifAdminCall;
    return count;
  }

  vqwin::testing::TempRoot root_;
  VcdeInterface binding_{kVcdeFlavourX64, kCounting};
};

// Sixteen threads race for the first load: one open must serve them all, and no request may be
// lost or sent twice.
TEST_F(VcdeInterfaceTest, ConcurrentFirstRequestsLoadTheLibraryOnce) {
  constexpr int kThreads = 16;
  // Holds every thread until the sixteenth arrives, so that the first requests really compete.
  std::latch start(kThreads);
  // Prefilled with a nonzero value, so a slot that was not written cannot pass for status 0. Each
  // thread writes its own element, which needs no lock.
  std::vector<uint16_t> statuses(kThreads, 0xFFFF);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      statuses[i] = request(binding_, 42);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(g_opens, 1);
  EXPECT_EQ(fake_vcif_trace_size(), uint32_t(kThreads));
  for (uint16_t status : statuses) EXPECT_EQ(status, 0);
}

TEST_F(VcdeInterfaceTest, StopWithNothingLeftUnloadsAndTheNextRequestLoadsAgain) {
  ASSERT_EQ(request(binding_, 42), 0);
  ASSERT_EQ(request(binding_, VcdeInterface::kStopOperation), 0);
  EXPECT_FALSE(binding_.isLoaded());
  EXPECT_EQ(g_closes, 1);
  FakeVcifCall admin;
  // Entry 0 is the request and entry 1 the stop, so the admin question comes third, after the stop
  // has returned.
  ASSERT_TRUE(fake_vcif_trace_at(2, &admin));
  EXPECT_EQ(admin.entry, kFakeVcifAdminCall);
  EXPECT_EQ(admin.adminFunction, 2);
  EXPECT_EQ(admin.adminLength, 8u);

  EXPECT_EQ(request(binding_, 42), 0);
  EXPECT_TRUE(binding_.isLoaded());
  EXPECT_EQ(g_opens, 2);
  // Request, stop, admin, request: the trace runs on across the reload.
  EXPECT_EQ(fake_vcif_trace_size(), 4u);
}

// Each case breaks one condition for unloading. With stop status 7 the admin is not even asked;
// with admin status 1 the answer 0 does not count; with answer 3 something is still open.
TEST_F(VcdeInterfaceTest, StopKeepsTheLibraryUnlessTheEngineReportsNothingLeft) {
  struct Case {
    const char* what;
    uint16_t stopStatus;
    uint16_t adminStatus;
    uint32_t adminAnswer;
    int adminCallsExpected;
  };
  const Case cases[] = {
      {"stop failed", 7, 0, 0, 0},
      {"admin failed", 0, 1, 0, 1},
      {"sessions left", 0, 0, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake_vcif_reset();
    fake_vcif_set_admin(c.adminStatus, c.adminAnswer, false);
    FakeVcifAnswer stop{};
    stop.status = c.stopStatus;
    fake_vcif_push_answer(VcdeInterface::kStopOperation, &stop);
    EXPECT_EQ(request(binding_, VcdeInterface::kStopOperation), c.stopStatus);
    EXPECT_TRUE(binding_.isLoaded());
    EXPECT_EQ(adminCalls(), c.adminCallsExpected);
  }
  // Checked once after the loop, since all three cases share one binding and the counter is not
  // reset between them.
  EXPECT_EQ(g_closes, 0);
}

TEST_F(VcdeInterfaceTest, StopWhileAnotherRequestIsInFlightKeepsTheLibrary) {
  FakeVcifAnswer held = heldAnswer();
  fake_vcif_push_answer(42, &held);
  std::thread other([&] { EXPECT_EQ(request(binding_, 42), 0); });
  // The stop may be sent only once the other request is inside the library; sent earlier, it could
  // find nothing in flight and unload.
  ASSERT_TRUE(fake_vcif_wait_held(1, 10000));
  EXPECT_EQ(request(binding_, VcdeInterface::kStopOperation), 0);
  EXPECT_TRUE(binding_.isLoaded());
  fake_vcif_release();
  other.join();
  // The refused stop is dropped, not postponed: the end of the held request does not unload
  // either.
  EXPECT_TRUE(binding_.isLoaded());
  EXPECT_EQ(g_closes, 0);
}

TEST_F(VcdeInterfaceTest, RequestArrivingWhileTheAdminIsAskedKeepsTheLibrary) {
  // The admin's "nothing left" predates the request that came in meanwhile.
  fake_vcif_set_admin(0, 0, true);
  // Loads the library before the stop, so that the stopper is not the first request.
  ASSERT_EQ(request(binding_, 42), 0);
  std::thread stopper([&] { EXPECT_EQ(request(binding_, VcdeInterface::kStopOperation), 0); });
  ASSERT_TRUE(fake_vcif_wait_held(1, 10000));
  // This request has come and gone before the admin answers. A check of what is in flight at that
  // moment would find nothing, so the binding has to notice the arrival itself.
  EXPECT_EQ(request(binding_, 42), 0);
  fake_vcif_release();
  stopper.join();
  EXPECT_TRUE(binding_.isLoaded());
  EXPECT_EQ(g_closes, 0);
}

// The exception passes through the binding to the caller. A count left one too high would look
// like a request still running and make the later stop keep the library.
TEST_F(VcdeInterfaceTest, AnExceptionFromTheLibraryLeavesTheCountRight) {
  FakeVcifAnswer raise{};
  raise.raise = true;
  fake_vcif_push_answer(42, &raise);
  EXPECT_ANY_THROW(request(binding_, 42));
  // Nothing counts in flight any more, so the stop unloads.
  EXPECT_EQ(request(binding_, VcdeInterface::kStopOperation), 0);
  EXPECT_FALSE(binding_.isLoaded());
}

TEST_F(VcdeInterfaceTest, LibraryWithoutVcdeIdAnswers8005AndStaysLoaded) {
  // The second installation takes effect because binding_ opens nothing before its first request.
  vqwin::testing::TempRoot otherRoot;
  std::string message;
  ASSERT_TRUE(vlbackupapi::testing::installClientLibrary(besideProgram("libfake_w64vcif_novcdeid.so"), &message))
      << message;
  EXPECT_EQ(request(binding_, 42), VcdeInterface::kStatusNoEntry);
  EXPECT_EQ(request(binding_, 42), VcdeInterface::kStatusNoEntry);
  EXPECT_TRUE(binding_.isLoaded());
  // A missing entry point is not a failed load: the second request gets the same status without
  // another open.
  EXPECT_EQ(g_opens, 1);
  EXPECT_EQ(fake_vcif_trace_size(), 0u);
}

TEST_F(VcdeInterfaceTest, LoadFailureIsReportedOnEveryRequest) {
  const std::string log = vlbackupapi::testing::useProductLogDirectory();
  ::unsetenv("VLQR_DISP_LOAD_ERRS");
  VcdeInterface absent({u"w64vcif_absent.dll", false}, kCounting);
  EXPECT_EQ(request(absent, 42), VcdeInterface::kStatusNotLoaded);
  EXPECT_EQ(request(absent, 42), VcdeInterface::kStatusNotLoaded);
  EXPECT_FALSE(absent.isLoaded());
  // A failed load is not remembered; each request tries again and writes its own log line.
  EXPECT_EQ(g_opens, 2);
  EXPECT_EQ(vlbackupapi::testing::countLinesWith(log, "VCDEIfc: Returning Status: 8020"), 2);
}

// The failing request reports while this test holds the log's semaphore, so its report
// cannot finish; another thread must still get the binding's lock meanwhile.
TEST_F(VcdeInterfaceTest, ALoadFailureIsReportedWithTheLockFree) {
  const std::string log = vlbackupapi::testing::useProductLogDirectory();
  ::unsetenv("VLQR_DISP_LOAD_ERRS");
  // Named by the log's path in 8-bit form, as the log names it.
  vq::Reference<vq::sync::Semaphore> logTurn(
      new vq::sync::Semaphore(1, "C:\\logs\\vlqr.log", VQ_SEMAPHORE_CROSS_PROCESS));
  // Takes the semaphore's single count. VlqrLogOpen waits for it to write the header and
  // VlqrLogWrite for each line, so the report stalls here.
  logTurn->wait();
  VcdeInterface absent({u"w64vcif_absent.dll", false}, kCounting);
  std::atomic<uint16_t> status{0};
  std::thread failing([&] { status = request(absent, 42); });
  // Waits until the failing thread has reached the open. The deadline keeps a broken binding from
  // spinning this loop forever.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (g_opens == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  // Needs a thread of its own: a deferred call would not run during wait_for and could not become
  // ready.
  std::future<bool> asked = std::async(std::launch::async, [&] { return absent.isLoaded(); });
  // A bound on a hang, not a speed check: a held lock never answers.
  const bool answered = asked.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  // Must come before the join, because the failing thread may be waiting for this semaphore. The
  // checks follow the join, and asked.get() can finish even after a timeout, since the report is
  // then done.
  logTurn->post();
  failing.join();
  EXPECT_TRUE(answered) << "the lock was held while the failure was reported";
  EXPECT_FALSE(asked.get());
  EXPECT_EQ(status, VcdeInterface::kStatusNotLoaded);
  EXPECT_EQ(vlbackupapi::testing::countLinesWith(log, "VCDEIfc: Returning Status: 8020"), 1);
}

// The names each flavour looks up, recorded by an injected resolver.
std::mutex g_namesLock;
std::vector<std::u16string> g_names;
std::u16string g_openedName;

// Notes the name asked for but opens the fake whatever it is, so both flavours search the same
// library. The path is widened byte by byte, which is exact for ASCII.
VQRESULT openFake(const char16_t* name, VQHANDLE* library) {
  g_openedName = name;
  std::string path = besideProgram("libfake_w64vcif.so");
  return VQLibOpen(std::u16string(path.begin(), path.end()).c_str(), library);
}
VQRESULT recordSymbol(VQHANDLE library, const char16_t* name, void** address) {
  std::lock_guard<std::mutex> guard(g_namesLock);
  // Recorded before the lookup, so names that are not found are listed as well.
  g_names.emplace_back(name);
  return VQLibGetSymbol(library, name, address);
}

// The x86 names carry the stdcall suffix, the size of the arguments in bytes: ten arguments of 4
// bytes give _vcdeID@40. The fake lacks such names, yet all seven must be tried, in this order.
TEST(VcdeInterfaceFlavourTest, EachFlavourLooksUpItsOwnNames) {
  vqwin::testing::TempRoot root;
  struct Case {
    VcdeFlavour flavour;
    std::u16string library;
    std::vector<std::u16string> names;
    uint16_t status;  // the fake has only plain names
  };
  const Case cases[] = {
      {kVcdeFlavourX64,
       u"w64vcif.dll",
       {u"vcdeID", u"DBUGetInfo", u"DBUSetInfo", u"DBUStop", u"DBUGetVersion", u"HcmCtrl", u"VcdeidAdmin"},
       0},
      {kVcdeFlavourX86,
       u"w3vcif190.dll",
       {u"_vcdeID@40", u"_DBUGetInfo@28", u"_DBUSetInfo@20", u"_DBUStop@4", u"_DBUGetVersion@20", u"_HcmCtrl@12",
        u"_VcdeidAdmin@20"},
       VcdeInterface::kStatusNoEntry},
  };
  for (const Case& c : cases) {
    g_names.clear();
    VcdeInterface binding(c.flavour, {&openFake, &recordSymbol, &VQLibClose});
    EXPECT_EQ(request(binding, 42), c.status);
    EXPECT_EQ(g_openedName, c.library);
    EXPECT_EQ(g_names, c.names);
  }
  // No fixture cleans up here, and the x64 request has left its call in the trace.
  fake_vcif_reset();
}

}  // namespace

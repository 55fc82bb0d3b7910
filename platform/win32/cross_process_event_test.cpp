// Named events, hand-off semaphores and file mappings across processes: children
// (testing/semaphore_child.cpp) started with CreateProcessW work on the objects of the
// test's own stand-in root.
#include <dirent.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <thread>

#include "platform/win32/events.h"
#include "platform/win32/file_mappings.h"
#include "platform/win32/path_map.h"
#include "platform/win32/process.h"
#include "platform/win32/semaphores.h"
#include "platform/win32/shared_namespace.h"
#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/fault_seams.h"
#include "platform/win32/testing/scoped_handle.h"
#include "platform/win32/testing/stress_side.h"
#include "platform/win32/testing/temp_root.h"
#include "platform/win32/threads.h"
#include "platform/win32/utf.h"

namespace {

// Long enough for a loaded, sanitized machine; the waits end as soon as they succeed.
constexpr DWORD kPatience = 30000;

using Handle = vqwin::testing::ScopedHandle;

class CrossProcessObjectsTest : public ::testing::Test {
 protected:
  // The seams are process-wide, so they are cleared after each test; otherwise a child reported as
  // not alive in one test could still count as dead in the next.
  ~CrossProcessObjectsTest() override { vqwin::testing::clear_fault_seams(); }
  vqwin::testing::ApiChild& start_child(const std::string& arguments) {
    std::u16string application = vqwin::windows_path(SEMAPHORE_CHILD_PATH);
    vqwin::testing::ApiChild& child = children_.emplace_back();
    // A function that returns a value cannot use ASSERT_, so a failed start is only recorded here
    // and the caller still gets the child.
    EXPECT_TRUE(child.start(application.c_str(), u"semaphore_child " + vqwin::to_utf16(arguments)))
        << "CreateProcessW failed, error " << GetLastError();
    return child;
  }

  // Blocks until `count` threads of any process wait on the named event `event`.
  static void await_waiters(HANDLE event, int count) {
    // Win32 has no call that tells how many threads wait on an event, so the count is read from
    // the object behind the handle.
    auto object = vqwin::HandleTable::instance().get<vqwin::Event>(event);
    ASSERT_TRUE(object);
    // At most 3000 polls of 10 ms, about the 30 seconds of kPatience; the count is checked once
    // more below, because the loop also ends when time runs out.
    for (int i = 0; i < 3000 && object->waiters() != count; ++i) Sleep(10);
    ASSERT_EQ(object->waiters(), count);
  }

  // The order of these members matters: the root must stand before ready_ creates its name in it,
  // and on the way out the children go first, then the semaphore, then the root.
  vqwin::testing::TempRoot root_;
  // Starts at 0, so a wait on it passes only after a child has released it.
  Handle ready_{CreateSemaphoreW(nullptr, 0, 10, u"vq-ready")};
  std::deque<vqwin::testing::ApiChild> children_;  // a deque: started children never move
};

// Two waiters in a child; the test acts once both wait. The child's exit code is the
// number of waits that passed.
struct WakeCase {
  const char* name;
  bool manual_reset;
  bool pulse;
  // Expected exit code of the child.
  DWORD passed;
  DWORD state_after;  // the test's own wait, right after the child ended
};

class EventWakeTest : public CrossProcessObjectsTest, public ::testing::WithParamInterface<WakeCase> {};

TEST_P(EventWakeTest, TheWaitersOfTheOtherProcessPassAsWindowsLetsThem) {
  const WakeCase& c = GetParam();
  Handle event = CreateEventW(nullptr, c.manual_reset, FALSE, u"vq-wake");
  ASSERT_TRUE(event);
  vqwin::testing::ApiChild& child = start_child("event-waits vq-wake 2 1500");
  // A pulse reaches only threads that already wait. Without this step it could come before the
  // child's waits and be lost, and the pulse cases would fail at random.
  await_waiters(event, 2);
  ASSERT_TRUE(c.pulse ? PulseEvent(event) : SetEvent(event));
  EXPECT_EQ(child.finish(kPatience), c.passed);
  // A zero timeout reads the state left behind. The one waiter an auto-reset event lets through
  // uses up the signal, so this times out; a manual-reset event that was set, not pulsed, is still
  // signaled and answers WAIT_OBJECT_0.
  EXPECT_EQ(WaitForSingleObject(event, 0), c.state_after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EventWakeTest,
    ::testing::Values(WakeCase{"AutoResetSetWakesOne", false, false, 1, WAIT_TIMEOUT},
                      WakeCase{"ManualResetSetWakesBothAndStaysSet", true, false, 2, WAIT_OBJECT_0},
                      WakeCase{"AutoResetPulseWakesOne", false, true, 1, WAIT_TIMEOUT},
                      WakeCase{"ManualResetPulseWakesBothAndResets", true, true, 2, WAIT_TIMEOUT}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CrossProcessObjectsTest, TwoSetsWithNobodyWaitingLetOneLaterWaitPass) {
  Handle event = CreateEventW(nullptr, FALSE, FALSE, u"vq-early");
  ASSERT_TRUE(SetEvent(event));
  // An event holds a state, not a count: the second set finds it already signaled and adds
  // nothing. Of the child's two waits one takes the signal and the other times out, hence exit
  // code 1.
  ASSERT_TRUE(SetEvent(event));
  EXPECT_EQ(start_child("event-waits vq-early 2 300").finish(kPatience), 1u);
}

TEST_F(CrossProcessObjectsTest, APulseWithNobodyWaitingIsLost) {
  Handle event = CreateEventW(nullptr, FALSE, FALSE, u"vq-lost");
  // With no waiter to release, the pulse leaves the event unsignaled, so the child's later wait
  // does not pass and its exit code is 0.
  ASSERT_TRUE(PulseEvent(event));
  EXPECT_EQ(start_child("event-waits vq-lost 1 200").finish(kPatience), 0u);
}

// A child takes the semaphore's only unit and is killed: an unmarked semaphore gives it
// back to the next waiter, a hand-off one does not.
struct HandOffCase {
  const char* name;
  bool marked;
  // What the test's own wait answers after the holder was killed.
  DWORD next_wait;
};

class HandOffTest : public CrossProcessObjectsTest, public ::testing::WithParamInterface<HandOffCase> {};

TEST_P(HandOffTest, AKilledHoldersUnitIsRefundedUnlessMarked) {
  Handle semaphore = CreateSemaphoreW(nullptr, 1, 1, u"vq-slot-lock");
  ASSERT_TRUE(semaphore);
  // Marked before the child starts, so that the unit is taken from a semaphore that is already a
  // hand-off one.
  if (GetParam().marked) {
    ASSERT_TRUE(VqMarkHandOffSemaphore(semaphore));
  }
  vqwin::testing::ApiChild& taker = start_child("take vq-slot-lock vq-ready");
  // The child reports only after its take; a kill before that would find the unit still in the
  // semaphore and prove nothing.
  ASSERT_EQ(WaitForSingleObject(ready_, kPatience), WAIT_OBJECT_0);
  // SIGKILL cannot be caught, so the child gets no chance to release the unit or close its
  // handles.
  ASSERT_EQ(kill(static_cast<pid_t>(taker.info.dwProcessId), SIGKILL), 0);
  ASSERT_EQ(WaitForSingleObject(taker.info.hProcess, kPatience), WAIT_OBJECT_0);
  // The marked case has to sit out its whole timeout, so it gets only 300 ms. The unmarked one
  // ends as soon as the unit is back and can have the full patience.
  EXPECT_EQ(WaitForSingleObject(semaphore, GetParam().marked ? 300 : kPatience), GetParam().next_wait);
}

INSTANTIATE_TEST_SUITE_P(Cases, HandOffTest,
                         ::testing::Values(HandOffCase{"Unmarked", false, WAIT_OBJECT_0},
                                           HandOffCase{"Marked", true, WAIT_TIMEOUT}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CrossProcessObjectsTest, AHolderReportedNotAliveGivesItsUnitBack) {
  Handle semaphore = CreateSemaphoreW(nullptr, 1, 1, u"vq-reported");
  vqwin::testing::ApiChild& taker = start_child("take vq-reported vq-ready");
  ASSERT_EQ(WaitForSingleObject(ready_, kPatience), WAIT_OBJECT_0);
  // Shows that the child holds the only unit, so the later success can come only from the unit
  // being given back.
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
  vqwin::testing::report_not_alive(static_cast<pid_t>(taker.info.dwProcessId));
  EXPECT_EQ(WaitForSingleObject(semaphore, kPatience), WAIT_OBJECT_0);  // while it still runs
  SetLastError(0);
  // A process reported as not alive must also look gone to OpenProcess, which on Windows answers
  // ERROR_INVALID_PARAMETER for an id that no process has.
  EXPECT_EQ(OpenProcess(SYNCHRONIZE, FALSE, taker.info.dwProcessId), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Counts the shared memory files of this root's mappings. substr(1) drops the leading slash of the
// shared memory name, which the entries in /dev/shm do not carry.
int segments_left() {
  std::string prefix = vqwin::SharedNamespace::table_name_for_current_root().substr(1) + ".m";
  int count = 0;
  if (DIR* dir = opendir("/dev/shm")) {
    while (dirent* entry = readdir(dir)) count += std::string(entry->d_name).starts_with(prefix);
    closedir(dir);
  }
  return count;
}

TEST_F(CrossProcessObjectsTest, AMappingIsSharedAndGoesWithItsLastHandleAndView) {
  // Not a whole number of pages: 57 * 4096 + 34 bytes, so the last byte, at offset 233505, lies in
  // a partly used page.
  constexpr DWORD kSize = 233506;
  Handle mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSize, u"Global\\vq-cache");
  ASSERT_TRUE(mapping);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // volatile, because another process changes the bytes and the compiler must read them again
  // after the child has run.
  auto* view = static_cast<volatile unsigned char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, kSize));
  ASSERT_TRUE(view);

  EXPECT_EQ(start_child("mapping-write vq-cache 233505").finish(kPatience), 0u);  // it read zeros
  EXPECT_EQ(view[kSize - 1], 0x5A);

  // The mapping exists, so the 4096 asked for here is ignored and the call only joins it.
  Handle again = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, u"vq-cache");
  ASSERT_TRUE(again);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  SetLastError(0);
  EXPECT_EQ(MapViewOfFile(again, FILE_MAP_ALL_ACCESS, 0, 0, kSize + 1), nullptr);  // the first size holds
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  void* whole = MapViewOfFile(again, FILE_MAP_READ, 0, 0, 0);
  ASSERT_TRUE(whole);
  EXPECT_EQ(static_cast<const unsigned char*>(whole)[kSize - 1], 0x5A);  // 0 bytes: all of it
  EXPECT_TRUE(UnmapViewOfFile(whole));
  // From here on only `mapping` and `view` keep the object alive in this process.
  again.close();

  // A child killed while it holds a view keeps nothing alive.
  vqwin::testing::ApiChild& holder = start_child("mapping-hold vq-cache vq-ready");
  ASSERT_EQ(WaitForSingleObject(ready_, kPatience), WAIT_OBJECT_0);
  ASSERT_EQ(kill(static_cast<pid_t>(holder.info.dwProcessId), SIGKILL), 0);
  ASSERT_EQ(WaitForSingleObject(holder.info.hProcess, kPatience), WAIT_OBJECT_0);
  // The view and the last handle go only after the child's death is certain; its view was never
  // unmapped and must not count.
  EXPECT_TRUE(UnmapViewOfFile(const_cast<unsigned char*>(view)));
  mapping.close();

  SetLastError(0);
  EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, u"vq-cache"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // A name that no longer opens does not show that the memory was freed, so the segments are
  // counted too.
  EXPECT_EQ(segments_left(), 0);
}

// Threads of two processes hammer named events and semaphores; the hot path never takes
// the table's lock.
TEST_F(CrossProcessObjectsTest, EventsAndSemaphoresLoseAndDoubleNoWakeUpUnderLoad) {
  constexpr int kRounds = 100000;
  const std::string prefix = "vq-stress";
  std::deque<Handle> objects;  // a deque: handles never move
  for (int pair = 0; pair < vqwin::testing::kEventPairs; ++pair) {
    for (bool ping : {true, false}) {
      // Both sides build the names with the same helper functions, so they meet on the same
      // objects. These events are auto-reset: each set may let one wait pass, which makes a lost
      // or doubled wake-up visible.
      objects.emplace_back(CreateEventA(nullptr, FALSE, FALSE, vqwin::testing::stress_event_name(prefix, ping, pair).c_str()));
      ASSERT_TRUE(objects.back());
    }
  }
  for (int index = 0; index < vqwin::testing::kSemaphores; ++index) {
    std::u16string name = vqwin::to_utf16(vqwin::testing::stress_semaphore_name(prefix, index));
    objects.emplace_back(CreateSemaphoreW(nullptr, 0, 1000, name.c_str()));
    ASSERT_TRUE(objects.back());
  }
  objects.emplace_back(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096,
                                          vqwin::testing::stress_counters_name(prefix).c_str()));
  ASSERT_TRUE(objects.back());

  // All objects exist before the child starts and stay open in `objects` until it has ended, so
  // none of them can vanish between the two sides' rounds.
  vqwin::testing::ApiChild& child = start_child("stress " + prefix + " " + std::to_string(kRounds));
  // This process plays one side itself, at the same time as the child plays the other.
  const vqwin::testing::StressResult result = vqwin::testing::run_stress_side(prefix, kRounds, true);
  EXPECT_EQ(result.fault, "");
  EXPECT_EQ(result.table_locks, 0u);
  // Two minutes instead of kPatience, since the child has 100000 rounds to work through.
  EXPECT_EQ(child.finish(120000), 0u);
}

}  // namespace

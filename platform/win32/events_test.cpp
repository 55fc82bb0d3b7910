/*
 * Drives the Win32 event calls through their public functions and checks the wait results, the
 * last error and the number of threads still waiting. A table of short operation strings covers
 * single-threaded behaviour, and later tests add blocked threads, named events and refused
 * arguments. Tests that signal blocked threads keep one order: start the waiters, poll until the
 * event counts them, signal, then join. Without the poll a pulse could come before anybody waits
 * and be lost, which would leave the join blocked.
 */
#include "platform/win32/events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win32/handle_table.h"
#include "platform/win32/semaphores.h"
#include "platform/win32/testing/scoped_handle.h"
#include "platform/win32/testing/temp_root.h"
#include "platform/win32/waits.h"

namespace {

using Handle = vqwin::testing::ScopedHandle;

// Returns once exactly `count` threads wait on the event.
void wait_for_waiters(HANDLE event, int count) {
  // The lookup returns an owning reference, held only until this helper returns. A later
  // CloseHandle in the test is therefore not masked by it.
  auto object = vqwin::HandleTable::instance().get<vqwin::Event>(event);
  ASSERT_TRUE(object);
  while (object->waiters() != count) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Starts `count` threads that each wait once (INFINITE) and count their passing.
struct Waiters {
  // Counts only waits that returned WAIT_OBJECT_0. A wait that fails ends its thread uncounted, so
  // the join still finishes and the comparison of `passed` shows the loss.
  std::atomic<int> passed{0};
  std::vector<std::thread> threads;
  // The threads capture `this`, so the object must stay where it was built until they are joined.
  Waiters(HANDLE event, int count) {
    for (int i = 0; i < count; ++i) {
      threads.emplace_back([this, event] {
        if (WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0) ++passed;
      });
    }
  }
  void join() {
    for (auto& t : threads) t.join();
    // Clearing lets the destructor call join() again after a test has already done so; joining a
    // thread twice would throw.
    threads.clear();
  }
  // Blocks until every thread has passed, so a test must signal often enough before the scope
  // ends. Tests declare the event's handle first, which keeps it open until this join is over.
  ~Waiters() { join(); }
};

struct StateCase {
  const char* name;
  BOOL manual;
  BOOL initial;
  // Operations before the waits: 's' SetEvent, 'r' ResetEvent, 'p' PulseEvent.
  const char* ops;
  // The first wait has a limit of 0 and the second of 10 ms. The pair tells the kinds apart: a
  // signalled manual-reset event passes both, an auto-reset event only the first.
  DWORD first_wait;
  DWORD second_wait;
};

// Take "ss" on an auto-reset event: the first set signals it, the second finds it signalled and
// adds nothing, the first wait uses it up and the second times out. With "sr" the reset withdraws
// the set before any wait, so both time out for either kind.
const StateCase kStateCases[] = {
    {"ManualStartsSignalledAndStays", TRUE, TRUE, "", WAIT_OBJECT_0, WAIT_OBJECT_0},
    {"AutoStartsSignalledOncePasses", FALSE, TRUE, "", WAIT_OBJECT_0, WAIT_TIMEOUT},
    {"ManualStartsUnsignalled", TRUE, FALSE, "", WAIT_TIMEOUT, WAIT_TIMEOUT},
    {"ManualSetStays", TRUE, FALSE, "s", WAIT_OBJECT_0, WAIT_OBJECT_0},
    {"AutoSetPassesOne", FALSE, FALSE, "s", WAIT_OBJECT_0, WAIT_TIMEOUT},
    {"AutoSetTwiceStillOne", FALSE, FALSE, "ss", WAIT_OBJECT_0, WAIT_TIMEOUT},
    {"ManualSetReset", TRUE, FALSE, "sr", WAIT_TIMEOUT, WAIT_TIMEOUT},
    {"AutoSetReset", FALSE, FALSE, "sr", WAIT_TIMEOUT, WAIT_TIMEOUT},
    {"ManualPulseWithoutWaiterIsLost", TRUE, FALSE, "p", WAIT_TIMEOUT, WAIT_TIMEOUT},
    {"AutoPulseWithoutWaiterIsLost", FALSE, FALSE, "p", WAIT_TIMEOUT, WAIT_TIMEOUT},
    {"ManualPulseResetsASignalledEvent", TRUE, TRUE, "p", WAIT_TIMEOUT, WAIT_TIMEOUT},
    {"AutoPulseResetsASignalledEvent", FALSE, TRUE, "p", WAIT_TIMEOUT, WAIT_TIMEOUT},
};

class EventStateTest : public ::testing::TestWithParam<StateCase> {};

TEST_P(EventStateTest, WaitsSeeTheState) {
  const StateCase& c = GetParam();
  SetLastError(0xdeadbeef);
  Handle event = CreateEventW(nullptr, c.manual, c.initial, nullptr);
  ASSERT_TRUE(event);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);  // creates always set it (see ERROR_ALREADY_EXISTS)
  // Set again after the create has cleared it: the operations and both waits, timeouts included,
  // must leave the last error alone.
  SetLastError(0xdeadbeef);
  for (const char* op = c.ops; *op; ++op) {
    // Any letter other than 's' and 'r' pulses, so a mistyped operation in the table would run as
    // a PulseEvent.
    BOOL ok = *op == 's' ? SetEvent(event) : *op == 'r' ? ResetEvent(event) : PulseEvent(event);
    EXPECT_TRUE(ok);
  }
  EXPECT_EQ(WaitForSingleObject(event, 0), c.first_wait);
  EXPECT_EQ(WaitForSingleObject(event, 10), c.second_wait);
  EXPECT_EQ(GetLastError(), 0xdeadbeefu);
}

// The case name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, EventStateTest, ::testing::ValuesIn(kStateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Event, ManualSetOrPulseReleasesEveryWaiter) {
  struct Case {
    const char* what;
    BOOL (*signal)(HANDLE);
    DWORD later;  // what a wait after the waiters have passed gets
  };
  // A set leaves the event signalled; after a pulse nobody else passes.
  for (Case c : {Case{"set", SetEvent, WAIT_OBJECT_0}, Case{"pulse", PulseEvent, WAIT_TIMEOUT}}) {
    SCOPED_TRACE(c.what);
    Handle event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Waiters waiters(event, 4);
    // All four must be blocked before the signal. With three waiting, a pulse would release three
    // and the fourth would block forever.
    wait_for_waiters(event, 4);
    ASSERT_TRUE(c.signal(event));
    // Joining first makes the count final, and the wait below then sees only what the signal left
    // behind.
    waiters.join();
    EXPECT_EQ(waiters.passed, 4);
    EXPECT_EQ(WaitForSingleObject(event, 20), c.later);
  }
}

TEST(Event, AutoSetReleasesOneWaiterEachTime) {
  Handle event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  Waiters waiters(event, 3);
  wait_for_waiters(event, 3);
  ASSERT_TRUE(SetEvent(event));
  // The count falling to 2 shows that a waiter has taken the set. Without this step the
  // zero-length wait below could take it first, and a second set could merge with the first, so
  // that three sets would release fewer than three threads.
  wait_for_waiters(event, 2);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);  // the one waiter used the set up
  ASSERT_TRUE(SetEvent(event));
  wait_for_waiters(event, 1);
  ASSERT_TRUE(SetEvent(event));
  // The last set needs no poll, since the join itself waits for the remaining thread.
  waiters.join();
  EXPECT_EQ(waiters.passed, 3);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
}

TEST(Event, AutoPulseReleasesOneWaiter) {
  Handle event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  Waiters waiters(event, 2);
  wait_for_waiters(event, 2);
  ASSERT_TRUE(PulseEvent(event));
  // One of the two has left, so the pulse is spent before this thread starts its own wait.
  wait_for_waiters(event, 1);
  // A thread that comes after the pulse does not take it from the one still waiting.
  EXPECT_EQ(WaitForSingleObject(event, 20), WAIT_TIMEOUT);
  EXPECT_EQ(waiters.passed, 1);
  // The pulse released one thread only; the other needs this set, or the join would never return.
  ASSERT_TRUE(SetEvent(event));
  waiters.join();
  EXPECT_EQ(waiters.passed, 2);
}

TEST(Event, NamedCreateOpensTheExistingEvent) {
  SetLastError(0xdeadbeef);
  Handle first = CreateEventW(nullptr, TRUE, FALSE, u"vq-event");
  ASSERT_TRUE(first);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  SetLastError(0xdeadbeef);
  Handle second = CreateEventW(nullptr, FALSE, TRUE, u"vq-event");  // state and kind ignored
  ASSERT_TRUE(second);
  // Two handles with one object behind them: the set through the first is seen by waits on the
  // second.
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT);
  ASSERT_TRUE(SetEvent(first));
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
  // An auto-reset event would have been used up by the wait above, so a second pass proves that
  // the kind asked for by the second create was ignored.
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);  // still manual-reset

  // Names are case-sensitive.
  Handle other = CreateEventW(nullptr, TRUE, FALSE, u"VQ-EVENT");
  // ERROR_SUCCESS rather than ERROR_ALREADY_EXISTS shows a new object, and the timeout below
  // confirms it, as the lower-case event is still signalled.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(WaitForSingleObject(other, 0), WAIT_TIMEOUT);
}

TEST(Event, NamedEventIsGoneAfterTheLastClose) {
  // Raw handles, because the test itself chooses when each one closes.
  HANDLE first = CreateEventW(nullptr, TRUE, TRUE, u"vq-short-lived");
  HANDLE second = OpenEventW(EVENT_ALL_ACCESS, FALSE, u"vq-short-lived");
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(CloseHandle(first));
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);  // still alive through the second
  ASSERT_TRUE(CloseHandle(second));

  SetLastError(0xdeadbeef);
  EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, u"vq-short-lived"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  Handle again = CreateEventW(nullptr, TRUE, FALSE, u"vq-short-lived");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // The earlier event was created signalled, so a timeout here proves that none of its state
  // survived.
  EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_TIMEOUT);  // the new initial state
}

TEST(Event, OpenEventWFindsTheNamedEventAndLeavesTheLastError) {
  Handle event = CreateEventW(nullptr, TRUE, FALSE, u"vq-open-me");
  SetLastError(0xdeadbeef);
  Handle opened = OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, u"vq-open-me");
  ASSERT_TRUE(opened);
  // Unlike a create, a successful open does not clear the last error.
  EXPECT_EQ(GetLastError(), 0xdeadbeefu);
  ASSERT_TRUE(SetEvent(opened));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
}

TEST(Event, EmptyNameMakesUnnamedEvents) {
  Handle first = CreateEventW(nullptr, TRUE, FALSE, u"");
  SetLastError(0xdeadbeef);
  Handle second = CreateEventW(nullptr, TRUE, FALSE, u"");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  ASSERT_TRUE(SetEvent(first));
  // The set on the first event does not reach the second, so the two creates made separate
  // objects.
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT);
}

TEST(Event, BadArgumentsGiveTheWindowsErrors) {
  std::u16string longest(MAX_PATH, u'e');
  // MAX_PATH characters are the longest name accepted, and one more is the shortest refused; the
  // two strings test both sides of that limit.
  std::u16string too_long(MAX_PATH + 1, u'e');
  Handle fits = CreateEventW(nullptr, TRUE, FALSE, longest.c_str());
  EXPECT_TRUE(fits);

  // Every call is handed the overlong name, but the last two ignore it and use their own. The
  // lambdas capture nothing, which lets them convert to a plain function pointer.
  struct Case {
    const char* what;
    HANDLE (*call)(const std::u16string&);
    DWORD error;
  };
  const Case cases[] = {
      {"create, name too long", [](const std::u16string& n) { return CreateEventW(nullptr, TRUE, FALSE, n.c_str()); },
       ERROR_FILENAME_EXCED_RANGE},
      {"open, name too long", [](const std::u16string& n) { return OpenEventW(EVENT_ALL_ACCESS, FALSE, n.c_str()); },
       ERROR_FILENAME_EXCED_RANGE},
      {"open, null name", [](const std::u16string&) { return OpenEventW(EVENT_ALL_ACCESS, FALSE, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"open, unknown name", [](const std::u16string&) { return OpenEventW(EVENT_ALL_ACCESS, FALSE, u"vq-none"); },
       ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(c.call(too_long), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST(Event, InvalidHandlesAreRefused) {
  vqwin::testing::TempRoot root;
  Handle semaphore = CreateSemaphoreW(nullptr, 1, 1, nullptr);
  // The last entry is a live handle, but to a semaphore: being in the handle table is not enough,
  // the object must also be an event.
  const HANDLE handles[] = {nullptr, reinterpret_cast<HANDLE>(0x1234), reinterpret_cast<HANDLE>(0x7ffc),
                            INVALID_HANDLE_VALUE, semaphore.get()};
  for (HANDLE h : handles) {
    SCOPED_TRACE(reinterpret_cast<uintptr_t>(h));
    for (auto call : {SetEvent, ResetEvent, PulseEvent}) {
      SetLastError(0xdeadbeef);
      EXPECT_FALSE(call(h));
      EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
  }
  // The semaphore is left out here because a wait on it is valid, and its count of 1 would let it
  // pass.
  for (HANDLE h : {reinterpret_cast<HANDLE>(0), reinterpret_cast<HANDLE>(0x1234)}) {
    SetLastError(0xdeadbeef);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
}

TEST(Event, ANameHeldByAnotherKindIsRefused) {
  vqwin::testing::TempRoot root;
  Handle semaphore = CreateSemaphoreW(nullptr, 0, 1, u"vq-shared-name");
  ASSERT_TRUE(semaphore);
  Handle event = CreateEventW(nullptr, TRUE, FALSE, u"vq-event-name");
  ASSERT_TRUE(event);
  // Each kind's create and open, on the name that the other kind holds.
  const std::pair<const char*, std::function<HANDLE()>> refused[] = {
      {"CreateEventW", [] { return CreateEventW(nullptr, TRUE, FALSE, u"vq-shared-name"); }},
      {"OpenEventW", [] { return OpenEventW(EVENT_ALL_ACCESS, FALSE, u"vq-shared-name"); }},
      {"CreateSemaphoreW", [] { return CreateSemaphoreW(nullptr, 0, 1, u"vq-event-name"); }},
      {"OpenSemaphoreW", [] { return OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, u"vq-event-name"); }},
  };
  for (const auto& [what, call] : refused) {
    // Reset before each call, so that an error left by the previous one cannot satisfy the check.
    SetLastError(0xdeadbeef);
    EXPECT_EQ(call(), nullptr) << what;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << what;
  }
}

TEST(Event, AWaiterHoldsTheEventWhileItsHandleCloses) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Starts at a value that is neither WAIT_OBJECT_0 nor WAIT_TIMEOUT, so a result that was never
  // stored cannot pass.
  std::atomic<DWORD> result{0xffff};
  std::thread waiter([&] { result = WaitForSingleObject(event, 200); });
  wait_for_waiters(event, 1);
  // Closes the only handle while the thread is inside its 200 ms wait. The wait must run to its
  // limit and report a timeout, not fail because the handle is gone.
  ASSERT_TRUE(CloseHandle(event));
  waiter.join();
  EXPECT_EQ(result, WAIT_TIMEOUT);
}

}  // namespace

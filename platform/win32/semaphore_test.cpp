/*
 * Exercises semaphore creation, waiting, release and naming through the public calls. The typed
 * suite runs each body twice, once on nameless semaphores and once on freshly named ones, so both
 * implementations must give the same counts and errors. The second fixture covers what a name
 * adds: joining, lifetime, separation by root, and the permissions of the shared table. Both
 * fixtures hold a temporary root, which decides the table that named semaphores go to. Tests seed
 * the last error with 0xdeadbeef before a call, so that an untouched error can be told from one
 * that was set.
 */
#include "platform/win32/semaphores.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/win32/events.h"
#include "platform/win32/handle_table.h"
#include "platform/win32/shared_namespace.h"
#include "platform/win32/testing/scoped_handle.h"
#include "platform/win32/testing/temp_root.h"
#include "platform/win32/utf.h"
#include "platform/win32/waits.h"

namespace {

using Handle = vqwin::testing::ScopedHandle;

// The two kinds of semaphore: the in-process one (no name) and the cross-process one
// (a fresh name in the shared table of the test's own root).
struct InProcess {
  static HANDLE create(LONG initial, LONG maximum) { return CreateSemaphoreW(nullptr, initial, maximum, nullptr); }
};

struct CrossProcess {
  static HANDLE create(LONG initial, LONG maximum) {
    // The counter outlives each test, so no name comes twice in this process. A repeated name
    // could join a semaphore that is still open and take over its counts instead of the ones asked
    // for.
    static int counter = 0;
    std::u16string name = u"vq-typed-" + vqwin::to_utf16(std::to_string(counter++));
    return CreateSemaphoreW(nullptr, initial, maximum, name.c_str());
  }
};

template <class Kind>
class SemaphoreTest : public ::testing::Test {
 protected:
  // Remembers the handle for TearDown, so a test must not close it itself. A failed create is not
  // kept, which lets the bad-count test call this freely.
  HANDLE make(LONG initial, LONG maximum) {
    HANDLE h = Kind::create(initial, maximum);
    if (h) handles_.push_back(h);
    return h;
  }
  // Runs before the members are destroyed, so named semaphores are closed while their root still
  // exists.
  void TearDown() override {
    for (HANDLE h : handles_) CloseHandle(h);
  }

  vqwin::testing::TempRoot root_;
  std::vector<HANDLE> handles_;
};

using Kinds = ::testing::Types<InProcess, CrossProcess>;
struct KindNames {
  template <class T>
  static std::string GetName(int) {
    // Puts the kind into the test's name, so a failure shows which implementation broke.
    return std::is_same_v<T, InProcess> ? "InProcess" : "CrossProcess";
  }
};
TYPED_TEST_SUITE(SemaphoreTest, Kinds, KindNames);

TYPED_TEST(SemaphoreTest, WaitsTakeUnitsAndReleasesGiveThemBack) {
  SetLastError(0xdeadbeef);
  HANDLE s = this->make(2, 3);
  ASSERT_TRUE(s);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);  // creates always set it (see ERROR_ALREADY_EXISTS)
  SetLastError(0xdeadbeef);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  // Cannot block: the semaphore began with 2 units and the wait before took only one.
  EXPECT_EQ(WaitForSingleObject(s, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
  // A timed wait on an empty semaphore takes the sleeping path, unlike the zero timeout above, and
  // must end with the same result.
  EXPECT_EQ(WaitForSingleObject(s, 20), WAIT_TIMEOUT);
  LONG previous = -77;
  EXPECT_TRUE(ReleaseSemaphore(s, 1, &previous));
  EXPECT_EQ(previous, 0);
  // The count goes from 1 to 3 here, exactly the maximum, and `previous` reports the 1 before the
  // call.
  EXPECT_TRUE(ReleaseSemaphore(s, 2, &previous));
  EXPECT_EQ(previous, 1);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseSemaphore(s, 1, nullptr));  // null previous is fine
  // Still the seed from before the first wait: neither successful waits and releases nor timeouts
  // touch the last error.
  EXPECT_EQ(GetLastError(), 0xdeadbeefu);
}

TYPED_TEST(SemaphoreTest, ReleasePastTheMaximumChangesNothing) {
  HANDLE s = this->make(1, 3);
  ASSERT_TRUE(s);
  LONG previous = -77;
  SetLastError(0xdeadbeef);
  // 1 + 3 would pass the maximum of 3. The release is refused whole, not cut down to the 2 units
  // that fit, and `previous` keeps its marker.
  EXPECT_FALSE(ReleaseSemaphore(s, 3, &previous));
  EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
  EXPECT_EQ(previous, -77);
  EXPECT_TRUE(ReleaseSemaphore(s, 2, &previous));  // exactly to the maximum
  EXPECT_EQ(previous, 1);
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(ReleaseSemaphore(s, 1, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
  // Exactly three units come out, so neither refused release added anything.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
}

// The core makes its semaphores with a maximum of 0x7FFF; the API takes up to LONG's.
TYPED_TEST(SemaphoreTest, LargeMaximaHoldWithoutOverflow) {
  HANDLE core = this->make(0, 0x7FFF);
  ASSERT_TRUE(core);
  // Fills the semaphore from 0 to its maximum in one call; the single unit after that must fail.
  EXPECT_TRUE(ReleaseSemaphore(core, 0x7FFF, nullptr));
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(ReleaseSemaphore(core, 1, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);

  HANDLE full = this->make(0x7FFFFFFF, 0x7FFFFFFF);
  ASSERT_TRUE(full);
  SetLastError(0xdeadbeef);
  // Adding the two numbers would overflow a 32-bit LONG and could look like a small count. The
  // limit has to be tested without forming that sum.
  EXPECT_FALSE(ReleaseSemaphore(full, 0x7FFFFFFF, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
}

TYPED_TEST(SemaphoreTest, BadCountsAreInvalidParameters) {
  struct Counts {
    LONG initial, maximum;
  };
  // In turn: a zero maximum, a negative initial count, an initial count above the maximum, a
  // negative maximum, and a zero maximum with a unit in it.
  for (Counts c : {Counts{0, 0}, Counts{-1, 1}, Counts{2, 1}, Counts{0, -5}, Counts{1, 0}}) {
    SCOPED_TRACE(std::to_string(c.initial) + "/" + std::to_string(c.maximum));
    SetLastError(0xdeadbeef);
    EXPECT_EQ(this->make(c.initial, c.maximum), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  HANDLE s = this->make(0, 2);
  ASSERT_TRUE(s);
  // A negative count must be stopped before the limit check, which it would pass, since
  // subtracting it only raises the limit. The release would then take units away.
  for (LONG count : {0, -1, -0x7FFFFFFF}) {
    LONG previous = -77;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(ReleaseSemaphore(s, count, &previous));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(previous, -77);
  }
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
}

TYPED_TEST(SemaphoreTest, ReleaseWakesBlockedWaiters) {
  HANDLE s = this->make(0, 10);
  ASSERT_TRUE(s);
  std::atomic<int> passed{0};
  std::vector<std::thread> waiters;
  // Three waiters for the three units released below, in one call of 1 and one of 2, so waking a
  // single waiter and waking several are both tried.
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      if (WaitForSingleObject(s, INFINITE) == WAIT_OBJECT_0) ++passed;
    });
  }
  // The result does not depend on this pause: a waiter that arrives late finds its unit in the
  // count. The pause only makes it likely that some are really blocked.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // let some of them sleep
  EXPECT_TRUE(ReleaseSemaphore(s, 1, nullptr));
  EXPECT_TRUE(ReleaseSemaphore(s, 2, nullptr));
  for (auto& t : waiters) t.join();
  EXPECT_EQ(passed, 3);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
}

// Producers and consumers over a small maximum: every unit released is taken once.
TYPED_TEST(SemaphoreTest, UnitsAreConservedUnderContention) {
  constexpr int kConsumers = 4;
  constexpr int kPerConsumer = 300;
  // With room for only 3 units, producers often meet a full semaphore and consumers an empty one.
  HANDLE s = this->make(0, 3);
  ASSERT_TRUE(s);
  // 4 consumers times 300 units makes 1200, the number the producers release between them. Fewer
  // would leave a consumer blocked for good and the joins would hang.
  std::atomic<int> to_release{kConsumers * kPerConsumer};
  std::atomic<int> taken{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < kConsumers; ++c) {
    threads.emplace_back([&] {
      for (int i = 0; i < kPerConsumer; ++i) {
        if (WaitForSingleObject(s, INFINITE) == WAIT_OBJECT_0) ++taken;
      }
    });
  }
  for (int p = 0; p < 2; ++p) {
    threads.emplace_back([&] {
      // fetch_sub returns the value before the subtraction, so 1200 down to 1 each claim one unit.
      // Each producer stops at its first value of 0 or less.
      while (to_release.fetch_sub(1) > 0) {
        // The claimed unit is still owed after a refusal, so the producer retries until a consumer
        // has made room. Too many posts is the one failure allowed here.
        while (!ReleaseSemaphore(s, 1, nullptr)) {
          ASSERT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
          std::this_thread::yield();
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(taken, kConsumers * kPerConsumer);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
}

TYPED_TEST(SemaphoreTest, OtherHandlesAreRefused) {
  Handle event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // A null handle, a made-up value and a live handle of another kind must all fail in the same
  // way.
  for (HANDLE h : {static_cast<HANDLE>(nullptr), reinterpret_cast<HANDLE>(0x4444), event.get()}) {
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(ReleaseSemaphore(h, 1, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
}

// What only named (cross-process) semaphores have.
class NamedSemaphoreTest : public ::testing::Test {
 protected:
  // Linux keeps POSIX shared memory objects as files under /dev/shm, so the table can be examined
  // with stat and access. The path is worked out at each call, for the root current at that
  // moment.
  static std::string shm_path() { return "/dev/shm" + vqwin::SharedNamespace::table_name_for_current_root(); }
  vqwin::testing::TempRoot root_;
};

TEST_F(NamedSemaphoreTest, ANameOpensTheExistingSemaphoreWithItsCounts) {
  Handle first = CreateSemaphoreW(nullptr, 1, 2, u"vq-sem");
  ASSERT_TRUE(first);
  SetLastError(0xdeadbeef);
  // Asks for 5 of 10 on purpose: the waits and releases below show that the first create's 1 of 2
  // still holds.
  Handle second = CreateSemaphoreW(nullptr, 5, 10, u"vq-sem");
  ASSERT_TRUE(second);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);  // the one unit of the first create
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseSemaphore(second, 2, nullptr));  // the maximum is still 2
  SetLastError(0xdeadbeef);
  // The count stands at 2. A maximum of 10 from the second create would have let this through.
  EXPECT_FALSE(ReleaseSemaphore(first, 1, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);

  SetLastError(0xdeadbeef);
  Handle opened = OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, u"vq-sem");
  ASSERT_TRUE(opened);
  // A successful open leaves the last error alone, whereas a create sets it either way.
  EXPECT_EQ(GetLastError(), 0xdeadbeefu);
  EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_OBJECT_0);

  Handle other_case = CreateSemaphoreW(nullptr, 0, 1, u"VQ-SEM");  // names are case-sensitive
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
}

TEST_F(NamedSemaphoreTest, TheSemaphoreIsGoneAfterItsLastClose) {
  // Plain handles, because the test itself decides when each one is closed.
  HANDLE first = CreateSemaphoreW(nullptr, 0, 1, u"vq-gone");
  HANDLE second = OpenSemaphoreW(SYNCHRONIZE, FALSE, u"vq-gone");
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(CloseHandle(first));
  ASSERT_TRUE(ReleaseSemaphore(second, 1, nullptr));  // alive through the second handle
  ASSERT_TRUE(CloseHandle(second));

  SetLastError(0xdeadbeef);
  EXPECT_EQ(OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, u"vq-gone"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_NE(access(shm_path().c_str(), F_OK), 0);  // the table went with its last object

  Handle again = CreateSemaphoreW(nullptr, 1, 1, u"vq-gone");
  ASSERT_TRUE(again);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_OBJECT_0);  // the new initial count
}

TEST_F(NamedSemaphoreTest, RootsNeverMeet) {
  Handle outer = CreateSemaphoreW(nullptr, 0, 1, u"vq-root");
  std::string outer_table = vqwin::SharedNamespace::table_name_for_current_root();
  {
    // The inner root becomes the current one until the block ends. `inner` is declared after it
    // and so is closed before it goes.
    vqwin::testing::TempRoot inner_root;
    EXPECT_NE(vqwin::SharedNamespace::table_name_for_current_root(), outer_table);
    Handle inner = CreateSemaphoreW(nullptr, 1, 1, u"vq-root");
    ASSERT_TRUE(inner);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(WaitForSingleObject(inner, 0), WAIT_OBJECT_0);
  }
  // The inner semaphore started with a unit and this one with none, so a shared object would have
  // shown in the results.
  EXPECT_EQ(WaitForSingleObject(outer, 0), WAIT_TIMEOUT);
}

TEST_F(NamedSemaphoreTest, TheTableIsTheUsersAlone) {
  Handle s = CreateSemaphoreW(nullptr, 0, 1, u"vq-private");
  ASSERT_TRUE(s);
  std::string table = vqwin::SharedNamespace::table_name_for_current_root();
  // The effective user id is part of the table's name, so two users get different tables.
  EXPECT_NE(table.find("." + std::to_string(geteuid()) + "."), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat(shm_path().c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_uid, geteuid());
}

TEST_F(NamedSemaphoreTest, ATableOthersCouldReachIsRefused) {
  struct Case {
    const char* what;
    mode_t mode;
    bool other_owner;
  };
  // Each case breaks one rule only: the first two keep the owner and widen the mode, the last
  // keeps mode 0600 and changes the owner.
  for (Case c : {Case{"open to the group", 0660, false}, Case{"open to others", 0606, false},
                 Case{"another owner", 0600, true}}) {
    SCOPED_TRACE(c.what);
    if (c.other_owner && geteuid() != 0) continue;  // only root can give a file away
    std::string name = vqwin::SharedNamespace::table_name_for_current_root();
    // O_EXCL makes this fail if a table is already there, so the calls below surely meet the one
    // prepared here.
    int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    // Set separately because the umask can remove bits from the mode given to shm_open.
    ASSERT_EQ(fchmod(fd, c.mode), 0);
    if (c.other_owner) {
      ASSERT_EQ(fchown(fd, 4242, 4242), 0);
    }
    close(fd);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(CreateSemaphoreW(nullptr, 0, 1, u"vq-spoofed"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, u"vq-spoofed"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Clears the name, or the next case's exclusive create would fail.
    shm_unlink(name.c_str());
  }
}

TEST_F(NamedSemaphoreTest, BadNamesGiveTheWindowsErrors) {
  // MAX_PATH characters, not counting the terminator, is the longest name accepted; one more is
  // refused by both create and open.
  std::u16string longest(MAX_PATH, u's');
  Handle fits = CreateSemaphoreW(nullptr, 0, 1, longest.c_str());
  EXPECT_TRUE(fits);
  Handle opened = OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, longest.c_str());
  EXPECT_TRUE(opened);

  std::u16string too_long(MAX_PATH + 1, u's');
  SetLastError(0xdeadbeef);
  EXPECT_EQ(CreateSemaphoreW(nullptr, 0, 1, too_long.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
  SetLastError(0xdeadbeef);
  EXPECT_EQ(OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, too_long.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
  SetLastError(0xdeadbeef);
  // Only a create may go without a name; an open has nothing to look up.
  EXPECT_EQ(OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SetLastError(0xdeadbeef);
  EXPECT_EQ(OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, u"vq-nobody"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  // The product names its log semaphore by a path: backslashes and colons are plain.
  Handle path_like = CreateSemaphoreW(nullptr, 1, 1, u"SEM:C:\\Logs\\vlqr.log");
  ASSERT_TRUE(path_like);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
}

TEST_F(NamedSemaphoreTest, AnEmptyNameIsUnnamed) {
  Handle first = CreateSemaphoreW(nullptr, 0, 1, u"");
  SetLastError(0xdeadbeef);
  Handle second = CreateSemaphoreW(nullptr, 1, 1, u"");
  ASSERT_TRUE(first && second);
  // Joining the first semaphore would have given ERROR_ALREADY_EXISTS, and the wait below would
  // have found a unit.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_TIMEOUT);
  EXPECT_NE(access(shm_path().c_str(), F_OK), 0);  // nothing went to the shared table
}

}  // namespace

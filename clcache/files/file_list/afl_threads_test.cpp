// The rights across threads, and seeded open/close/page steps of eight threads over
// a few names with server invalidations between them.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <thread>

#include "clcache/files/file_list/afl_rights.h"
#include "clcache/files/file_list/testing/file_list_fixture.h"
#include "core/vq_sync.h"

namespace {

// Polls, with the file held, until `count` clients wait for the right.
void awaitWaiters(VcdeOpenFile& file, VcdeFileRight& right, int count) {
  // The file is let go between polls, because a client needs the file's mutex to enter the waiter
  // list.
  for (;;) {
    AflLock(file);
    int waiting = 0;
    // The waiters form a ring through waitListNext, so the walk ends when it is back at the first
    // one; a null head counts as 0.
    if (VcdeClient* first = right.waiters) {
      VcdeClient* at = first;
      do {
        ++waiting;
        at = at->waitListNext;
      } while (at != first);
    }
    AflUnlock(file);
    if (waiting >= count) return;
    std::this_thread::yield();
  }
}

// Points the request at the file and asks with the file held. While the call waits, the file's
// mutex is free, which is how awaitWaiters can look at the list meanwhile. The frame is written
// here, so one request must not be used by two threads at once.
uint16_t acquireOn(FileListEngine& engine, FileRequest& who, VcdeOpenFile* file) {
  who.frame().openFile = file;
  AflLock(*file);
  const uint16_t status = AflAcquireOpenRight(engine.list, who.frame());
  AflUnlock(*file);
  return status;
}

void releaseOn(FileListEngine& engine, FileRequest& who, VcdeOpenFile* file) {
  who.frame().openFile = file;
  AflLock(*file);
  AflReleaseOpenRight(engine.list, who.frame());
  AflUnlock(*file);
}

// A owns ONE and waits for TWO, which B owns. B asking for ONE would close the circle, so B is
// refused at once with 0xFFBD, which is 65536 - 67, and A's wait goes on.
TEST(AflRightsThreads, TwoClientsAskingForEachOthersRightGiveOneOfThemMinus67) {
  FileListEngine engine;
  FileRequest a(engine, 1), b(engine, 2);
  ASSERT_EQ(a.open("C:\\ONE.DAT"), 0);
  ASSERT_EQ(b.open("C:\\TWO.DAT"), 0);
  VcdeOpenFile* one = a.file();
  VcdeOpenFile* two = b.file();
  ASSERT_EQ(acquireOn(engine, a, one), 0);
  ASSERT_EQ(acquireOn(engine, b, two), 0);
  // Starts at 1 so that a result never written cannot pass for success.
  uint16_t aStatus = 1;
  std::thread waiter([&] { aStatus = acquireOn(engine, a, two); });
  // A must already be listed as a waiter before B asks. If B came first, B would be the one to
  // wait, on the main thread, and A would get the refusal.
  awaitWaiters(*two, two->openRight, 1);
  EXPECT_EQ(acquireOn(engine, b, one), 0xFFBD);
  AflLock(*one);
  EXPECT_EQ(one->openRight.blockers, nullptr);  // B left the blocker list again
  AflUnlock(*one);
  // Frees the right A waits for; without it the join below would not return.
  releaseOn(engine, b, two);
  waiter.join();
  EXPECT_EQ(aStatus, 0);
  EXPECT_EQ(two->openRight.owner, a.client());
  EXPECT_EQ(a.client()->blockedBy, nullptr);
  releaseOn(engine, a, two);
  releaseOn(engine, a, one);
}

TEST(AflRightsThreads, AReleaseWakesEveryWaiterAndClearsTheirBlockedByLinks) {
  FileListEngine engine;
  FileRequest a(engine, 1), b(engine, 2), c(engine, 3);
  ASSERT_EQ(a.open("C:\\W.DAT"), 0);
  VcdeOpenFile* file = a.file();
  ASSERT_EQ(acquireOn(engine, a, file), 0);
  // Each waiter gives the right back once it has it; otherwise the other one would stay blocked
  // and its join would hang.
  auto takeAndGive = [&](FileRequest& who, uint16_t* status) {
    *status = acquireOn(engine, who, file);
    releaseOn(engine, who, file);
  };
  uint16_t bStatus = 1, cStatus = 1;
  std::thread tb(takeAndGive, std::ref(b), &bStatus);
  std::thread tc(takeAndGive, std::ref(c), &cStatus);
  // Both clients must be in the list before the release, or the test would not show that one
  // release wakes them together.
  awaitWaiters(*file, file->openRight, 2);
  a.frame().openFile = file;
  AflLock(*file);
  // Called with the file held on purpose: a woken waiter needs the file's mutex to go on, so the
  // emptied lists can be checked before either takes the right.
  AflReleaseOpenRight(engine.list, a.frame());
  // Still holding the file: neither waiter has run on.
  EXPECT_EQ(file->openRight.blockers, nullptr);
  EXPECT_EQ(file->openRight.waiters, nullptr);
  // The blockedBy links belong to the clients, not to the file, so they are read under the
  // clients' own mutex, taken while the file is held.
  VQMutexAcquire(engine.clients().waitingForMutex);
  EXPECT_EQ(b.client()->blockedBy, nullptr);
  EXPECT_EQ(c.client()->blockedBy, nullptr);
  VQMutexRelease(engine.clients().waitingForMutex);
  AflUnlock(*file);
  tb.join();
  tc.join();
  EXPECT_EQ(bStatus, 0);
  EXPECT_EQ(cStatus, 0);
  EXPECT_EQ(file->openRight.owner, nullptr);
  EXPECT_EQ(file->openRight.holdCount, 0u);
}

constexpr int kThreads = 8;
constexpr int kSteps = 100000;
constexpr int kNames = 50;
constexpr uint32_t kServers = 4;

// What one thread still holds at the end: its cursors and the pages it counted.
struct Holdings {
  // One entry for each page counted, so a file with three pages stands here three times and needs
  // three releases.
  std::vector<VcdeOpenFile*> pages;
};

// Of 100 rolls about 40 open, 35 close, 13 add a page, 10 release one and 2 invalidate a server. A
// step that finds nothing to work on is skipped but still counts. A failed ASSERT ends just this
// thread's steps.
void runSteps(FileListEngine& engine, FileRequest& request, uint32_t seed, Holdings& held) {
  VcdeFileList& list = engine.list;
  std::mt19937 random(seed);
  for (int step = 0; step < kSteps; ++step) {
    const uint32_t roll = random() % 100;
    if (roll < 40) {
      if (request.cursors().size() >= 6) continue;
      const uint32_t index = random() % kNames;
      ASSERT_EQ(request.open("C:\\N" + std::to_string(index) + ".DAT"), 0);
      list.lock();
      // The server follows from the name alone, so threads sharing a file write the same value: N5
      // goes to server 5 % 4 = 1.
      request.file(request.cursors().size() - 1)->server = index % kServers;
      list.unlock();
    } else if (roll < 75) {
      if (request.cursors().empty()) continue;
      ASSERT_EQ(request.close(request.cursor(random() % request.cursors().size())), 0);
    } else if (roll < 88) {
      if (request.cursors().empty()) continue;
      VcdeOpenFile* file = request.file(random() % request.cursors().size());
      // This thread's own cursor keeps the record in place while the page count rises.
      file->pageCount.fetch_add(1);  // a page cached while the file is open
      held.pages.push_back(file);
    } else if (roll < 98) {
      if (held.pages.empty()) continue;
      const size_t at = random() % held.pages.size();
      VcdeOpenFile* file = held.pages[at];
      // The last entry fills the gap, as the order of the pages does not matter.
      held.pages[at] = held.pages.back();
      held.pages.pop_back();
      AflReleasePage(list, file);
    } else {
      AflInvalidateServer(list, request.frame(), random() % kServers);
    }
  }
}

TEST(AflThreads, SeededStepsLeaveExactlyTheNamesStillCounted) {
  FileListEngine engine(VcdeFileListOptions{}, 1024);
  std::vector<std::unique_ptr<FileRequest>> requests;
  for (int t = 0; t < kThreads; ++t) requests.push_back(std::make_unique<FileRequest>(engine, uint8_t(t + 1)));
  // Sized before the threads start, since each of them keeps a reference to its element.
  std::vector<Holdings> held(kThreads);
  std::vector<std::thread> threads;
  // Fixed seeds repeat each thread's rolls from run to run, though not how the threads interleave.
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back(runSteps, std::ref(engine), std::ref(*requests[t]), uint32_t(0x5EED + t), std::ref(held[t]));
  for (std::thread& thread : threads) thread.join();

  // A set, because a file held by several cursors or pages is one record in the list. A file with
  // pages and no cursor still counts.
  std::set<std::string> live;
  for (int t = 0; t < kThreads; ++t) {
    for (VcdeCursor* cursor : requests[t]->cursors()) live.insert(cursor->openFile->name);
    for (VcdeOpenFile* file : held[t].pages) live.insert(file->name);
  }
  EXPECT_EQ(engine.list.count, live.size());
  // Gives up what the threads kept, cursors and pages alike, after which the list and its memory
  // tags must be back at zero.
  for (int t = 0; t < kThreads; ++t) {
    requests[t]->closeAll();
    for (VcdeOpenFile* file : held[t].pages) AflReleasePage(engine.list, file);
  }
  EXPECT_EQ(engine.list.count, 0u);
  EXPECT_EQ(engine.base.tags.count(engine.list.fileTag), 0u);
  EXPECT_EQ(engine.base.tags.count(engine.list.cursorTag), 0u);
  EXPECT_EQ(engine.list.localOpens.load(), 0u);
}

}  // namespace

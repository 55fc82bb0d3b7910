/*
 * Checks lock granting, waiting, deadlock answers and release by reading the counters, chains and
 * wait fields after each call. The fixture's helpers enter the file with a client's cursor, make
 * one lock call and leave again. Tests use `record` to go through the file-level check and
 * `insert` to skip it, which is how a request can meet a conflicting entry while other clients
 * hold locks. Waits do not block the test: a call answers 77 and the client's wait fields show
 * where it was queued.
 */
#include "clcache/records/locks/lock_table.h"

#include <gtest/gtest.h>

#include <cstring>

#include "clcache/files/file_list/client_file.h"
#include "clcache/files/file_list/testing/file_list_fixture.h"

namespace {

// Two clients with a cursor each on one file; every lock call runs with the file held.
struct LockFixture : ::testing::Test {
  void SetUp() override {
    ASSERT_EQ(a.open("C:\\L.DAT"), 0);
    // The same path gives both clients one open file, so `file` serves for either.
    ASSERT_EQ(b.open("C:\\L.DAT"), 0);
    file = a.file();
  }
  uint16_t record(FileRequest& who, uint32_t address, uint32_t flags) {
    who.enter(who.cursor());
    const uint16_t status = LockRecord(engine.locks, who.frame(), address, flags);
    who.leave();
    return status;
  }
  // The caller chooses the handle, so kNoLockCursor makes a multiple lock here.
  uint16_t insert(FileRequest& who, uint32_t address, uint32_t cursor, uint32_t flags) {
    who.enter(who.cursor());
    const uint16_t status = LockInsert(engine.locks, who.frame(), address, cursor, flags);
    who.leave();
    return status;
  }
  void release(FileRequest& who, VcdeRecordLock* entry) {
    who.enter(who.cursor());
    LockRelease(engine.locks, who.frame(), entry);
    who.leave();
  }
  uint32_t handleOf(FileRequest& who) { return CursorHandle(who.cursor()); }
  VcdeClientFile* clientFile(FileRequest& who) { return static_cast<VcdeClientFile*>(who.cursor()->fileWorkRecord); }
  // Counts allocations under the entry tag, so an entry parked in the file's cache is included.
  uint32_t entries() { return engine.base.tags.count(engine.locks.entryTag); }
  // The blocking kind and holder the waiting client's details name.
  uint32_t blockingKind(FileRequest& who) {
    uint32_t value = 0;
    std::memcpy(&value, who.client()->blockingDetails + 16, 4);
    return value & 0xFF;
  }
  int32_t blockingHolder(FileRequest& who) {
    int32_t number = 0;
    std::memcpy(&number, who.client()->blockingDetails, 4);
    return number;
  }
  // Needs the hash to exist, so a lock must have been made first. New entries go to the front of
  // the slot, so the newest one for the address is returned.
  VcdeRecordLock* entryOf(uint32_t address) {
    for (VcdeRecordLock* at = file->lockHash[address % file->lockHashSize]; at != nullptr; at = at->slotNext)
      if (at->record == address) return at;
    return nullptr;
  }

  // Declared before the requests because they are built on it and must be destroyed before it.
  FileListEngine engine;
  FileRequest a{engine, 1};
  FileRequest b{engine, 2};
  VcdeOpenFile* file = nullptr;
};

// 1,802 KB is the first size past the floor: 180,200 / 16,381 = 11, itself prime. 16,381 KB gives
// exactly 100, and 97 is the prime below it.
TEST(LockHashSlots, FollowsTheLevelOneSize) {
  struct Case {
    uint32_t kb, slots;
  } cases[] = {{65536, 397}, {1024, 7}, {0, 7}, {1802, 11}, {16381, 97}};
  for (const Case& c : cases) EXPECT_EQ(LockHashSlots(c.kb), c.slots) << c.kb;
}

TEST_F(LockFixture, TheSameRecordTwiceThroughOneCursorIsOneEntry) {
  EXPECT_EQ(file->lockHash, nullptr);
  EXPECT_EQ(record(a, 100, 1), 0);
  EXPECT_EQ(record(a, 100, 1), 0);
  EXPECT_EQ(file->lockHashSize, 7u);
  EXPECT_EQ(file->exclusiveLocks, 1u);
  EXPECT_EQ(entries(), 1u);
  EXPECT_EQ(engine.locks.singleLocks.load(), 1u);
  EXPECT_EQ(engine.locks.singleLocksOf(a.client()).load(), 1u);
  EXPECT_EQ(engine.locks.locksOf(a.client()).load(), 1u);
  EXPECT_EQ(a.cursor()->recordLocks, entryOf(100));
  // The close releases the cursor's locks.
  a.closeAll();
  // B still has the file open, so the file and its hash outlive A's close and can be read here.
  EXPECT_EQ(file->exclusiveLocks, 0u);
  EXPECT_EQ(engine.locks.singleLocks.load(), 0u);
  EXPECT_EQ(engine.locks.locksOf(a.client()).load(), 0u);
  EXPECT_EQ(entryOf(100), nullptr);
}

TEST_F(LockFixture, CompatibleLocksCoexistAndAnExclusiveOneWaitsOnTheEntry) {
  EXPECT_EQ(record(a, 5, 1 | kLockCompatible), 0);
  EXPECT_EQ(record(b, 5, 1 | kLockCompatible), 0);
  EXPECT_EQ(file->compatibleLocks, 2u);
  EXPECT_EQ(clientFile(b)->compatibleLocks, 1u);
  FileRequest c(engine, 3);
  ASSERT_EQ(c.open("C:\\L.DAT"), 0);
  // Through `record`, C would wait on the file instead, holding 0 of its 2 counted locks.
  EXPECT_EQ(insert(c, 5, handleOf(c), 1), 77);
  // Waiting on the first entry of the slot that conflicts: B's, made last.
  VcdeRecordLock* entry = entryOf(5);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(c.client()->waitList, &entry->waiters);
  EXPECT_EQ(c.client()->waitType, kVcdeWaitRecordLock);
  // The entry's flags are 1 | 4 = 5, not 0, hence the flagged kind.
  EXPECT_EQ(blockingKind(c), kLockBlockingFlaggedEntry);
  EXPECT_EQ(blockingHolder(c), entry->owner->clientNumber);
  // Releasing it wakes the waiter.
  release(entry->owner == a.client() ? a : b, entry);
  EXPECT_EQ(c.client()->waitList, nullptr);
  VcdeUnlinkWaiter(c.client());
}

TEST_F(LockFixture, AMultipleLockWithoutFlagsBlocksAsKind65) {
  EXPECT_EQ(insert(a, 6, kNoLockCursor, 0), 0);
  EXPECT_EQ(clientFile(a)->multipleLocks, 1u);
  EXPECT_EQ(file->multipleLocks, 1u);
  EXPECT_EQ(engine.locks.locksOf(a.client()).load(), 2u);  // exclusive and multiple
  EXPECT_EQ(insert(b, 6, handleOf(b), 1), 77);
  EXPECT_EQ(blockingKind(b), kLockBlockingEntry);
  VcdeUnlinkWaiter(b.client());
}

TEST_F(LockFixture, ARequestWithoutLocksWaitsOnTheWholeFileWhileOthersHoldAny) {
  // Pinned as designed: B asks for another record than A holds, and still waits.
  EXPECT_EQ(insert(a, 6, kNoLockCursor, 0), 0);
  // B holds 0 of the file's 1 counted lock, so the request is queued before any slot is searched.
  EXPECT_EQ(record(b, 900, 1), 77);
  EXPECT_EQ(b.client()->waitList, &file->lockWaiters);
  EXPECT_EQ(b.client()->waitType, kLockWaitFile);
  EXPECT_EQ(blockingKind(b), kLockBlockingFile);
  EXPECT_EQ(blockingHolder(b), a.client()->clientNumber);
  // A compatible request does not.
  EXPECT_EQ(record(b, 900, 1 | kLockCompatible), 0);
  // A's last multiple lock going wakes the clients waiting on the file.
  const uint64_t signals = engine.clients().wakeSignals.load();
  release(a, clientFile(a)->multipleLockList);
  EXPECT_EQ(file->lockWaiters, nullptr);
  EXPECT_EQ(b.client()->waitList, nullptr);
  EXPECT_GT(engine.clients().wakeSignals.load(), signals);
  // The entry had taken over the empty list's end mark as its ownerNext, and unlinking it puts
  // that mark back in the head.
  EXPECT_EQ(clientFile(a)->multipleLockList, kNoRecordLock);
  EXPECT_EQ(engine.locks.locksOf(a.client()).load(), 0u);
}

TEST_F(LockFixture, AFileLockLetsItsHolderPassAndQueuesTheOthers) {
  file->fileLockHolder = a.client();
  EXPECT_EQ(record(a, 1, 1), 0);
  // The holder passes before LockInsert is reached, so nothing is allocated.
  EXPECT_EQ(entries(), 0u);
  EXPECT_EQ(record(b, 1, 1), 77);
  EXPECT_EQ(b.client()->waitList, &file->lockWaiters);
  EXPECT_EQ(blockingKind(b), kLockBlockingFile);
  VcdeUnlinkWaiter(b.client());
  file->fileLockHolder = nullptr;
}

TEST_F(LockFixture, ACycleOfTwoLockWaitsAnswers78AndANoWaitRequest84) {
  ASSERT_EQ(insert(a, 1, handleOf(a), 1), 0);
  ASSERT_EQ(insert(b, 2, handleOf(b), 1), 0);
  EXPECT_EQ(insert(a, 2, handleOf(a), 1), 77);
  EXPECT_EQ(a.client()->blockedByChain, b.client());
  // A already waits for B, so B waiting for A would close the cycle; B is refused and not queued.
  EXPECT_EQ(insert(b, 1, handleOf(b), 1), 78);
  VcdeUnlinkWaiter(a.client());
  // With A's link left in place, the next request would find the cycle again and answer 78 before
  // the no-wait rule is reached.
  a.client()->blockedByChain = nullptr;
  b.frame().biasBits = 0x1;  // bias 200: no wait
  EXPECT_EQ(insert(b, 1, handleOf(b), 1), 84);
  EXPECT_EQ(b.client()->waitList, nullptr);
}

TEST_F(LockFixture, NoHashAnswers101AndNoEntry100) {
  engine.locks.failHash = true;
  EXPECT_EQ(insert(a, 1, handleOf(a), 1), kLockNoHash);
  engine.locks.failHash = false;
  engine.locks.failEntry = true;
  // The hash is made in this call, before the entry fails, so the two answers come from separate
  // steps.
  EXPECT_EQ(insert(a, 1, handleOf(a), 1), kLockNoEntry);
  EXPECT_EQ(record(a, 1, 1), kLockNoEntry);
  engine.locks.failEntry = false;
  // Counts are raised only after an entry is obtained, so the failed calls left none behind.
  EXPECT_EQ(file->exclusiveLocks, 0u);
}

TEST_F(LockFixture, TheEntryCacheKeepsOneEntryForTheNextLock) {
  ASSERT_EQ(insert(a, 1, handleOf(a), 1), 0);
  VcdeRecordLock* first = entryOf(1);
  release(a, first);
  EXPECT_EQ(file->cachedLock, first);
  EXPECT_EQ(entries(), 1u);  // parked, still counted
  ASSERT_EQ(insert(a, 2, handleOf(a), 1), 0);
  // The parked entry is handed out again for another record, so a pointer to a released entry may
  // come to name a different lock.
  EXPECT_EQ(entryOf(2), first);
  EXPECT_EQ(file->cachedLock, nullptr);
}

TEST(LockTableSize, ALargeLevelOneGivesEveryFile397Slots) {
  FileListEngine engine({}, 65536);
  FileRequest a(engine, 1);
  ASSERT_EQ(a.open("C:\\BIG.DAT"), 0);
  a.enter(a.cursor());
  // 402 % 397 = 5, so the entry must be in slot 5; with the 7 slots of a small cache it would be
  // in slot 3.
  EXPECT_EQ(LockRecord(engine.locks, a.frame(), 397 + 5, 1), 0);
  EXPECT_EQ(a.file()->lockHashSize, 397u);
  EXPECT_EQ(a.file()->lockHash[5]->record, 402u);
  a.leave();
}

}  // namespace

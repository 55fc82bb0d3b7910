// Transactions and record locks through the dispatcher: nested levels and their ids,
// undo across files, the write locks and kept values that other sessions meet, the
// record locks of the read biases, waits and deadlock, and the aborts of a reset, a
// stop and the client's end.
#include <gtest/gtest.h>
#include <dirent.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "platform/vcde/server/session_transaction.h"
#include "platform/vcde/server/testing/dispatcher_harness.h"
#include "platform/vcde/server/undo_recovery.h"
#include "platform/vcde/store/lock_table.h"
#include "platform/vcde/store/testing/spec_maker.h"
#include "platform/vcde/wire/frame.h"

namespace vcde::server {
namespace {

using testing::bytesOf;
using testing::nameOf;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kA = 1;
constexpr uint8_t kB = 2;

// A record of the one-key file: key "cccccccc", then `fill`.
Bytes record(char c, char fill = '.') {
  Bytes r(testing::DispatcherHarness::kRecordLength, uint8_t(fill));
  std::fill_n(r.begin(), testing::DispatcherHarness::kKeyLength, uint8_t(c));
  return r;
}
Bytes keyOf(char c) { return Bytes(testing::DispatcherHarness::kKeyLength, uint8_t(c)); }
Bytes idBytes(uint32_t id) {
  Bytes b(4);
  wire::putU32(b.data(), id);
  return b;
}

// Each test starts on a file without records that two clients have open, and sends its requests
// through the dispatcher harness. One client's answers are then set against what the other holds.
class TransactionTest : public testing::DispatcherHarness {
 protected:
  void SetUp() override {
    DispatcherHarness::SetUp();
    make("C:\\data\\t.dat");
    a_ = open("C:\\data\\t.dat", kA);
    b_ = open("C:\\data\\t.dat", kB);
  }
  // The limit is set through the class and would outlast the test that raised it to 30 seconds; a
  // later test's lock conflict would then be answered only after a wait.
  void TearDown() override { store::LockTable::setWaitLimit(std::chrono::milliseconds(0)); }

  void make(const std::string& name) { ASSERT_EQ(call(14, -1, Block{}, oneKeySpec(), 0, nameOf(name)).status, 0); }
  Block open(const std::string& name, uint8_t client) {
    Answer a = call(0, 0, Block{}, {}, 0, nameOf(name), client);
    EXPECT_EQ(a.status, 0);
    return a.block.positionBlock;
  }
  // A begin of `client` with `code`; the new level's id.
  uint32_t begin(uint8_t client, uint32_t code = 3019) {
    // beginTransaction hands on only the hundreds digit of the code: 0 for 3019, 3 for 2319, 4 for
    // 2419. The key buffer has eight bytes, so the length of 4 checked below is begin's own
    // answer.
    Answer a = call(code, 0, Block{}, {}, 0, Bytes(8, 0), client);
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.block.keyLength, 4u);
    return wire::getU32(a.block.key.data());
  }
  // End (20) or abort (21) of `client`, of level `id` or of all.
  uint16_t finish(uint32_t code, uint8_t client, std::optional<uint32_t> id = std::nullopt) {
    // Key number 1 makes levelOf read the id. With key number 0 the four zero bytes are ignored,
    // so the call means every level and not a level 0.
    return call(code, id ? 1 : 0, Block{}, {}, 0, id ? idBytes(*id) : Bytes(4, 0), client).status;
  }
  uint16_t insert(const Block& pos, char c, uint8_t client, char fill = '.') {
    return call(2, 0, pos, record(c, fill), 0, {}, client).status;
  }
  Answer get(const Block& pos, char c, uint8_t client, uint32_t code = 5) {
    // Codes above 100 are the same get with a lock bias: 105 and 205 take a single lock, 305 and
    // 405 take locks that add up on the cursor.
    return call(code, 0, pos, {}, kRecordLength, keyOf(c), client);
  }
  uint16_t update(const Block& pos, char c, uint8_t client, char fill) {
    // An update changes the record the cursor stands on, so a get has to come first; without one
    // the answer is 8. `c` has to be that record's own letter, or the update would change its key.
    return call(3, 0, pos, record(c, fill), 0, {}, client).status;
  }
  uint32_t count(const Block& pos, uint8_t client) {
    Answer stat = call(15, 0, pos, {}, 512, {}, client);
    EXPECT_EQ(stat.status, 0);
    return wire::getU32(stat.block.data.data() + 6);
  }
  Bytes positionOf(const Block& pos, uint8_t client) {
    // Four bytes that tell where the cursor's record lies in the file. Equal bytes before and
    // after an abort show that the record is back in its old slot.
    Answer a = call(22, 0, pos, {}, 4, {}, client);
    EXPECT_EQ(a.status, 0);
    return a.data();
  }
  // The journals in the undo folder.
  static size_t journals() {
    size_t n = 0;
    if (DIR* dir = ::opendir(undoFolder().c_str())) {
      while (dirent* entry = ::readdir(dir)) n += entry->d_name[0] != '.';
      ::closedir(dir);
    }
    return n;
  }
  // Waits (bounded) until `n` sessions wait for a lock.
  bool waitersReach(size_t n) {
    // Tests wait here so that the other thread is known to be blocked before they go on. Twenty
    // seconds is below the 30-second lock limit they set, so the waiter doesn't time out first.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (files_.locks().waiters() != n) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  Block a_, b_;
};

// Level 2 holds just the insert of 'b', so aborting it by id leaves 'a'. The abort without an id
// then undoes level 1, and with no level left the journal goes too.
TEST_F(TransactionTest, AnInnerAbortKeepsTheOuterLevelsChanges) {
  EXPECT_EQ(begin(kA), 1u);
  ASSERT_EQ(insert(a_, 'a', kA), 0);
  uint32_t inner = begin(kA, 2319);
  EXPECT_EQ(inner, 2u);
  ASSERT_EQ(insert(a_, 'b', kA), 0);
  ASSERT_EQ(finish(2021, kA, inner), 0);
  EXPECT_EQ(get(a_, 'a', kA).status, 0);
  EXPECT_EQ(get(a_, 'b', kA).status, 4);
  ASSERT_EQ(finish(2021, kA), 0);
  EXPECT_EQ(count(a_, kA), 0u);
  EXPECT_EQ(get(a_, 'a', kA).status, 4);
  EXPECT_EQ(journals(), 0u);
}

// Ending level 2 hands its changes to level 1. 'a' was inserted in level 1 and updated in level 2,
// so the outer abort must undo both changes of one record, and the insert of 'b', to reach 0
// records.
TEST_F(TransactionTest, AMergedLevelIsUndoneWithTheOuterOne) {
  uint32_t outer = begin(kA);
  ASSERT_EQ(insert(a_, 'a', kA), 0);
  uint32_t inner = begin(kA, 2319);
  ASSERT_EQ(insert(a_, 'b', kA), 0);
  ASSERT_EQ(get(a_, 'a', kA).status, 0);
  ASSERT_EQ(update(a_, 'a', kA, 'u'), 0);
  ASSERT_EQ(finish(2020, kA, inner), 0);
  EXPECT_EQ(finish(2021, kA, inner), 39) << "the merged level is gone";
  ASSERT_EQ(finish(2021, kA, outer), 0);
  EXPECT_EQ(count(a_, kA), 0u);
}

TEST_F(TransactionTest, CommittedChangesStay) {
  ASSERT_EQ(insert(a_, 'a', kA), 0);
  begin(kA);
  ASSERT_EQ(insert(a_, 'b', kA), 0);
  ASSERT_EQ(get(a_, 'a', kA).status, 0);
  ASSERT_EQ(call(4, 0, a_, {}, 0, {}, kA).status, 0);
  EXPECT_EQ(journals(), 1u);
  ASSERT_EQ(finish(2020, kA), 0);
  EXPECT_EQ(journals(), 0u) << "the outermost end removes the journal";
  EXPECT_EQ(finish(2021, kA), 39);
  EXPECT_EQ(get(a_, 'a', kA).status, 4);
  EXPECT_EQ(get(a_, 'b', kA).status, 0);
}

TEST_F(TransactionTest, EndsAndAbortsWithoutSuchALevelAnswer39And256LevelsAnswer37) {
  for (uint32_t code : {2020u, 2021u}) {
    EXPECT_EQ(finish(code, kA), 39) << code;
    EXPECT_EQ(finish(code, kA, 1), 39) << code;
  }
  uint32_t first = begin(kA);
  for (uint32_t code : {2020u, 2021u}) EXPECT_EQ(finish(code, kA, first + 7), 39) << code;
  // With level 1 open, the loop adds levels 2 to 255. The begin after it would be the 256th and is
  // refused with 37.
  for (int level = 2; level <= 255; ++level) begin(kA, 2419);
  EXPECT_EQ(call(2019, 0, Block{}, {}, 0, Bytes(8, 0), kA).status, 37);
  // Ending the outermost level by its id also ends the 254 levels nested in it, so there is
  // nothing left for the next end.
  EXPECT_EQ(finish(2020, kA, first), 0);
  EXPECT_EQ(finish(2020, kA), 39);
}

TEST_F(TransactionTest, AnAbortRestoresDeletedAndUpdatedRecordsInTheirOwnSlots) {
  for (char c : {'a', 'b', 'c'}) ASSERT_EQ(insert(a_, c, kA), 0);
  ASSERT_EQ(get(a_, 'b', kA).status, 0);
  Bytes before = positionOf(a_, kA);
  begin(kA);
  ASSERT_EQ(call(4, 0, a_, {}, 0, {}, kA).status, 0);
  // If 'd' goes into the slot 'b' left, the abort has to take 'd' out before it can put 'b' back
  // there, which the position compared below checks.
  ASSERT_EQ(insert(a_, 'd', kA), 0) << "the session's own freed slot is its to reuse";
  ASSERT_EQ(get(a_, 'c', kA).status, 0);
  ASSERT_EQ(update(a_, 'c', kA, 'u'), 0);
  ASSERT_EQ(finish(2021, kA), 0);
  Answer b = get(a_, 'b', kA);
  ASSERT_EQ(b.status, 0);
  EXPECT_EQ(b.data(), record('b'));
  EXPECT_EQ(positionOf(a_, kA), before);
  EXPECT_EQ(get(a_, 'c', kA).data(), record('c'));
  EXPECT_EQ(get(a_, 'd', kA).status, 4);
  EXPECT_EQ(count(a_, kA), 3u);
}

TEST_F(TransactionTest, OneTransactionOverThreeFilesAbortsInAll) {
  std::vector<Block> cursors{a_};
  for (const char* name : {"C:\\data\\u.dat", "C:\\data\\v.dat"}) {
    make(name);
    cursors.push_back(open(name, kA));
  }
  begin(kA);
  for (const Block& pos : cursors) ASSERT_EQ(insert(pos, 'x', kA), 0);
  EXPECT_EQ(call(14, -128, Block{}, {}, 0, nameOf("C:\\data\\u.dat"), kA).status, 85)
      << "a file the transaction changed is held";
  // Closing the cursor doesn't give the file back: the transaction still has an insert in it to
  // undo.
  ASSERT_EQ(call(1, 0, cursors[1], {}, 0, {}, kA).status, 0);
  EXPECT_EQ(call(14, -128, Block{}, {}, 0, nameOf("C:\\data\\u.dat"), kA).status, 85) << "also after its close";
  ASSERT_EQ(finish(2021, kA), 0);
  EXPECT_EQ(count(cursors[0], kA), 0u);
  EXPECT_EQ(count(cursors[2], kA), 0u);
  EXPECT_EQ(call(14, -128, Block{}, {}, 0, nameOf("C:\\data\\u.dat"), kA).status, 0) << "given back at the end";
}

TEST_F(TransactionTest, AChangedRecordIsLockedToOtherSessionsWhoSeeItsImage) {
  ASSERT_EQ(insert(a_, 'a', kA), 0);
  begin(kA);
  ASSERT_EQ(get(a_, 'a', kA).status, 0);
  ASSERT_EQ(update(a_, 'a', kA, 'u'), 0);
  // This read also puts B on the record, so the update and delete below meet A's lock and not the
  // status 8 of a cursor without a record.
  Answer plain = get(b_, 'a', kB);
  ASSERT_EQ(plain.status, 0) << "plain reads take no lock";
  EXPECT_EQ(plain.data(), record('a', 'u'));
  EXPECT_EQ(update(b_, 'a', kB, 'b'), 84);
  EXPECT_EQ(call(4, 0, b_, {}, 0, {}, kB).status, 84);
  Answer locking = get(b_, 'a', kB, 205);
  EXPECT_EQ(locking.status, 84);
  EXPECT_EQ(locking.block.dataLength, 0u) << "a refused lock delivers nothing";
  ASSERT_EQ(finish(2020, kA), 0);
  EXPECT_EQ(update(b_, 'a', kB, 'b'), 0);
}

TEST_F(TransactionTest, FreedValuesAndSlotsStayTheTransactionsAndUncommittedValuesCollide) {
  ASSERT_EQ(insert(a_, 'a', kA), 0);
  ASSERT_EQ(get(a_, 'a', kA).status, 0);
  Bytes before = positionOf(a_, kA);
  begin(kA);
  ASSERT_EQ(call(4, 0, a_, {}, 0, {}, kA).status, 0);
  EXPECT_EQ(insert(b_, 'a', kB), 84) << "the deleted value is kept";
  // B's insert has to go to another slot than the one 'a' left, or the abort could not put 'a'
  // back at its old position.
  ASSERT_EQ(insert(b_, 'z', kB), 0);
  ASSERT_EQ(get(b_, 'z', kB).status, 0);
  EXPECT_NE(positionOf(b_, kB), before) << "the deleted record's slot is kept";
  ASSERT_EQ(insert(a_, 'n', kA), 0);
  // 'n' is in the file and answers as a duplicate, 5, while the deleted 'a' above is absent but
  // reserved, 84. After the abort 'n' is free again.
  EXPECT_EQ(insert(b_, 'n', kB), 5) << "an uncommitted value collides";
  ASSERT_EQ(finish(2021, kA), 0);
  ASSERT_EQ(get(a_, 'a', kA).status, 0);
  EXPECT_EQ(positionOf(a_, kA), before);
  EXPECT_EQ(insert(b_, 'n', kB), 0);
}

// A kept value is matched as the key compares: another spelling of a case-insensitive
// value would take it from under the abort.
TEST_F(TransactionTest, AKeptValueIsMatchedAsItsKeyCompares) {
  store::FileSpec spec = store::testing::makeSpec(
      kRecordLength, 512,
      {{store::testing::keySegment(1, kKeyLength, store::kKeyTypeString, store::kSegmentCaseInsensitive)}});
  ASSERT_EQ(call(14, -1, Block{}, spec.serialise(), 0, nameOf("C:\\data\\ci.dat")).status, 0);
  Block a = open("C:\\data\\ci.dat", kA), b = open("C:\\data\\ci.dat", kB);
  ASSERT_EQ(insert(a, 'A', kA), 0);
  begin(kA);
  ASSERT_EQ(get(a, 'A', kA).status, 0);
  ASSERT_EQ(call(4, 0, a, {}, 0, {}, kA).status, 0);
  EXPECT_EQ(insert(b, 'a', kB), 84);
  ASSERT_EQ(finish(2021, kA), 0);
  EXPECT_EQ(get(b, 'a', kB).data(), record('A'));
}

TEST_F(TransactionTest, AResetAStopAndTheClientsEndAbort) {
  struct Case {
    const char* what;
    std::function<void()> end;
  };
  const Case cases[] = {
      {"reset (28)", [this] { EXPECT_EQ(call(28, 0, Block{}, {}, 0, {}, kA).status, 0); }},
      {"stop (25)", [this] { EXPECT_EQ(call(25, 0, Block{}, {}, 0, {}, kA).status, 0); }},
      {"end of the process's last connection",
       [this] {
         sessions_.connectionOpened(kPid);
         sessions_.connectionClosed(kPid);
       }},
  };
  for (const Case& c : cases) {
    // A's cursor is opened afresh for each case and B's after the ending, so no step leans on a
    // cursor that an earlier ending may have closed.
    a_ = open("C:\\data\\t.dat", kA);
    begin(kA);
    ASSERT_EQ(insert(a_, 'a', kA), 0) << c.what;
    // The 5 shows that A's record had reached the file, so the 4 after the ending comes from the
    // undo.
    EXPECT_EQ(insert(b_, 'a', kB), 5) << c.what;
    c.end();
    b_ = open("C:\\data\\t.dat", kB);
    EXPECT_EQ(get(b_, 'a', kB).status, 4) << c.what;
    EXPECT_EQ(files_.locks().lockCount(), 0u) << c.what;
    EXPECT_EQ(finish(2021, kA), 39) << c.what;
  }
}

TEST_F(TransactionTest, ReadBiasesLockRecordsAgainstOtherSessions) {
  for (char c : {'a', 'b', 'c'}) ASSERT_EQ(insert(a_, c, kA), 0);
  ASSERT_EQ(get(a_, 'a', kA, 105).status, 0);
  EXPECT_EQ(update(b_, 'a', kB, 'x'), 8) << "B stands on nothing yet";
  ASSERT_EQ(get(b_, 'a', kB).status, 0);
  EXPECT_EQ(update(b_, 'a', kB, 'x'), 84);
  EXPECT_EQ(get(b_, 'a', kB, 205).status, 84);
  // A single lock moves with the cursor's next lock.
  ASSERT_EQ(get(a_, 'b', kA, 105).status, 0);
  // A's cursor now holds 'b' in place of 'a', so B can lock 'a'. B's close below lets that lock
  // go, which leaves 'a' free when the status 93 is tested.
  EXPECT_EQ(get(b_, 'a', kB, 205).status, 0);
  EXPECT_EQ(get(b_, 'b', kB, 205).status, 84);
  ASSERT_EQ(call(1, 0, b_, {}, 0, {}, kB).status, 0);
  b_ = open("C:\\data\\t.dat", kB);

  // Multiple locks accumulate; a single lock on that cursor is then 93.
  Block m = open("C:\\data\\t.dat", kA);
  ASSERT_EQ(get(m, 'b', kA, 305).status, 0);
  ASSERT_EQ(get(m, 'c', kA, 405).status, 0);
  EXPECT_EQ(get(m, 'a', kA, 105).status, 93);
  for (char c : {'b', 'c'}) EXPECT_EQ(get(b_, c, kB, 205).status, 84) << c;
  ASSERT_EQ(call(1, 0, m, {}, 0, {}, kA).status, 0);
  // 'c' is tried and not 'b', since a_ locked 'b' through its own cursor, which is still open.
  EXPECT_EQ(get(b_, 'c', kB, 205).status, 0) << "the cursor's close released its locks";
}

TEST_F(TransactionTest, AFailedLockReadDeliversNothingAndKeepsTheCurrency) {
  for (char c : {'a', 'b', 'c'}) ASSERT_EQ(insert(a_, c, kA), 0);
  ASSERT_EQ(get(a_, 'b', kA, 105).status, 0);
  ASSERT_EQ(get(b_, 'a', kB).status, 0);
  struct Case {
    uint32_t code;
    const char* what;
  };
  for (Case c : {Case{206, "get next"}, Case{224, "step next"}, Case{412, "get first on b after a"}}) {
    SCOPED_TRACE(c.what);
    // The first two codes go from 'a' to 'b', which A holds. 412 reads the first record, 'a', so
    // A's lock is moved there by closing its cursor and locking 'a' through a new one.
    if (c.code == 412) {
      ASSERT_EQ(call(1, 0, a_, {}, 0, {}, kA).status, 0);
      a_ = open("C:\\data\\t.dat", kA);
      ASSERT_EQ(get(a_, 'a', kA, 105).status, 0);
    }
    Answer refused = call(c.code, 0, b_, {}, kRecordLength, {}, kB);
    EXPECT_EQ(refused.status, 84);
    EXPECT_EQ(refused.block.dataLength, 0u);
  }
  // B still stands on "a": its next plain read goes on from there.
  EXPECT_EQ(call(6, 0, b_, {}, kRecordLength, {}, kB).data(), record('b'));
}

TEST_F(TransactionTest, AWaitingUpdateGoesOnOnceTheHolderCommits) {
  ASSERT_EQ(insert(a_, 'a', kA), 0);
  store::LockTable::setWaitLimit(std::chrono::seconds(30));
  begin(kA);
  ASSERT_EQ(get(a_, 'a', kA).status, 0);
  ASSERT_EQ(update(a_, 'a', kA, 'u'), 0);
  ASSERT_EQ(get(b_, 'a', kB).status, 0);
  // 0xFFFF means that the update hasn't answered yet. Seeing it after the waiter count has reached
  // 1 shows that B is held up by A's lock.
  std::atomic<uint16_t> status{0xFFFF};
  std::thread waiter([&] { status = update(b_, 'a', kB, 'b'); });
  ASSERT_TRUE(waitersReach(1));
  EXPECT_EQ(status.load(), 0xFFFF);
  ASSERT_EQ(finish(2020, kA), 0);
  waiter.join();
  EXPECT_EQ(status.load(), 0);
  EXPECT_EQ(get(a_, 'a', kA).data(), record('a', 'b'));
}

TEST_F(TransactionTest, TwoSessionsWaitingForEachOtherGiveOne78) {
  for (char c : {'a', 'b'}) ASSERT_EQ(insert(a_, c, kA), 0);
  store::LockTable::setWaitLimit(std::chrono::seconds(30));
  begin(kA);
  begin(kB);
  ASSERT_EQ(get(a_, 'a', kA, 105).status, 0);
  ASSERT_EQ(get(b_, 'b', kB, 105).status, 0);
  std::atomic<uint16_t> status{0xFFFF};
  std::thread first([&] { status = get(a_, 'b', kA, 105).status; });
  // A has to be waiting for 'b' before B asks for 'a'. B's request then closes the circle and is
  // the one refused, with 78, while A stays in its wait.
  ASSERT_TRUE(waitersReach(1));
  EXPECT_EQ(get(b_, 'a', kB, 105).status, 78);
  ASSERT_EQ(finish(2021, kB), 0);
  first.join();
  EXPECT_EQ(status.load(), 0) << "B's abort released the record A waited for";
}

TEST_F(TransactionTest, ALevelBegunWithoutWaitAnswersAtOnce) {
  ASSERT_EQ(insert(a_, 'a', kA), 0);
  store::LockTable::setWaitLimit(std::chrono::seconds(30));
  ASSERT_EQ(get(a_, 'a', kA, 105).status, 0);
  begin(kB, 2419);
  ASSERT_EQ(get(b_, 'a', kB).status, 0);
  EXPECT_EQ(update(b_, 'a', kB, 'b'), 84);
  EXPECT_EQ(get(b_, 'a', kB, 205).status, 84);
  EXPECT_EQ(files_.locks().waiters(), 0u);
}

// What a crash leaves: the journal of a transaction whose changes reached the file.
// Committing here keeps the changes and stands for the engine that never ended it.
TEST_F(TransactionTest, ALeftoverJournalRollsBackWhatItHoldsUpToATornTail) {
  for (char c : {'a', 'b'}) ASSERT_EQ(insert(a_, c, kA), 0);
  begin(kA);
  ASSERT_EQ(insert(a_, 'c', kA), 0);
  ASSERT_EQ(get(a_, 'a', kA).status, 0);
  ASSERT_EQ(call(4, 0, a_, {}, 0, {}, kA).status, 0);
  ASSERT_EQ(get(a_, 'b', kA).status, 0);
  ASSERT_EQ(update(a_, 'b', kA, 'u'), 0);
  Bytes journal;
  // The journal is copied while the transaction is open, because its end deletes it. One
  // transaction is open, so one file is found.
  for (const auto& entry : std::filesystem::directory_iterator(undoFolder())) {
    std::ifstream in(entry.path(), std::ios::binary);
    journal.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // For an empty journal, size() - 3 below would wrap round to a huge length.
  ASSERT_FALSE(journal.empty());
  // The rollbacks below start from this state: 'b' with fill 'u' and 'c' are in the file, 'a' is
  // not.
  ASSERT_EQ(finish(2020, kA), 0);

  // The update's record is torn: the delete and the insert before it are undone.
  rollBackJournal(files_, std::span<const uint8_t>(journal).first(journal.size() - 3), "torn");
  EXPECT_EQ(get(a_, 'a', kA).data(), record('a'));
  EXPECT_EQ(get(a_, 'b', kA).data(), record('b', 'u'));
  EXPECT_EQ(get(a_, 'c', kA).status, 4);
  // The whole journal again: what is undone already is left alone.
  rollBackJournal(files_, journal, "whole");
  EXPECT_EQ(get(a_, 'b', kA).data(), record('b'));
  EXPECT_EQ(count(a_, kA), 2u);
}

}  // namespace
}  // namespace vcde::server

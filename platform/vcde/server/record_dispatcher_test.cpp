/*
 * Sends whole requests through the dispatcher and checks the status and the answer buffers that a
 * client would see. A typical test creates a file, opens it and hands the filled position block to
 * later calls, which find their cursor by it. The client number and the pid of a call choose the
 * session, so one test can play several clients by changing them. Operations and statuses appear
 * as plain wire numbers, with any lock bias in the hundreds.
 */
#include "platform/vcde/server/record_dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/vcde/server/testing/dispatcher_harness.h"
#include "platform/vcde/wire/frame.h"

namespace vcde::server {
namespace {

using testing::bytesOf;
using testing::nameOf;

// A record whose 8-byte key is `key`, the rest filled with `fill`.
std::vector<uint8_t> record(const std::string& key, uint8_t fill = '.') {
  // A key shorter than 8 bytes is filled up by the fill byte: "k1" gives the key "k1......".
  std::vector<uint8_t> r(testing::DispatcherHarness::kRecordLength, fill);
  std::copy(key.begin(), key.end(), r.begin());
  return r;
}

// Client identities carry a 'T' in byte 12.
class RecordDispatcherTest : public testing::DispatcherHarness {
 protected:
  RecordDispatcherTest() : DispatcherHarness('T') {}

  // The default key -1 keeps an existing file, and 0 overwrites it.
  uint16_t create(const std::string& path, int32_t key = -1) {
    return call(14, key, Block{}, oneKeySpec(), 0, nameOf(path)).status;
  }
  // Opens `path`; the block is the position block the engine filled.
  uint16_t open(const std::string& path, Block* block, uint8_t client = 1, pid_t pid = kPid) {
    // Copied whatever the status, so a test must check the status before it uses the block.
    Answer a = call(0, 0, Block{}, {}, 0, nameOf(path), client, pid);
    *block = a.block.positionBlock;
    return a.status;
  }
  uint16_t insert(const Block& pos, const std::vector<uint8_t>& r, uint8_t client = 1) {
    return call(2, 0, pos, r, 0, {}, client).status;
  }
  Answer getEqual(const Block& pos, const std::string& key, uint8_t client = 1) {
    return call(5, 0, pos, {}, kRecordLength, bytesOf(key), client);
  }
  Answer extended(const Block& pos, uint32_t sub, uint32_t length = 1064, int32_t key = 0, uint8_t client = 1) {
    std::vector<uint8_t> data(length, 0);
    // Below 8 bytes neither the magic nor the sub-function fits, so such a request goes out as
    // zeros.
    if (length >= 8) {
      std::memcpy(data.data(), "ExSt", 4);
      wire::putU32(data.data() + 4, sub);
    }
    // Sub-function 1 also carries a 1 at byte 12, but not in a buffer shorter than 20 bytes.
    if (length >= 20 && sub == 1) wire::putU32(data.data() + 12, 1);
    return call(65, key, pos, data, length, {}, client);
  }
  // Reads the second 32-bit figure of sub-function 4, which counts the opens of the file across
  // sessions.
  uint32_t openCount(const Block& pos, uint8_t client = 1) {
    Answer a = extended(pos, 4, 20, 0, client);
    EXPECT_EQ(a.status, 0);
    return wire::getU32(a.block.data.data() + 4);
  }
};

TEST_F(RecordDispatcherTest, OpenAnswers12ForMissingFilesAnd11ForNamesTheMappingRefuses) {
  Block pos;
  // Both names pass the mapping and then find no file, while the names in the next loop (an
  // unmapped drive, an empty name, a relative path) fail in the mapping itself.
  for (const char* path : {"C:\\data\\none.dat", "\\\\server\\share\\a.dat"}) EXPECT_EQ(open(path, &pos), 12) << path;
  for (const char* path : {"Q:\\data\\a.dat", "", "data\\a.dat"}) {
    EXPECT_EQ(open(path, &pos), 11) << path;
  }
  EXPECT_EQ(sessions_.sessionCount(), 0u) << "a failed open makes no session";
}

TEST_F(RecordDispatcherTest, CreateKeepsOrOverwritesByKeyNumber) {
  EXPECT_EQ(create("C:\\data\\a.dat"), 0);
  EXPECT_EQ(create("C:\\data\\a.dat", 255), 59) << "255 is the record manager's byte for -1";
  Block pos;
  ASSERT_EQ(open("C:\\data\\a.dat", &pos), 0);
  // Puts a record in the file, so that the later overwrite can be told from a create that kept the
  // old content.
  ASSERT_EQ(insert(pos, record("k1")), 0);
  EXPECT_EQ(create("C:\\data\\a.dat", 0), 85) << "no overwrite under an open cursor";
  ASSERT_EQ(call(1, 0, pos).status, 0);
  EXPECT_EQ(create("C:\\data\\a.dat", 0), 0);
  ASSERT_EQ(open("C:\\data\\a.dat", &pos), 0);
  // The cursor is reached and get first finds nothing: 9, where a lost cursor would answer 3.
  EXPECT_EQ(call(12, 0, pos, {}, kRecordLength).status, 9) << "overwritten: empty";
  EXPECT_EQ(create("C:\\data\\b.dat", 5), 6);
  // The drive is mapped but the directory is missing, which gives 35 and not the 11 of an unknown
  // drive.
  EXPECT_EQ(create("C:\\missing\\b.dat"), 35);
  EXPECT_EQ(create("Q:\\b.dat"), 11) << "an unmapped drive";
}

TEST_F(RecordDispatcherTest, DotDotNeverLeavesTheDrive) {
  // There are more parent steps than levels above, and the surplus ones stop at the drive's root.
  EXPECT_EQ(create("C:\\..\\..\\..\\data\\up.dat"), 0);
  struct stat st;
  EXPECT_EQ(::stat((root_.drive_c() + "/data/up.dat").c_str(), &st), 0) << "made inside drive C";
  Block pos;
  // The name differs in case from the file on disk and still opens it.
  ASSERT_EQ(open("C:\\data\\UP.DAT", &pos), 0);
  EXPECT_EQ(sessions_.openCursorPaths(), std::vector<std::u16string>{u"C:\\data\\up.dat"})
      << "the spelling on disk, not as opened";
}

TEST_F(RecordDispatcherTest, RecordsComeBackInKeyOrderWithTheirKeys) {
  ASSERT_EQ(create("C:\\data\\a.dat"), 0);
  Block pos;
  ASSERT_EQ(open("C:\\data\\a.dat", &pos), 0);
  // Inserted out of key order, so that the reads below show the order of the key and not of the
  // slots.
  for (const char* key : {"bbbbbbbb", "aaaaaaaa", "cccccccc"}) ASSERT_EQ(insert(pos, record(key)), 0);
  // The file refuses a second record with the same key value; the different fill byte would show
  // if it had replaced the first.
  EXPECT_EQ(insert(pos, record("aaaaaaaa", 'x')), 5);

  Answer first = call(12, 0, pos, {}, kRecordLength);
  ASSERT_EQ(first.status, 0);
  EXPECT_EQ(first.data(), record("aaaaaaaa"));
  EXPECT_EQ(first.block.keyLength, kKeyLength);
  EXPECT_EQ(std::string(first.block.key.begin(), first.block.key.begin() + kKeyLength), "aaaaaaaa");
  EXPECT_EQ(call(6, 0, pos, {}, kRecordLength).data(), record("bbbbbbbb"));
  EXPECT_EQ(call(6, 0, pos, {}, kRecordLength).data(), record("cccccccc"));
  EXPECT_EQ(call(6, 0, pos, {}, kRecordLength).status, 9);

  Answer equal = getEqual(pos, "bbbbbbbb");
  ASSERT_EQ(equal.status, 0);
  EXPECT_EQ(equal.data(), record("bbbbbbbb"));
  EXPECT_EQ(getEqual(pos, "zzzzzzzz").status, 4);
  // With room for 10 bytes the answer is cut to those 10, and status 22 says so.
  Answer cut = call(5, 0, pos, {}, 10, bytesOf("cccccccc"));
  EXPECT_EQ(cut.status, 22);
  EXPECT_EQ(cut.block.dataLength, 10u);

  Answer stat = call(15, -1, pos, {}, 473);
  ASSERT_EQ(stat.status, 0);
  EXPECT_EQ(wire::getU16(stat.block.data.data()), kRecordLength);
  // Three and not four, because the refused duplicate was not counted.
  EXPECT_EQ(wire::getU32(stat.block.data.data() + 6), 3u) << "record count";
  EXPECT_EQ(call(15, -1, pos, {}, 10).status, 22);
}

TEST_F(RecordDispatcherTest, ALockBiasNeverHindersItsOwnSession) {
  ASSERT_EQ(create("C:\\data\\a.dat"), 0);
  Block pos;
  ASSERT_EQ(open("C:\\data\\a.dat", &pos), 0);
  // 102 is an insert with bias 100, 412 a get first with bias 400 and 305 a get equal with bias
  // 300, all on the same record from one session.
  ASSERT_EQ(call(102, 0, pos, record("aaaaaaaa")).status, 0);
  EXPECT_EQ(call(412, 0, pos, {}, kRecordLength).data(), record("aaaaaaaa"));
  EXPECT_EQ(call(305, 0, pos, {}, kRecordLength, bytesOf("aaaaaaaa")).status, 0);
}

TEST_F(RecordDispatcherTest, UpdateAndDeleteActOnTheCurrentRecordOnly) {
  ASSERT_EQ(create("C:\\data\\a.dat"), 0);
  Block pos;
  ASSERT_EQ(open("C:\\data\\a.dat", &pos), 0);
  ASSERT_EQ(insert(pos, record("aaaaaaaa")), 0);
  ASSERT_EQ(insert(pos, record("bbbbbbbb")), 0);
  // A second open in the same session has its own current record, so the inserts through the first
  // one give it none.
  Block fresh;
  ASSERT_EQ(open("C:\\data\\a.dat", &fresh), 0);
  EXPECT_EQ(call(3, 0, fresh, record("aaaaaaaa", 'u')).status, 8);
  EXPECT_EQ(call(4, 0, fresh).status, 8);

  ASSERT_EQ(getEqual(fresh, "aaaaaaaa").status, 0);
  ASSERT_EQ(call(3, 0, fresh, record("aaaaaaaa", 'u')).status, 0);
  EXPECT_EQ(getEqual(pos, "aaaaaaaa").data(), record("aaaaaaaa", 'u'));
  // Works without another read, because the update left its record current.
  ASSERT_EQ(call(4, 0, fresh).status, 0);
  EXPECT_EQ(call(4, 0, fresh).status, 8) << "a deleted record is no longer current";
  EXPECT_EQ(call(6, 0, fresh, {}, kRecordLength).data(), record("bbbbbbbb")) << "next goes on from its place";
  EXPECT_EQ(getEqual(pos, "aaaaaaaa").status, 4);
}

// Two sessions read one record; A writes first. B's update and delete from its stale
// read answer 80 and leave A's bytes; B's fresh read lets it write again.
TEST_F(RecordDispatcherTest, AWriteFromAStaleReadAnswers80AndKeepsTheOtherSessionsChange) {
  ASSERT_EQ(create("C:\\data\\a.dat"), 0);
  Block a, b;
  ASSERT_EQ(open("C:\\data\\a.dat", &a, 1), 0);
  ASSERT_EQ(open("C:\\data\\a.dat", &b, 2), 0);
  ASSERT_EQ(insert(a, record("aaaaaaaa")), 0);
  ASSERT_EQ(insert(a, record("bbbbbbbb")), 0);
  // Each round ends with B's own write, so the record is there again for the next round. A's read
  // at the top of the loop is needed because that write made its earlier one stale.
  for (uint32_t op : {3u, 4u}) {
    ASSERT_EQ(getEqual(a, "aaaaaaaa", 1).status, 0);
    ASSERT_EQ(getEqual(b, "aaaaaaaa", 2).status, 0);
    ASSERT_EQ(call(3, 0, a, record("aaaaaaaa", 'A')).status, 0);
    EXPECT_EQ(call(op, 0, b, op == 3 ? record("aaaaaaaa", 'B') : std::vector<uint8_t>{}, 0, {}, 2).status, 80)
        << op;
    EXPECT_EQ(getEqual(a, "aaaaaaaa", 1).data(), record("aaaaaaaa", 'A')) << "A's bytes stay";
    ASSERT_EQ(getEqual(b, "aaaaaaaa", 2).data(), record("aaaaaaaa", 'A'));
    EXPECT_EQ(call(3, 0, b, record("aaaaaaaa", 'B'), 0, {}, 2).status, 0) << "a fresh read clears it";
  }
  ASSERT_EQ(getEqual(b, "bbbbbbbb", 2).status, 0);
  ASSERT_EQ(getEqual(a, "bbbbbbbb", 1).status, 0);
  // Both cursors stand on the record when A deletes it. B gets 80 and not 8, since B still has a
  // current record that someone else changed.
  ASSERT_EQ(call(4, 0, a).status, 0);
  EXPECT_EQ(call(3, 0, b, record("bbbbbbbb", 'B'), 0, {}, 2).status, 80) << "deleted by the other";
  EXPECT_EQ(call(4, 0, b, {}, 0, {}, 2).status, 80);
  EXPECT_EQ(getEqual(b, "bbbbbbbb", 2).status, 4) << "nothing came back";
}

TEST_F(RecordDispatcherTest, APositionBlockIsFoundByContentInsideItsSessionOnly) {
  ASSERT_EQ(create("C:\\data\\a.dat"), 0);
  Block pos;
  ASSERT_EQ(open("C:\\data\\a.dat", &pos), 0);
  ASSERT_EQ(insert(pos, record("aaaaaaaa")), 0);
  Block copy = pos;
  EXPECT_EQ(getEqual(copy, "aaaaaaaa").status, 0) << "a copy reaches the same cursor";

  // Client 2 has no session yet, so the lookup fails before the block is read.
  EXPECT_EQ(getEqual(pos, "aaaaaaaa", /*client=*/2).status, 3) << "another identity of the same process";
  EXPECT_EQ(call(5, 0, pos, {}, kRecordLength, bytesOf("aaaaaaaa"), 1, kPid + 1).status, 3) << "another process";
  Block otherSession;
  ASSERT_EQ(open("C:\\data\\a.dat", &otherSession, 2), 0);
  Block forged = otherSession;
  // Bytes 8 to 15 hold the cursor id. The forged block names a live cursor of client 1 under
  // client 2's serial, which must not reach across sessions.
  std::copy(pos.begin() + 8, pos.begin() + 16, forged.begin() + 8);  // our cursor id, their serial
  EXPECT_EQ(getEqual(forged, "aaaaaaaa", 2).status, 3);
  Block garbage{};
  // The first four bytes no longer match the magic, so the block names no cursor.
  garbage.fill(0x5A);
  EXPECT_EQ(getEqual(garbage, "aaaaaaaa").status, 3);

  ASSERT_EQ(call(1, 0, pos).status, 0);
  // The copy still holds a well-formed id, but the cursor behind it is gone.
  EXPECT_EQ(getEqual(copy, "aaaaaaaa").status, 3) << "closed";
  EXPECT_EQ(call(1, 0, pos).status, 3);
}

TEST_F(RecordDispatcherTest, ResetClosesTheSessionsCursorsAndNoOthers) {
  ASSERT_EQ(create("C:\\data\\a.dat"), 0);
  Block a1, a2, b1;
  ASSERT_EQ(open("C:\\data\\a.dat", &a1, 1), 0);
  ASSERT_EQ(open("C:\\data\\A.DAT", &a2, 1), 0);
  ASSERT_EQ(open("c:/data/a.dat", &b1, 2), 0);
  // The opens of both clients count together: two by client 1 and one by client 2.
  EXPECT_EQ(openCount(b1, 2), 3u) << "three spellings, one file";
  EXPECT_EQ(sessions_.openCursorPaths(), std::vector<std::u16string>(3, u"C:\\data\\a.dat"))
      << "one name for every cursor of the file";

  // A reset needs no position block, since it works on the session of the caller.
  ASSERT_EQ(call(28, 0, Block{}, {}, 0, {}, 1).status, 0);
  EXPECT_EQ(call(12, 0, a1, {}, kRecordLength, {}, 1).status, 3);
  EXPECT_EQ(call(12, 0, a2, {}, kRecordLength, {}, 1).status, 3);
  // The count falls from 3 to 1, so the reset gave the file opens back and did not just forget the
  // cursors.
  EXPECT_EQ(openCount(b1, 2), 1u);
  EXPECT_EQ(sessions_.openCursorPaths(), std::vector<std::u16string>{u"C:\\data\\a.dat"});
  EXPECT_EQ(call(28, 0, Block{}, {}, 0, {}, 9).status, 0) << "a reset without a session";
}

TEST_F(RecordDispatcherTest, StopEndsTheSession) {
  ASSERT_EQ(create("C:\\data\\a.dat"), 0);
  Block pos;
  ASSERT_EQ(open("C:\\data\\a.dat", &pos), 0);
  ASSERT_EQ(sessions_.sessionCount(), 1u);
  EXPECT_EQ(call(25, 0, Block{}).status, 0);
  EXPECT_EQ(sessions_.sessionCount(), 0u);
  EXPECT_EQ(call(12, 0, pos, {}, kRecordLength).status, 3);
  // The session held the last open of the file, so ending it also empties the file table.
  EXPECT_EQ(files_.size(), 0u);
}

TEST_F(RecordDispatcherTest, TheLastConnectionOfAProcessEndsItsSessions) {
  ASSERT_EQ(create("C:\\data\\a.dat"), 0);
  // Registers two connections for one process; its sessions must last until both have closed.
  sessions_.connectionOpened(kPid);
  sessions_.connectionOpened(kPid);
  Block pos, other;
  ASSERT_EQ(open("C:\\data\\a.dat", &pos), 0);
  ASSERT_EQ(open("C:\\data\\a.dat", &other, 1, kPid + 1), 0);
  sessions_.connectionClosed(kPid);
  // Status 9 comes from the empty file and proves the cursor is still reached; a session that had
  // ended would answer 3, as below.
  EXPECT_EQ(call(12, 0, pos, {}, kRecordLength).status, 9) << "one connection is left";
  sessions_.connectionClosed(kPid);
  EXPECT_EQ(call(12, 0, pos, {}, kRecordLength).status, 3);
  EXPECT_EQ(sessions_.openCursorPaths().size(), 1u) << "the other process keeps its cursor";
}

TEST_F(RecordDispatcherTest, ExtendedStatusChecksItsRequest) {
  ASSERT_EQ(create("C:\\data\\a.dat"), 0);
  Block pos;
  ASSERT_EQ(open("C:\\data\\a.dat", &pos), 0);
  // Correct in length and sub-function, so the wrong fourth letter alone causes the refusal.
  std::vector<uint8_t> badMagic = bytesOf("ExSx");
  badMagic.resize(20);
  wire::putU32(badMagic.data() + 4, 4);
  struct Case {
    const char* what;
    Answer answer;
    uint16_t status;
  };
  Block garbage{};
  // The requests are sent while this table is built, in its order. The case with two faults shows
  // that the magic is checked before the key, since key 1 alone answers 139. The 19-byte buffers
  // are one byte short of the 20 that are needed.
  Case cases[] = {
      {"data length 7", extended(pos, 4, 7), 62},
      {"bad magic", call(65, 0, pos, badMagic, 20), 62},
      {"bad magic and key 1", call(65, 1, pos, badMagic, 20), 62},
      {"unknown sub-function", extended(pos, 9, 20), 62},  // 2-8 are all served since the cache came
      {"key 1", extended(pos, 4, 20, 1), 139},
      {"no cursor", extended(garbage, 4, 20), 3},
      {"figures in 19 bytes", extended(pos, 4, 19), 22},
      {"names in 19 bytes", extended(pos, 1, 19), 22},
  };
  for (const Case& c : cases) EXPECT_EQ(c.answer.status, c.status) << c.what;
}

TEST_F(RecordDispatcherTest, ExtendedStatusGivesTheFiguresAndTheNameAsOpened) {
  ASSERT_EQ(create("C:\\data\\a.dat"), 0);
  Block pos, second;
  // The engine keeps the name as the client wrote it, letter case included, but turns the slashes
  // round and resolves the parent step: "c:\data\A.dat" is expected below.
  ASSERT_EQ(open("c:/Data/../data/A.dat", &pos), 0);
  ASSERT_EQ(open("C:\\data\\a.dat", &second), 0);
  ASSERT_EQ(insert(pos, record("aaaaaaaa")), 0);

  Answer figures = extended(pos, 4, 20);
  ASSERT_EQ(figures.status, 0);
  ASSERT_EQ(figures.block.dataLength, 20u);
  const uint8_t* f = figures.block.data.data();
  // The answer has 32 bits for an id that the block stores in 64, so the two are equal while the
  // id fits in 32 bits.
  EXPECT_EQ(wire::getU32(f), wire::getU64(pos.data() + 16)) << "the file id of the position block";
  EXPECT_EQ(wire::getU32(f + 4), 2u) << "open count";
  EXPECT_GE(wire::getU32(f + 8), 2u) << "pages: header and one record page";
  EXPECT_EQ(wire::getU32(f + 12), 1u) << "records";
  EXPECT_EQ(wire::getU32(f + 16), 0u) << "no continuous operation, no roll-in";

  Answer names = extended(pos, 1);
  ASSERT_EQ(names.status, 0);
  const std::string expected = "c:\\data\\A.dat";
  // The header takes 12 bytes and the name 13, so the length is 25; the closing NUL is not
  // counted.
  ASSERT_EQ(names.block.dataLength, 12 + expected.size());
  const uint8_t* n = names.block.data.data();
  EXPECT_EQ(wire::getU32(n), 1u);
  EXPECT_EQ(wire::getU32(n + 4), 1u);
  EXPECT_EQ(wire::getU32(n + 8), expected.size());
  EXPECT_EQ(std::string(n + 12, n + 12 + expected.size()), expected);
  EXPECT_TRUE(std::all_of(n + 12 + expected.size(), n + 1064, [](uint8_t b) { return b == 0; }))
      << "the rest of the buffer is zero-filled";
  // 25 bytes hold the header and the name but not the NUL, so 22; with 26 the request succeeds.
  EXPECT_EQ(extended(pos, 1, 12 + expected.size()).status, 22) << "no room for the name and a NUL";
  EXPECT_EQ(extended(pos, 1, 12 + expected.size() + 1).status, 0);
}

TEST_F(RecordDispatcherTest, BackupCommandsAndUnservedContinuousOperationKeys) {
  struct Case {
    int32_t key;
    uint16_t status;
  };
  // The two backup forms, -1 and 255, answer 0 and the other keys 6. The loop also checks that a
  // refused request leaves its data alone.
  const Case cases[] = {{-1, 0}, {255, 0}, {3, 6}, {7, 6}, {-2, 6}};
  for (const Case& c : cases) {
    Answer a = call(42, c.key, Block{}, {'A', 0}, 2);
    EXPECT_EQ(a.status, c.status) << "key " << c.key;
    EXPECT_EQ(a.data(), (std::vector<uint8_t>{'A', 0})) << "key " << c.key << ": data and length untouched";
  }
  // 142 is the same operation with a lock bias, which must not change the answer.
  EXPECT_EQ(call(142, -1, Block{}, {'A', 0}, 2).status, 0);
}

TEST_F(RecordDispatcherTest, OpenVariantOpensForItsKeysOnly) {
  ASSERT_EQ(create("C:\\data\\a.dat"), 0);
  Answer query = call(64, -1, Block{}, {}, 0, nameOf("C:\\data\\a.dat"));
  EXPECT_EQ(query.status, 0);
  // The block was sent as zeros and comes back as zeros, so no marks were written although the
  // status is 0.
  EXPECT_EQ(query.block.positionBlock, Block{}) << "key -1 opens nothing";
  EXPECT_EQ(call(64, -5, Block{}, {}, 0, nameOf("C:\\data\\a.dat")).status, 0);
  EXPECT_TRUE(sessions_.openCursorPaths().empty());
  for (int32_t key : {0, -2, -8, -10}) {
    Answer open = call(64, key, Block{}, {}, 0, nameOf("C:\\data\\a.dat"));
    EXPECT_EQ(open.status, 0);
    // Get first on the empty file answers 9 if the open made a cursor, and 3 if it did not.
    EXPECT_EQ(call(12, 0, open.block.positionBlock, {}, kRecordLength).status, 9) << "key " << key;
  }
  EXPECT_EQ(call(64, 0, Block{}, {}, 0, nameOf("C:\\data\\none.dat")).status, 12);
}

TEST_F(RecordDispatcherTest, VersionAndUnservedOperations) {
  Answer version = call(26, 0, Block{}, {}, 15);
  ASSERT_EQ(version.status, 0);
  ASSERT_EQ(version.block.dataLength, 15u);
  EXPECT_EQ(std::vector<uint8_t>(version.block.data.begin(), version.block.data.begin() + 15),
            (std::vector<uint8_t>{11, 0, 30, 0, 'N', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}))
      << "11.30 N and two zero records: no URI naming, no local engine";
  // A version record takes 5 bytes, so 4 cannot hold even the first.
  EXPECT_EQ(call(26, 0, Block{}, {}, 4).status, 22);
  // 199 is 99 with a bias of 100, so the bias must not turn an unknown operation into a known one.
  for (uint32_t op : {27u, 99u, 199u}) EXPECT_EQ(call(op, 0, Block{}).status, 1) << op;
}

}  // namespace
}  // namespace vcde::server

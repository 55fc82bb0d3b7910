// Open tables against the engine stand-in: opening and creating, the lazy data-file
// open, moves, the index choice, bookmarks, the refresh, percentages, counts, the
// catalogue cursors of a table and its exports.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "recmgr/dict/column_info.h"
#include "recmgr/dict/columns.h"
#include "recmgr/dict/indexes.h"
#include "recmgr/dict/table_info.h"
#include "recmgr/dict/testing/column_appender.h"
#include "recmgr/handle_table.h"
#include "recmgr/real_table.h"
#include "recmgr/rova_api.h"
#include "recmgr/session.h"
#include "recmgr/status_codes.h"
#include "recmgr/testing/recording_record_call.h"
#include "recmgr/testing/table_fixture.h"

namespace {

using recmgr::testing::BareClient;
using recmgr::testing::Row;
using recmgr::testing::TraceLine;
using Ops = std::vector<std::pair<uint32_t, int32_t>>;

// These three are the answers the tests below expect for a bookmark of 0xFFFFFFFF, for the
// percentage 10001 and for an owned file opened without a name, in this order.
constexpr int32_t kPositionOutOfRange = -4956;
constexpr int32_t kPercentageOutOfRange = -4990;
constexpr int32_t kOwnerNeeded = -4948;

// The base class depends on Version, so its members are found only through this->, here and in
// each test body.
template <class Version>
class RealTableTest : public recmgr::testing::TableFixture<Version> {
 protected:
  // The cast relies on the lookup's kind argument: a handle asked for as a session is taken to be
  // a CSession.
  CSession* sessionObject(uint32_t session) {
    return static_cast<CSession*>(RecmgrHandleFind(session, RecmgrHandleKind::kSession));
  }
  // The IDs a walk in `code` order meets from the first move on.
  std::vector<int32_t> walk(uint32_t table, uint32_t first, uint32_t then) {
    // Any status but 0 ends the walk, a failure as well as the end, so a broken move shows up as a
    // list that is too short. With three records it makes four moves, and the last one leaves the
    // table without a current record.
    std::vector<int32_t> ids;
    for (uint32_t code = first; RovaMove(0, table, code, 0) == 0; code = then) ids.push_back(this->idOf(table));
    return ids;
  }
  // The X$File rows' count.
  size_t fileRows() { return this->rows("file.ddf").size(); }
};

using Versions = ::testing::Types<recmgr::testing::T1Default, recmgr::testing::T1Uri>;
// Each test below runs twice, once with T1Default and once with T1Uri as its Version.
TYPED_TEST_SUITE(RealTableTest, Versions);

TYPED_TEST(RealTableTest, CreationChecksTheNameFirstAndWritesOnlyATableWithColumns) {
  this->withT1({}, [&] {
    // The value is neither 0 nor a handle from an open, so the zero expected below proves that the
    // refused creation wrote the slot.
    uint32_t table = 0xEE;
    this->traceOn();
    // The first name has 21 characters, one over the limit of 20. The empty one stands for a
    // missing name.
    for (const char* name : {"ABCDEFGHIJKLMNOPQRSTU", ""}) {
      EXPECT_EQ(RovaCreateTable(this->session_, this->database_, name, &table), kRecmgrBadTableName) << name;
      EXPECT_EQ(table, 0u);
    }
    EXPECT_TRUE(this->traceLines().empty()) << "no request before the name check";

    const size_t before = this->fileRows();
    // At 20 characters this is the longest name accepted. The location is the whole name with .vkd
    // after it, not a shortened one.
    ASSERT_EQ(RovaCreateTable(this->session_, this->database_, "ABCDEFGHIJKLMNOPQRST", &table), 0);
    CRealTable* created = this->object(table);
    ASSERT_NE(created, nullptr);
    EXPECT_STREQ(created->entry()->location(), "ABCDEFGHIJKLMNOPQRST.vkd");
    EXPECT_EQ(created->state(), CRealTable::State::Created);
    EXPECT_EQ(RovaCloseTable(0, table), 0);
    EXPECT_EQ(this->fileRows(), before) << "no columns, no row";

    ASSERT_EQ(RovaCreateTable(this->session_, this->database_, "T7", &table), 0);
    // The column goes straight into the table's entry because CreateColumn on the table answers
    // only kRecmgrNoTableGiven. One column is enough to make the close write the definition.
    recmgr::testing::AppendColumn(this->object(table)->entry(), {.type = 0, .size = 8, .name = "A"});
    EXPECT_EQ(RovaCloseTable(0, table), 0);
    EXPECT_EQ(this->fileRows(), before + 1);
    // The name was created as T7 and is asked for as t7, so the lookup has to ignore the case of
    // the letters.
    ASSERT_EQ(this->openTable("t7", &table), 0) << "listed after its close";
    EXPECT_EQ(RovaCloseTable(0, table), 0);
  });
}

TYPED_TEST(RealTableTest, OpenLooksTheNameUpOnceMoreAfterReReadingItsRow) {
  this->withT1({}, [&] {
    uint32_t table = 0;
    this->traceOn();
    ASSERT_EQ(this->openTable("t1", &table), 0);
    EXPECT_EQ(RovaCloseTable(0, table), 0);
    // Opening and closing a table touches the catalogue at most. The data file waits for the first
    // operation that needs it, and none came here.
    EXPECT_TRUE(this->requestsOn("T1.vkd").empty()) << "no record operation, no data file";

    EXPECT_EQ(this->openTable("NOPE", &table), kRecmgrTableUnknown);
    EXPECT_EQ(table, 0u);
    EXPECT_EQ(this->opsOn("file.ddf"), (Ops{{5, 1}})) << "one re-read of the row by name";

    // The row is added behind the back of the open database, whose loaded entries do not know T2.
    // Only the second lookup, after the row has been read by name, can find it.
    ASSERT_EQ(this->insertTable(11, "T2", "T2.vkd"), 0);
    this->traceOn();
    ASSERT_EQ(this->openTable("T2", &table), 0) << "written after the database opened";
    // Just the first request is compared, since reading the found table's definition may send more
    // to the same file.
    EXPECT_EQ(this->opsOn("file.ddf").front(), (std::pair<uint32_t, int32_t>{5, 1}));
    EXPECT_EQ(RovaCloseTable(0, table), 0);
  });
}

TYPED_TEST(RealTableTest, TheAccessTableSetsTheSessionsFlagWhileTheOptionIsOn) {
  this->withT1({}, [&] {
    uint32_t table = 0;
    CSession* session = this->sessionObject(this->session_);
    ASSERT_FALSE(session->accessCompatibility());
    // The answer is ignored on purpose: the test looks only at the flag the open leaves on the
    // session, and the name is spelled in mixed case to show that letters do not matter.
    this->openTable("mSysConf", &table);
    EXPECT_TRUE(session->accessCompatibility()) << "on by default, also when the table is missing";

    // A second session is needed because the flag is already set on the first one, where a
    // suppressed change could not be seen.
    const uint32_t other = this->beginSession();
    ASSERT_EQ(RovaSetSessionOption(other, 3, reinterpret_cast<intptr_t>("MSAccessCompatible,0"), 0), 0);
    // Neither the answer nor the handle is used afterwards, so four raw bytes are enough for the
    // slot.
    uint8_t slot[4];
    RovaOpenTable(other, this->database_, "MSYSCONF", 0, 0, slot);
    EXPECT_FALSE(this->sessionObject(other)->accessCompatibility());
    EXPECT_EQ(RovaEndSession(other), 0);
  });
}

// The mode travels as the key number of the open request. Flag 1 gives -4 even when the session
// asks for OpenMode -1, so exclusive wins. The option comes next, giving -1 with flags 0 and 4
// alike. Without it, flag 4 follows the session's access mode: -2 as the session starts and -18
// after it is set to 8. With no flag and no option the mode is 0.
TYPED_TEST(RealTableTest, TheDataFileOpensInTheModeTheFlagsAndSessionAsk) {
  struct Case {
    int32_t flags;
    int32_t accessMode;  // 0: as the session starts
    const char* option;
    // The key number expected in the open request for the data file.
    int32_t key;
  };
  const Case cases[] = {
      {3, 0, nullptr, -4}, {1, 0, "OpenMode,-1", -4}, {4, 0, nullptr, -2},
      {4, 8, nullptr, -18}, {0, 0, "OpenMode,-1", -1}, {4, 0, "OpenMode,-1", -1}, {0, 0, nullptr, 0},
  };
  // One record is needed so that the first move answers 0 and not the end of the table.
  this->withT1({5}, [&] {
    for (const Case& c : cases) {
      // Each case gets a session of its own, so that an option or access mode set for one case
      // cannot reach the next.
      const uint32_t session = this->beginSession();
      if (c.accessMode) {
        ASSERT_EQ(RovaSetSessionOption(session, 2, c.accessMode, 0), 0);
      }
      if (c.option) {
        ASSERT_EQ(RovaSetSessionOption(session, 3, reinterpret_cast<intptr_t>(c.option), 0), 0);
      }
      uint32_t table = 0;
      ASSERT_EQ(RovaOpenTable(session, this->database_, "T1", 0, c.flags, &table), 0);
      // The trace starts after the table's open and still catches the data file's open, because
      // that happens only inside the first move.
      this->traceOn();
      EXPECT_EQ(RovaMove(0, table, kRecmgrMoveFirst, 0), 0);
      const Ops ops = this->opsOn("T1.vkd");
      ASSERT_FALSE(ops.empty());
      // Operation 0 is the open. The flags and the option are printed to tell which row of the
      // case table failed.
      EXPECT_EQ(ops.front(), (std::pair<uint32_t, int32_t>{0, c.key})) << c.flags << " " << (c.option ? c.option : "");
      EXPECT_EQ(RovaCloseTable(0, table), 0);
      EXPECT_EQ(RovaEndSession(session), 0);
    }
  });
}

// The location in the catalogue row names a directory outside the database. The first open request
// must already go there, with no attempt in a data directory before it.
TYPED_TEST(RealTableTest, AnAbsoluteLocationOpensFromThereAlone) {
  this->withT1({}, [&] {
    std::filesystem::create_directories(this->hostPath("C:\\OTHER\\"));
    ASSERT_EQ(this->makeT1File("C:\\OTHER\\T9.vkd"), 0);
    // Without this record the first move would find the right file and still answer that there is
    // no entry.
    ASSERT_EQ(this->insertRecord(9, "C:\\OTHER\\T9.vkd"), 0);
    ASSERT_EQ(this->insertTable(12, "T9", "C:\\OTHER\\T9.vkd"), 0);
    uint32_t table = 0;
    ASSERT_EQ(this->openTable("T9", &table), 0);
    this->traceOn();
    EXPECT_EQ(RovaMove(0, table, kRecmgrMoveFirst, 0), 0);
    const std::vector<TraceLine> opens = this->requestsOn("T9.vkd");
    ASSERT_FALSE(opens.empty());
    EXPECT_EQ(opens.front().op, 0u);
    EXPECT_NE(opens.front().path.find("OTHER"), std::string::npos) << opens.front().text;
    EXPECT_EQ(RovaCloseTable(0, table), 0);
  });
}

TYPED_TEST(RealTableTest, ARelativeLocationIsTriedInEachDataDirectory) {
  // DB9 uses the same catalogue directory but gives D1 and D2 as its data directories. The T1.vkd
  // that lies in C:\DB1 itself is in neither, so it must not be found.
  ASSERT_EQ(this->addName("DB9", "C:\\DB1", "C:\\DB1\\D1;C:\\DB1\\D2"), 0);
  this->withT1({}, [&] {
    std::filesystem::create_directories(this->hostPath("C:\\DB1\\D1\\"));
    std::filesystem::create_directories(this->hostPath("C:\\DB1\\D2\\"));
    uint32_t database = 0;
    ASSERT_EQ(this->open(this->session_, "DB9", 0, &database), 0);
    uint32_t table = 0;
    ASSERT_EQ(RovaOpenTable(this->session_, database, "T1", 0, 0, &table), 0);
    this->traceOn();
    // The table opened without trouble although its file is missing; the lack shows only at the
    // first move, as an unknown table.
    EXPECT_EQ(RovaMove(0, table, kRecmgrMoveFirst, 0), kRecmgrTableUnknown) << "in neither";
    EXPECT_EQ(this->opsOn("file.ddf"), (Ops{{5, 1}})) << "one re-read of the row";

    // The table stays open after the failed move, and its record buffer is still empty, so the
    // next move tries the directories again and now finds the new file.
    ASSERT_EQ(this->makeT1File("C:\\DB1\\D2\\T1.vkd"), 0);
    this->traceOn();
    EXPECT_EQ(RovaMove(0, table, kRecmgrMoveFirst, 0), kRecmgrNoFurtherEntry);
    std::vector<std::pair<std::string, uint32_t>> opens;
    // Only the opens are kept, each with its directory and status. D1 is asked first and answers
    // 12, as it has no such file, then D2 answers 0. The path of D2 holds no "D1", since the
    // database directory is spelled DB1.
    for (const TraceLine& line : this->requestsOn("T1.vkd"))
      if (line.op == 0) opens.emplace_back(line.path.find("D1") != std::string::npos ? "D1" : "D2", line.status);
    EXPECT_EQ(opens, (std::vector<std::pair<std::string, uint32_t>>{{"D1", 12}, {"D2", 0}}));
    EXPECT_EQ(RovaCloseTable(0, table), 0);
    EXPECT_EQ(RovaCloseDatabase(0, database), 0);
  });
}

TYPED_TEST(RealTableTest, AnOwnedFileOpensWithTheOwnerFromTheFile) {
  this->withT1({}, [&] {
    ASSERT_EQ(this->setOwner("T1.vkd", "SECRET"), 0);
    uint32_t table = 0;
    ASSERT_EQ(this->openTable("T1", &table), 0);
    EXPECT_EQ(RovaMove(0, table, kRecmgrMoveFirst, 0), kOwnerNeeded) << "without a name";
    // The failed open left no record buffer, so the changed setting takes effect at the next move
    // on the same table. The file is empty, which makes kRecmgrNoFurtherEntry the sign of a
    // successful open.
    this->object(table)->setOwnerFromFile(true);
    EXPECT_EQ(RovaMove(0, table, kRecmgrMoveFirst, 0), kRecmgrNoFurtherEntry);
    EXPECT_EQ(RovaCloseTable(0, table), 0);
  });
}

TYPED_TEST(RealTableTest, CountsKindAndInfoOfATable) {
  this->withT1({}, [&] {
    uint32_t table = 0;
    ASSERT_EQ(this->openTable("T1", &table), 0);
    EXPECT_EQ(RovaMove(0, table, 0x80000000u, 0), kRecmgrNoFurtherEntry);
    int32_t count = -1;
    EXPECT_EQ(RovaGetRecordCount(table, &count), 0);
    EXPECT_EQ(count, 0);
    CRealTable* t = this->object(table);
    EXPECT_EQ(t->GetKind(), kRecmgrKindOpenTable);
    // These records come from outside the table, after its data file was opened and counted as
    // empty. GetInfo must therefore ask for the count anew and not answer from what it read at the
    // open.
    ASSERT_EQ(this->insertRecord(1), 0);
    ASSERT_EQ(this->insertRecord(2), 0);
    uint8_t info[8] = {};
    EXPECT_EQ(t->GetInfo(info), 0);
    // The count starts at byte 4 of the record, and its lowest byte is enough for a value of 2.
    EXPECT_EQ(info[4], 2);
    EXPECT_EQ(RovaCloseTable(0, table), 0);

    // GetCount has no separate status, so a data file that cannot be opened has to show as 0
    // records and not as a negative code.
    std::filesystem::remove(this->hostPath("C:\\DB1\\T1.vkd"));
    ASSERT_EQ(this->openTable("T1", &table), 0);
    EXPECT_EQ(this->object(table)->GetCount(), 0) << "no data file";
    EXPECT_EQ(RovaCloseTable(0, table), 0);
  });
}

TYPED_TEST(RealTableTest, TableExportsRefuseCursorsAndClosedTables) {
  this->withT1({1}, [&] {
    RecmgrCursorInformation info{};
    ASSERT_EQ(RovaGetDatabaseTableInfo(0, this->database_, &info), 0);
    // A catalogue cursor has a handle like a table's. Calls of the shared cursor contract, such as
    // the move and the close, work on it, while the calls that need a real table refuse it.
    const uint32_t cursor = uint32_t(info.handle);
    int32_t value = 0;
    uint8_t bookmark[4];
    RecmgrCursorInformation other{};
    EXPECT_EQ(RovaGetRecordCount(cursor, &value), kRecmgrNotATable);
    EXPECT_EQ(RovaSetTableIndex(0, cursor, "ByID"), kRecmgrNotATable);
    EXPECT_EQ(RovaGetBookmark(0, cursor, bookmark, 0, &value), kRecmgrNotATable);
    EXPECT_EQ(RovaGetTableIndexInfo(0, cursor, nullptr, &other), kRecmgrNotATable);
    EXPECT_EQ(RovaMove(0, cursor, kRecmgrMoveFirst, 0), 0);
    EXPECT_EQ(RovaCloseTable(0, cursor), 0);

    uint32_t table = 0;
    ASSERT_EQ(this->openTable("T1", &table), 0);
    ASSERT_EQ(RovaCloseTable(0, table), 0);
    // The handle is dead after the close, and every call must notice that before using its
    // arguments. The answers are gathered first so that one loop can name the failing call by its
    // place in the list.
    const std::vector<int32_t> answers = {
        RovaMove(0, table, 0, 0),
        RovaRetrieveColumn(0, table, 1, bookmark, 4, &value, 0),
        RovaCloseTable(0, table),
        RovaSetTableIndex(0, table, ""),
        RovaGetBookmark(0, table, bookmark, 0, &value),
        RovaGotoBookmark(0, table, bookmark, 4),
        RovaRefreshCurRecord(table),
        RovaFindPercentage(table, &value),
        RovaGetByPercentage(table, 0),
        RovaGetRecordCount(table, &value),
        RovaGetTableColumnInfo(0, table, &other),
        RovaGetTableIndexInfo(0, table, nullptr, &other),
    };
    for (size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i], kRecmgrNotATable) << i;
  });
}

TYPED_TEST(RealTableTest, MovesWalkTheIndexOrTheFile) {
  this->withT1({30, 10, 20}, [&] {
    uint32_t table = 0;
    ASSERT_EQ(this->openTable("T1", &table), 0);
    ASSERT_EQ(RovaSetTableIndex(0, table, "ByID"), 0);
    EXPECT_EQ(this->walk(table, kRecmgrMoveFirst, 1), (std::vector<int32_t>{10, 20, 30}));
    // The walk already ended on a move past 30. Another move next must still answer the end and
    // must not start over from the first record.
    EXPECT_EQ(RovaMove(0, table, 1, 0), kRecmgrNoFurtherEntry);
    EXPECT_FALSE(this->object(table)->positioned());
    // A move to the last record needs no current record, so it works straight after the table has
    // lost its position.
    EXPECT_EQ(this->walk(table, kRecmgrMoveLast, kRecmgrMovePrevious), (std::vector<int32_t>{30, 20, 10}));
    ASSERT_EQ(RovaMove(0, table, kRecmgrMoveFirst, 0), 0);
    EXPECT_EQ(RovaMove(0, table, 0, 0), 0);
    EXPECT_EQ(this->idOf(table), 20) << "code 0 moves next";
    ASSERT_EQ(RovaSetTableIndex(0, table, ""), 0);
    // Here code 0 serves as the step to the next record, and the order is the one in which the
    // records were inserted.
    EXPECT_EQ(this->walk(table, kRecmgrMoveFirst, 0), (std::vector<int32_t>{30, 10, 20})) << "physical order";
    EXPECT_EQ(RovaCloseTable(0, table), 0);
  });
}

// The engine is replaced by a recorder that gives out the prepared statuses in order, so the
// number of answers before the 22 has to match the requests exactly. A further request during the
// open would shift them and the move would meet the wrong one.
TYPED_TEST(RealTableTest, AStatusOfATruncatedRecordCountsAsAMove) {
  this->withT1({}, [&] {
    recmgr::testing::RecordingRecordCall twin;
    twin.answerStatus(0);   // open
    twin.answerStatus(0);   // the open's statistics
    twin.answerStatus(0);   // the table's statistics
    twin.answerStatus(22);  // step first
    // The base is named because the table fixture's own object() takes a table handle and hides
    // the one for databases.
    CRecmgrDatabase* db = this->DatabaseFixture::object(this->database_);
    CRealTable* table = nullptr;
    // Open is called directly because the exported function has no parameter for the recorder. The
    // table uses the recorder until its close, so the recorder has to outlive it.
    ASSERT_EQ(CRealTable::Open(db, this->sessionObject(this->session_), "T1", 0, &table, twin), 0);
    EXPECT_EQ(table->Move(kRecmgrMoveFirst, 0, 0), 0);
    EXPECT_TRUE(table->positioned());
    std::vector<uint32_t> ops;
    for (const recmgr::testing::RecordedRequest& request : twin.requests()) ops.push_back(request.operation);
    // The list is taken before the close and therefore ends with the step to the first record,
    // after the open and the two statistics requests.
    EXPECT_EQ(ops, (std::vector<uint32_t>{0, 15, 15, 33}));
    EXPECT_EQ(table->Close(), 0);
  });
}

TYPED_TEST(RealTableTest, TheIndexChoiceReadsTheCurrentRecordInTheNewOrder) {
  this->withT1({30, 10, 20}, [&] {
    uint32_t table = 0;
    ASSERT_EQ(this->openTable("T1", &table), 0);
    // The bookmark order's name must be in capitals: this spelling is refused and the one in
    // capitals further down is accepted. Index names from the catalogue match in any letters, as
    // "byid" shows.
    EXPECT_EQ(RovaSetTableIndex(0, table, "_bookmark"), kRecmgrUnknownIndex);
    EXPECT_EQ(this->object(table)->currentIndex(), CRealTable::kPhysicalOrder) << "kept";
    ASSERT_EQ(RovaMove(0, table, kRecmgrMoveFirst, 0), 0);
    this->traceOn();
    EXPECT_EQ(RovaSetTableIndex(0, table, "ByID"), 0);
    const Ops ops = this->opsOn("T1.vkd");
    // Changing the index keeps the record: the first request gets its physical position, the
    // second reads it again there under key 0. Without the second the engine would have no place
    // in the new order, and the next move could not tell that 30 is last by ID.
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0].first, 22u);
    EXPECT_EQ(ops[1], (std::pair<uint32_t, int32_t>{23, 0}));
    EXPECT_EQ(this->idOf(table), 30);
    EXPECT_EQ(RovaMove(0, table, 0, 0), kRecmgrNoFurtherEntry) << "30 is last by ID";
    EXPECT_EQ(RovaSetTableIndex(0, table, "byid"), 0);
    EXPECT_EQ(RovaSetTableIndex(0, table, ""), 0);
    EXPECT_EQ(RovaSetTableIndex(0, table, "_BOOKMARK"), 0);
    EXPECT_EQ(this->object(table)->currentIndex(), CRealTable::kBookmarkOrder);
    this->traceOn();
    RovaMove(0, table, 0, 0);
    ASSERT_FALSE(this->opsOn("T1.vkd").empty());
    // Under the bookmark order a move sends the physical step to the next record, not a request by
    // key.
    EXPECT_EQ(this->opsOn("T1.vkd").front().first, 24u);
    EXPECT_EQ(RovaCloseTable(0, table), 0);
  });
}

// A position has eight bytes, the tag in the first four and the physical position in the last
// four. The bookmark is those last four alone.
TYPED_TEST(RealTableTest, BookmarksAreThePhysicalPositionAndLeadBackToTheRecord) {
  this->withT1({30, 10, 20}, [&] {
    uint32_t table = 0;
    ASSERT_EQ(this->openTable("T1", &table), 0);
    ASSERT_EQ(RovaSetTableIndex(0, table, "ByID"), 0);
    ASSERT_EQ(RovaMove(0, table, kRecmgrMoveFirst, 0), 0);
    ASSERT_EQ(RovaMove(0, table, 1, 0), 0);
    ASSERT_EQ(this->idOf(table), 20);
    uint8_t position[8];
    int32_t length = 0;
    ASSERT_EQ(this->object(table)->GetPosition(position, 8, &length), 0);
    EXPECT_EQ(length, 8);
    uint32_t bookmark = 0;
    EXPECT_EQ(RovaGetBookmark(0, table, &bookmark, 0, &length), 0);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(std::memcmp(&bookmark, position + 4, 4), 0);
    EXPECT_EQ(std::memcmp(position, "\0\0\0\0", 4), 0) << "untagged";

    // The table is moved away first, so that finding 20 again can come only from the bookmark.
    ASSERT_EQ(RovaMove(0, table, kRecmgrMoveFirst, 0), 0);
    EXPECT_EQ(RovaGotoBookmark(0, table, &bookmark, 4), 0);
    EXPECT_EQ(this->idOf(table), 20);
    EXPECT_TRUE(this->object(table)->positioned());
    const uint32_t far = 0xFFFFFFFFu;
    EXPECT_EQ(RovaGotoBookmark(0, table, &far, 4), kPositionOutOfRange);
    // A failed jump also clears the current position; the table does not fall back to the record
    // it was on.
    EXPECT_FALSE(this->object(table)->positioned());

    uint8_t small[8];
    // The fill pattern and the length of 77 show whether anything was written. A size of 7 is one
    // short, and neither may change.
    std::memset(small, 0x5A, sizeof small);
    length = 77;
    EXPECT_EQ(this->object(table)->GetPosition(small, 7, &length), kRecmgrBufferTooSmall);
    EXPECT_EQ(small[0], 0x5A);
    EXPECT_EQ(length, 77);
    EXPECT_EQ(RovaCloseTable(0, table), 0);
  });
}

TYPED_TEST(RealTableTest, AnEmptyTableHasNoBookmark) {
  this->withT1({}, [&] {
    uint32_t table = 0;
    ASSERT_EQ(this->openTable("T1", &table), 0);
    EXPECT_EQ(RovaMove(0, table, kRecmgrMoveFirst, 0), kRecmgrNoFurtherEntry);
    uint32_t bookmark = 0;
    int32_t length = 55;
    EXPECT_EQ(RovaGetBookmark(0, table, &bookmark, 0, &length), kRecmgrNoCurrentPosition);
    EXPECT_EQ(length, 55) << "the length slot untouched";
    EXPECT_EQ(RovaCloseTable(0, table), 0);
  });
}

// The record itself is not touched: only the bookkeeping is told of a delete and an insert at the
// same place. The first round turns the position from (0, p) into (1, p). The second deletes that
// tagged position and gets (2, p), so positions taken before and after a reuse differ.
TYPED_TEST(RealTableTest, ARecordAtADeletedPositionGetsATaggedPosition) {
  this->withT1({5}, [&] {
    uint32_t table = 0;
    ASSERT_EQ(this->openTable("T1", &table), 0);
    CRealTable* t = this->object(table);
    ASSERT_EQ(RovaMove(0, table, kRecmgrMoveFirst, 0), 0);
    uint8_t position[8];
    int32_t length = 0;
    ASSERT_EQ(t->GetPosition(position, 8, &length), 0);
    uint32_t physical;
    std::memcpy(&physical, position + 4, 4);
    for (uint32_t tag : {1u, 2u}) {
      ASSERT_EQ(t->NoteDeleted(position), 0);
      ASSERT_EQ(t->NoteInserted(physical), 0);
      ASSERT_EQ(t->GetPosition(position, 8, &length), 0);
      uint32_t got[2];
      std::memcpy(got, position, 8);
      EXPECT_EQ(got[0], tag);
      EXPECT_EQ(got[1], physical);
    }
    uint32_t bookmark = 0;
    // The tag is dropped on the way to a bookmark, so (2, p) gives the same four bytes as (0, p)
    // would.
    EXPECT_EQ(t->MakeBookmark(position, &bookmark), 0);
    EXPECT_EQ(bookmark, physical);
    EXPECT_EQ(RovaCloseTable(0, table), 0);
  });
}

TYPED_TEST(RealTableTest, TheRefreshOfTheOnlyRecordEndsWithAFirstMove) {
  this->withT1({10}, [&] {
    uint32_t table = 0;
    ASSERT_EQ(this->openTable("T1", &table), 0);
    ASSERT_EQ(RovaSetTableIndex(0, table, "ByID"), 0);
    ASSERT_EQ(RovaMove(0, table, kRecmgrMoveFirst, 0), 0);
    this->traceOn();
    EXPECT_EQ(RovaRefreshCurRecord(table), 0);
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    for (const TraceLine& line : this->requestsOn("T1.vkd")) seen.emplace_back(line.op, line.status);
    // Each pair is an operation and its status. The step to the next record and the one to the
    // previous both meet the end, status 9, because there is no neighbour to step to. The first
    // move then brings the record back.
    EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, uint32_t>>{{6, 9}, {7, 9}, {12, 0}}));
    EXPECT_EQ(this->idOf(table), 10);
    EXPECT_EQ(RovaCloseTable(0, table), 0);
  });
}

TYPED_TEST(RealTableTest, TheRefreshOfAMiddleRecordStepsAwayAndBack) {
  this->withT1({30, 10, 20}, [&] {
    uint32_t table = 0;
    ASSERT_EQ(this->openTable("T1", &table), 0);
    ASSERT_EQ(RovaSetTableIndex(0, table, "ByID"), 0);
    ASSERT_EQ(RovaMove(0, table, kRecmgrMoveFirst, 0), 0);
    ASSERT_EQ(RovaMove(0, table, 1, 0), 0);
    this->traceOn();
    EXPECT_EQ(RovaRefreshCurRecord(table), 0);
    Ops ops = this->opsOn("T1.vkd");
    // From 20 the table steps to 30 and back again, both under key 0. The second read fetches the
    // record afresh, so no further request is needed.
    EXPECT_EQ(ops, (Ops{{6, 0}, {7, 0}}));
    EXPECT_EQ(this->idOf(table), 20);
    EXPECT_EQ(RovaCloseTable(0, table), 0);
  });
}

// Percentages run from 0 to 10000 in hundredths. With ten records each one covers 1000, so 5000
// places the table on the sixth.
TYPED_TEST(RealTableTest, PercentagesPlaceAndFindRecords) {
  std::vector<int32_t> ids;
  for (int32_t id = 1; id <= 10; ++id) ids.push_back(id);
  this->withT1(ids, [&] {
    uint32_t table = 0;
    ASSERT_EQ(this->openTable("T1", &table), 0);
    ASSERT_EQ(RovaSetTableIndex(0, table, "ByID"), 0);
    const std::vector<std::pair<int32_t, int32_t>> places = {{0, 1}, {10000, 10}, {5000, 6}};
    for (const auto& [percentage, id] : places) {
      EXPECT_EQ(RovaGetByPercentage(table, percentage), 0) << percentage;
      EXPECT_EQ(this->idOf(table), id) << percentage;
    }
    EXPECT_EQ(RovaGetByPercentage(table, 10001), kPercentageOutOfRange);
    // The 1st, 6th and 10th by moves.
    const std::vector<std::pair<std::vector<uint32_t>, int32_t>> finds = {
        {{kRecmgrMoveFirst}, 500}, {{1, 1, 1, 1, 1}, 5500}, {{kRecmgrMoveLast}, 9500}};
    for (const auto& [moves, expected] : finds) {
      for (uint32_t code : moves) ASSERT_EQ(RovaMove(0, table, code, 0), 0);
      int32_t percentage = -1;
      EXPECT_EQ(RovaFindPercentage(table, &percentage), 0);
      EXPECT_EQ(percentage, expected) << this->idOf(table);
    }
    ASSERT_EQ(RovaSetTableIndex(0, table, ""), 0);
    ASSERT_EQ(RovaMove(0, table, kRecmgrMoveFirst, 0), 0);
    this->traceOn();
    int32_t percentage = -1;
    EXPECT_EQ(RovaFindPercentage(table, &percentage), 0);
    const Ops ops = this->opsOn("T1.vkd");
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0].first, 22u);
    // In physical order the record's position is fetched first and then passed to the percentage
    // request, whose key number is -1 as no index is involved.
    EXPECT_EQ(ops[1], (std::pair<uint32_t, int32_t>{45, -1}));
    EXPECT_EQ(RovaCloseTable(0, table), 0);
  });
}

// The names a cursor's rows hold in `column`.
std::vector<std::string> cursorNames(uint32_t cursor, int32_t column) {
  std::vector<std::string> names;
  for (uint32_t code = kRecmgrMoveFirst; RovaMove(0, cursor, code, 0) == 0; code = 1) {
    // The buffer is cleared for each row, so a shorter name cannot keep the tail of a longer one
    // before it.
    char name[32] = {};
    int32_t length = 0;
    RovaRetrieveColumn(0, cursor, column, name, sizeof name, &length, 0);
    names.emplace_back(name);
  }
  return names;
}

TYPED_TEST(RealTableTest, TheTablesCursorsOutliveItAndHoldItsDefinition) {
  this->withT1({}, [&] {
    uint32_t table = 0;
    ASSERT_EQ(this->openTable("T1", &table), 0);
    RecmgrCursorInformation indexes{};
    ASSERT_EQ(RovaGetTableIndexInfo(0, table, nullptr, &indexes), 0);
    EXPECT_EQ(cursorNames(uint32_t(indexes.handle), 31), (std::vector<std::string>{"ByID"}));
    RecmgrCursorInformation none{};
    // A value that is not 0 shows that the failed call clears the handle itself.
    none.handle = 77;
    EXPECT_EQ(RovaGetTableIndexInfo(0, table, "NOPE", &none), kRecmgrUnknownIndex);
    EXPECT_EQ(none.handle, 0);
    RecmgrCursorInformation columns{};
    ASSERT_EQ(RovaGetTableColumnInfo(0, table, &columns), 0);
    EXPECT_EQ(cursorNames(uint32_t(columns.handle), 16), (std::vector<std::string>{"NAME", "ID"}));

    // A column handle of the cursor resolves on this table, any other value does not.
    ASSERT_EQ(RovaMove(0, uint32_t(columns.handle), kRecmgrMoveFirst, 0), 0);
    int32_t handle = 0, length = 0;
    ASSERT_EQ(RovaRetrieveColumn(0, uint32_t(columns.handle), 17, &handle, 4, &length, 0), 0);
    int32_t status = 1;
    CColumnInfo* column = this->object(table)->ResolveColumn(uint32_t(handle), &status);
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_STREQ(column->name(), "NAME");
    EXPECT_EQ(this->object(table)->ResolveColumn(uint32_t(handle) + 12345, &status), nullptr);
    EXPECT_EQ(status, kRecmgrBadColumnId);
    // This handle is valid but belongs to a table. Being a live handle is not enough; it must be
    // that of a column of this table.
    EXPECT_EQ(this->object(table)->ResolveColumn(table, &status), nullptr) << "a table's handle";
    EXPECT_EQ(status, kRecmgrBadColumnId);

    // Held: another client's change of T1's row reaches no open while anything holds it.
    BareClient bare;
    ASSERT_EQ(bare.open("C:\\DB1\\file.ddf"), 0);
    Row row(97, 0), key(20, ' ');
    key[0] = 'T';
    key[1] = '1';
    uint32_t rowLength = 97;
    // The row is read by its name, padded with blanks to 20 characters, under key 1. The update
    // needs this read first, because it changes the record the client is positioned on.
    ASSERT_EQ(bare.callKey(recmgr::testing::kBareGetEqual, row.data(), &rowLength, 97, key, 1), 0);
    row[95] = uint8_t(row[95] + 1);
    ASSERT_EQ(bare.callKey(recmgr::testing::kBareUpdate, row.data(), &rowLength, 97, key, 1), 0);
    bare.close();
    this->traceOn();
    uint32_t second = 0;
    // The first table and its two cursors still hold the loaded definition, so the second open
    // takes it as it is and does not read the changed row.
    ASSERT_EQ(this->openTable("T1", &second), 0);
    EXPECT_TRUE(this->requestsOn("file.ddf").empty());
    EXPECT_TRUE(this->requestsOn("field.ddf").empty());
    EXPECT_EQ(RovaCloseTable(0, second), 0);
    EXPECT_EQ(RovaCloseTable(0, table), 0);

    EXPECT_EQ(cursorNames(uint32_t(columns.handle), 16), (std::vector<std::string>{"NAME", "ID"}))
        << "after its table closed";
    EXPECT_EQ(RovaCloseTable(0, uint32_t(columns.handle)), 0);
    EXPECT_EQ(RovaCloseTable(0, uint32_t(indexes.handle)), 0);
    // Both tables and both cursors are closed by now, so nothing in this test holds the definition
    // any more and the next open has to load it again.
    this->traceOn();
    ASSERT_EQ(this->openTable("T1", &table), 0);
    EXPECT_FALSE(this->requestsOn("field.ddf").empty()) << "the definition read again";
    EXPECT_EQ(RovaCloseTable(0, table), 0);
  });
}

}  // namespace

// The tables catalogue against the engine stand-in, through the exports where callers
// reach it: the table-list cursor and its lifetime, and the rows written when a table
// is made, renamed or relocated (file.ddf read raw), the loaded-table look-ups, add
// from row and the list of names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "recmgr/dict/creation_request.h"
#include "recmgr/dict/dictionary_files.h"
#include "recmgr/dict/table_info.h"
#include "recmgr/dict/tables.h"
#include "recmgr/dict/testing/database_fixture.h"
#include "recmgr/open_databases.h"
#include "recmgr/recmgr_allocated.h"
#include "recmgr/rova_api.h"
#include "recmgr/status_codes.h"

namespace {

using recmgr::testing::BareClient;
using recmgr::testing::DatabaseFixture;
using recmgr::testing::kCreateDictionary;
using recmgr::testing::Row;
using recmgr::testing::TraceLine;

// Engine statuses come back shifted by -4999: duplicate-key status 5 gives 5 - 4999 = -4994, and
// the status 2 that the faults below inject gives -4997.
constexpr int32_t kTakenName = -4994;  // duplicate key, folded
constexpr int32_t kIoError = -4997;

// The name sits at byte 2, after the two-byte id, blank-padded to 20. Trailing blanks are trimmed
// so that results compare with plain literals; the empty check stops the loop on an all-blank
// name.
std::string rowName(const Row& row) {
  std::string name(reinterpret_cast<const char*>(row.data()) + 2, 20);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// The id is stored low byte first, so bytes 04 00 read as 4 and FF FF as 65535.
uint16_t rowId(const Row& row) { return uint16_t(row[0] | row[1] << 8); }

// Appending `width` blanks and then cutting to `width` handles short and long text alike: "T1" at
// 20 becomes T1 and 18 blanks, and longer text loses its tail.
std::string padded(const std::string& text, size_t width) { return (text + std::string(width, ' ')).substr(0, width); }

// Keeps padding and zero bytes, so a comparison covers the exact stored bytes. The caller keeps
// `at + width` within the row; the furthest use is 87 + 10 = 97, the row's full length.
std::string field(const Row& row, size_t at, size_t width) {
  return std::string(reinterpret_cast<const char*>(row.data()) + at, width);
}

// The answer points into `rows`, so the vector must outlive it. Passing the temporary from rows()
// is good just until the end of that full expression; tests that keep the pointer hold the vector
// in a variable first. The match is case-sensitive.
const Row* rowNamed(const std::vector<Row>& rows, const std::string& name) {
  for (const Row& row : rows)
    if (rowName(row) == name) return &row;
  return nullptr;
}

class TablesTest : public DatabaseFixture {
 protected:
  TablesTest() : DatabaseFixture(recmgr::testing::kDefaultProfile) {}

  // A session and C:\DB1 opened with its base dictionary made; worker only.
  void openDb1(int32_t mode = kCreateDictionary) {
    session_ = beginSession();
    ASSERT_EQ(open(session_, "C:\\DB1", mode, &database_), 0);
    // Borrowed from the handle, not owned: the pointer is good while the database object lives,
    // and nothing here deletes it.
    db_ = object(database_);
    ASSERT_NE(db_, nullptr);
  }
  void closeDb1() {
    EXPECT_EQ(RovaCloseDatabase(0, database_), 0);
    EXPECT_EQ(RovaEndSession(session_), 0);
  }
  CTables* tables() const { return db_->GetTables(); }
  // A table-list cursor's handle; 0 on failure.
  uint32_t cursor() {
    // The first slot carries the record's size in bytes, 9 * 4 = 36; the call puts the new
    // cursor's handle in the second.
    int32_t record[9] = {36};
    return RovaGetDatabaseTableInfo(0, database_, record) == 0 ? uint32_t(record[1]) : 0;
  }
  // The names a table-list cursor yields from a restart to -1603.
  static std::vector<std::string> names(uint32_t cursor) {
    std::vector<std::string> out;
    // The restart move itself lands on the first row, so the body reads before the loop steps on
    // with code 1. Any non-zero answer ends the walk.
    for (int32_t s = RovaMove(0, cursor, kRecmgrMoveRestart, 0); s == 0; s = RovaMove(0, cursor, 1, 0)) {
      char name[21] = {};
      EXPECT_EQ(RovaRetrieveColumn(0, cursor, 9, name, sizeof name, nullptr, 0), 0);
      out.emplace_back(name);
    }
    return out;
  }
  // A new table entry put in file.ddf through the insert; its status.
  int32_t insert(const char* name, const char* location, uint16_t* id = nullptr) {
    CTableInfo* entry = nullptr;
    // A refused name returns here, before the entry is touched, and there is nothing to free.
    if (int32_t status = tables()->NewEntry(name, &entry)) return status;
    entry->setLocation(location);
    const int32_t status = tables()->InsertTableRow(entry);
    // The id is copied out before the delete. The insert does not list the entry, so it still
    // belongs to this helper, whether or not the insert succeeded.
    if (id) *id = uint16_t(entry->tableId());
    delete entry;
    return status;
  }

  uint32_t session_ = 0;
  uint32_t database_ = 0;
  CRecmgrDatabase* db_ = nullptr;
};

TEST_F(TablesTest, TheTableListOfANewDatabaseShowsTheDictionarysOwnTables) {
  onWorker([&] {
    openDb1();
    int32_t record[9];
    // A known fill shows which slots the call writes: the handle, the 9 and 11 to 14 replace it in
    // slots 1 to 6, while slot 7 must still read 0x5A5A5A5A.
    std::memset(record, 0x5A, sizeof record);
    record[0] = 36;
    ASSERT_EQ(RovaGetDatabaseTableInfo(0, database_, record), 0);
    const uint32_t cursor = uint32_t(record[1]);
    EXPECT_NE(cursor, 0u);
    EXPECT_EQ(record[2], 9);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(record[3 + i], 11 + i) << "offset " << 12 + 4 * i;
    EXPECT_EQ(record[7], 0x5A5A5A5A);

    char name[21] = "untouched";
    int32_t length = -1;
    EXPECT_EQ(RovaRetrieveColumn(0, cursor, 9, name, sizeof name, &length, 0), kRecmgrNoFurtherEntry)
        << "before the first move";
    EXPECT_STREQ(name, "untouched");
    // A fresh cursor stands before the first row, so a plain step, without a restart, reaches
    // X$File. The names come in the order of their ids, 1 to 3.
    for (const char* table : {"X$File", "X$Field", "X$Index"}) {
      SCOPED_TRACE(table);
      ASSERT_EQ(RovaMove(0, cursor, 1, 0), 0);
      EXPECT_EQ(RovaRetrieveColumn(0, cursor, 9, name, sizeof name, &length, 0), 0);
      EXPECT_STREQ(name, table);
      EXPECT_EQ(length, int32_t(std::strlen(table)));
      const struct {
        int32_t column;
        // Flag bit 31 marks the dictionary's own tables; T1 further down must read 0 in column 14.
        uint32_t value;
      } numbers[] = {{11, 1}, {12, 0}, {13, 0}, {14, 0x80000000u}};
      for (const auto& n : numbers) {
        uint32_t value = 0xEEEEEEEE;
        EXPECT_EQ(RovaRetrieveColumn(0, cursor, n.column, &value, 4, &length, 0), 0);
        EXPECT_EQ(value, n.value) << "column " << n.column;
        EXPECT_EQ(length, 4);
      }
    }
    EXPECT_EQ(RovaMove(0, cursor, 1, 0), kRecmgrNoFurtherEntry);
    // The second step past the end must give the same answer: the cursor stays at the end and does
    // not wrap round until a restart.
    EXPECT_EQ(RovaMove(0, cursor, 1, 0), kRecmgrNoFurtherEntry);
    EXPECT_EQ(RovaRetrieveColumn(0, cursor, 9, name, sizeof name, &length, 0), kRecmgrNoFurtherEntry)
        << "after the end";
    ASSERT_EQ(RovaMove(0, cursor, kRecmgrMoveRestart, 0), 0);
    EXPECT_EQ(RovaRetrieveColumn(0, cursor, 9, name, sizeof name, &length, 0), 0);
    EXPECT_STREQ(name, "X$File");
    char shortName[4];
    // Four bytes hold three characters and the terminator, so X$File is cut to X$F, still
    // terminated, and the status reports the cut.
    EXPECT_EQ(RovaRetrieveColumn(0, cursor, 9, shortName, sizeof shortName, &length, 0), kRecmgrValueCut);
    EXPECT_STREQ(shortName, "X$F");
    uint32_t value = 0xEEEEEEEE;
    length = -1;
    EXPECT_EQ(RovaRetrieveColumn(0, cursor, 10, &value, 4, &length, 0), 0);
    EXPECT_EQ(value, 0xEEEEEEEE) << "column 10 writes nothing";
    EXPECT_EQ(length, -1);

    // A second client adds T1 and T2, each with the counter raised.
    const uint16_t counter = storedCounter();
    // The row is written before the counter is raised. Getting a cursor checks the counter, so the
    // next request finds the change with its row already in place.
    ASSERT_EQ(insertTable(4, "T1", "T1.vkd"), 0);
    ASSERT_EQ(setCounter(4, uint16_t(counter + 1)), 0);
    ASSERT_EQ(insertTable(5, "T2", "T2.vkd"), 0);
    ASSERT_EQ(setCounter(5, uint16_t(counter + 2)), 0);
    const uint32_t second = this->cursor();
    ASSERT_NE(second, 0u);
    EXPECT_EQ(names(second), (std::vector<std::string>{"X$File", "X$Field", "X$Index", "T1", "T2"}));
    ASSERT_EQ(RovaMove(0, second, kRecmgrMoveRestart, 0), 0);
    // The restart stands on X$File, and three steps pass X$Field and X$Index to reach T1, the
    // fourth row.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(RovaMove(0, second, 1, 0), 0);
    EXPECT_EQ(RovaRetrieveColumn(0, second, 14, &value, 4, &length, 0), 0);
    EXPECT_EQ(value, 0u) << "T1 is no dictionary table";
    EXPECT_EQ(names(cursor).size(), 5u) << "the first cursor walks the same list";

    EXPECT_EQ(RovaCloseTable(0, cursor), 0);
    EXPECT_EQ(RovaMove(0, cursor, 1, 0), kRecmgrNotATable);
    EXPECT_EQ(RovaRetrieveColumn(0, cursor, 9, name, sizeof name, &length, 0), kRecmgrNotATable);
    EXPECT_EQ(RovaCloseTable(0, cursor), kRecmgrNotATable);
    EXPECT_EQ(RovaCloseTable(0, second), 0);

    EXPECT_EQ(RovaGetDatabaseTableInfo(0, database_, nullptr), kRecmgrNoHandleSlot);
    EXPECT_EQ(RovaGetDatabaseTableInfo(0, session_, record), kRecmgrBadDatabaseHandle) << "a session's handle";
    EXPECT_EQ(RovaMove(0, database_, 1, 0), kRecmgrNotATable) << "a database's handle";
    closeDb1();
  });
}

TEST_F(TablesTest, AFailingCounterCheckMakesNoCursor) {
  onWorker([&] { openDb1(); });
  // Arms one failure with status 2 for a read (op 5) of file.ddf by key 1, the name key, which the
  // counter check uses. It is set after the open so that the open does not consume it.
  ASSERT_EQ(control({"fault", "op", "5", "--key", "1", "--path", "C:\\DB1\\file.ddf", "2", "1"}), 0);
  onWorker([&] {
    // The 0x77 in the handle slot must survive: a failing call writes no handle.
    int32_t record[9] = {36, 0x77};
    EXPECT_EQ(RovaGetDatabaseTableInfo(0, database_, record), kIoError);
    EXPECT_EQ(record[1], 0x77);
    const uint32_t cursor = this->cursor();
    EXPECT_NE(cursor, 0u) << "the fault was one request";
    EXPECT_EQ(RovaCloseTable(0, cursor), 0);
    closeDb1();
  });
}

TEST_F(TablesTest, ACursorKeepsItsDatabaseUntilItCloses) {
  uint32_t cursor = 0;
  onWorker([&] {
    openDb1();
    cursor = this->cursor();
    ASSERT_NE(cursor, 0u);
    EXPECT_EQ(RovaCloseDatabase(0, database_), 0);
    EXPECT_EQ(RovaCloseDatabase(0, database_), kRecmgrBadDatabaseHandle) << "the handle ends at once";
    int32_t record[9] = {36};
    EXPECT_EQ(RovaGetDatabaseTableInfo(0, database_, record), kRecmgrBadDatabaseHandle);
    // The database no longer counts as open, though its object lives on through the cursor's use
    // of it.
    EXPECT_EQ(RecmgrOpenDatabaseCount(), 0);
    EXPECT_EQ(names(cursor), (std::vector<std::string>{"X$File", "X$Field", "X$Index"}))
        << "the closed database's cursor reads on";
  });
  // Tracing starts just before the cursor closes, so the op 1 lines counted below come from that
  // close and not from RovaCloseDatabase above.
  traceOn();
  onWorker([&] { EXPECT_EQ(RovaCloseTable(0, cursor), 0); });
  size_t closes = 0;
  for (const TraceLine& line : traceLines()) closes += line.op == 1;
  EXPECT_GE(closes, 1u) << "the cursor's close freed the object and closed its files";
  // Turning the trace on again starts it afresh, so the count of opens covers the reopening alone.
  traceOn();
  onWorker([&] {
    ASSERT_EQ(open(session_, "C:\\DB1", 0, &database_), 0);
    closeDb1();
  });
  EXPECT_EQ(opens("C:\\DB1\\file.ddf"), 1u);
}

TEST_F(TablesTest, AnEmptyCatalogueGivesTheFirstTableIdOne) {
  // file.ddf made by hand, without the rows of its registration.
  const DictionaryFileDefinition& definition = RecmgrDictionaryDefinition(DictionaryFile::File);
  onWorker([&] {
    BareClient bare;
    uint8_t form[kCreationRequestSize];
    RecmgrBuildCreationRequest(definition, 1024, 0, form);
    uint32_t length = uint32_t(sizeof form);
    ASSERT_EQ(bare.call(recmgr::testing::kBareCreate, form, &length, length, "C:\\DB1\\file.ddf", 0), 0);
    // Mode 0 makes no dictionary, so the hand-made file.ddf stays empty and the list has no
    // entries, not even the dictionary's own.
    openDb1(0);
    EXPECT_EQ(tables()->GetCount(), 0);
    uint16_t id = 0;
    EXPECT_EQ(insert("T1", "T1.vkd", &id), 0);
    EXPECT_EQ(id, 1);
    const std::vector<Row> files = rows();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(rowId(files[0]), 1);
    EXPECT_EQ(field(files[0], 2, 20), padded("T1", 20));
    EXPECT_EQ(field(files[0], 22, 64), padded("T1.vkd", 64));
    // The flags byte follows id, name and location: 2 + 20 + 64 = 86. The remaining ten bytes, 87
    // to 96, must be zero.
    EXPECT_EQ(files[0][86], 0x40);
    EXPECT_EQ(field(files[0], 87, 10), std::string(10, '\0'));
    EXPECT_EQ(tables()->GetCount(), 0) << "the insert lists nothing";

    // A row without flag 0x40 gives its entry the format mark, which is written back.
    Row raw = files[0];
    // The high byte of the id is already 0 in the copied row, so setting the low byte alone makes
    // the id 9.
    raw[0] = 9;
    std::memcpy(raw.data() + 2, padded("T9", 20).data(), 20);
    raw[86] = 0;
    ASSERT_EQ(tables()->AddFromRow(raw.data(), raw.size()), 0);
    auto* marked = static_cast<CTableInfo*>(tables()->FindByName("T9"));
    ASSERT_NE(marked, nullptr);
    ASSERT_TRUE(marked->formatMark());
    CTableInfo* copy = nullptr;
    // T9 was added to the list and not to file.ddf, so the refusal comes from the list alone.
    EXPECT_EQ(tables()->NewEntry("T9", &copy), kRecmgrEntryExists);
    EXPECT_EQ(copy, nullptr);
    ASSERT_EQ(tables()->NewEntry("T8", &copy), 0);
    ASSERT_NE(copy, nullptr);
    copy->setLocation("T8.vkd");
    CTableInfo raw8(db_, "T8");
    raw8.setLocation("T8.vkd");
    EXPECT_EQ(tables()->InsertTableRow(&raw8), 0);
    // The next id follows the last row in the file, not the list: the file holds just id 1, so T8
    // gets 2 although T9 is listed with id 9.
    EXPECT_EQ(raw8.tableId(), 2);
    delete copy;
    EXPECT_EQ(rowNamed(rows(), "T8")->at(86), 0x40);
    closeDb1();
  });
}

TEST_F(TablesTest, NewEntriesRefuseListedAndBadNames) {
  onWorker([&] {
    openDb1();
    const struct {
      std::string name;
      int32_t status;
    } cases[] = {{"x$FILE", kRecmgrEntryExists}, {"", kRecmgrBadTableName}, {std::string(21, 'N'), kRecmgrBadTableName},
                 {std::string(20, 'N'), 0}, {"T1", 0}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      // A non-null junk pointer, never dereferenced, so that a null afterwards proves NewEntry
      // cleared the slot itself.
      CTableInfo* entry = reinterpret_cast<CTableInfo*>(this);
      EXPECT_EQ(tables()->NewEntry(c.name.c_str(), &entry), c.status);
      if (c.status != 0) {
        EXPECT_EQ(entry, nullptr);
        continue;
      }
      ASSERT_NE(entry, nullptr);
      EXPECT_STREQ(entry->name(), c.name.c_str());
      EXPECT_EQ(tables()->FindByName(c.name.c_str()), nullptr) << "not listed";
      delete entry;
    }
    RecmgrFailAllocationAfter(1);
    CTableInfo* entry = nullptr;
    EXPECT_EQ(tables()->NewEntry("T2", &entry), kRecmgrNoMemory);
    // Zero disarms the forced failure, so the close below runs with normal allocation.
    RecmgrFailAllocationAfter(0);
    closeDb1();
  });
}

TEST_F(TablesTest, TheIdStepSkipsTakenIdsAndStopsOnATakenName) {
  onWorker([&] {
    openDb1();
    // With the highest 16-bit id in the last row there is no id after it, so the search for a free
    // one has to start again from 1.
    ASSERT_EQ(insertTable(0xFFFF, "TOP", "TOP.vkd"), 0);
  });
  traceOn();
  uint16_t id = 0;
  onWorker([&] { EXPECT_EQ(insert("T4", "T4.vkd", &id), 0); });
  EXPECT_EQ(id, 4);
  std::vector<TraceLine> lines = traceLines();
  std::vector<std::pair<uint32_t, uint32_t>> steps;  // op and status after the last-row read
  for (const TraceLine& line : lines)
    if (line.op == 2 || line.op == 5) steps.emplace_back(line.op, line.status);
  // Ids 1, 2 and 3 belong to the dictionary's tables: each insert (op 2) fails with status 5, and
  // a read by id (op 5) answers 0, which shows the id is taken and moves on to the next. The
  // fourth insert, with id 4, succeeds.
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {{2, 5}, {5, 0}, {2, 5}, {5, 0}, {2, 5}, {5, 0}, {2, 0}};
  EXPECT_EQ(steps, expected);
  for (const TraceLine& line : lines)
    if (line.op == 5) {
      // Key 0 is the id key; a look-up by name would use key 1 and could not tell whether the id
      // was the clash.
      EXPECT_EQ(line.key, 0) << line.text;
    }
  onWorker([&] {
    const std::vector<Row> after = rows();
    const Row* row = rowNamed(after, "T4");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(rowId(*row), 4);
    ASSERT_EQ(deleteTable(0xFFFF), 0);
    // The counter is not raised, so the list does not learn of T9. NewEntry therefore accepts the
    // name and the duplicate shows up at the engine.
    ASSERT_EQ(insertTable(20, "T9", "T9.vkd"), 0);
    ASSERT_EQ(tables()->FindByName("T9"), nullptr) << "the cache lacks it";
  });
  traceOn();
  onWorker([&] { EXPECT_EQ(insert("T9", "T9b.vkd"), kTakenName); });
  size_t inserts = 0, reads = 0;
  for (const TraceLine& line : traceLines()) {
    inserts += line.op == 2;
    reads += line.op == 5;
  }
  // The last row has id 20, so 21 is tried. It fails as a duplicate, yet the read finds no row
  // with id 21: the name must be the clash, and a further id could not help. One insert and one
  // read are enough.
  EXPECT_EQ(inserts, 1u);
  EXPECT_EQ(reads, 1u);
  onWorker([&] { closeDb1(); });
}

TEST_F(TablesTest, RenameWritesTheNewNameUnderTheSameId) {
  onWorker([&] {
    openDb1();
    ASSERT_EQ(insert("T1", "T1.vkd"), 0);
    ASSERT_EQ(insert("T2", "T2.vkd"), 0);
    // The insert lists nothing, and the rename looks its old name up in the list, so both entries
    // are brought in first.
    ASSERT_EQ(db_->SyncTableEntry("T1"), 0);
    ASSERT_EQ(db_->SyncTableEntry("T2"), 0);
    const std::vector<Row> before = rows();
    const struct {
      const char* from;
      std::string to;
      int32_t status;
    } refused[] = {{"T1", "t2", kRecmgrEntryExists},
                   {"T1", std::string(21, 'R'), kRecmgrBadTableName},
                   {"T1", "", kRecmgrBadTableName},
                   {"NOPE", "T3", kRecmgrBadTableName}};
    for (const auto& c : refused) {
      SCOPED_TRACE(c.to);
      EXPECT_EQ(tables()->RenameTableRow(c.from, c.to.c_str()), c.status);
      // The whole file is compared, so a refusal that wrote even one byte would show.
      EXPECT_EQ(rows(), before);
    }
    EXPECT_EQ(tables()->RenameTableRow("t1", "T1NEW"), 0);
    const std::vector<Row> after = rows();
    const Row* renamed = rowNamed(after, "T1NEW");
    ASSERT_NE(renamed, nullptr);
    // T1 was the first table added after the dictionary's ids 1 to 3, so its id is 4, and the
    // rename must keep it.
    EXPECT_EQ(rowId(*renamed), 4);
    EXPECT_EQ(field(*renamed, 2, 20), padded("T1NEW", 20));
    EXPECT_EQ(field(*renamed, 22, 64), padded("T1.vkd", 64));
    EXPECT_EQ(rowNamed(rows(), "T1"), nullptr);

    // Set location.
    EXPECT_EQ(tables()->SetLocationRow("NOPE", "X.vkd"), kRecmgrBadTableName);
    EXPECT_EQ(tables()->SetLocationRow("t2", "D:\\DATA\\T2.vkd"), 0);
    EXPECT_EQ(field(*rowNamed(rows(), "T2"), 22, 64), padded("D:\\DATA\\T2.vkd", 64));

    // The row of a cached entry deleted by another client: nothing to write.
    ASSERT_EQ(deleteTable(5), 0);
    const std::vector<Row> gone = rows();
    EXPECT_EQ(tables()->RenameTableRow("T2", "T3"), 0);
    EXPECT_EQ(tables()->SetLocationRow("T2", "Y.vkd"), 0);
    EXPECT_EQ(rows(), gone);
  });
  ASSERT_EQ(control({"fault", "op", "5", "--key", "1", "--path", "C:\\DB1\\file.ddf", "2", "1"}), 0);
  // The rename changed the row and not the listed entry, so T1 still passes the name check and the
  // call reaches the failing read. Without the fault the missing T1 row would answer 0.
  onWorker([&] { EXPECT_EQ(tables()->RenameTableRow("T1", "T4"), kIoError) << "a failed read is no success"; });
  // The earlier fault was spent on one read, so it is armed again for SetLocationRow.
  ASSERT_EQ(control({"fault", "op", "5", "--key", "1", "--path", "C:\\DB1\\file.ddf", "2", "1"}), 0);
  onWorker([&] {
    EXPECT_EQ(tables()->SetLocationRow("T1", "Z.vkd"), kIoError);
    closeDb1();
  });
}

TEST_F(TablesTest, LoadedTablesAddFromRowAndTheListOfNames) {
  onWorker([&] {
    openDb1();
    CTableInfo* entry = nullptr;
    EXPECT_EQ(tables()->LoadedTableByName("x$field", &entry), 0);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->name(), "X$Field");
    EXPECT_EQ(tables()->LoadedTableById(3, &entry), 0);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->name(), "X$Index");
    EXPECT_EQ(tables()->LoadedTableByName("T1", &entry), kRecmgrTableUnknown);
    // The pointer still held X$Index from the call before, so null shows that a failed look-up
    // clears it.
    EXPECT_EQ(entry, nullptr);
    EXPECT_EQ(tables()->LoadedTableById(77, &entry), kRecmgrTableUnknown);
    EXPECT_EQ(entry, nullptr);

    // The row is copied out because the vector it comes from is a temporary that ends with this
    // statement.
    Row row = *rowNamed(rows(), "X$File");
    EXPECT_EQ(tables()->AddFromRow(row.data(), row.size()), kRecmgrEntryExists);
    EXPECT_EQ(tables()->GetCount(), 3);

    char* names = nullptr;
    uint16_t count = 0;
    EXPECT_EQ(db_->GetTableNames(&names, &count), 0);
    ASSERT_EQ(count, 3);
    ASSERT_NE(names, nullptr);
    // Seven bytes take in the terminator after the six characters of X$File. Slots are 21 bytes
    // wide whatever the name's length, so the next names start at 21 and 42.
    EXPECT_EQ(std::string(names, 7), std::string("X$File\0", 7));
    EXPECT_STREQ(names + 21, "X$Field");
    EXPECT_STREQ(names + 42, "X$Index");
    RecmgrRelease(names);
    names = reinterpret_cast<char*>(this);
    RecmgrFailAllocationAfter(1);
    // Lack of memory is not reported in the status, which stays 0; the caller sees it as a count
    // of 0 and a null array.
    EXPECT_EQ(db_->GetTableNames(&names, &count), 0);
    RecmgrFailAllocationAfter(0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(names, nullptr);
    closeDb1();
  });
}

}  // namespace

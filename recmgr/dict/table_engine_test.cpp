// Table entries against the engine stand-in, on C:\DB1 opened through the exports with
// its base dictionary: a new table's rows and data file (its pending primary key, its
// faults, its numbered names and flags), the drop through RovaDeleteTable, the rename,
// the refresh, bump and holds, the definition's load with slot 5 and RovaGetTableInfo,
// and the binding record in the data file. Each test runs under the default version
// profile and under URI naming; the dictionary and the data files are read raw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "recmgr/dict/attributes.h"
#include "recmgr/dict/binding_record.h"
#include "recmgr/dict/column_info.h"
#include "recmgr/dict/columns.h"
#include "recmgr/dict/indexes.h"
#include "recmgr/dict/table_info.h"
#include "recmgr/dict/tables.h"
#include "recmgr/dict/testing/column_appender.h"
#include "recmgr/dict/testing/database_fixture.h"
#include "recmgr/handle_table.h"
#include "recmgr/rova_api.h"
#include "recmgr/session.h"
#include "recmgr/status_codes.h"

namespace {

using recmgr::testing::AppendColumn;
using recmgr::testing::BareClient;
using recmgr::testing::ColumnShape;
using recmgr::testing::DatabaseFixture;
using recmgr::testing::kCreateDictionary;
using recmgr::testing::Row;
using recmgr::testing::TraceLine;
using recmgr::testing::VersionProfile;

// Statuses the tests expect from the library: kIoError when the engine is made to answer 2,
// kFileHeld for a drop while another client has the data file open, and kFileExists when a taken
// file name may not be replaced by a numbered one.
constexpr int32_t kIoError = -4997;
constexpr int32_t kFileHeld = -4914;
constexpr int32_t kFileExists = -4940;

// Typed tests are parameterised by types, not values, so each profile is wrapped in a struct that
// names it.
struct DefaultVersion {
  static constexpr const VersionProfile& kProfile = recmgr::testing::kDefaultProfile;
};
struct UriVersion {
  static constexpr const VersionProfile& kProfile = recmgr::testing::kUriProfile;
};
using Versions = ::testing::Types<DefaultVersion, UriVersion>;

// Reads a value stored low byte first. There is no bounds check, so callers first make sure that
// the row is not empty.
uint16_t word(const Row& row, size_t at) { return uint16_t(row[at] | row[at + 1] << 8); }
uint32_t dword(const Row& row, size_t at) { return uint32_t(word(row, at)) | uint32_t(word(row, at + 2)) << 16; }
// Keeps the padding of a fixed-width field, so results are compared with padded() values.
std::string text(const Row& row, size_t at, size_t width) {
  return std::string(reinterpret_cast<const char*>(row.data()) + at, width);
}
// Fills with spaces up to the width and cuts anything beyond it: "ORDERS" at width 20 becomes the
// six letters and 14 spaces.
std::string padded(const std::string& value, size_t width) { return (value + std::string(width, ' ')).substr(0, width); }

// The 32-byte X$Field row of these values.
Row fieldRow(uint16_t id, uint16_t table, const char* name, uint8_t type, uint16_t offset, uint16_t size,
             uint16_t flags) {
  Row row(32, 0);
  RecmgrPackFieldRow({id, table, name, type, offset, size, 0, flags}, row.data());
  return row;
}

// The rows of `rows` whose 16-bit value at `at` is `id`.
std::vector<Row> ofTable(const std::vector<Row>& rows, size_t at, uint16_t id) {
  // Rows too short to hold the value are passed over. The order of the input is kept, so index 2
  // of the result is the table's third row as read.
  std::vector<Row> out;
  for (const Row& row : rows)
    if (row.size() >= at + 2 && word(row, at) == id) out.push_back(row);
  return out;
}

// The row named `name`; empty when none.
Row rowNamed(const std::vector<Row>& rows, const std::string& name) {
  // The name fills 20 bytes from offset 2. The comparison is exact in case, unlike the library's
  // own lookup, so it also shows how the name was stored.
  for (const Row& row : rows)
    if (text(row, 2, 20) == padded(name, 20)) return row;
  return {};
}

// A file's statistics, read raw; empty when it cannot be opened.
Row statOf(const std::string& path) {
  BareClient bare;
  if (bare.open(path) != 0) return {};
  Row area(473);
  uint32_t length = uint32_t(area.size());
  const uint16_t status = bare.call(recmgr::testing::kBareStat, area.data(), &length, length, "", -1);
  bare.close();
  // Status 22 is accepted like 0, since the tests look only at the first bytes of the area, up to
  // byte 26.
  return status == 0 || status == 22 ? area : Row{};
}

// The file's binding record, read raw (op 41, key -5).
Row bindingOf(const std::string& path) {
  // A single byte 0xEE stands for a failed open or read, so that an empty result can only mean a
  // record of length 0.
  BareClient bare;
  if (bare.open(path) != 0) return {0xEE};
  Row record(248);
  uint32_t length = uint32_t(record.size());
  const uint16_t status = bare.call(41, record.data(), &length, length, "", -5);
  bare.close();
  if (status != 0) return {0xEE};
  // The call sets the length to that of the stored record, and the row is cut to it; the binding
  // test sees 0, 52 and 248.
  record.resize(length);
  return record;
}

// Writes the record raw, so a test can plant contents that the library itself would not write.
// Operation 41 is the one bindingOf uses; key number 0 writes where -5 reads.
uint16_t writeBinding(const std::string& path, Row record) {
  BareClient bare;
  if (uint16_t status = bare.open(path)) return status;
  uint32_t length = uint32_t(record.size());
  const uint16_t status = bare.call(41, record.data(), &length, length, "", 0);
  bare.close();
  return status;
}

// Makes a data file raw with that version byte (0 or 1 to 15), records of 8 bytes.
uint16_t makeFile(const std::string& path, uint8_t version = 0) {
  BareClient bare;
  Row form(473, 0);
  // The form has the layout of the file statistics: record length in the word at 0, page size in
  // the word at 2 and version in byte 5. Setting byte 3 to 512 >> 8, which is 2, gives a page size
  // of 512. Byte 4 stays 0, so the file has no keys.
  form[0] = 8;
  form[3] = 512 >> 8;
  form[5] = version;
  uint32_t length = uint32_t(form.size());
  return bare.call(recmgr::testing::kBareCreate, form.data(), &length, length, path, 0);
}

// Adds `by` to the counter at 95-96 of the table's X$File row, as another process does.
uint16_t raiseRowCounter(const std::string& name, uint16_t by, uint16_t* to = nullptr) {
  BareClient bare;
  if (uint16_t status = bare.open("C:\\DB1\\file.ddf")) return status;
  // The key is the whole 20-byte name field filled with spaces; a longer name would write past its
  // end.
  Row key(20, ' ');
  std::copy(name.begin(), name.end(), key.begin());
  // 97 bytes reach just to the end of the counter at 95 and 96.
  Row row(97, 0);
  uint32_t length = 97;
  // The read also positions this client on the row, and the update below writes to that position.
  uint16_t status = bare.callKey(recmgr::testing::kBareGetEqual, row.data(), &length, 97, key, 1);
  if (status == 0) {
    // The sum is cut to 16 bits, so a large step can bring the counter to an exact value or wrap
    // it.
    const uint16_t counter = uint16_t(word(row, 95) + by);
    if (to) *to = counter;
    row[95] = uint8_t(counter);
    row[96] = uint8_t(counter >> 8);
    length = 97;
    // The whole row is written back as it was read, so only the counter's two bytes change.
    status = bare.callKey(recmgr::testing::kBareUpdate, row.data(), &length, 97, key, 1);
  }
  bare.close();
  return status;
}

// Shared ground of the tests. A test calls openDb1 first, builds an entry with entry() or
// customer(), hands it to create() and ends with closeDb1. Library calls run inside onWorker,
// while faults are set and cleared through control between those blocks. The handles, the database
// object and the last created entry stay in members, so a later block can go on where an earlier
// one stopped.
template <class Version>
class TableEngineTest : public DatabaseFixture {
 protected:
  TableEngineTest() : DatabaseFixture(Version::kProfile) {}

  // Worker only: a session and C:\DB1 opened with its base dictionary made.
  void openDb1() {
    session_ = this->beginSession();
    // A failing ASSERT leaves only this function; the calling test runs on.
    ASSERT_EQ(this->open(session_, "C:\\DB1", kCreateDictionary, &database_), 0);
    db_ = this->object(database_);
    ASSERT_NE(db_, nullptr);
  }
  void closeDb1() {
    EXPECT_EQ(RovaCloseDatabase(0, database_), 0);
    EXPECT_EQ(RovaEndSession(session_), 0);
  }
  // CreateTable takes the session object, while the exports take its handle; this finds the one
  // from the other.
  CSession* session() const {
    return static_cast<CSession*>(RecmgrHandleFind(session_, RecmgrHandleKind::kSession));
  }
  // A fresh entry with its collections and no columns.
  std::unique_ptr<CTableInfo> entry(const char* name, const char* location) {
    // The new entry is not yet in the list, so the caller owns it until create() succeeds.
    CTableInfo* made = nullptr;
    EXPECT_EQ(db_->GetTables()->NewEntry(name, &made), 0);
    if (made == nullptr) return nullptr;
    made->setLocation(location);
    // The name has no rows in the dictionary yet, so the load yields empty collections for
    // AppendColumn and QueueIndexDefinition to fill.
    EXPECT_EQ(made->LoadDefinition(), 0);
    return std::unique_ptr<CTableInfo>(made);
  }
  // CUSTOMER's entry: ID (type 1, 4), NAME (0, 30), BORN (3, 4, nullable).
  std::unique_ptr<CTableInfo> customer() {
    std::unique_ptr<CTableInfo> made = entry("CUSTOMER", "CUSTOMER.vkd");
    AppendColumn(made.get(), {.type = 1, .size = 4, .name = "ID"});
    AppendColumn(made.get(), {.type = 0, .size = 30, .name = "NAME"});
    AppendColumn(made.get(), {.type = 3, .size = 4, .flags = kColumnNullable, .name = "BORN"});
    return made;
  }
  // Creates the entry's table; the list owns a created entry.
  int32_t create(std::unique_ptr<CTableInfo>& made) {
    const int32_t status = made->CreateTable(session());
    // Released so that the entry is not deleted twice. After a failure the caller's pointer still
    // owns it and deletes it.
    if (status == 0) listed_ = made.release();
    return status;
  }
  // CUSTOMER created; its listed entry.
  CTableInfo* createCustomer() {
    std::unique_ptr<CTableInfo> made = customer();
    EXPECT_EQ(create(made), 0);
    return listed_;
  }
  // ORDERS with one column (default "x") and one index, created; the counter after it.
  uint16_t makeOrders() {
    std::unique_ptr<CTableInfo> made = entry("ORDERS", "ORDERS.vkd");
    // The default value is what gives this table a row in attrib.ddf; CUSTOMER has none.
    AppendColumn(made.get(), {.type = 0, .size = 10, .name = "ITEM", .defaultValue = "x"});
    // Column names form a list in which each name ends with a zero and one more zero ends the
    // list. The length 6 counts four letters and both zeros, the second being the literal's own
    // terminator.
    EXPECT_EQ(made->indexes()->QueueIndexDefinition("BYITEM", 0, std::string("ITEM\0", 6), 0), 0);
    EXPECT_EQ(create(made), 0);
    return this->storedCounter();
  }
  bool exists(const std::string& path) { return std::filesystem::exists(this->hostPath(path)); }
  CTableInfo* find(const char* name) { return static_cast<CTableInfo*>(db_->GetTables()->FindByName(name)); }

  uint32_t session_ = 0;
  uint32_t database_ = 0;
  CRecmgrDatabase* db_ = nullptr;
  CTableInfo* listed_ = nullptr;
};

TYPED_TEST_SUITE(TableEngineTest, Versions);

// Checks a created table in three places: the entry list, the raw dictionary rows and the data
// file's statistics.
TYPED_TEST(TableEngineTest, CreateTableWritesItsRowsAndAnEmptyDataFile) {
  this->onWorker([&] {
    this->openDb1();
    CTableInfo* entry = this->createCustomer();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(this->find("customer"), entry);
    // The first id after those of the base dictionary's own tables; the column ids likewise go on
    // from 19.
    EXPECT_EQ(entry->tableId(), 4);
    const Row file = rowNamed(this->rows("file.ddf"), "CUSTOMER");
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(word(file, 0), 4);
    EXPECT_EQ(text(file, 22, 64), padded("CUSTOMER.vkd", 64));
    EXPECT_EQ(file[86], 0x40);
    // These ten bytes include the change counter at 95, so a new table starts at 0.
    EXPECT_EQ(text(file, 87, 10), std::string(10, '\0'));
    // ID takes bytes 0 to 3 and NAME 4 to 33. BORN is nullable, so an indicator byte at 34 comes
    // before it and its data starts at 35.
    EXPECT_EQ(ofTable(this->rows("field.ddf"), 2, 4),
              (std::vector<Row>{fieldRow(19, 4, "ID", 1, 0, 4, 0), fieldRow(20, 4, "NAME", 0, 4, 30, 0),
                                fieldRow(21, 4, "BORN", 3, 35, 4, 0x0004)}));
    const Row stat = statOf("C:\\DB1\\CUSTOMER.vkd");
    ASSERT_FALSE(stat.empty());
    // 4 + 30 + 1 + 4 bytes, the 1 being BORN's null indicator.
    EXPECT_EQ(word(stat, 0), 39);
    EXPECT_EQ(word(stat, 2), 4096);
    EXPECT_EQ(stat[4], 0) << "no keys";
    EXPECT_EQ(word(stat, 10), 0);
    const Row own = rowNamed(this->rows("file.ddf"), "X$File");
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(word(own, 93), 4);
    EXPECT_EQ(word(own, 95), 4);
    this->closeDb1();
  });
}

// A nullable column of a table still being created loses its null indicator when a pending primary
// key covers it.
TYPED_TEST(TableEngineTest, APendingPrimaryKeyTakesTheIndicatorOfItsColumn) {
  this->onWorker([&] {
    this->openDb1();
    std::unique_ptr<CTableInfo> made = this->customer();
    ASSERT_EQ(made->indexes()->QueueIndexDefinition("PK", kIndexPrimary, std::string("BORN\0", 6), 0), 0);
    ASSERT_EQ(this->create(made), 0);
    // One byte less than the 39 of the plain CUSTOMER table: 4 + 30 + 4.
    EXPECT_EQ(this->listed_->recordLength(), 38u);
    // Without the indicator BORN follows NAME directly at 34, and its nullable flag is cleared in
    // the stored row.
    EXPECT_EQ(ofTable(this->rows("field.ddf"), 2, 4)[2], fieldRow(21, 4, "BORN", 3, 34, 4, 0));
    const std::vector<Row> index = ofTable(this->rows("index.ddf"), 0, 4);
    ASSERT_EQ(index.size(), 1u);
    // The index row names the column by its id, 21 for BORN, and not by name or offset.
    EXPECT_EQ(word(index[0], 2), 21);
    EXPECT_EQ(word(index[0], 4), 0);
    EXPECT_EQ(word(index[0], 6), 0);
    EXPECT_EQ(word(index[0], 8), 0x4182);
    const Row stat = statOf("C:\\DB1\\CUSTOMER.vkd");
    ASSERT_FALSE(stat.empty());
    EXPECT_EQ(word(stat, 0), 38);
    EXPECT_EQ(stat[4], 1);
    // The first key's description starts at byte 16 of the statistics. Key positions count from 1,
    // so BORN's offset 34 reads as 35.
    EXPECT_EQ(word(stat, 16), 35);
    EXPECT_EQ(word(stat, 18), 4);
    EXPECT_EQ(word(stat, 20), 0x0102);
    // The key's type is the same 3 as the column's.
    EXPECT_EQ(stat[26], 3);
    this->closeDb1();
  });
}

// Makes the create fail at two different points, once on the data file and once on an insert into
// field.ddf, and expects the same clean slate after both.
TYPED_TEST(TableEngineTest, AFailedCreateLeavesNoRowNoFileAndNoEntry) {
  const std::vector<std::vector<std::string>> faults = {
      {"fault", "op", "31", "--path", "C:\\DB1\\*CUSTOMER.vkd", "2", "1"},
      {"fault", "op", "2", "--path", "C:\\DB1\\*field.ddf", "2", "1"},
  };
  for (const std::vector<std::string>& fault : faults) {
    SCOPED_TRACE(fault[2]);
    // The database is opened before the fault is set, so that the single failure meets the create
    // and not the making of the base dictionary.
    this->onWorker([&] { this->openDb1(); });
    ASSERT_EQ(this->control(fault), 0);
    this->onWorker([&] {
      std::unique_ptr<CTableInfo> made = this->customer();
      // The pending key gives the create index work as well, so index.ddf is also checked for a
      // row left behind.
      ASSERT_EQ(made->indexes()->QueueIndexDefinition("PK", kIndexPrimary, std::string("BORN\0", 6), 0), 0);
      EXPECT_EQ(this->create(made), kIoError) << fault[2];
      EXPECT_TRUE(rowNamed(this->rows("file.ddf"), "CUSTOMER").empty());
      EXPECT_TRUE(ofTable(this->rows("field.ddf"), 2, 4).empty());
      EXPECT_TRUE(ofTable(this->rows("index.ddf"), 0, 4).empty());
      EXPECT_FALSE(this->exists("C:\\DB1\\CUSTOMER.vkd"));
      EXPECT_EQ(this->find("CUSTOMER"), nullptr);
      // The catalogue counter keeps the value the base dictionary left, so other processes see no
      // change.
      EXPECT_EQ(this->storedCounter(), 3);
      this->closeDb1();
    });
    // Cleared even if the fault was never reached, so that it cannot hit the next round.
    ASSERT_EQ(this->control({"fault", "clear"}), 0);
  }
}

TYPED_TEST(TableEngineTest, ATakenFileNameStepsToANumberedOne) {
  struct Case {
    std::vector<std::string> present;
    std::vector<std::string> fault;
    // Passed to SetLocation as 1 to insist on the given name; a taken name is then an error
    // instead of a reason to try numbered ones.
    bool keep;
    int32_t status;
    const char* location;
  };
  // With ORDERS.vkd taken, the first number is 000, and with 000 to 002 taken as well it is 003.
  // When the probe of ORDERS000 answers 11, the stem gives up its last letter and the count goes
  // on, giving ORDER001. When every ORDERS name answers 59 the search ends with an error. The last
  // case insists on a taken name.
  const std::vector<Case> cases = {
      {{"ORDERS.vkd"}, {}, false, 0, "ORDERS000.vkd"},
      {{"ORDERS.vkd", "ORDERS000.vkd", "ORDERS001.vkd", "ORDERS002.vkd"}, {}, false, 0, "ORDERS003.vkd"},
      {{"ORDERS.vkd"},
       {"fault", "op", "14", "--key", "-1", "--path", "C:\\DB1\\*ORDERS000.vkd", "11", "1"},
       false, 0, "ORDER001.vkd"},
      {{}, {"fault", "op", "14", "--path", "C:\\DB1\\*ORDERS*.vkd", "59", "1000"}, false, kRecmgrNoFreeFileName,
       nullptr},
      {{"ORDERS.vkd"}, {}, true, kFileExists, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.present.size());
    this->onWorker([&] {
      this->openDb1();
      // These files exist on disk only and have no X$File row, so the create can learn of them
      // only from the engine.
      for (const std::string& name : c.present) ASSERT_EQ(makeFile("C:\\DB1\\" + name), 0) << name;
    });
    if (!c.fault.empty()) {
      ASSERT_EQ(this->control(c.fault), 0);
    }
    this->onWorker([&] {
      std::unique_ptr<CTableInfo> made = this->entry("ORDERS", "ORDERS.vkd");
      // entry() has already set a location. It is cleared so that SetLocation supplies the name
      // together with this case's flag.
      made->setLocation("");
      made->SetLocation("ORDERS.vkd", c.keep ? 1 : 0);
      AppendColumn(made.get(), {.type = 0, .size = 10, .name = "ITEM"});
      EXPECT_EQ(this->create(made), c.status);
      // The row must carry the name finally chosen, not the one asked for; after a failure there
      // must be no row at all.
      const Row row = rowNamed(this->rows("file.ddf"), "ORDERS");
      if (c.location) {
        ASSERT_FALSE(row.empty());
        EXPECT_EQ(text(row, 22, 64), padded(c.location, 64));
        EXPECT_STREQ(this->listed_->location(), c.location);
        EXPECT_TRUE(this->exists(std::string("C:\\DB1\\") + c.location));
      } else {
        EXPECT_TRUE(row.empty());
      }
      this->closeDb1();
    });
    ASSERT_EQ(this->control({"fault", "clear"}), 0);
    // Empties the database directory, so that the next case starts with a new dictionary and no
    // leftover data files.
    std::filesystem::remove_all(this->hostPath("C:\\DB1\\"));
    std::filesystem::create_directories(this->hostPath("C:\\DB1\\"));
  }
}

// The file flags at offset 10 of the statistics follow from the columns alone; the plain 39-byte
// CUSTOMER record has 0 there.
TYPED_TEST(TableEngineTest, LongRecordsAreCompressedAndVariableColumnsMakeVariableRecords) {
  struct Case {
    ColumnShape shape;
    uint16_t recordLength;
    uint16_t flags;
  };
  // A single column of 4085 bytes brings flag 0x08. A column of type 21 brings 0x01, while its 10
  // bytes still count in the fixed record length.
  const Case cases[] = {{{.type = 0, .size = 4085, .name = "WIDE"}, 4085, 0x08},
                        {{.type = 21, .size = 10, .name = "VAR"}, 10, 0x01}};
  this->onWorker([&] {
    this->openDb1();
    int n = 0;
    for (const Case& c : cases) {
      // The tables are named T0 and T1, so both can live in one database.
      const std::string name = "T" + std::to_string(n++);
      std::unique_ptr<CTableInfo> made = this->entry(name.c_str(), (name + ".vkd").c_str());
      AppendColumn(made.get(), c.shape);
      ASSERT_EQ(this->create(made), 0);
      const Row stat = statOf("C:\\DB1\\" + name + ".vkd");
      ASSERT_FALSE(stat.empty());
      EXPECT_EQ(word(stat, 0), c.recordLength) << name;
      EXPECT_EQ(word(stat, 10), c.flags) << name;
    }
    this->closeDb1();
  });
}

// Follows a table with a column, a default and an index through its drop, so that all four
// dictionary files have something to lose.
TYPED_TEST(TableEngineTest, DropRemovesEveryRowAndTheDataFile) {
  this->onWorker([&] {
    this->openDb1();
    const uint16_t counter = this->makeOrders();
    const uint16_t id = uint16_t(this->listed_->tableId());
    // Attribute rows start with the column's id, not the table's. ITEM is the first column made
    // after the base dictionary's, so its id is 19.
    ASSERT_EQ(ofTable(this->rows("attrib.ddf"), 0, 19).size(), 1u) << "the default's row";
    ASSERT_EQ(ofTable(this->rows("index.ddf"), 0, id).size(), 1u);
    // The lower-case name shows that the export finds the table whatever the case.
    EXPECT_EQ(RovaDeleteTable(this->session_, this->database_, "orders"), 0);
    EXPECT_TRUE(rowNamed(this->rows("file.ddf"), "ORDERS").empty());
    EXPECT_TRUE(ofTable(this->rows("field.ddf"), 2, id).empty());
    EXPECT_TRUE(ofTable(this->rows("index.ddf"), 0, id).empty());
    EXPECT_TRUE(this->rows("attrib.ddf").empty());
    EXPECT_FALSE(this->exists("C:\\DB1\\ORDERS.vkd"));
    // The whole drop moves the catalogue counter by one, however many rows it deletes.
    EXPECT_EQ(this->storedCounter(), uint16_t(counter + 1));
    EXPECT_EQ(this->find("ORDERS"), nullptr);
    EXPECT_EQ(RovaDeleteTable(this->session_, this->database_, "ORDERS"), kRecmgrTableUnknown);
    EXPECT_EQ(RovaDeleteTable(0, this->database_, "ORDERS"), kRecmgrBadSessionHandle);
    EXPECT_EQ(RovaDeleteTable(this->session_, 0, "ORDERS"), kRecmgrBadDatabaseHandle);
    this->closeDb1();
  });
}

// The data file is removed behind the library's back. The drop must still succeed, or a table that
// lost its file could never leave the dictionary.
TYPED_TEST(TableEngineTest, ADataFileAlreadyGoneCountsAsDeleted) {
  this->onWorker([&] {
    this->openDb1();
    this->makeOrders();
    ASSERT_TRUE(std::filesystem::remove(this->hostPath("C:\\DB1\\ORDERS.vkd")));
    EXPECT_EQ(RovaDeleteTable(this->session_, this->database_, "ORDERS"), 0);
    EXPECT_TRUE(rowNamed(this->rows("file.ddf"), "ORDERS").empty());
    this->closeDb1();
  });
}

// Both failures must undo the whole drop. The first comes from the data file, held open by another
// client, and the second from a delete in field.ddf that fails once.
TYPED_TEST(TableEngineTest, AFileHeldOpenOrAFailingDeleteBringsEveryRowBack) {
  this->onWorker([&] { this->openDb1(); });
  uint16_t counter = 0;
  std::vector<Row> files, fields, indexes;
  this->onWorker([&] {
    counter = this->makeOrders();
    // Raw copies of the rows from before the drops; the comparisons after each failure are made
    // byte for byte against them.
    files = this->rows("file.ddf");
    fields = this->rows("field.ddf");
    indexes = this->rows("index.ddf");
  });
  // Also checks the counter and the entry list, since a drop that failed must not be announced to
  // other processes or forget the table in this one.
  auto unchanged = [&] {
    EXPECT_EQ(this->rows("file.ddf"), files);
    EXPECT_EQ(this->rows("field.ddf"), fields);
    EXPECT_EQ(this->rows("index.ddf"), indexes);
    EXPECT_EQ(this->rows("attrib.ddf").size(), 1u);
    EXPECT_TRUE(this->exists("C:\\DB1\\ORDERS.vkd"));
    EXPECT_EQ(this->storedCounter(), counter);
    EXPECT_NE(this->find("ORDERS"), nullptr);
  };
  this->onWorker([&] {
    BareClient holder;
    // A second client, separate from the library's session, keeps the data file open during the
    // drop.
    ASSERT_EQ(holder.open("C:\\DB1\\ORDERS.vkd"), 0);
    EXPECT_EQ(RovaDeleteTable(this->session_, this->database_, "ORDERS"), kFileHeld);
    unchanged();
    // Closed before the next block, so that the second failure comes from the injected fault
    // alone.
    holder.close();
  });
  ASSERT_EQ(this->control({"fault", "op", "4", "--path", "C:\\DB1\\*field.ddf", "2", "1"}), 0);
  this->onWorker([&] {
    EXPECT_EQ(RovaDeleteTable(this->session_, this->database_, "ORDERS"), kIoError);
    unchanged();
  });
  ASSERT_EQ(this->control({"fault", "clear"}), 0);
  this->onWorker([&] {
    // The same drop now succeeds, which shows that the two failed attempts left no transaction or
    // open file in its way.
    EXPECT_EQ(RovaDeleteTable(this->session_, this->database_, "ORDERS"), 0) << "after the holder's close";
    EXPECT_FALSE(this->exists("C:\\DB1\\ORDERS.vkd"));
    this->closeDb1();
  });
}

TYPED_TEST(TableEngineTest, RenameKeepsTheIdAndRefusesTakenOrLongNames) {
  this->onWorker([&] {
    this->openDb1();
    CTableInfo* entry = this->createCustomer();
    ASSERT_EQ(entry->Rename("CLIENT"), 0);
    EXPECT_STREQ(entry->name(), "CLIENT");
    // The list finds the entry under its new name at once, again without regard to case.
    EXPECT_EQ(this->find("client"), entry);
    const std::vector<Row> before = this->rows("file.ddf");
    const Row row = rowNamed(before, "CLIENT");
    ASSERT_FALSE(row.empty());
    EXPECT_EQ(word(row, 0), 4);
    // X$Field belongs to one of the dictionary's own tables, so the name is taken.
    EXPECT_EQ(entry->Rename("X$Field"), kRecmgrEntryExists);
    // 21 letters, one more than the name field holds.
    EXPECT_EQ(entry->Rename("ABCDEFGHIJKLMNOPQRSTU"), kRecmgrBadTableName);
    // Neither refused rename may have touched the file, nor the entry's own name below.
    EXPECT_EQ(this->rows("file.ddf"), before);
    EXPECT_STREQ(entry->name(), "CLIENT");
    this->closeDb1();
  });
}

// Changes a stored table in memory and then writes the difference: one column removed, two added,
// a primary key queued and the file name changed.
TYPED_TEST(TableEngineTest, AlterationsRewriteTheRowsAgainstTheSnapshot) {
  this->onWorker([&] {
    this->openDb1();
    CTableInfo* entry = this->createCustomer();
    ASSERT_EQ(entry->LoadDefinition(), 0);
    CColumns* columns = entry->columnsCollection();
    CSession* transactions = this->db_->transactionSession();
    // BeginChange opens the alteration, and EndChange closes it with the status that
    // ApplyAlterations returned. The edits in between wait in memory until ApplyAlterations writes
    // them.
    ASSERT_EQ(columns->BeginChange(), 0);
    ASSERT_EQ(columns->RemoveColumn("NAME"), 0);
    AppendColumn(entry, {.type = 0, .size = 10, .name = "CITY"});
    AppendColumn(entry, {.type = 0, .size = 2, .flags = kColumnNullable, .name = "CODE"});
    ASSERT_EQ(entry->indexes()->QueueIndexDefinition("PK", kIndexPrimary, std::string("CODE\0", 6), 0), 0);
    ASSERT_EQ(entry->SetLocation("CLIENTS.vkd", 0), 0);
    // ApplyAlterations is run inside a transaction that the caller begins and commits.
    ASSERT_EQ(transactions->BeginTransaction(nullptr), 0);
    const int32_t status = entry->ApplyAlterations();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(transactions->CommitTransaction(nullptr), 0);
    columns->EndChange(status);
    // The new file name waited as pending until the row was rewritten.
    EXPECT_FALSE(entry->locationPending());
    EXPECT_EQ(text(rowNamed(this->rows("file.ddf"), "CUSTOMER"), 22, 64), padded("CLIENTS.vkd", 64));
    // ID stays at 0 to 3. BORN's indicator moves to 4 and its data to 5, CITY follows at 9 and
    // CODE at 19. CODE has no indicator because the new primary key covers it. New columns get ids
    // 22 and 23; NAME's 20 is not used again.
    EXPECT_EQ(ofTable(this->rows("field.ddf"), 2, 4),
              (std::vector<Row>{fieldRow(19, 4, "ID", 1, 0, 4, 0), fieldRow(21, 4, "BORN", 3, 5, 4, 0x0004),
                                fieldRow(22, 4, "CITY", 0, 9, 10, 0), fieldRow(23, 4, "CODE", 0, 19, 2, 0)}))
        << "NAME's row gone, BORN moved, CITY new, CODE without its indicator";
    // 4 for ID, 1 + 4 for BORN, 10 for CITY and 2 for CODE.
    EXPECT_EQ(entry->recordLength(), 21u);

    // A column of the table before the change may not become a nullable primary key.
    ASSERT_EQ(columns->BeginChange(), 0);
    // CODE lost its nullable flag above because it was new in that change. BORN was already stored
    // as nullable, so the same request is refused.
    ASSERT_EQ(entry->indexes()->QueueIndexDefinition("PK2", kIndexPrimary, std::string("BORN\0", 6), 0), 0);
    EXPECT_EQ(entry->ApplyAlterations(), kRecmgrNullablePrimaryKey);
    columns->EndChange(kRecmgrNullablePrimaryKey);
    this->closeDb1();
  });
}

// Uses the engine's trace to tell the cheap check from a full reload, then drives the counter over
// its 16-bit limit.
TYPED_TEST(TableEngineTest, RefreshReadsOneRowUnlessAnotherProcessChangedIt) {
  CTableInfo* entry = nullptr;
  this->onWorker([&] {
    this->openDb1();
    entry = this->createCustomer();
    // The definition is loaded before the trace starts, so the trace shows the refresh alone.
    ASSERT_EQ(entry->LoadDefinition(), 0);
  });
  this->traceOn();
  this->onWorker([&] { EXPECT_EQ(entry->Refresh(), 0); });
  std::vector<TraceLine> lines = this->traceLines();
  // An unchanged table costs one request: the lookup of its row in file.ddf by name, on key 1. The
  // counters agree, so Refresh stops there.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].op, 5u);
  EXPECT_EQ(lines[0].key, 1);
  EXPECT_NE(lines[0].path.find("file.ddf"), std::string::npos) << lines[0].text;

  // The row's counter becomes 1 while the entry still remembers 0, as if another process had
  // altered the table.
  this->onWorker([&] { ASSERT_EQ(raiseRowCounter("CUSTOMER", 1), 0); });
  this->traceOn();
  this->onWorker([&] { EXPECT_EQ(entry->Refresh(), 0); });
  bool fields = false, indexes = false;
  for (const TraceLine& line : this->traceLines()) {
    fields = fields || line.path.find("field.ddf") != std::string::npos;
    indexes = indexes || line.path.find("index.ddf") != std::string::npos;
  }
  EXPECT_TRUE(fields && indexes) << "the definition is read again";
  // The refresh took over the row's counter, so the next check is cheap again.
  EXPECT_EQ(entry->changeCounter(), 1);
  EXPECT_EQ(entry->ColumnCount(), 3);

  this->onWorker([&] {
    uint16_t top = 0;
    // The counter stands at 1, so adding 0xFFFE brings it to exactly 0xFFFF.
    ASSERT_EQ(raiseRowCounter("CUSTOMER", uint16_t(0xFFFF - 1), &top), 0);
    ASSERT_EQ(top, 0xFFFF);
    ASSERT_EQ(entry->Refresh(), 0);
    // 0xFFFF plus 1 wraps to 0, both in the stored row and in the entry.
    ASSERT_EQ(entry->BumpChangeCounter(), 0);
    EXPECT_EQ(entry->changeCounter(), 0) << "wraps";
    EXPECT_EQ(word(rowNamed(this->rows("file.ddf"), "CUSTOMER"), 95), 0);
    ASSERT_EQ(entry->BumpChangeCounter(), 0);
    EXPECT_EQ(word(rowNamed(this->rows("file.ddf"), "CUSTOMER"), 95), 1);
    this->closeDb1();
  });
}

// A hold has two effects, tested in turn: it keeps the definition from being reloaded, and it
// keeps the entry alive once the list has dropped it.
TYPED_TEST(TableEngineTest, AHeldEntryIsNotRefreshedAndOutlivesItsListing) {
  CTableInfo* entry = nullptr;
  this->onWorker([&] {
    this->openDb1();
    entry = this->createCustomer();
    ASSERT_EQ(entry->LoadDefinition(), 0);
    entry->Hold();
    // The row now differs from the entry, so without the hold the next lookup would reload the
    // definition.
    ASSERT_EQ(raiseRowCounter("CUSTOMER", 1), 0);
  });
  this->traceOn();
  this->onWorker([&] {
    CTableInfo* found = nullptr;
    EXPECT_EQ(this->db_->GetTables()->LoadedTableByName("CUSTOMER", &found), 0);
    EXPECT_EQ(found, entry);
  });
  EXPECT_TRUE(this->traceLines().empty()) << "a held entry sends no request";
  // The columns loaded before the hold are still in place.
  EXPECT_EQ(entry->ColumnCount(), 3);
  // The entry is still listed, so giving up the last hold does not delete it; it only makes it
  // open to refresh again.
  this->onWorker([&] { entry->ReleaseHold(); });
  this->traceOn();
  this->onWorker([&] {
    CTableInfo* found = nullptr;
    EXPECT_EQ(this->db_->GetTables()->LoadedTableByName("CUSTOMER", &found), 0);
  });
  bool fields = false;
  for (const TraceLine& line : this->traceLines()) fields = fields || line.path.find("field.ddf") != std::string::npos;
  EXPECT_TRUE(fields) << "after the release the definition is read again";

  // Another process drops the row and makes two changes: the next check reloads the
  // whole list, and the held entry leaves it.
  this->onWorker([&] {
    entry->Hold();
    const uint16_t counter = this->storedCounter();
    // 4 is CUSTOMER's table id.
    ASSERT_EQ(this->deleteTable(4), 0);
    ASSERT_EQ(this->setCounter(1, uint16_t(counter + 2)), 0);
    ASSERT_EQ(this->db_->CheckCatalogVersion(), 0);
    // The reload has unlisted the entry. It lives on only through the hold, and the pointer stays
    // valid for the checks below.
    EXPECT_EQ(this->find("CUSTOMER"), nullptr);
    EXPECT_STREQ(entry->name(), "CUSTOMER") << "the holder reads the old entry";
    EXPECT_EQ(entry->ColumnCount(), 3);
    // This was the last hold on an unlisted entry, so the call deletes it and the pointer must not
    // be used afterwards.
    entry->ReleaseHold();
    this->closeDb1();
  });
}

TYPED_TEST(TableEngineTest, TheDefinitionLoadsWithoutAttributesAndAFailureLeavesNoCollection) {
  this->onWorker([&] {
    this->openDb1();
    CTableInfo* entry = this->createCustomer();
    // No column of CUSTOMER has a default, so nothing has made attrib.ddf; the load meets the
    // missing file.
    ASSERT_FALSE(this->exists("C:\\DB1\\attrib.ddf"));
    entry->ReleaseCollections();
    EXPECT_EQ(entry->LoadDefinition(), 0);
    EXPECT_EQ(entry->ColumnCount(), 3);
    // Leaves the entry without collections, so that the next block's load must build all of them.
    entry->ReleaseCollections();
  });
  // Indexes are opened last, so this failure comes when the attributes and columns are already
  // loaded and have to be given up again.
  ASSERT_EQ(this->control({"fault", "op", "9", "--path", "C:\\DB1\\*index.ddf", "2", "1"}), 0);
  this->onWorker([&] {
    CTableInfo* entry = this->find("CUSTOMER");
    EXPECT_EQ(entry->LoadDefinition(), kIoError);
    // The entry must look as if it had never been loaded, so that a later LoadOrRefresh tries the
    // full load again.
    EXPECT_FALSE(entry->definitionLoaded());
    EXPECT_EQ(entry->attributes(), nullptr);
    EXPECT_EQ(entry->indexes(), nullptr);
    EXPECT_EQ(entry->columnsSlot(), nullptr);
    this->closeDb1();
  });
}

TYPED_TEST(TableEngineTest, SlotFiveAndTheColumnFormOfGetTableInfoLoadTheTable) {
  // Static because the column shape below takes only a pointer to its bytes.
  static const Row sequence = recmgr::testing::SequenceRecord("UPPER");
  this->onWorker([&] {
    this->openDb1();
    std::unique_ptr<CTableInfo> made = this->customer();
    AppendColumn(made.get(), {.type = 0, .size = 8, .flags = kColumnNoCase, .name = "CODE"});
    AppendColumn(made.get(), {.type = 0, .size = 8, .name = "SORTED", .sequence = sequence.data()});
    ASSERT_EQ(made->indexes()->QueueIndexDefinition("BYID", kIndexUnique, std::string("ID\0", 4), 0), 0);
    ASSERT_EQ(made->indexes()->QueueIndexDefinition("BYNAME", 0, std::string("NAME\0", 6), 1), 0);
    ASSERT_EQ(this->create(made), 0);
    CTableInfo* entry = this->listed_;
    // Drops the collections, so that GetTableDefinition has to load them itself.
    entry->ReleaseCollections();

    IRecmgrTableInfo* info = nullptr;
    ASSERT_EQ(this->db_->GetTableDefinition("customer", &info), 0);
    EXPECT_EQ(info, static_cast<IRecmgrTableInfo*>(entry));
    EXPECT_TRUE(entry->definitionLoaded());
    EXPECT_EQ(*info->TableId(), 4);
    // An unknown table is not an error in this call: it returns 0 and a null pointer. info still
    // held CUSTOMER before it, so the null shows that the output is overwritten.
    EXPECT_EQ(this->db_->GetTableDefinition("NOPE", &info), 0);
    EXPECT_EQ(info, nullptr);

    struct Case {
      const char* name;
      int32_t status;
      uint32_t handle;
    };
    const uint32_t sorted = entry->columnsCollection()->FindByName("SORTED")->CollatingHandle();
    EXPECT_NE(sorted, 0u);
    // The name has the form @table|column. The answer is 0 for a plain column, 1 for one that
    // ignores case, and otherwise the handle of the column's own collating sequence. 0xEEEEEEEE
    // marks the cases in which no answer is read.
    for (const Case& c : {Case{"@CUSTOMER|NAME", 0, 0}, Case{"@CUSTOMER|CODE", 0, 1}, Case{"@customer|SORTED", 0, sorted},
                          Case{"@CUSTOMER|NOPE", kRecmgrTableUnknown, 0xEEEEEEEE},
                          Case{"@NOPE|NAME", kRecmgrTableUnknown, 0xEEEEEEEE}}) {
      char buffer[256] = {};
      std::strncpy(buffer, c.name, sizeof buffer - 1);
      const int32_t status = RovaGetTableInfo(0, this->database_, buffer);
      EXPECT_EQ(status, c.status) << c.name;
      uint32_t handle = 0xEEEEEEEE;
      // On success the first four bytes of the name buffer are overwritten with the handle, so the
      // buffer serves as both input and output.
      if (status == 0) std::memcpy(&handle, buffer, sizeof handle);
      EXPECT_EQ(handle, c.handle) << c.name;
    }
    // The last argument set to true asks for an index without duplicates. The unique BYID
    // qualifies, while BYNAME is found only when it is false. The result is the index's number.
    EXPECT_EQ(entry->FindIndexByColumnNames("ID\0", true, true), 0);
    EXPECT_EQ(entry->FindIndexByColumnNames("id\0", false, false), 0);
    EXPECT_EQ(entry->FindIndexByColumnNames("NAME\0", true, true), -1) << "allows duplicates";
    EXPECT_EQ(entry->FindIndexByColumnNames("NAME\0", true, false), 1);
    // Each column has an index of its own, but none covers the two together.
    EXPECT_EQ(entry->FindIndexByColumnNames("ID\0NAME\0", false, false), -1);
    this->closeDb1();
  });
}

// Follows the record from its making through its changes to its removal, then plants older and
// foreign records to see which are accepted.
TYPED_TEST(TableEngineTest, TheBindingRecordLivesInTheDataFile) {
  this->onWorker([&] {
    this->openDb1();
    CTableInfo* entry = this->createCustomer();
    const std::string path = "C:\\DB1\\CUSTOMER.vkd";
    // Without a record these three calls fail, each with the status for its kind, and none of them
    // may create one.
    EXPECT_EQ(entry->UpdateBindingRecord(0, 0), kRecmgrBindingRecordMissing);
    EXPECT_EQ(entry->UpdateBindingRecord(3, 0), kRecmgrBindingKindUnknown);
    EXPECT_EQ(entry->UpdateBindingRecord(6, 1), kRecmgrBindingRecordMissing);
    EXPECT_TRUE(bindingOf(path).empty());
    // The first call that makes a record. Its 52 bytes are the version 700 in 4, two names of 20,
    // two words at 44 and 46, and a last value of 4 bytes at 48.
    ASSERT_EQ(entry->UpdateBindingRecord(3, 1), 0);
    Row record = bindingOf(path);
    ASSERT_EQ(record.size(), 52u);
    EXPECT_EQ(dword(record, 0), 700u);
    EXPECT_EQ(text(record, 4, 20), padded(this->db_->GetName(), 20));
    EXPECT_EQ(text(record, 24, 20), padded("CUSTOMER", 20));
    EXPECT_EQ(word(record, 44), 0);
    EXPECT_EQ(word(record, 46), 0);
    EXPECT_EQ(dword(record, 48), 2u);
    // Kind 1 adds its second argument to the word at 44, so the -1 further down takes this 1 back.
    ASSERT_EQ(entry->UpdateBindingRecord(1, 1), 0);
    EXPECT_EQ(word(bindingOf(path), 44), 1);
    ASSERT_EQ(entry->UpdateBindingRecord(3, 0), 0);
    ASSERT_EQ(entry->UpdateBindingRecord(1, -1), 0);
    // With nothing left bound, kind 0 now succeeds and empties the record, where the same call at
    // the start found none.
    ASSERT_EQ(entry->UpdateBindingRecord(0, 0), 0);
    EXPECT_TRUE(bindingOf(path).empty()) << "written with length 0";

    // An older record: version 600, 248 bytes long, with its names in lower case. It must be
    // accepted, so the names are compared without regard to case.
    Row old(248, 0);
    old[0] = uint8_t(600 & 0xFF);
    old[1] = uint8_t(600 >> 8);
    std::string names = padded(this->db_->GetName(), 20) + padded("customer", 20);
    for (char& c : names) c = char(std::tolower(static_cast<unsigned char>(c)));
    std::copy(names.begin(), names.end(), old.begin() + 4);
    ASSERT_EQ(writeBinding(path, old), 0);
    // Kind 2 changes the word at 46 and leaves the old record at its full length.
    ASSERT_EQ(entry->UpdateBindingRecord(2, 2), 0);
    record = bindingOf(path);
    ASSERT_EQ(record.size(), 248u);
    EXPECT_EQ(word(record, 46), 2);
    // Kind 4 rewrites the old record in the current form, 52 bytes with version 700.
    ASSERT_EQ(entry->UpdateBindingRecord(4, 1), 0);
    record = bindingOf(path);
    ASSERT_EQ(record.size(), 52u);
    EXPECT_EQ(dword(record, 0), 700u);

    // Version 500 is refused, although the names still match.
    old[0] = uint8_t(500 & 0xFF);
    old[1] = uint8_t(500 >> 8);
    ASSERT_EQ(writeBinding(path, old), 0);
    EXPECT_EQ(entry->UpdateBindingRecord(1, 1), kRecmgrBindingKindUnknown);
    // Overwrites the first five letters of the table name, which then reads "OTHERmer". The
    // version is set back to 700, so only the name can cause the refusal.
    std::copy_n("OTHER", 5, old.begin() + 24);
    old[0] = uint8_t(700 & 0xFF);
    old[1] = uint8_t(700 >> 8);
    ASSERT_EQ(writeBinding(path, old), 0);
    EXPECT_EQ(entry->UpdateBindingRecord(1, 1), kRecmgrBindingNamesDiffer);

    // A file made with version byte 5 cannot take a binding record. The entry is pointed at it for
    // this one check, and its location is put back before the close.
    ASSERT_EQ(makeFile("C:\\DB1\\OLD.vkd", 5), 0);
    entry->setLocation("OLD.vkd");
    EXPECT_EQ(entry->UpdateBindingRecord(3, 1), kRecmgrBindingFileTooOld);
    EXPECT_TRUE(bindingOf("C:\\DB1\\OLD.vkd").empty());
    entry->setLocation("CUSTOMER.vkd");
    this->closeDb1();
  });
}

}  // namespace

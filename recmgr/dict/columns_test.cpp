// The columns catalogue against the engine stand-in: the derived values, the load of
// X$Field rows written raw, the cursor and its description, the in-memory changes, and
// the rows it writes (field.ddf read raw).
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "recmgr/compare_handles.h"
#include "recmgr/dict/column_info.h"
#include "recmgr/dict/column_rows.h"
#include "recmgr/dict/columns.h"
#include "recmgr/dict/recmgr_table.h"
#include "recmgr/dict/table_info.h"
#include "recmgr/dict/testing/column_fixture.h"
#include "recmgr/dict/testing/database_fixture.h"
#include "recmgr/dict/testing/dictionary_fixture.h"
#include "recmgr/handle_table.h"
#include "recmgr/recmgr_allocated.h"
#include "recmgr/rova_api.h"
#include "recmgr/session.h"
#include "recmgr/status_codes.h"

namespace {

using recmgr::testing::ColumnShape;
using recmgr::testing::DatabaseFixture;
using recmgr::testing::kCreateDictionary;
using recmgr::testing::MakeColumn;
using recmgr::testing::Row;
using recmgr::testing::TraceLine;
using recmgr::testing::WriteFieldRows;

// The status an insert must answer when the table already has a row of that name.
constexpr int32_t kTakenName = -4994;

// An entry for table `id`; `formatMark` gives the row without flag 0x40.
std::unique_ptr<CTableInfo> entryFor(CRecmgrDatabase* db, uint16_t id, bool formatMark) {
  // Just the id, name and flag bytes are filled; the rest stays 0. The id goes in low byte first,
  // so table 4 is 04 00.
  uint8_t row[kXFileRowSize] = {};
  row[0] = uint8_t(id);
  row[1] = uint8_t(id >> 8);
  RecmgrPadField(row + 2, "PEOPLE", CTableInfo::kNameChars);
  row[86] = formatMark ? 0 : kXFileWrittenByLibrary;
  return std::unique_ptr<CTableInfo>(CTableInfo::FromRow(db, row, sizeof row));
}

// The odd starting value makes a buffer that was not written stand out, where 0 could pass for a
// real answer. The column number is printed with a failure.
int32_t number(IRecmgrTable& cursor, int32_t column) {
  int32_t value = 0x5A5A5A5A;
  EXPECT_EQ(cursor.RetrieveColumn(column, &value, sizeof value, nullptr, 0), 0) << column;
  return value;
}

// Decimals and precision are answered as 16-bit values, so the buffer has just that size.
int16_t number16(IRecmgrTable& cursor, int32_t column) {
  int16_t value = 0x5A5A;
  EXPECT_EQ(cursor.RetrieveColumn(column, &value, sizeof value, nullptr, 0), 0) << column;
  return value;
}

// The zeroed 32 bytes leave room for a 20-character name and its terminator.
std::string text(IRecmgrTable& cursor, int32_t column) {
  char value[32] = {};
  EXPECT_EQ(cursor.RetrieveColumn(column, value, sizeof value, nullptr, 0), 0) << column;
  return value;
}

std::string rowText(const Row& row, size_t at, size_t width) {
  return recmgr::testing::DictionaryFixture::text(row, at, width);
}
uint16_t rowWord(const Row& row, size_t at) { return recmgr::testing::DictionaryFixture::word(row, at); }

// Maps each lower-case letter to its capital and every other byte to itself, starting at byte 9:
// 'a' (97) becomes 65. Under it "abc" and "ABC" compare equal.
std::array<uint8_t, kRecmgrSequenceBytes> upperSequence() {
  std::array<uint8_t, kRecmgrSequenceBytes> s{};
  s[0] = 0xAC;
  for (int c = 0; c < 256; ++c) s[9 + c] = uint8_t(c >= 'a' && c <= 'z' ? c - 32 : c);
  return s;
}

// The rows of the load examples: ID, NAME and BORN of table 4.
const std::vector<RecmgrFieldRow> kPeople = {
    {19, 4, "ID", 1, 0, 4, 0, 0},
    {20, 4, "NAME", 0, 4, 30, 0, 0},
    {21, 4, "BORN", 3, 35, 4, 0, 0x0004},
};

// Uses two sessions: session_ is the handle that opens the database, options_ the object passed to
// the catalogue. Tests can therefore switch options without touching the session that holds the
// database open.
class ColumnsTest : public DatabaseFixture {
 protected:
  ColumnsTest() : DatabaseFixture(recmgr::testing::kDefaultProfile) {}

  // A session and C:\DB1 opened with its base dictionary made, and a session object of
  // the test's own for the catalogue's options; worker only.
  void openDb1() {
    session_ = beginSession();
    ASSERT_EQ(open(session_, "C:\\DB1", kCreateDictionary, &database_), 0);
    db_ = object(database_);
    ASSERT_NE(db_, nullptr);
    ASSERT_EQ(CSession::Create(nullptr, nullptr, nullptr, 4, &options_), 0);
  }
  // Undoes openDb1, with the database closed before the session that opened it. Tests call it
  // themselves at the end of their work, on the worker.
  void closeDb1() {
    options_->EndSession();
    EXPECT_EQ(RovaCloseDatabase(0, database_), 0);
    EXPECT_EQ(RovaEndSession(session_), 0);
  }
  // The option's text travels as an address in an integer argument, in the form "Name,value".
  void option(const char* text) { ASSERT_EQ(options_->SetOption(3, reinterpret_cast<intptr_t>(text), 0), 0); }

  uint32_t session_ = 0;
  uint32_t database_ = 0;
  CRecmgrDatabase* db_ = nullptr;
  CSession* options_ = nullptr;
};

// Builds columns directly, without rows in the file, so a wrong value here points at the
// derivation and not at the load.
TEST_F(ColumnsTest, DerivedValuesFollowTypeSizeDecimalsFlagsAndTheCompatibilityFlag) {
  struct Case {
    const char* what;
    uint8_t type;
    uint16_t size;
    uint8_t decimals;
    uint16_t flags;
    bool compat;
    int32_t code;
    int32_t length;    // -1: not checked
    int32_t precision;  // -1: not checked
  };
  // Neighbouring rows often differ in one input. The tinyint pair differs in flag 0x0008 alone and
  // gives 0x0E02 or 0x0102. The time pair differs in the session alone and gives length 6 or 8,
  // while decimal keeps its code and changes precision from 9 to 16.
  const Case cases[] = {
      {"tinyint unsigned", 1, 1, 0, 0, false, 0x0E02, 1, -1},
      {"tinyint signed", 1, 1, 0, 0x0008, false, 0x0102, 1, -1},
      {"scaled integer", 1, 4, 2, 0, false, 0x6167, 38, 8},
      {"8-byte unsigned", 14, 8, 0, 0, false, 0x0E67, 38, -1},
      {"scaled unsigned", 14, 4, 3, 0, false, 0x6E67, 38, -1},
      {"long string", 0, 300, 0, 0, false, 0x000C, 300, 0},
      {"binary string", 0, 10, 0, 0x1000, false, 0x0009, 10, -1},
      {"long binary string", 0, 300, 0, 0x1000, false, 0x0009, 300, -1},
      {"time", 4, 4, 0, 0, false, 0x0466, 6, 0},
      {"time, compatible", 4, 4, 0, 0, true, 0x000A, 8, 0},
      {"decimal", 5, 5, 0, 0, false, 0x0567, 38, 9},
      {"decimal, compatible", 5, 5, 0, 0, true, 0x0567, 38, 16},
      {"blob", 21, 10, 0, 0, false, 0x150C, 65500, 0},
      {"variable text", 13, 10, 0, 0, false, 0x0D0C, 6, 0},
      {"variable binary", 13, 10, 0, 0x1000, false, 0x0D0B, 10, 0},
      {"note", 12, 10, 0, 0, false, 0x0C0C, 9, 0},
      {"date", 3, 4, 0, 0, false, 0x0365, 6, 0},
      {"bit", 16, 1, 1, 0, false, 0x1001, 1, 0},
      {"timestamp", 20, 8, 0, 0, false, 0x1408, 16, 0},
      {"odd-sized float", 2, 6, 0, 0, false, 0x0200, 6, 0},
      {"unknown type", 99, 4, 0, 0, false, 0x6300, 4, 0},
  };
  onWorker([&] {
    openDb1();
    option("UseBookmarks,0");
    CSession* compatible = nullptr;
    ASSERT_EQ(CSession::Create(nullptr, nullptr, nullptr, 4, &compatible), 0);
    // Set on a separate session, so options_ keeps the flag off for the other cases.
    compatible->setAccessCompatibility();
    auto entry = entryFor(db_, 4, false);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      ColumnShape shape;
      shape.type = c.type;
      shape.size = c.size;
      shape.decimals = c.decimals;
      shape.flags = c.flags;
      auto column = MakeColumn(entry.get(), shape);
      CSession* session = c.compat ? compatible : options_;
      EXPECT_EQ(column->TypeCode(session), c.code);
      if (c.length >= 0) {
        EXPECT_EQ(column->Length(session), c.length);
      }
      if (c.precision >= 0) {
        EXPECT_EQ(column->Precision(session), c.precision);
      }
      // A null session must give the same as a session with the flag off, so the compatible cases
      // have nothing to compare with here.
      if (!c.compat) {
        EXPECT_EQ(column->TypeCode(nullptr), c.code) << "no session reads as the flag off";
        if (c.precision >= 0) {
          EXPECT_EQ(column->Precision(nullptr), c.precision) << "the main table";
        }
      }
    }
    compatible->EndSession();

    struct Flags {
      uint8_t type;
      uint16_t columnFlags;
      int32_t nullMode;
      uint32_t reported;
    };
    // Two independent effects add up: a column that takes no nulls reports 0x04, and type 14 adds
    // 0x400. So type 14 gives 0x424 without nulls and 0x420 with them.
    for (const Flags& f : {Flags{0, 0, 0, 0x24}, Flags{0, 0x4, 1, 0x20}, Flags{14, 0x4, 1, 0x420}, Flags{14, 0, 0, 0x424}}) {
      ColumnShape shape;
      shape.type = f.type;
      shape.size = 4;
      shape.flags = f.columnFlags;
      shape.nullMode = f.nullMode;
      EXPECT_EQ(MakeColumn(entry.get(), shape)->ReportedFlags(), f.reported) << int(f.type) << " " << f.nullMode;
    }
    closeDb1();
  });
}

// Loads three rows through Open and walks them with the cursor, comparing each answer with the
// column object found by name.
TEST_F(ColumnsTest, LoadReadsTheTablesRowsInRecordOrderAndTheCursorShowsThem) {
  onWorker([&] {
    openDb1();
    std::vector<RecmgrFieldRow> raw = kPeople;
    // A row of the next table directly behind the wanted ones in key order, where the load has to
    // stop.
    raw.push_back({22, 5, "OTHER", 0, 0, 10, 0, 0});
    ASSERT_EQ(WriteFieldRows(raw), 0);
    auto entry = entryFor(db_, 4, false);
    CColumns columns(entry.get(), options_);
    ASSERT_EQ(columns.Open(), 0);
    EXPECT_EQ(columns.GetCount(), 3) << "table 5's row is not loaded";
    // The last column, BORN, starts at 35 and is 4 long.
    EXPECT_EQ(entry->recordLength(), 39u);
    EXPECT_FALSE(entry->variableColumns());

    // A fresh cursor stands before the first row. The 77 shows that the refused read leaves the
    // buffer alone.
    int32_t untouched = 77;
    EXPECT_EQ(columns.RetrieveColumn(16, &untouched, sizeof untouched, nullptr, 0), kRecmgrNoFurtherEntry)
        << "before the first move";
    EXPECT_EQ(untouched, 77);

    struct Expected {
      const char* name;
      int32_t code, length, flags;
      int16_t precision;
      int32_t nullMode;
    };
    // BORN is the one row with flag 0x0004, hence null mode 1 and reported flags 0x20 where the
    // others have 0x24.
    const Expected expected[] = {
        {"ID", 0x0104, 4, 0x24, 0, 0}, {"NAME", 0x000A, 30, 0x24, 0, 0}, {"BORN", 0x0365, 6, 0x20, 0, 1}};
    std::set<int32_t> handles;
    // The restart already stands on the first row, so the loop moves at its end, not at its start.
    ASSERT_EQ(columns.Move(kRecmgrMoveRestart, 0, 0), 0);
    for (const Expected& e : expected) {
      SCOPED_TRACE(e.name);
      EXPECT_EQ(number(columns, 15), 3);
      EXPECT_EQ(text(columns, 16), e.name);
      EXPECT_EQ(number(columns, 18), e.code);
      EXPECT_EQ(number(columns, 19), e.length);
      EXPECT_EQ(number(columns, 20), e.flags);
      EXPECT_EQ(number16(columns, 22), e.precision);
      EXPECT_EQ(number(columns, 23), 0);
      const int32_t handle = number(columns, 17);
      EXPECT_NE(handle, 0);
      handles.insert(handle);
      const CColumnInfo* column = columns.FindByName(e.name);
      ASSERT_NE(column, nullptr);
      // The number the cursor shows must lead back to the very object in the list, not to a copy.
      EXPECT_EQ(RecmgrHandleFind(uint32_t(handle), RecmgrHandleKind::kColumn), column);
      EXPECT_EQ(column->nullMode(), e.nullMode);
      // Number 24 is not served: the read succeeds but changes neither the value nor the length.
      int32_t length = -5, value = 77;
      EXPECT_EQ(columns.RetrieveColumn(24, &value, sizeof value, &length, 0), 0) << "an unknown number";
      EXPECT_EQ(value, 77);
      EXPECT_EQ(length, -5);
      columns.Move(1, 0, 0);
    }
    // A set drops duplicates, so three entries prove that no two columns share a handle.
    EXPECT_EQ(handles.size(), 3u);
    // The loop's last move went past row 3, so there is no current row again.
    EXPECT_EQ(columns.RetrieveColumn(16, &untouched, sizeof untouched, nullptr, 0), kRecmgrNoFurtherEntry);

    RecmgrCursorInformation record;
    // The fill keeps a field that Describe forgot from passing as 0.
    std::memset(&record, 0x5A, sizeof record);
    CColumns::Describe(&record);
    EXPECT_EQ(record.first, 15);
    const int32_t announced[] = {16, 17, 18, 19, 20, 21, 22, 23, 28, 29};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(record.columns[i], announced[i]) << i;

    // The name is stored as NAME; the find ignores case.
    EXPECT_EQ(columns.FindById(20), columns.FindByName("name"));
    // Id 22 exists in the file, but its row belongs to table 5.
    EXPECT_EQ(columns.FindById(22), nullptr);
    EXPECT_EQ(columns.IndexOf(columns.FindByName("BORN")), 2);
    // GetAt counts from 0, so 3 is one past the last of three columns.
    EXPECT_EQ(columns.GetAt(3), nullptr);
    closeDb1();
  });
}

// Loads the same rows as the test above, but for an entry with the format mark. Columns without
// nulls become kNullNever and the nullable one kNullLegacy, where the unmarked table gave 0 and 1.
TEST_F(ColumnsTest, OnATableWithTheFormatMarkNullModesAreTheLegacyOnes) {
  onWorker([&] {
    openDb1();
    ASSERT_EQ(WriteFieldRows(kPeople), 0);
    auto entry = entryFor(db_, 4, true);
    CColumns columns(entry.get(), options_);
    ASSERT_EQ(columns.Open(), 0);
    EXPECT_EQ(columns.FindByName("ID")->nullMode(), kNullNever);
    EXPECT_EQ(columns.FindByName("NAME")->nullMode(), kNullNever);
    EXPECT_EQ(columns.FindByName("BORN")->nullMode(), kNullLegacy);
    closeDb1();
  });
}

// Covers what a load finds besides plain columns. Name rows must not be counted as columns, and
// the bookmark column appears in the cursor without being in the list.
TEST_F(ColumnsTest, ThePseudoColumnIndexNamesAndThePrimaryKeyLoadBeside) {
  onWorker([&] {
    openDb1();
    std::vector<RecmgrFieldRow> raw = kPeople;
    // In an index name row the fourth value is the index number. Numbers 2 and 0 are given, which
    // leaves a gap at 1.
    raw.push_back({23, 4, "BY_NAME", 255, 2, 0, 0, 0});
    raw.push_back({24, 4, "BY_ID", 255, 0, 0, 0, 0});
    raw.push_back({25, 4, "PK_PEOPLE", 227, 5, 0, 0, 1});
    // A second name gives the id of its column in the offset place: 20 is NAME. No column has id
    // 99, so LOST is dropped without an error.
    raw.push_back({26, 4, "FULL_NAME", 227, 20, 0, 0, 2});
    raw.push_back({27, 4, "LOST", 227, 99, 0, 0, 2});
    ASSERT_EQ(WriteFieldRows(raw), 0);
    auto entry = entryFor(db_, 4, false);
    ColumnShape bookmark;
    bookmark.type = 1;
    bookmark.size = 4;
    bookmark.id = uint16_t(CColumnInfo::kBookmarkId);
    bookmark.name = "_BOOKMARK";
    // The entry takes over the raw pointer, so the smart pointer has to let go of it.
    entry->setBookmarkColumn(MakeColumn(entry.get(), bookmark).release());
    EXPECT_TRUE(entry->bookmarkColumn()->isBookmark());
    CColumns columns(entry.get(), options_);
    ASSERT_EQ(columns.Open(), 0);
    EXPECT_EQ(columns.GetCount(), 3) << "UseBookmarks off";
    // The count is worked out at each call, so the switch takes effect without a reload.
    option("UseBookmarks,1");
    ASSERT_EQ(columns.GetCount(), 4);
    columns.Move(kRecmgrMoveRestart, 0, 0);
    // From row 1, three moves lead to row 4, one past the three listed columns, which is the
    // bookmark column.
    for (int i = 0; i < 3; ++i) columns.Move(1, 0, 0);
    EXPECT_EQ(text(columns, 16), "_BOOKMARK");
    EXPECT_EQ(number(columns, 18), 0x0104);
    EXPECT_EQ(number(columns, 19), 4);
    EXPECT_EQ(number(columns, 20), 0x24);
    EXPECT_EQ(number(columns, 15), 4);
    char name[21] = {};
    uint8_t description[40];
    // The pattern tells bytes that were written as 0 from bytes that were left alone.
    std::memset(description, 0x5A, sizeof description);
    ASSERT_EQ(columns.DescribeColumn(name, description), 0);
    EXPECT_STREQ(name, "_BOOKMARK");
    int32_t at0, at4, at8, at16;
    int16_t at12, at14;
    std::memcpy(&at0, description, 4);
    std::memcpy(&at4, description + 4, 4);
    std::memcpy(&at8, description + 8, 4);
    std::memcpy(&at12, description + 12, 2);
    std::memcpy(&at14, description + 14, 2);
    std::memcpy(&at16, description + 16, 4);
    EXPECT_EQ(at0, 40);
    EXPECT_EQ(at4, 0x0104);
    EXPECT_EQ(at8, 4);
    EXPECT_EQ(at12, 0) << "the main table has no digits for INTEGER";
    EXPECT_EQ(at14, 0);
    EXPECT_EQ(at16, 0x24);
    // The description has a hole: bytes 20 to 31 keep the caller's content, while the last eight
    // are cleared.
    for (int i = 20; i < 32; ++i) EXPECT_EQ(description[i], 0x5A) << i;
    for (int i = 32; i < 40; ++i) EXPECT_EQ(description[i], 0) << i;
    EXPECT_EQ(columns.FindById(CColumnInfo::kBookmarkId), nullptr) << "the search stops at the list's end";
    columns.Move(1, 0, 0);
    EXPECT_EQ(columns.DescribeColumn(name, description), kRecmgrNoFurtherEntry);

    EXPECT_EQ(columns.IndexNumberByName("by_id"), 0);
    EXPECT_EQ(columns.IndexNumberByName("BY_NAME"), 2);
    // PK_PEOPLE is not among the index names. It is found through the primary key's own name and
    // answers that number.
    EXPECT_EQ(columns.IndexNumberByName("PK_PEOPLE"), 5);
    EXPECT_EQ(columns.IndexNumberByName(""), -1);
    EXPECT_EQ(columns.IndexNumberByName("NOWHERE"), -1);
    EXPECT_STREQ(columns.primaryKeyName(), "PK_PEOPLE");
    EXPECT_EQ(columns.primaryKeyNumber(), 5);
    char* names = nullptr;
    int16_t count = 0;
    columns.ListIndexNames(&names, &count);
    // The highest number is 2, so there are three slots, the empty one included.
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(names, "BY_ID");
    EXPECT_STREQ(names + 21, "") << "the gap";
    // Slots are 21 bytes wide, so number 2 starts at byte 42.
    EXPECT_STREQ(names + 42, "BY_NAME");
    RecmgrRelease(names);
    EXPECT_STREQ(columns.FindByName("NAME")->secondName(), "FULL_NAME");
    EXPECT_EQ(columns.FindByName("LOST"), nullptr);
    closeDb1();
  });
}

// Two bit columns share the byte at 5, which must stay until no bit uses it. The note shows that
// variable columns neither count in the record length nor move.
TEST_F(ColumnsTest, BitColumnsKeepMaskOrderAndRemovalFreesOnlyWholeBytes) {
  onWorker([&] {
    openDb1();
    ASSERT_EQ(WriteFieldRows({
                  {30, 4, "A", 1, 0, 4, 0, 0x0004},
                  {31, 4, "HIGH", 16, 5, 1, 2, 0},
                  {32, 4, "LOW", 16, 5, 1, 1, 0},
                  {33, 4, "B", 0, 6, 10, 0, 0},
                  {34, 4, "NOTE", 12, 16, 20, 0, 0},
              }),
              0);
    auto entry = entryFor(db_, 4, false);
    CColumns columns(entry.get(), options_);
    ASSERT_EQ(columns.Open(), 0);
    EXPECT_TRUE(entry->variableColumns());
    // B ends the fixed part: offset 6 plus size 10.
    EXPECT_EQ(entry->recordLength(), 16u) << "the note is not counted";
    // The file has HIGH first, but at equal offsets the smaller decimals value, 1, sorts before 2.
    EXPECT_STREQ(columns.GetAt(1)->name(), "LOW");
    EXPECT_STREQ(columns.GetAt(2)->name(), "HIGH");

    // HIGH still uses the byte, so no offset and no length changes.
    EXPECT_EQ(columns.RemoveColumn("LOW"), 0);
    EXPECT_EQ(columns.FindByName("HIGH")->offset(), 5u);
    EXPECT_EQ(columns.FindByName("B")->offset(), 6u);
    EXPECT_EQ(columns.FindByName("NOTE")->offset(), 16u);
    EXPECT_EQ(entry->recordLength(), 16u);
    // RemoveColumn does not delete, so the pointer is fetched first and freed afterwards.
    CColumnInfo* a = columns.FindByName("A");
    ASSERT_EQ(columns.RemoveColumn("a"), 0);
    delete a;
    // A is nullable and so takes 4 bytes and an indicator. Removing it moves HIGH from 5 to 0 and
    // B from 6 to 1, and the length falls from 16 to 11.
    EXPECT_EQ(columns.FindByName("HIGH")->offset(), 0u);
    EXPECT_EQ(columns.FindByName("B")->offset(), 1u);
    EXPECT_EQ(columns.FindByName("NOTE")->offset(), 16u) << "variable columns stay";
    EXPECT_EQ(entry->recordLength(), 11u);
    EXPECT_EQ(columns.RemoveColumn("GONE"), kRecmgrNoSuchColumn);
    closeDb1();
  });
}

// Runs the same change with and without the format mark. The refusal must leave flags, mode,
// offset and length as they were.
TEST_F(ColumnsTest, MakeColumnNullableAddsAnIndicatorOrRefusesBeforeAnyChange) {
  onWorker([&] {
    openDb1();
    ASSERT_EQ(WriteFieldRows({
                  {30, 4, "A", 0, 0, 4, 0, 0},
                  {31, 4, "B", 1, 4, 4, 0, 0},
                  {32, 4, "C", 0, 8, 2, 0, 0},
                  {33, 4, "FLAG", 16, 10, 1, 1, 0},
                  {34, 4, "B2", 227, 31, 0, 0, 2},
                  {35, 4, "FLAG2", 227, 33, 0, 0, 2},
              }),
              0);
    // The change is made in memory only, so the second round loads the rows unchanged from the
    // file.
    for (bool formatMark : {false, true}) {
      SCOPED_TRACE(formatMark ? "format mark" : "no mark");
      auto entry = entryFor(db_, 4, formatMark);
      CColumns columns(entry.get(), options_);
      ASSERT_EQ(columns.Open(), 0);
      // An unknown second name has a status of its own, not kRecmgrNoSuchColumn.
      EXPECT_EQ(columns.MakeColumnNullable(options_, "NOBODY"), kRecmgrTableUnknown);
      CColumnInfo* b = columns.FindByName("B");
      // Kept for comparison, since the mode of a loaded column depends on the format mark.
      const int32_t mode = b->nullMode();
      const int32_t status = columns.MakeColumnNullable(options_, "b2");
      if (formatMark) {
        EXPECT_EQ(status, kRecmgrNoNullIndicatorHere);
        EXPECT_EQ(b->flags(), 0);
        EXPECT_EQ(b->nullMode(), mode);
        EXPECT_EQ(b->offset(), 4u);
        // FLAG at 10 with size 1 ends the record, and no indicator was added.
        EXPECT_EQ(entry->recordLength(), 11u);
        continue;
      }
      EXPECT_EQ(status, 0);
      EXPECT_EQ(b->flags(), kColumnNullable);
      EXPECT_EQ(b->nullMode(), kNullIndicator);
      EXPECT_TRUE(b->nullIndicatorAdded());
      EXPECT_EQ(columns.FindByName("A")->offset(), 0u);
      // The indicator goes in front of B, so B itself moves from 4 to 5. A lies before it and
      // stays.
      EXPECT_EQ(b->offset(), 5u);
      EXPECT_EQ(columns.FindByName("C")->offset(), 9u);
      EXPECT_EQ(entry->recordLength(), 12u);
      CColumnInfo* flag = columns.FindByName("FLAG");
      // A type that allows no nulls answers 0 and changes nothing, so success alone does not mean
      // the column became nullable.
      EXPECT_EQ(columns.MakeColumnNullable(options_, "FLAG2"), 0) << "BIT takes no nulls";
      EXPECT_EQ(flag->flags(), 0);
      EXPECT_EQ(flag->nullMode(), kNullNone);
      // Moved from 10 by the change to B, not by this call.
      EXPECT_EQ(flag->offset(), 11u);
      EXPECT_EQ(entry->recordLength(), 12u);
    }
    closeDb1();
  });
}

TEST_F(ColumnsTest, SetNullableChangesOnlyTablesWithTheFormatMark) {
  onWorker([&] {
    openDb1();
    for (bool formatMark : {false, true}) {
      auto entry = entryFor(db_, 4, formatMark);
      ColumnShape shape;
      shape.size = 4;
      auto column = MakeColumn(entry.get(), shape);
      const int32_t before = column->nullMode();
      // Without the mark the call is ignored, and the column does not count as changed either.
      column->SetNullable(true);
      if (!formatMark) {
        EXPECT_EQ(column->nullMode(), before);
        EXPECT_FALSE(column->changed());
        continue;
      }
      EXPECT_EQ(column->nullMode(), kNullLegacy);
      EXPECT_EQ(column->flags(), kColumnNullable);
      EXPECT_TRUE(column->changed());
      column->SetNullable(false);
      // Switching nulls off again gives kNullNone, not the kNullNever that a loaded column without
      // nulls has on such a table.
      EXPECT_EQ(column->nullMode(), kNullNone);
      EXPECT_EQ(column->flags(), 0);
    }
    closeDb1();
  });
}

// Works in three steps: an insert into an empty file, an insert after the highest possible id, and
// an insert whose name is taken. The last runs with tracing on to count the engine calls.
TEST_F(ColumnsTest, NewRowsTakeTheNextFreeIdAndATakenNameStopsTheInsert) {
  onWorker([&] {
    openDb1();
    // The ids expected below start at 1, which holds only without the rows the database was
    // created with.
    ASSERT_EQ(recmgr::testing::ClearFieldRows(), 0);
    auto entry = entryFor(db_, 4, false);
    CColumns columns(entry.get(), options_);
    ASSERT_EQ(columns.Open(), 0);
    ColumnShape shape;
    shape.name = "FIRST";
    shape.size = 10;
    shape.secondName = "ALIAS";
    auto first = MakeColumn(entry.get(), shape);
    ASSERT_EQ(columns.InsertColumnRow(first.get()), 0);
    EXPECT_EQ(first->id(), 1);
    std::vector<Row> after = rows("field.ddf");
    // One insert writes two rows, the column's with id 1 and its second name's with id 2. The
    // latter refers to the column by its id.
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(rowText(after[1], 4, 20), "ALIAS               ");
    EXPECT_EQ(after[1][24], 227);
    EXPECT_EQ(rowWord(after[1], 25), 1) << "the column's id";
    EXPECT_EQ(rowWord(after[1], 30), 2);

    // Puts a row at the top of the 16-bit id range, so that the next id has to wrap round.
    ASSERT_EQ(WriteFieldRows({{0xFFFF, 4, "TOP", 0, 0, 1, 0, 0}}), 0);
    shape.name = "SECOND";
    shape.secondName = nullptr;
    auto second = MakeColumn(entry.get(), shape);
    ASSERT_EQ(columns.InsertColumnRow(second.get()), 0);
    EXPECT_EQ(second->id(), 3) << "after 0xFFFF comes 1, which is taken, as is 2";

    EXPECT_EQ(columns.CheckNameUnused("second"), kRecmgrColumnExists);
    EXPECT_EQ(columns.CheckNameUnused("THIRD"), 0);
    ASSERT_EQ(recmgr::testing::ClearFieldRows(), 0);
    // Written past the catalogue, which has not loaded it. The name is still reported as used, so
    // the check reads the file and not the list.
    ASSERT_EQ(WriteFieldRows({{5, 4, "THIRD", 0, 0, 1, 0, 0}}), 0);
    EXPECT_EQ(columns.CheckNameUnused("THIRD"), kRecmgrColumnExists);
  });
  // Switched on between the two pieces of work, so the trace leaves out the calls made to set up
  // the rows.
  traceOn();
  onWorker([&] {
    auto entry = entryFor(db_, 4, false);
    CColumns columns(entry.get(), options_);
    ASSERT_EQ(columns.Open(), 0);
    ColumnShape shape;
    shape.name = "THIRD";
    auto third = MakeColumn(entry.get(), shape);
    EXPECT_EQ(columns.InsertColumnRow(third.get()), kTakenName);
  });
  size_t inserts = 0, reads = 0;
  for (const TraceLine& line : traceLines()) {
    inserts += line.op == 2;
    reads += line.op == 5;
  }
  // A single attempt: a taken id leads to another try with a new id, a taken name must not.
  EXPECT_EQ(inserts, 1u);
  EXPECT_EQ(reads, 1u);
  onWorker([&] { closeDb1(); });
}

// Changes rows one by one and reloads in between, so each check sees what reached the file. Rows
// of other tables must survive everything.
TEST_F(ColumnsTest, TheRowWritersChangeOnlyTheirRows) {
  onWorker([&] {
    openDb1();
    ASSERT_EQ(WriteFieldRows(kPeople), 0);
    // Tables 3 and 5 lie on both sides of table 4 in key order, so a delete that runs too far
    // either way is noticed.
    ASSERT_EQ(WriteFieldRows({{22, 5, "OTHER", 0, 0, 10, 0, 0}, {23, 3, "X", 0, 0, 1, 0, 0}}), 0);
    const size_t before = rows("field.ddf").size();
    auto entry = entryFor(db_, 4, false);
    CColumns columns(entry.get(), options_);
    ASSERT_EQ(columns.Open(), 0);

    ASSERT_EQ(columns.InsertIndexNameRow(1, "BY_NAME"), 0);
    ASSERT_EQ(columns.InsertKeyNameRow(0, "PK"), 0);
    EXPECT_STREQ(columns.primaryKeyName(), "PK");
    ASSERT_EQ(columns.InsertSecondNameRow("NAME", "FULL"), 0);
    EXPECT_EQ(columns.InsertSecondNameRow("NOBODY", "X"), kRecmgrNoSuchColumn);
    CColumnInfo* born = columns.FindByName("BORN");
    // Changes the offset in memory only; RewriteOffset then carries it to the row.
    born->setOffset(40);
    ASSERT_EQ(columns.RewriteOffset(born), 0);
    ASSERT_EQ(columns.RewriteFlagsById(19, 0x0001), 0);
    // The reload releases the old column objects. `born` is not valid after this, and later lines
    // look their columns up again.
    ASSERT_EQ(columns.Load(), 0);
    EXPECT_EQ(columns.FindByName("BORN")->offset(), 40u);
    EXPECT_EQ(columns.FindByName("ID")->flags(), 0x0001);
    EXPECT_EQ(columns.IndexNumberByName("BY_NAME"), 1);
    EXPECT_EQ(columns.IndexNumberByName("PK"), 0);
    EXPECT_STREQ(columns.FindByName("NAME")->secondName(), "FULL");

    CColumnInfo* name = columns.FindByName("NAME");
    // The new flags are set on the object first, as the rewrite takes them from there.
    name->setFlags(0x1000);
    ASSERT_EQ(columns.RewriteColumnFlags(name), 0);
    // The second name is dropped from memory along with the rewrite.
    EXPECT_EQ(name->secondName(), nullptr);
    ASSERT_EQ(columns.DeleteIndexNameRow(1), 0);
    EXPECT_EQ(columns.IndexNumberByName("BY_NAME"), -1);
    // The second call finds no row, which counts as done.
    ASSERT_EQ(columns.DeleteIndexNameRow(1), 0) << "a missing row is no error";
    ASSERT_EQ(columns.ForgetKeyName("PK"), 0);
    EXPECT_EQ(columns.primaryKeyNumber(), -1);
    ASSERT_EQ(columns.DeleteColumnRow(columns.FindByName("ID")), 0);
    ASSERT_EQ(columns.Load(), 0);
    EXPECT_EQ(columns.FindByName("ID"), nullptr);
    EXPECT_EQ(columns.FindByName("NAME")->flags(), 0x1000);
    // NAME and BORN are left; index, key and second name rows do not count as columns.
    EXPECT_EQ(columns.GetCount(), 2);

    ASSERT_EQ(columns.DeleteTableColumnRows(4), 0);
    std::vector<Row> after = rows("field.ddf");
    for (const Row& row : after) EXPECT_NE(rowWord(row, 2), 4) << rowText(row, 4, 20);
    // The earlier count had three rows of table 4. The name rows added since belong to table 4 too
    // and go with them, so just those three are missing.
    EXPECT_EQ(after.size(), before - 3) << "every row of the other tables stays";
    EXPECT_EQ(columns.DeleteTableColumnRows(4), 0);
    closeDb1();
  });
}

// Shows the lifetime of a column's own collating handle: usable for comparisons while the column
// exists, refused once it is deleted.
TEST_F(ColumnsTest, CollatingAndDefaultColumnsAnswerTheirHandleAndAddress) {
  onWorker([&] {
    openDb1();
    auto entry = entryFor(db_, 4, false);
    auto sequence = upperSequence();
    ColumnShape noCase;
    noCase.flags = 0x0001;
    noCase.name = "NOCASE";
    noCase.sequence = sequence.data();
    ColumnShape ordered;
    ordered.name = "ORDERED";
    ordered.offset = 1;
    ordered.sequence = sequence.data();
    ordered.defaultValue = "unknown";
    ColumnShape plain;
    plain.name = "PLAIN";
    plain.offset = 2;
    RecmgrArray*& list = entry->columnsSlot();
    // The columns are made by hand and not read from the file, so the test creates the list that
    // Open would have made.
    list = RecmgrNewElementList(false);
    CColumns columns(entry.get(), options_);
    for (const ColumnShape* shape : {&noCase, &ordered, &plain})
      ASSERT_EQ(columns.Add(MakeColumn(entry.get(), *shape).release()), 0);

    columns.Move(kRecmgrMoveRestart, 0, 0);
    // Flag 0x0001 gives the fixed handle 1, although this column was given a sequence as well.
    EXPECT_EQ(number(columns, 29), 1);
    int64_t address = -1;
    int32_t length = 0;
    // A column without a default answers address 0, yet still reports the 8 bytes written.
    EXPECT_EQ(columns.RetrieveColumn(33, &address, sizeof address, &length, 0), 0);
    EXPECT_EQ(address, 0);
    EXPECT_EQ(length, 8);
    columns.Move(1, 0, 0);
    const uint32_t handle = uint32_t(number(columns, 29));
    EXPECT_GT(handle, 1u);
    EXPECT_EQ(handle, columns.FindByName("ORDERED")->CollatingHandle());
    int32_t result = 99;
    // The handle from the cursor works in a session's comparison: the sequence maps both texts to
    // capitals, so the result is 0, equal.
    EXPECT_EQ(options_->StringCompare("abc", int32_t(handle), "ABC", &result), 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(columns.RetrieveColumn(33, &address, sizeof address, nullptr, 0), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(static_cast<intptr_t>(address)), "unknown");
    columns.Move(1, 0, 0);
    EXPECT_EQ(number(columns, 29), 0);

    CColumnInfo* gone = columns.FindByName("ORDERED");
    // Taking the column out of the list is not enough; the delete that follows is what ends it,
    // and its handle with it.
    ASSERT_EQ(columns.RemoveColumn("ORDERED"), 0);
    delete gone;
    result = 42;
    EXPECT_EQ(options_->StringCompare("abc", int32_t(handle), "ABC", &result), kRecmgrBadCollatingSequence);
    // The refused comparison leaves the result as it was.
    EXPECT_EQ(result, 42);
    closeDb1();
  });
}

// The code-page switch of a database opened with its OEM flag: a recording pair sees
// the bytes a fetch placed and the length a store wrote, for text columns only, and
// nothing for binary columns or a database opened without the flag.
std::vector<std::string> g_codePageCalls;
// Notes the bytes it is shown and converts nothing, so the values compared later are those the
// store wrote.
int RecordToAnsi(const char* bytes, char*, uint32_t length) {
  g_codePageCalls.push_back("ansi " + std::string(bytes, length));
  return 1;
}
// Notes the length alone; the stored bytes are compared separately.
int RecordToOem(const char*, char*, uint32_t length) {
  g_codePageCalls.push_back("oem " + std::to_string(length));
  return 1;
}

// Stores and fetches "AB" through a five-byte column of several types, once with the OEM flag and
// once without. The stored bytes must be equal both times; only the recorded calls may differ.
TEST_F(ColumnsTest, TextValuesSwitchCodePagesOnlyOnAnOemDatabase) {
  onWorker([&] {
    struct Case {
      uint8_t type;
      uint16_t flags;
      std::vector<uint8_t> stored;
      std::vector<std::string> calls;
    };
    // A store reports the full width of 5 for text types. A fetch reports the value alone: type 0
    // keeps its blanks, type 10 takes the 2 in its first byte as the length, and type 11 stops at
    // the zero.
    const Case cases[] = {
        {0, 0, {'A', 'B', ' ', ' ', ' '}, {"oem 5", "ansi AB   "}},
        {10, 0, {2, 'A', 'B', 0, 0}, {"oem 5", "ansi AB"}},
        {11, 0, {'A', 'B', 0, 0, 0}, {"oem 5", "ansi AB"}},
        {0, kColumnBinary, {'A', 'B', 0, 0, 0}, {}},
        {1, kColumnSigned, {'A', 'B', 0, 0, 0}, {}},
    };
    for (const bool oem : {true, false}) {
      session_ = beginSession();
      ASSERT_EQ(open(session_, "C:\\DB1", kCreateDictionary | (oem ? CRecmgrDatabase::kOpenModeOem : 0), &database_), 0);
      db_ = object(database_);
      ASSERT_NE(db_, nullptr);
      ASSERT_EQ(db_->oemFlag(), oem);
      const auto table = entryFor(db_, 4, false);
      RecmgrSetCodePagePair(RecordToAnsi, RecordToOem);
      for (const Case& c : cases) {
        recmgr::testing::ColumnShape shape;
        shape.type = c.type;
        shape.size = 5;
        shape.flags = c.flags;
        const auto column = recmgr::testing::MakeColumn(table.get(), shape);
        // Emptied for each case, so the calls compared below are those of one store and one fetch.
        g_codePageCalls.clear();
        // The fill is neither blank nor 0, so padding that was not written would show.
        std::vector<uint8_t> target(5, 0xEE);
        ASSERT_EQ(column->StoreValue(nullptr, "AB", 2, target.data(), 5), 0);
        EXPECT_EQ(target, c.stored) << int(c.type);
        std::vector<uint8_t> buffer(16, 0xEE);
        uint32_t length = 0;
        ASSERT_EQ(column->FetchValue(nullptr, target.data(), buffer.data(), c.type == 1 ? 5 : 16, &length), 0);
        EXPECT_EQ(g_codePageCalls, oem ? c.calls : std::vector<std::string>{}) << int(c.type) << " " << oem;
      }
      // The pair is set for the whole library, not for one database, so it is taken out before
      // another round or test runs.
      RecmgrSetCodePagePair(nullptr, nullptr);
      EXPECT_EQ(RovaCloseDatabase(0, database_), 0);
      EXPECT_EQ(RovaEndSession(session_), 0);
    }
  });
}

}  // namespace

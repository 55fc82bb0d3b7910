// The indexes catalogue against the engine stand-in: the load of index.ddf rows written
// raw, the bookmark pseudo-index and the index-information cursor. Every test runs under
// the default version profile and under URI naming.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "recmgr/dict/column_info.h"
#include "recmgr/dict/columns.h"
#include "recmgr/dict/engine_key_spec.h"
#include "recmgr/dict/indexes.h"
#include "recmgr/dict/recmgr_table.h"
#include "recmgr/dict/testing/column_fixture.h"
#include "recmgr/dict/testing/customer_fixture.h"
#include "recmgr/status_codes.h"

namespace {

using recmgr::testing::DictionaryFixture;
using recmgr::testing::Row;
using recmgr::testing::WriteFieldRows;
using recmgr::testing::WriteRawRows;

// Builds a 10-byte index.ddf row for table 4: table, field, index number, segment number and
// segment flags, each a two-byte word with the low byte first. Flags 0x0182 thus end the row as
// 0x82, 0x01. The casts keep one byte each, so the words come out alike on a host of either byte
// order.
Row indexRow(uint16_t field, uint16_t number, uint16_t part, uint16_t flags) {
  return {4, 0, uint8_t(field), uint8_t(field >> 8), uint8_t(number), uint8_t(number >> 8), uint8_t(part),
          uint8_t(part >> 8), uint8_t(flags), uint8_t(flags >> 8)};
}

// One cursor row as the six announced columns 31, 32, 34, 35, 36 and 37 give it. The cursor works
// per segment, so an index over two columns yields two of these with the same name.
struct CursorRow {
  std::string name;
  int32_t flags;
  int32_t part;
  int32_t handle;
  int32_t descending;
  std::string column;
  bool operator==(const CursorRow&) const = default;
};

// Found by GoogleTest when a comparison fails. The flags print in hexadecimal and the stream goes
// back to decimal before the segment number, which would otherwise print in hexadecimal too.
std::ostream& operator<<(std::ostream& os, const CursorRow& r) {
  return os << r.name << " 0x" << std::hex << r.flags << std::dec << " " << r.part << " " << r.handle << " "
            << r.descending << " " << r.column;
}

// Restarts the cursor and then steps it with code 1 until a move answers nonzero, so the cursor
// stands past its rows afterwards and a caller must restart it before reading a column. A move
// that fails ends the list just as the end does, which is why the tests compare whole lists.
std::vector<CursorRow> cursorRows(CIndexes& cursor) {
  std::vector<CursorRow> out;
  for (uint32_t code = kRecmgrMoveRestart; cursor.Move(code, 0, 0) == 0; code = 1) {
    CursorRow r{};
    char text[32] = {};
    cursor.RetrieveColumn(31, text, sizeof text, nullptr, 0);
    r.name = text;
    cursor.RetrieveColumn(32, &r.flags, sizeof r.flags, nullptr, 0);
    cursor.RetrieveColumn(34, &r.part, sizeof r.part, nullptr, 0);
    cursor.RetrieveColumn(35, &r.handle, sizeof r.handle, nullptr, 0);
    cursor.RetrieveColumn(36, &r.descending, sizeof r.descending, nullptr, 0);
    char column[32] = {};
    cursor.RetrieveColumn(37, column, sizeof column, nullptr, 0);
    r.column = column;
    out.push_back(r);
  }
  return out;
}

// The base depends on the version parameter, so the tests and helpers must reach inherited members
// through this->. Without it the names are not looked up in the base.
template <class Version>
class IndexesTest : public recmgr::testing::CustomerFixture<Version> {
 protected:
  // Switches the pseudo-index for the session the cursors are opened with. The option travels as a
  // pointer to "name,value" text cast to an integer. A failed ASSERT here leaves only this helper,
  // and the calling test runs on with the old setting.
  void bookmarks(bool on) {
    ASSERT_EQ(this->opening_->SetOption(3, reinterpret_cast<intptr_t>(on ? "UseBookmarks,1" : "UseBookmarks,0"), 0),
              0);
  }
  int32_t handleOf(const char* column) { return int32_t(this->column(column)->handle()); }
};

TYPED_TEST_SUITE(IndexesTest, recmgr::testing::CustomerVersions);

// Index 1 has three segments and only the middle one names field 99, which the table does not
// have. The whole index must go, since a key that lacks one of its columns would describe another
// order than the file's.
TYPED_TEST(IndexesTest, TheLoadHidesAnIndexOverAMissingColumnAndNamesTheUnnamed) {
  this->withCustomer([&] {
    ASSERT_EQ(WriteRawRows("C:\\DB1\\index.ddf",
                           {indexRow(19, 0, 0, 0x0182), indexRow(20, 1, 0, 0x01B3), indexRow(99, 1, 1, 0x0183),
                            indexRow(21, 1, 2, 0x0183), indexRow(20, 2, 0, 0x01A3)}),
              0);
    // Only index 0 gets a name row: type 255 marks an index name and the value after it is the
    // index number. Index 2 stays unnamed, so the cursor makes up "key2" from its number.
    ASSERT_EQ(WriteFieldRows({{30, 4, "BYID", 255, 0, 0, 0, 0}}), 0);
    // The rows are written behind the entry's back, so it has to be made again before the segment
    // list and the names reflect them. The same order of write, remake, open cursor holds in the
    // later tests.
    this->remake();
    this->bookmarks(false);
    CIndexes cursor(this->entry_.get(), this->opening_, nullptr);
    const std::vector<CursorRow> expected = {
        {"BYID", 0x00010041, 0, this->handleOf("ID"), 0, "ID"},
        {"key2", 0x00000000, 0, this->handleOf("NAME"), 0, "NAME"},
    };
    EXPECT_EQ(cursorRows(cursor), expected);
    EXPECT_EQ(cursor.CountSegments(1), 0) << "index 1 is hidden whole";
    EXPECT_NE(this->column("NAME")->flags() & kColumnNoCase, 0) << "a case-insensitive segment marks its column";
    EXPECT_EQ(this->column("ID")->flags() & kColumnNoCase, 0);
    EXPECT_EQ(this->entry_->bookmarkSegment(), nullptr) << "BYID is unique";
  });
}

// Three states in turn: no index with the option on gives the pseudo-index alone, the option off
// gives no row, and an index that allows duplicates leaves the pseudo-index in place as the last
// row.
TYPED_TEST(IndexesTest, TheBookmarkPseudoIndexFollowsWhenNoIndexIsUnique) {
  this->withCustomer([&] {
    this->bookmarks(true);
    {
      CIndexes cursor(this->entry_.get(), this->opening_, nullptr);
      const std::vector<CursorRow> rows = cursorRows(cursor);
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0].name, "_BOOKMARK");
      ASSERT_NE(cursor.Segment(kBookmarkIndex, 0), nullptr);
      EXPECT_EQ(cursor.Segment(kBookmarkIndex, 0)->column()->id(), CColumnInfo::kBookmarkId);
      EXPECT_EQ(cursor.CountSegments(kBookmarkIndex), 1);
    }
    // No remake comes between this and the previous cursor: the session's option alone decides
    // whether the same entry shows the pseudo-index.
    this->bookmarks(false);
    {
      CIndexes cursor(this->entry_.get(), this->opening_, nullptr);
      EXPECT_EQ(cursor.GetCount(), 0);
    }
    // Flags 0x0183 have the low bit set, which allows duplicates, where the unique BYID elsewhere
    // has 0x0182. BYBORN therefore does not stand in for the pseudo-index.
    ASSERT_EQ(WriteRawRows("C:\\DB1\\index.ddf", {indexRow(21, 0, 0, 0x0183)}), 0);
    ASSERT_EQ(WriteFieldRows({{30, 4, "BYBORN", 255, 0, 0, 0, 0}}), 0);
    this->remake();
    this->bookmarks(true);
    CIndexes cursor(this->entry_.get(), this->opening_, nullptr);
    const std::vector<CursorRow> rows = cursorRows(cursor);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (CursorRow{"BYBORN", 0x00010000, 0, this->handleOf("BORN"), 0, "BORN"}));
    EXPECT_EQ(rows[1].name, "_BOOKMARK");
  });
}

// The cursor's name is matched without regard to case, "byborn" finding BYBORN. Its first segment
// has flags 0x01C3, which is 0x0183 with 0x0040 added, and that bit comes out as descending 1 in
// column 36 while the index flags in column 32 stay 0x00010000.
TYPED_TEST(IndexesTest, ANamedCursorShowsItsIndexOnlyAndAnUnknownNameNone) {
  this->withCustomer([&] {
    ASSERT_EQ(WriteRawRows("C:\\DB1\\index.ddf",
                           {indexRow(19, 0, 0, 0x0182), indexRow(21, 1, 0, 0x01C3), indexRow(20, 1, 1, 0x0183)}),
              0);
    ASSERT_EQ(WriteFieldRows({{30, 4, "BYID", 255, 0, 0, 0, 0}, {31, 4, "BYBORN", 255, 1, 0, 0, 0}}), 0);
    this->remake();
    CIndexes named(this->entry_.get(), this->opening_, "byborn");
    // The odd starting value shows what CheckNamed writes: 77 must survive when the index exists
    // and become 0 when it does not. A caller may therefore store its handle first and check the
    // name after.
    uint32_t handle = 77;
    EXPECT_EQ(named.CheckNamed(&handle), 0);
    EXPECT_EQ(handle, 77u);
    const std::vector<CursorRow> rows = cursorRows(named);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (CursorRow{"BYBORN", 0x00010000, 0, this->handleOf("BORN"), 1, "BORN"}));
    EXPECT_EQ(rows[1].column, "NAME");
    EXPECT_EQ(named.CountSegments(1), 2);
    EXPECT_EQ(named.Segment(1, 1)->column(), this->column("NAME"));
    EXPECT_EQ(named.Segment(1, 2), nullptr);
    EXPECT_FALSE(named.HasPrimaryMark());

    // Needed because cursorRows has run the cursor past its last row.
    ASSERT_EQ(named.Move(kRecmgrMoveRestart, 0, 0), 0);
    // Three bytes cannot hold "BORN", so the text is cut to "BO" and the last byte goes to the
    // terminator. Comparing all three bytes checks the terminator as well as the letters.
    char cut[3] = {'x', 'x', 'x'};
    named.RetrieveColumn(37, cut, sizeof cut, nullptr, 0);
    EXPECT_EQ(std::string(cut, 3), std::string("BO\0", 3));

    CIndexes unknown(this->entry_.get(), this->opening_, "NOPE");
    handle = 77;
    EXPECT_EQ(unknown.CheckNamed(&handle), kRecmgrUnknownIndex);
    EXPECT_EQ(handle, 0u);
  });
}

}  // namespace

namespace {

// A fixture of its own lets these tests register as a separate typed suite with the same helpers
// and the same list of versions.
template <class Version>
class CreateIndexTest : public IndexesTest<Version> {};
TYPED_TEST_SUITE(CreateIndexTest, recmgr::testing::CustomerVersions);

// One key segment as the engine reports it. Positions count from 1: ID is at 1 with length 4, and
// the value of BORN at 36 with length 4 ends at 39, the record length given to MakeDataFile.
struct KeySeg {
  uint16_t position, length, flags;
  uint8_t type;
  bool operator==(const KeySeg&) const = default;
};

std::ostream& operator<<(std::ostream& os, const KeySeg& s) {
  return os << "[" << s.position << ", " << s.length << ", 0x" << std::hex << s.flags << std::dec << ", "
            << int(s.type) << "]";
}

// Skips the 16 bytes of file data at the front and reads 16-byte segment entries until one has
// position 0 or the buffer has no whole entry left. Within an entry the position is at 0, the
// length at 2, the flags at 4 and the type at 10.
std::vector<KeySeg> keySegments(const Row& stat) {
  std::vector<KeySeg> out;
  for (size_t at = 16; at + 16 <= stat.size() && stat[at] | stat[at + 1]; at += 16)
    out.push_back({uint16_t(stat[at] | stat[at + 1] << 8), uint16_t(stat[at + 2] | stat[at + 3] << 8),
                   uint16_t(stat[at + 4] | stat[at + 5] << 8), stat[at + 10]});
  return out;
}

// Follows two new indexes through each place that must agree: the index.ddf rows, the name row,
// the engine's keys, the cursor and, after a remake, the lists read back from the files.
TYPED_TEST(CreateIndexTest, IndexesGetTheirRowsTheirNameAndAnEngineKey) {
  this->withCustomer([&] {
    ASSERT_EQ(recmgr::testing::MakeDataFile("C:\\DB1\\CUSTOMER.vkd", 39), 0);
    this->bookmarks(false);
    CIndexes indexes(this->entry_.get(), this->opening_, nullptr);
    this->traceOn();
    // The column list has zeros inside it, so the string is built with an explicit length: "ID",
    // its terminator and the terminator of the empty last item make 4. The temporary lives until
    // the call has returned, which is long enough for the pointer.
    ASSERT_EQ(indexes.CreateIndex("BYID", kIndexUnique, std::string("ID\0\0", 4).c_str()), 0);
    // Operation 15 is left out because opening a file asks for statistics as well. What remains
    // must be exactly these four in this order, with operation 31, the one that makes the key,
    // issued once.
    std::vector<uint32_t> ops;
    for (const recmgr::testing::TraceLine& line : this->traceLines())
      if (line.path.find("CUSTOMER.vkd") != std::string::npos && line.op != 15) ops.push_back(line.op);
    EXPECT_EQ(ops, (std::vector<uint32_t>{14, 0, 31, 1})) << "the statistics an open takes aside";
    for (const recmgr::testing::TraceLine& line : this->traceLines()) {
      // The low byte of the key number carries 128 plus the index number, so index 0 asks for 128.
      // Naming the number keeps the engine's numbering in step with index.ddf.
      if (line.op == 31) {
        EXPECT_EQ(line.key & 0xFF, 128);
      }
      if (line.op == 14 && line.path.find("CUSTOMER.vkd") != std::string::npos) {
        EXPECT_EQ(line.key, -126);
      }
    }
    ASSERT_EQ(indexes.CreateIndex("BYBORN", 0, std::string("BORN\0\0", 6).c_str()), 0);

    std::vector<Row> rows;
    for (const Row& r : this->rows("index.ddf"))
      if (r[0] == 4 && r[1] == 0) rows.push_back(r);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (Row{4, 0, 19, 0, 0, 0, 0, 0, 0x82, 0x01}));
    EXPECT_EQ(rows[1], (Row{4, 0, 21, 0, 1, 0, 0, 0, 0x83, 0x01}));
    bool named = false;
    for (const Row& r : this->rows("field.ddf"))
      named |= DictionaryFixture::text(r, 4, 4) == "BYID" && r[24] == 255 && DictionaryFixture::word(r, 25) == 0;
    EXPECT_TRUE(named);
    const Row stat = this->stat("CUSTOMER.vkd");
    ASSERT_FALSE(stat.empty());
    EXPECT_EQ(stat[4], 2) << "two keys";
    // BORN has a null indicator, so its index takes two engine segments: the single byte at 35 and
    // then the four value bytes at 36. Two indexes thus make three segments, though index.ddf
    // holds one row for each.
    EXPECT_EQ(keySegments(stat), (std::vector<KeySeg>{{1, 4, 0x0102, 1}, {35, 1, 0x0153, 255}, {36, 4, 0x0103, 3}}));

    const std::vector<CursorRow> expected = {
        {"BYID", 0x00010041, 0, this->handleOf("ID"), 0, "ID"},
        {"BYBORN", 0x00010000, 0, this->handleOf("BORN"), 0, "BORN"},
    };
    EXPECT_EQ(cursorRows(indexes), expected);
    RecmgrCursorInformation record;
    // Filling the record first makes untouched bytes recognisable: after the six announced columns
    // the seventh slot must still read 0x5A5A5A5A.
    std::memset(&record, 0x5A, sizeof record);
    indexes.Describe(&record);
    EXPECT_EQ(record.first, 2) << "the row count";
    const int32_t announced[] = {31, 32, 34, 35, 36, 37};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(record.columns[i], announced[i]) << i;
    EXPECT_EQ(record.columns[6], 0x5A5A5A5A) << "the rest as it was";
    CIndexes byBorn(this->entry_.get(), this->opening_, "BYBORN");
    byBorn.Describe(&record);
    EXPECT_EQ(record.first, 1);
    this->remake();
    CIndexes reloaded(this->entry_.get(), this->opening_, nullptr);
    EXPECT_EQ(cursorRows(reloaded).size(), 2u) << "as stored";
  });
}

// First come definitions refused for their name, column or collation, then one that is sound but
// whose engine key fails. They share one collection, so anything an earlier failure left behind
// would show in the counts at the end.
TYPED_TEST(CreateIndexTest, AFailureLeavesTheDictionaryAndTheListsUnchanged) {
  this->withCustomer([&] {
    ASSERT_EQ(recmgr::testing::MakeDataFile("C:\\DB1\\CUSTOMER.vkd", 39), 0);
    ASSERT_EQ(WriteFieldRows({{40, 4, "PHOTO", 21, 39, 10, 0, 0}}), 0);
    this->remake();
    std::vector<uint8_t> upper(265, 0);
    upper[0] = 0xAC;
    std::memcpy(upper.data() + 1, "UPPER", 5);
    // The two sequences carry the same name and differ only in the byte at 100. NAME and ID must
    // still be refused together, so a comparison by the sequence's name alone would not do.
    std::vector<uint8_t> lower = upper;
    lower[100] = 1;
    this->column("NAME")->setCollatingSequence(upper.data());
    this->column("ID")->setCollatingSequence(lower.data());
    this->column("BORN")->setFlags(uint16_t(this->column("BORN")->flags() | kColumnNoCase));
    {
      // The file exists and is a full 265 bytes, so the refusal of "BORN\tOTHER" comes from the
      // clash with the column's case-insensitive flag and not from a file that cannot be read. The
      // list gives the name without its extension.
      std::ofstream file(this->hostPath("C:\\DB1\\OTHER.alt"), std::ios::binary);
      file.write(reinterpret_cast<const char*>(lower.data()), 265);
    }
    const struct {
      const char* what;
      const char* name;
      std::string list;
      int32_t status;
    } cases[] = {
        {"empty name", "", std::string("ID\0\0", 4), kRecmgrBadIndexName},
        {"21 characters", "ABCDEFGHIJKLMNOPQRSTU", std::string("ID\0\0", 4), kRecmgrBadIndexName},
        {"unknown column", "X", std::string("NOPE\0\0", 6), kRecmgrNoSuchColumn},
        {"blob column", "X", std::string("PHOTO\0\0", 7), kRecmgrColumnNotIndexable},
        {"_CASE over a sequence", "X", std::string("NAME\t_CASE\0\0", 12), kRecmgrSequenceAgainstCase},
        {"a file over no case", "X", std::string("BORN\tOTHER\0\0", 12), kRecmgrSequenceAgainstCase},
        {"two sequences", "X", std::string("NAME\0ID\0\0", 9), kRecmgrSequencesDiffer},
    };
    CIndexes indexes(this->entry_.get(), this->opening_, nullptr);
    const size_t fieldRows = this->rows("field.ddf").size();
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(indexes.CreateIndex(c.name, 0, c.list.c_str()), c.status);
    }
    // The fault hits operation 31 on the data file. The index.ddf rows and the name row belong to
    // the same transaction as the key, so neither may remain, and the segment list must not have
    // changed either.
    ASSERT_EQ(this->control({"fault", "op", "31", "--path", "C:\\DB1\\*CUSTOMER.vkd", "5", "1"}), 0);
    EXPECT_EQ(indexes.CreateIndex("BYID", kIndexUnique, std::string("ID\0\0", 4).c_str()), -4994);
    for (const Row& r : this->rows("index.ddf")) EXPECT_FALSE(r[0] == 4 && r[1] == 0) << "no index row";
    EXPECT_EQ(this->rows("field.ddf").size(), fieldRows) << "no name row";
    EXPECT_EQ(indexes.CountSegments(0), 0);
    EXPECT_EQ(indexes.GetCount(), 0);
  });
}

// The pseudo-index exists only in memory, so it has to be worked out again after each create and
// drop. BYBORN allows duplicates and leaves it in place, BYID removes it, and dropping BYID under
// a lower-case name brings it back.
TYPED_TEST(CreateIndexTest, AUniqueIndexRemovesTheBookmarkIndexAndItsDropBringsItBack) {
  this->withCustomer([&] {
    ASSERT_EQ(recmgr::testing::MakeDataFile("C:\\DB1\\CUSTOMER.vkd", 39), 0);
    this->bookmarks(true);
    CIndexes indexes(this->entry_.get(), this->opening_, nullptr);
    ASSERT_EQ(indexes.CreateIndex("BYBORN", 0, std::string("BORN\0\0", 6).c_str()), 0);
    auto names = [&] {
      std::vector<std::string> out;
      for (const CursorRow& r : cursorRows(indexes)) out.push_back(r.name);
      return out;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"BYBORN", "_BOOKMARK"}));
    ASSERT_EQ(indexes.CreateIndex("BYID", kIndexUnique, std::string("ID\0\0", 4).c_str()), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"BYBORN", "BYID"}));
    EXPECT_EQ(indexes.CountSegments(kBookmarkIndex), 0);

    EXPECT_EQ(indexes.DropIndex("NOPE"), kRecmgrUnknownIndex);
    ASSERT_EQ(indexes.DropIndex("byid"), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"BYBORN", "_BOOKMARK"}));
    // One row remains in index.ddf although the cursor shows two: the pseudo-index has no row in
    // the file. After the remake the count is 2 again, for BYBORN from its row and the
    // pseudo-index made anew.
    size_t rows = 0;
    for (const Row& r : this->rows("index.ddf")) rows += r[0] == 4 && r[1] == 0;
    EXPECT_EQ(rows, 1u);
    for (const Row& r : this->rows("field.ddf")) EXPECT_NE(DictionaryFixture::text(r, 4, 4), "BYID");
    EXPECT_EQ(this->stat("CUSTOMER.vkd")[4], 1) << "the data file's key went with it";
    this->remake();
    CIndexes reloaded(this->entry_.get(), this->opening_, nullptr);
    EXPECT_EQ(reloaded.GetCount(), 2);
  });
}

// A unique index over exactly the key's columns already exists, so making PK only marks it.
// Dropping PK takes the mark away and keeps the index, which is why both original indexes are
// still there after the reload.
TYPED_TEST(CreateIndexTest, APrimaryKeyOverAUniqueIndexMarksItWithoutANewKey) {
  this->withCustomer([&] {
    ASSERT_EQ(recmgr::testing::MakeDataFile("C:\\DB1\\CUSTOMER.vkd", 39), 0);
    this->bookmarks(false);
    CIndexes indexes(this->entry_.get(), this->opening_, nullptr);
    ASSERT_EQ(indexes.CreateIndex("BYID", kIndexUnique, std::string("ID\0\0", 4).c_str()), 0);
    ASSERT_EQ(indexes.CreateIndex("BYBORN", kIndexUnique, std::string("BORN\0\0", 6).c_str()), 0);
    this->traceOn();
    ASSERT_EQ(indexes.CreateIndex("PK", kIndexPrimary, std::string("ID\0\0", 4).c_str()), 0);
    for (const recmgr::testing::TraceLine& line : this->traceLines()) EXPECT_NE(line.op, 31u) << "no new key";
    bool marked = false, keyName = false;
    // The mark is bit 0x4000 on the stored segment flags, so 0x0182 becomes 0x4182. Byte 2 is the
    // low byte of the field number, 19 for ID.
    for (const Row& r : this->rows("index.ddf")) marked |= r[0] == 4 && r[2] == 19 && DictionaryFixture::word(r, 8) == 0x4182;
    // The key's own name is kept in a second kind of name row, type 227, whose word at 25 is the
    // number of the marked index. The 255 row for BYID stays beside it, and so the cursor lists
    // the index under both names.
    for (const Row& r : this->rows("field.ddf"))
      keyName |= DictionaryFixture::text(r, 4, 2) == "PK" && r[24] == 227 && DictionaryFixture::word(r, 25) == 0 &&
                 DictionaryFixture::word(r, 30) == 1;
    EXPECT_TRUE(marked);
    EXPECT_TRUE(keyName);
    std::vector<std::string> names;
    for (const CursorRow& r : cursorRows(indexes)) names.push_back(r.name);
    EXPECT_EQ(names, (std::vector<std::string>{"BYID", "BYBORN", "PK"})) << "BYID once more under the key's name";
    EXPECT_TRUE(indexes.HasPrimaryMark());
    EXPECT_EQ(indexes.CreateIndex("PK2", kIndexPrimary, std::string("NAME\0\0", 6).c_str()), kRecmgrSecondPrimaryKey);
    // While the mark is on, the index can't be dropped under its index name, or the table would
    // lose its primary key by a side door. The key's name has to go first.
    EXPECT_EQ(indexes.DropIndex("BYID"), kRecmgrPrimaryByOtherName);
    ASSERT_EQ(indexes.DropIndex("PK"), 0);
    EXPECT_FALSE(indexes.HasPrimaryMark());
    EXPECT_STREQ(this->entry_->columnsCollection()->primaryKeyName(), "") << "the name forgotten";
    int keyNames = 0;
    for (const Row& r : this->rows("field.ddf")) keyNames += r[24] == 227;
    EXPECT_EQ(keyNames, 0) << "the key-name row went with the mark";
    for (const Row& r : this->rows("index.ddf"))
      if (r[0] == 4 && r[2] == 19) {
        EXPECT_EQ(DictionaryFixture::word(r, 8), 0x0182);
      }
    EXPECT_EQ(indexes.MarkAsPrimary(1, "PKB"), kRecmgrNullablePrimaryKey) << "BORN has a null indicator";
    this->remake();
    CIndexes reloaded(this->entry_.get(), this->opening_, nullptr);
    EXPECT_EQ(cursorRows(reloaded).size(), 2u) << "no primary key after a reload either";
  });
}

// The counterpart of marking an existing index: with no unique index over ID, a new one is made
// that is unique and marked from the start, 0x0182 plus 0x4000. PK is then the index's own name
// and no 227 row is needed.
TYPED_TEST(CreateIndexTest, APrimaryKeyMadeAnewWritesOnlyItsIndexName) {
  this->withCustomer([&] {
    ASSERT_EQ(recmgr::testing::MakeDataFile("C:\\DB1\\CUSTOMER.vkd", 39), 0);
    this->bookmarks(false);
    CIndexes indexes(this->entry_.get(), this->opening_, nullptr);
    ASSERT_EQ(indexes.CreateIndex("PK", kIndexPrimary, std::string("ID\0\0", 4).c_str()), 0);
    std::vector<Row> rows;
    for (const Row& r : this->rows("index.ddf"))
      if (r[0] == 4 && r[1] == 0) rows.push_back(r);
    EXPECT_EQ(rows, (std::vector<Row>{{4, 0, 19, 0, 0, 0, 0, 0, 0x82, 0x41}})) << "unique and marked";
    int named = 0, keyNamed = 0;
    for (const Row& r : this->rows("field.ddf")) {
      // Names are padded with blanks in field.ddf, so including the blank in the comparison keeps
      // a longer name that starts with PK from counting.
      named += DictionaryFixture::text(r, 4, 3) == "PK " && r[24] == 255;
      keyNamed += r[24] == 227;
    }
    EXPECT_EQ(named, 1);
    EXPECT_EQ(keyNamed, 0) << "no key-name row, so the cursor lists the index once";
    EXPECT_EQ(cursorRows(indexes).size(), 1u);
    EXPECT_TRUE(indexes.HasPrimaryMark());
    EXPECT_EQ(keySegments(this->stat("CUSTOMER.vkd")), (std::vector<KeySeg>{{1, 4, 0x0102, 1}}));
  });
}

// Lays out a 66-byte descriptor: index number at 0, segment number at 2, index name at 4, column
// name at 25, flags at 46. Both names have 21 bytes, so at most 20 characters keep the terminator.
// Only the low byte of the segment number is stored, enough for the 120 used here. Number -1
// becomes 0xFF, 0xFF.
std::vector<uint8_t> descriptor(int16_t number, int16_t part, const char* name, const char* column, uint16_t flags) {
  std::vector<uint8_t> d(66, 0);
  d[0] = uint8_t(number);
  d[1] = uint8_t(uint16_t(number) >> 8);
  d[2] = uint8_t(part);
  std::memcpy(d.data() + 4, name, std::strlen(name));
  std::memcpy(d.data() + 25, column, std::strlen(column));
  d[46] = uint8_t(flags);
  d[47] = uint8_t(flags >> 8);
  return d;
}

// Bad descriptors are tried one set at a time, each on a new collection so that no queued
// definition carries over. Then a good set given out of order is followed from descriptors to
// queued definitions to segments.
TYPED_TEST(CreateIndexTest, DefinedIndexesAreCheckedQueuedAndCreated) {
  this->withCustomer([&] {
    const struct {
      const char* what;
      std::vector<std::vector<uint8_t>> descriptors;
      int32_t status;
    } cases[] = {
        {"index number -1", {descriptor(-1, 0, "A", "ID", 0x0003)}, kRecmgrBadIndexNumber},
        {"segment 120", {descriptor(0, 120, "A", "ID", 0x0003)}, kRecmgrBadSegmentNumber},
        {"a column's name", {descriptor(0, 0, "NAME", "ID", 0x0003)}, kRecmgrIndexNameTaken},
        {"an unknown column", {descriptor(0, 0, "A", "NOPE", 0x0003)}, kRecmgrNoSuchColumn},
        {"a name used twice", {descriptor(0, 0, "A", "ID", 0x0003), descriptor(1, 0, "A", "NAME", 0x0003)},
         kRecmgrIndexNameTaken},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      std::vector<uint8_t> bytes;
      for (const auto& d : c.descriptors) bytes.insert(bytes.end(), d.begin(), d.end());
      CIndexes indexes(this->entry_.get(), this->opening_, nullptr);
      EXPECT_EQ(indexes.DefineIndexes(bytes.data(), int32_t(c.descriptors.size()), false), c.status);
    }
    std::vector<uint8_t> bytes;
    // Out of order: the sort puts NAME before BORN in index 1.
    for (const auto& d : {descriptor(1, 1, "", "BORN", 0x0043), descriptor(0, 0, "BYID", "ID", 0x0042),
                          descriptor(1, 0, "BYNAME", "NAME", 0x0043)})
      bytes.insert(bytes.end(), d.begin(), d.end());
    // The descriptor for segment 1 has no index name. After sorting, segment 0 comes first and
    // supplies BYNAME, which the refusal of "byname" further down confirms.
    CIndexes indexes(this->entry_.get(), this->opening_, nullptr);
    ASSERT_EQ(indexes.DefineIndexes(bytes.data(), 3, false), 0);
    ASSERT_EQ(indexes.pending().size(), 2u);
    EXPECT_EQ(indexes.pending()[0].name, "BYID");
    // Flags 0x0042 have the duplicates bit 0x0001 clear, giving a unique index, and the descending
    // bit 0x0040 set, giving "-ID". With 0x0043 the duplicates bit is set too, so index 1 queues
    // with create flags 0.
    EXPECT_EQ(indexes.pending()[0].createFlags, kIndexUnique) << "descending unique";
    EXPECT_EQ(indexes.pending()[0].columnList, std::string("-ID\0\0", 5));
    EXPECT_EQ(indexes.pending()[1].createFlags, 0u) << "descending with duplicates";
    EXPECT_EQ(indexes.pending()[1].columnList, std::string("-NAME\0BORN\0\0", 12));
    // A new name may collide with a column or with a definition still waiting, the latter without
    // regard to case. The code differs from the 6009 that DefineIndexes answers for a taken name.
    EXPECT_EQ(indexes.QueueIndexDefinition("NAME", 0, std::string("ID\0\0", 4), 5), kRecmgrColumnExists);
    EXPECT_EQ(indexes.QueueIndexDefinition("byname", 0, std::string("ID\0\0", 4), 5), kRecmgrColumnExists);

    // This test makes no data file, so the entry is told to do without one before the definitions
    // are carried out. The indexes then consist of their dictionary rows and segments only.
    this->entry_->setCreateDataFile(false);
    ASSERT_EQ(indexes.CreatePendingIndexes(), 0);
    EXPECT_EQ(indexes.CountSegments(0), 1);
    EXPECT_EQ(indexes.CountSegments(1), 2);
    EXPECT_EQ(indexes.Segment(1, 0)->flags() & kSegmentDescending, kSegmentDescending);
    EXPECT_EQ(indexes.Segment(1, 1)->flags() & kSegmentDescending, 0) << "only the first item carries the mark";
  });
}

}  // namespace

namespace {

// Gives one name per segment and not per index, so an index over two columns appears twice in the
// expected lists.
std::vector<std::string> cursorNames(CIndexes& cursor) {
  std::vector<std::string> out;
  for (const CursorRow& r : cursorRows(cursor)) out.push_back(r.name);
  return out;
}

// Helpers for the drops. Each looks at one of the places an index lives in, so a test can tell a
// partial drop from a complete one.
template <class Version>
class DropIndexTest : public IndexesTest<Version> {
 protected:
  // CUSTOMER.vkd without keys, bookmarks as asked, and the indexes BYID (unique over
  // ID), BYBORN (over BORN) and, when asked, BYNAME (over NAME).
  void threeIndexes(CIndexes& indexes, bool withName) {
    // The creation order fixes the numbers the tests rely on: BYID is 0, BYBORN is 1 and BYNAME,
    // when asked for, is 2. Only BYID is unique, so dropping it is what can bring the pseudo-index
    // back.
    ASSERT_EQ(recmgr::testing::MakeDataFile("C:\\DB1\\CUSTOMER.vkd", 39), 0);
    ASSERT_EQ(indexes.CreateIndex("BYID", kIndexUnique, std::string("ID\0\0", 4).c_str()), 0);
    ASSERT_EQ(indexes.CreateIndex("BYBORN", 0, std::string("BORN\0\0", 6).c_str()), 0);
    if (withName) {
      ASSERT_EQ(indexes.CreateIndex("BYNAME", 0, std::string("NAME\0\0", 6).c_str()), 0);
    }
  }
  // CUSTOMER's index.ddf rows.
  std::vector<Row> indexRows() {
    std::vector<Row> out;
    for (const Row& r : this->rows("index.ddf"))
      if (r[0] == 4 && r[1] == 0) out.push_back(r);
    return out;
  }
  // Looks for an index-name row and requires a blank after the name. Without that check BYNAME
  // would also match the row of BYNAMEBORN.
  bool nameRow(const std::string& name) {
    for (const Row& r : this->rows("field.ddf"))
      if (r[24] == 255 && DictionaryFixture::text(r, 4, name.size()) == name && r[4 + name.size()] == ' ') return true;
    return false;
  }
  int keys(const char* file = "CUSTOMER.vkd") { return this->stat(file)[4]; }
  // Makes an operation on CUSTOMER's data file fail once, seen by the caller as -4994. The next
  // try goes through, so a test can repeat the same call and expect success.
  int32_t fail(const char* op) {
    return this->control({"fault", "op", op, "--path", "C:\\DB1\\*CUSTOMER.vkd", "5", "1"});
  }
};
TYPED_TEST_SUITE(DropIndexTest, recmgr::testing::CustomerVersions);

// After BYID is gone, three rows are left for two indexes, since BYNAMEBORN has two segments.
// Dropping the indexes of BORN takes both, BYNAMEBORN included, where BORN is only the second
// column.
TYPED_TEST(DropIndexTest, AnIndexDropsByNumberAndAColumnTakesItsIndexesWithIt) {
  this->withCustomer([&] {
    this->bookmarks(true);
    CIndexes indexes(this->entry_.get(), this->opening_, nullptr);
    this->threeIndexes(indexes, false);
    ASSERT_EQ(indexes.CreateIndex("BYNAMEBORN", 0, std::string("NAME\0BORN\0\0", 11).c_str()), 0);
    EXPECT_EQ(indexes.DropIndexByNumber(7, false), kRecmgrUnknownIndex);
    ASSERT_EQ(indexes.DropIndexByNumber(0, false), 0);
    EXPECT_EQ(cursorNames(indexes), (std::vector<std::string>{"BYBORN", "BYNAMEBORN", "BYNAMEBORN", "_BOOKMARK"}))
        << "no unique index left";
    EXPECT_EQ(this->indexRows().size(), 3u);
    EXPECT_FALSE(this->nameRow("BYID"));
    EXPECT_EQ(this->keys(), 2);

    ASSERT_EQ(indexes.DropColumnIndexes(this->column("BORN")), 0);
    EXPECT_EQ(cursorNames(indexes), (std::vector<std::string>{"_BOOKMARK"}));
    EXPECT_TRUE(this->indexRows().empty());
    EXPECT_FALSE(this->nameRow("BYBORN"));
    EXPECT_FALSE(this->nameRow("BYNAMEBORN"));
    EXPECT_EQ(this->keys(), 0);
    EXPECT_EQ(indexes.DropColumnIndexes(this->column("ID")), 0) << "a column without indexes";
  });
}

// Separates the file side of a drop from the memory side. The transaction undoes the rows, while
// the segments are protected either by being removed last or by a change begun on the collection.
TYPED_TEST(DropIndexTest, ADropByNumberThatFailsOrIsUndoneKeepsTheSegments) {
  this->withCustomer([&] {
    this->bookmarks(false);
    CIndexes indexes(this->entry_.get(), this->opening_, nullptr);
    this->threeIndexes(indexes, false);
    CSession* session = this->database_->transactionSession();
    // Operation 32 is the removal of the engine key. When it fails, the segment is still listed,
    // so after the rollback memory and files agree without further work.
    ASSERT_EQ(this->fail("32"), 0);
    ASSERT_EQ(session->BeginTransaction(nullptr), 0);
    EXPECT_EQ(indexes.DropIndexByNumber(0, false), -4994);
    EXPECT_EQ(indexes.CountSegments(0), 1) << "memory changes only after the file's steps";
    ASSERT_EQ(session->RollbackTransaction(nullptr), 0);
    EXPECT_EQ(this->indexRows().size(), 2u);
    EXPECT_TRUE(this->nameRow("BYID"));

    // Under a change begun on the collection the segments wait for its end.
    ASSERT_EQ(indexes.BeginChange(), 0);
    ASSERT_EQ(session->BeginTransaction(nullptr), 0);
    ASSERT_EQ(indexes.DropIndexByNumber(1, false), 0);
    EXPECT_EQ(indexes.CountSegments(1), 0);
    ASSERT_EQ(session->RollbackTransaction(nullptr), 0);
    EXPECT_EQ(indexes.EndChange(kRecmgrNoMemory), kRecmgrNoMemory);
    ASSERT_EQ(indexes.CountSegments(1), 1);
    EXPECT_EQ(indexes.Segment(1, 0)->column(), this->column("BORN"));
    EXPECT_STREQ(indexes.Segment(1, 0)->name(), "BORN");
  });
}

// A second, empty data file receives the keys from the lists alone and must end up with the same
// segments as the file the indexes were created on.
TYPED_TEST(DropIndexTest, RebuiltKeysMatchTheKeysTheIndexesMade) {
  this->withCustomer([&] {
    CIndexes indexes(this->entry_.get(), this->opening_, nullptr);
    this->threeIndexes(indexes, false);
    ASSERT_EQ(indexes.CreateIndex("BYNAMEBORN", 0, std::string("-NAME\0BORN\t_CASE\0\0", 18).c_str()), 0);
    const std::vector<KeySeg> made = keySegments(this->stat("CUSTOMER.vkd"));
    // BYID has one engine segment, BYBORN two because of the null indicator, and BYNAMEBORN three:
    // NAME, the indicator and BORN. That makes six.
    ASSERT_EQ(made.size(), 6u);
    ASSERT_EQ(recmgr::testing::MakeDataFile("C:\\DB1\\CUSTOMER2.vkd", 39), 0);
    char* path = this->database_->MakeDataPath("CUSTOMER2.vkd");
    ASSERT_NE(path, nullptr);
    this->traceOn();
    EXPECT_EQ(indexes.RebuildKeys(path), 0);
    std::vector<int32_t> numbers;
    for (const recmgr::testing::TraceLine& line : this->traceLines())
      if (line.op == 31) numbers.push_back(line.key & 0xFF);
    EXPECT_EQ(numbers, (std::vector<int32_t>{128, 129, 130})) << "in index order";
    EXPECT_EQ(keySegments(this->stat("CUSTOMER2.vkd")), made);
    EXPECT_NE(indexes.RebuildKeys(path), 0) << "the keys exist";
    // The path came from MakeDataPath as a block the caller owns, so it has to be released here,
    // after the last use.
    RecmgrRelease(path);
  });
}

// Builds 88-byte column definitions from pairs of new name and former name, at 2 and 23. The block
// starts zeroed, which terminates names of up to 20 characters and turns an empty former name into
// none.
std::vector<uint8_t> definitions(const std::vector<std::pair<std::string, std::string>>& names) {
  std::vector<uint8_t> out(names.size() * kColumnDefinitionBytes, 0);
  for (size_t i = 0; i < names.size(); ++i) {
    uint8_t* d = out.data() + i * kColumnDefinitionBytes;
    d[0] = uint8_t(i);
    std::memcpy(d + 2, names[i].first.data(), names[i].first.size());
    std::memcpy(d + 23, names[i].second.data(), names[i].second.size());
  }
  return out;
}

// Binding goes by the former name, not the new one. BYBORN's segment finds "born" in the
// definition now called NAME and moves there, although another definition is called BORN. BYNAME's
// segment finds no former NAME, so index 2 has to go.
TYPED_TEST(DropIndexTest, SegmentsRebindByTheColumnsFormerNamesAndTheUnboundIndexesGo) {
  this->withCustomer([&] {
    this->bookmarks(false);
    CIndexes indexes(this->entry_.get(), this->opening_, nullptr);
    this->threeIndexes(indexes, true);
    // Former BORN is now NAME; the new BORN had no former name, so no segment binds to
    // it; BYNAME's column is gone.
    const std::vector<uint8_t> defs = definitions({{"ID", "ID"}, {"NAME", "born"}, {"BORN", ""}});
    // The failing step is the removal of BYNAME's key. It comes before the commit, so BYBORN must
    // still point to BORN even though its new column was already known.
    ASSERT_EQ(this->fail("32"), 0);
    EXPECT_EQ(indexes.RebindSegments(defs.data(), 3), -4994);
    EXPECT_EQ(indexes.Segment(1, 0)->column(), this->column("BORN")) << "nothing bound before the commit";
    EXPECT_EQ(cursorNames(indexes), (std::vector<std::string>{"BYID", "BYBORN", "BYNAME"})) << "names kept";
    EXPECT_EQ(this->indexRows().size(), 3u);
    EXPECT_TRUE(this->nameRow("BYNAME"));

    ASSERT_EQ(indexes.RebindSegments(defs.data(), 3), 0);
    EXPECT_EQ(indexes.Segment(0, 0)->column(), this->column("ID"));
    EXPECT_EQ(indexes.Segment(1, 0)->column(), this->column("NAME"));
    EXPECT_STREQ(indexes.Segment(1, 0)->name(), "NAME");
    EXPECT_EQ(indexes.CountSegments(2), 0);
    EXPECT_EQ(cursorNames(indexes), (std::vector<std::string>{"BYID", "BYBORN"}));
    EXPECT_EQ(this->indexRows().size(), 2u);
    EXPECT_FALSE(this->nameRow("BYNAME"));
    EXPECT_EQ(this->keys(), 2);
  });
}

// Exported descriptors are fed back as the new definition of the same indexes. The result must
// have the same names and engine segments as before, though each index was dropped and created
// again.
TYPED_TEST(DropIndexTest, ExportedDescriptorsRedefineAnExistingTablesIndexes) {
  this->withCustomer([&] {
    // A leftover name row for index 9, which has no segments. No drop of an existing index frees
    // this name, so defining OLD must be refused, and before the existing indexes are touched.
    ASSERT_EQ(WriteFieldRows({{30, 4, "OLD", 255, 9, 0, 0, 0}}), 0);
    this->remake();
    this->bookmarks(false);
    CIndexes indexes(this->entry_.get(), this->opening_, nullptr);
    this->threeIndexes(indexes, false);
    uint8_t* out = nullptr;
    int32_t count = 0;
    ASSERT_EQ(indexes.ExportDescriptors(&out, &count), 0);
    ASSERT_EQ(count, 2);
    // The descriptors are copied out, two times 66 bytes, so that the block can be released at
    // once and the bytes used again below.
    const std::vector<uint8_t> bytes(out, out + 2 * kIndexDescriptorBytes);
    RecmgrRelease(out);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 66), descriptor(0, 0, "BYID", "ID", 0x0182));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 66, bytes.end()), descriptor(1, 0, "BYBORN", "BORN", 0x0183));

    const std::vector<uint8_t> old = descriptor(0, 0, "OLD", "ID", 0x0003);
    EXPECT_EQ(indexes.DefineIndexes(old.data(), 1, true), kRecmgrIndexNameTaken) << "a name row no index uses";
    EXPECT_EQ(indexes.CountSegments(0), 1) << "checked before anything is dropped";
    ASSERT_EQ(this->fail("32"), 0);
    EXPECT_EQ(indexes.DefineIndexes(bytes.data(), 2, true), -4994);
    // Definitions are queued only after the drops have committed. A failed drop therefore leaves
    // no pending definition that could later collide with the indexes still present.
    EXPECT_TRUE(indexes.pending().empty());
    EXPECT_EQ(indexes.CountSegments(0), 1);
    EXPECT_EQ(this->indexRows().size(), 2u) << "the drops rolled back together";

    ASSERT_EQ(indexes.DefineIndexes(bytes.data(), 2, true), 0) << "the indexes' own names make way";
    EXPECT_EQ(indexes.GetCount(), 0);
    EXPECT_TRUE(this->indexRows().empty());
    EXPECT_EQ(this->keys(), 0);
    ASSERT_EQ(indexes.pending().size(), 2u);
    EXPECT_EQ(indexes.pending()[0].createFlags, kIndexUnique);
    // An ascending first segment is queued with "+", as a descending one is with "-".
    // CreatePendingIndexes hands both forms on to be created.
    EXPECT_EQ(indexes.pending()[1].columnList, std::string("+BORN\0\0", 7));
    ASSERT_EQ(indexes.CreatePendingIndexes(), 0);
    EXPECT_EQ(cursorNames(indexes), (std::vector<std::string>{"BYID", "BYBORN"}));
    EXPECT_EQ(keySegments(this->stat("CUSTOMER.vkd")),
              (std::vector<KeySeg>{{1, 4, 0x0102, 1}, {35, 1, 0x0153, 255}, {36, 4, 0x0103, 3}}));
    indexes.ReleasePendingDefinitions();
    EXPECT_TRUE(indexes.pending().empty());
  });
}

// Deletes by table number and nothing else: the row of table 5 and the dictionary's own rows must
// remain, in the same order. The segment list is not touched, so index 1 still counts two
// segments.
TYPED_TEST(IndexesTest, TheRowsOfATableGoAndOtherTablesRowsStay) {
  this->withCustomer([&] {
    const Row other = {5, 0, 40, 0, 0, 0, 0, 0, 0x82, 0x01};
    ASSERT_EQ(WriteRawRows("C:\\DB1\\index.ddf",
                           {indexRow(19, 0, 0, 0x0182), indexRow(21, 1, 0, 0x0193), indexRow(20, 1, 1, 0x0183), other}),
              0);
    this->remake();
    std::vector<Row> others;
    for (const Row& r : this->rows("index.ddf"))
      if (r[0] != 4 || r[1] != 0) others.push_back(r);
    ASSERT_EQ(others.back(), other) << "beside the dictionary's own";
    CIndexes indexes(this->entry_.get(), this->opening_, nullptr);
    ASSERT_EQ(indexes.DeleteTableRows(4), 0);
    EXPECT_EQ(this->rows("index.ddf"), others);
    EXPECT_EQ(indexes.CountSegments(1), 2) << "the lists stay";
    // Finding no row counts as success, both when the table's rows are already gone and when the
    // number lies beyond the last table in the file.
    EXPECT_EQ(indexes.DeleteTableRows(4), 0) << "nothing left";
    EXPECT_EQ(indexes.DeleteTableRows(9), 0) << "past the last table";
  });
}

// The list is written untidily on purpose: a sign, a leading blank, lower case and a collating
// sequence after the TAB. The lookup must get past all of these and compare the bare column name.
TYPED_TEST(IndexesTest, APendingPrimaryKeyNamesItsColumns) {
  this->withCustomer([&] {
    CIndexes indexes(this->entry_.get(), this->opening_, nullptr);
    ASSERT_EQ(indexes.QueueIndexDefinition("PK", kIndexPrimary, std::string("+ID\0 -name\tUPPER\0\0", 18), 0), 0);
    ASSERT_EQ(indexes.QueueIndexDefinition("BYBORN", 0, std::string("BORN\0\0", 6), 1), 0);
    const struct {
      const char* column;
      // "I" must not match as the start of ID, and the empty name must not match the empty item
      // that ends the list. BORN is queued too, but in an index that is not a primary key.
      bool named;
    } cases[] = {{"id", true}, {"NAME", true}, {"BORN", false}, {"I", false}, {"", false}};
    for (const auto& c : cases) EXPECT_EQ(indexes.IsColumnInPendingPrimaryKey(c.column), c.named) << c.column;
    indexes.ReleasePendingDefinitions();
    EXPECT_TRUE(indexes.pending().empty());
    EXPECT_FALSE(indexes.IsColumnInPendingPrimaryKey("ID"));
  });
}

}  // namespace

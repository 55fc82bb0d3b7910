// The indexes catalogue against the engine stand-in: the load of index.ddf rows written
// raw, the bookmark pseudo-index and the index-information cursor. Every test runs under
// the default version profile and under URI naming.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recmgr/dict/column_info.h"
#include "recmgr/dict/indexes.h"
#include "recmgr/dict/recmgr_table.h"
#include "recmgr/dict/testing/column_fixture.h"
#include "recmgr/dict/testing/customer_fixture.h"
#include "recmgr/status_codes.h"

namespace {

using recmgr::testing::Row;
using recmgr::testing::WriteFieldRows;
using recmgr::testing::WriteRawRows;

Row indexRow(uint16_t field, uint16_t number, uint16_t part, uint16_t flags) {
  return {4, 0, uint8_t(field), uint8_t(field >> 8), uint8_t(number), uint8_t(number >> 8), uint8_t(part),
          uint8_t(part >> 8), uint8_t(flags), uint8_t(flags >> 8)};
}

struct CursorRow {
  std::string name;
  int32_t flags;
  int32_t part;
  int32_t handle;
  int32_t descending;
  std::string column;
  bool operator==(const CursorRow&) const = default;
};

std::ostream& operator<<(std::ostream& os, const CursorRow& r) {
  return os << r.name << " 0x" << std::hex << r.flags << std::dec << " " << r.part << " " << r.handle << " "
            << r.descending << " " << r.column;
}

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

template <class Version>
class IndexesTest : public recmgr::testing::CustomerFixture<Version> {
 protected:
  void bookmarks(bool on) {
    ASSERT_EQ(this->opening_->SetOption(3, reinterpret_cast<intptr_t>(on ? "UseBookmarks,1" : "UseBookmarks,0"), 0),
              0);
  }
  int32_t handleOf(const char* column) { return int32_t(this->column(column)->handle()); }
};

TYPED_TEST_SUITE(IndexesTest, recmgr::testing::CustomerVersions);

TYPED_TEST(IndexesTest, TheLoadHidesAnIndexOverAMissingColumnAndNamesTheUnnamed) {
  this->withCustomer([&] {
    ASSERT_EQ(WriteRawRows("C:\\DB1\\index.ddf",
                           {indexRow(19, 0, 0, 0x0182), indexRow(20, 1, 0, 0x01B3), indexRow(99, 1, 1, 0x0183),
                            indexRow(21, 1, 2, 0x0183), indexRow(20, 2, 0, 0x01A3)}),
              0);
    ASSERT_EQ(WriteFieldRows({{30, 4, "BYID", 255, 0, 0, 0, 0}}), 0);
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
    this->bookmarks(false);
    {
      CIndexes cursor(this->entry_.get(), this->opening_, nullptr);
      EXPECT_EQ(cursor.GetCount(), 0);
    }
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

TYPED_TEST(IndexesTest, ANamedCursorShowsItsIndexOnlyAndAnUnknownNameNone) {
  this->withCustomer([&] {
    ASSERT_EQ(WriteRawRows("C:\\DB1\\index.ddf",
                           {indexRow(19, 0, 0, 0x0182), indexRow(21, 1, 0, 0x01C3), indexRow(20, 1, 1, 0x0183)}),
              0);
    ASSERT_EQ(WriteFieldRows({{30, 4, "BYID", 255, 0, 0, 0, 0}, {31, 4, "BYBORN", 255, 1, 0, 0, 0}}), 0);
    this->remake();
    CIndexes named(this->entry_.get(), this->opening_, "byborn");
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

    ASSERT_EQ(named.Move(kRecmgrMoveRestart, 0, 0), 0);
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

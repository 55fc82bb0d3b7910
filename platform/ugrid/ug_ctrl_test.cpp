// The grid kit's data without a display: the sort through the program's comparison
// (both directions, stable), heading press and release, the hidden column, the cell
// set and get notifications, date-time cells, and what a bad column or row answers.
#include "platform/ugrid/ug_ctrl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "classlib/i18n/testing/locale_variables.h"
#include "platform/mfc/keyboard.h"
#include "platform/ugrid/testing/demo_grid.h"

namespace {

using vqugrid::testing::DemoGrid;

// Reads the stored texts of one column from top to bottom, so a test can compare the row order
// with a list. It goes through QuickGetText, so OnGetCell has no part in the result.
std::vector<std::string> column(const CUGCtrl& grid, int col) {
  std::vector<std::string> texts;
  for (long row = 0; row < grid.GetNumberRows(); ++row) {
    CString text;
    EXPECT_EQ(grid.QuickGetText(col, row, &text), UG_SUCCESS);
    texts.push_back(text.str());
  }
  return texts;
}

// Each test gets a fresh grid with its columns set up and no rows. The grid is never attached, so
// the tests call the view's entry points, such as HeadingButton and KeyPressed, directly.
class GridModelTest : public ::testing::Test {
 protected:
  void SetUp() override { grid_.SetUpColumns(); }

  // Declared before the grid, so it is constructed first and destroyed last, and covers every time
  // text the grid's cells make.
  vq::i18n::testing::LocaleVariables locale_;  // the "C" time texts
  DemoGrid grid_;
};

TEST_F(GridModelTest, SortsThroughTheComparisonInBothDirectionsKeepingEqualRowsInOrder) {
  // Names "b1", "b2", "b3" share one time: they must keep their order both ways.
  grid_.AddRow("b1", 2024, 3, 2, 10, 0, 0);
  grid_.AddRow("a", 2025, 1, 1, 0, 0, 0);
  grid_.AddRow("b2", 2024, 3, 2, 10, 0, 0);
  grid_.AddRow("c", 2023, 12, 31, 23, 59, 59);
  grid_.AddRow("b3", 2024, 3, 2, 10, 0, 0);

  // By time, the 2023 row comes first and the 2025 row last; the three equal rows between them
  // stay as they were added.
  ASSERT_EQ(grid_.SortBy(1, UG_SORT_ASCENDING), UG_SUCCESS);
  EXPECT_EQ(column(grid_, 0), (std::vector<std::string>{"c", "b1", "b2", "b3", "a"}));
  EXPECT_GT(grid_.comparisons, 0);
  // This sort starts from c, b1, b2, b3, a. Reversing that list would give b3, b2, b1 in the
  // middle; a stable sort with swapped operands leaves them b1, b2, b3.
  ASSERT_EQ(grid_.SortBy(1, UG_SORT_DESCENDING), UG_SUCCESS);
  EXPECT_EQ(column(grid_, 0), (std::vector<std::string>{"a", "b1", "b2", "b3", "c"}));
  // The names are all different, so here the b rows do turn round: b3 is greater than b2, and b2
  // than b1.
  ASSERT_EQ(grid_.SortBy(0, UG_SORT_DESCENDING), UG_SUCCESS);
  EXPECT_EQ(column(grid_, 0), (std::vector<std::string>{"c", "b3", "b2", "b1", "a"}));
  EXPECT_EQ(column(grid_, 2), std::vector<std::string>(5, "Log File")) << "whole rows move";
}

TEST_F(GridModelTest, DateTimeCellsKeepTheirFieldsAndSortByThemNotByTheirText) {
  // As text "03/02/25" is less than "12/01/24", so a comparison of texts would leave this row
  // first; only a comparison of the fields puts 2024 before 2025.
  grid_.AddRow("later", 2025, 3, 2, 10, 0, 0);    // "03/02/25": sorts first as text
  grid_.AddRow("earlier", 2024, 12, 1, 9, 5, 7);  // "12/01/24"
  CUGCell cell;
  ASSERT_EQ(grid_.GetCell(1, 1, &cell), UG_SUCCESS);
  EXPECT_EQ(cell.GetDataType(), UGCELLDATA_TIME);
  int fields[6] = {};
  cell.GetTime(&fields[0], &fields[1], &fields[2], &fields[3], &fields[4], &fields[5]);
  EXPECT_EQ(std::vector<int>(fields, fields + 6), (std::vector<int>{2024, 12, 1, 9, 5, 7}));
  EXPECT_TRUE(vqugrid::testing::is_c_date_time(cell.GetText())) << cell.GetText();
  EXPECT_EQ(cell.GetAlignment(), UG_ALIGNCENTER) << "the set notification centred it";

  grid_.SortBy(1, UG_SORT_ASCENDING);
  EXPECT_EQ(column(grid_, 0), (std::vector<std::string>{"earlier", "later"}));
}

// The empty-cell rule comes after the descending swap, as the log viewer's comparison
// has it: empty cells last ascending, first descending.
TEST_F(GridModelTest, EmptyCellsSortLastAscendingAndFirstDescending) {
  grid_.AddRow("x", 2024, 1, 1, 0, 0, 0);
  // AppendRow makes the cells directly, without SetCell, so they have no value and OnSetCell is
  // not called for them.
  grid_.AppendRow();  // all empty
  grid_.AddRow("y", 2024, 1, 1, 0, 0, 0);
  grid_.SortBy(0, UG_SORT_ASCENDING);
  EXPECT_EQ(column(grid_, 0), (std::vector<std::string>{"x", "y", ""}));
  // The empty row moves to the front, and "y" comes before "x" because the names are compared in
  // descending order.
  grid_.SortBy(0, UG_SORT_DESCENDING);
  EXPECT_EQ(column(grid_, 0), (std::vector<std::string>{"", "y", "x"}));
}

TEST_F(GridModelTest, AHeadingActsOnReleaseAndShowsTheArrow) {
  grid_.AddRow("b", 2024, 1, 1, 0, 0, 0);
  grid_.AddRow("a", 2023, 1, 1, 0, 0, 0);
  bool ascending = false;
  // Column 0 carries the ascending arrow from the column setup, before any heading is clicked.
  ASSERT_TRUE(grid_.SortArrow(0, &ascending));
  EXPECT_TRUE(ascending);
  EXPECT_FALSE(grid_.SortArrow(1, &ascending));

  grid_.HeadingButton(1, true, RECT{}, POINT{});
  EXPECT_EQ(column(grid_, 0), (std::vector<std::string>{"b", "a"})) << "a press alone sorts nothing";
  grid_.HeadingButton(1, false, RECT{}, POINT{});
  EXPECT_EQ(column(grid_, 0), (std::vector<std::string>{"a", "b"})) << "column 1 ascending: oldest first";
  ASSERT_TRUE(grid_.SortArrow(1, &ascending));
  EXPECT_TRUE(ascending);
  EXPECT_FALSE(grid_.SortArrow(0, &ascending));
  grid_.HeadingButton(1, true, RECT{}, POINT{});
  grid_.HeadingButton(1, false, RECT{}, POINT{});
  ASSERT_TRUE(grid_.SortArrow(1, &ascending));
  EXPECT_FALSE(ascending) << "the same heading again: descending";
  // Both clicks gave a press (1) and then a release (0), so presses do reach the program even
  // though they sort nothing.
  EXPECT_EQ(grid_.heading_updn, (std::vector<int>{1, 0, 1, 0}));
}

TEST_F(GridModelTest, ColumnsKeepTheirWidthsAndZeroHidesOne) {
  // Starting from -1 shows that the 0 read for the hidden column was written by GetColWidth.
  int width = -1;
  ASSERT_EQ(grid_.GetColWidth(3, &width), UG_SUCCESS);
  EXPECT_EQ(width, 0);
  ASSERT_EQ(grid_.GetColWidth(0, &width), UG_SUCCESS);
  EXPECT_EQ(width, 140);
  EXPECT_EQ(grid_.GetNumberCols(), 4);
  CString heading;
  ASSERT_EQ(grid_.QuickGetText(3, -1, &heading), UG_SUCCESS);
  EXPECT_EQ(heading.str(), "Directory");
}

TEST_F(GridModelTest, CellsOutsideTheGridAnswerAnError) {
  grid_.AddRow("a", 2024, 1, 1, 0, 0, 0);
  CUGCell cell;
  CString text;
  const struct {
    int col;
    long row;
  } outside[] = {{-1, 0}, {4, 0}, {0, 1}, {0, -2}};
  for (const auto& o : outside) {
    EXPECT_EQ(grid_.GetCell(o.col, o.row, &cell), UG_ERROR) << o.col << "," << o.row;
    EXPECT_EQ(grid_.SetCell(o.col, o.row, &cell), UG_ERROR);
    EXPECT_EQ(grid_.QuickGetText(o.col, o.row, &text), UG_ERROR);
  }
  EXPECT_EQ(grid_.SetColWidth(0, -1), UG_ERROR);
  EXPECT_EQ(grid_.SortBy(4, UG_SORT_ASCENDING), UG_ERROR);
  EXPECT_EQ(grid_.SortBy(0, 3), UG_ERROR);
}

TEST_F(GridModelTest, TabIsTheProgramsAndADoubleClickMakesTheCellCurrent) {
  grid_.AddRow("a", 2024, 1, 1, 0, 0, 0);
  grid_.AddRow("b", 2024, 1, 1, 0, 0, 0);
  // Both keys reach the program's OnKeyDown, but only Tab is answered true, which keeps it from
  // the toolkit.
  EXPECT_TRUE(grid_.KeyPressed(VK_TAB));
  EXPECT_FALSE(grid_.KeyPressed('A'));
  EXPECT_EQ(grid_.keys, (std::vector<UINT>{VK_TAB, 'A'}));
  // Adding rows makes none of them current; the double-click below does.
  EXPECT_EQ(grid_.GetCurrentRow(), -1);
  grid_.CellDoubleClicked(2, 1, RECT{}, POINT{});
  EXPECT_EQ(grid_.GetCurrentRow(), 1);
  ASSERT_EQ(grid_.double_clicks.size(), 1u);
  EXPECT_EQ(grid_.double_clicks[0].col, 2);
  EXPECT_EQ(grid_.double_clicks[0].row, 1);
  // Row "b" is current at index 1, and sorting the names in descending order brings it to index 0.
  grid_.SortBy(0, UG_SORT_DESCENDING);
  EXPECT_EQ(grid_.GetCurrentRow(), 0) << "the current row moves with its data";
}

TEST(GridCellTest, NumbersAndTexts) {
  CUGCell cell;
  EXPECT_TRUE(cell.IsEmpty());
  cell.SetNumber(2.5);
  EXPECT_EQ(cell.GetDataType(), UGCELLDATA_NUMBER);
  EXPECT_STREQ(cell.GetText(), "2.5");
  EXPECT_FALSE(cell.IsEmpty());
  // An empty text makes the cell empty although its kind is now string, so IsEmpty looks at more
  // than the kind.
  cell.SetText("");
  EXPECT_TRUE(cell.IsEmpty());
  EXPECT_EQ(vqugrid::testing::compare_cells(CUGCell(), cell, UG_SORT_ASCENDING), 0) << "two empty cells are equal";
}

}  // namespace

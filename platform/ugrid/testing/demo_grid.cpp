/*
 * Fills a four-column grid and answers its callbacks, keeping a record of clicks, keys and
 * comparisons for tests to read. A heading click updates the sort column and direction, then sorts
 * and redraws; the sort comes back through the evaluation callback to a free comparison function,
 * and the redraw picks up the arrow from the same two fields. Row -1 stands for the headings
 * throughout. Columns have to be set up before rows are added.
 */
#include "platform/ugrid/testing/demo_grid.h"

#include <strings.h>

#include <cstring>
#include <utility>

#include "platform/mfc/keyboard.h"

namespace vqugrid::testing {

namespace {
const char* const kHeadings[4] = {"File Name", "Last Modified", "Type", "Directory"};
}  // namespace

// Each 0 in the pattern stands for one digit and other characters must match exactly. Only the
// form is checked, not the ranges: 99/99/99 99:99:99 passes.
bool is_c_date_time(const std::string& text) {
  const std::string form = "00/00/00 00:00:00";
  if (text.size() != form.size()) return false;
  for (size_t i = 0; i < form.size(); ++i) {
    if (form[i] == '0' ? !(text[i] >= '0' && text[i] <= '9') : text[i] != form[i]) return false;
  }
  return true;
}

int compare_cells(const CUGCell& first, const CUGCell& second, int flags) {
  const CUGCell* a = &first;
  const CUGCell* b = &second;
  // Swapping up front lets the code below handle ascending order only; it mirrors the whole
  // result, including that for empty cells.
  if (flags == UG_SORT_DESCENDING) std::swap(a, b);
  // A lone empty a gives 1 and a lone empty b gives -1; two empty cells give 0 and count as equal.
  if (a->IsEmpty() || b->IsEmpty()) return (a->IsEmpty() ? 1 : 0) - (b->IsEmpty() ? 1 : 0);
  // Only a's kind is looked at, and b is read as the same kind.
  switch (a->GetDataType()) {
    case UGCELLDATA_STRING:
      return std::strcmp(a->GetText(), b->GetText());
    case UGCELLDATA_TIME: {
      int x[6], y[6];
      a->GetTime(&x[0], &x[1], &x[2], &x[3], &x[4], &x[5]);
      b->GetTime(&y[0], &y[1], &y[2], &y[3], &y[4], &y[5]);
      // The first differing field decides, from the year down: 2024-03-01 against 2024-02-28
      // differs at the month, 3 against 2, and gives 1 whatever the days are.
      for (int i = 0; i < 6; ++i) {
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
      }
      return 0;
    }
    case UGCELLDATA_NUMBER:
      return a->GetNumber() < b->GetNumber() ? -1 : a->GetNumber() > b->GetNumber() ? 1 : 0;
    default:
      // Other kinds compare by text without regard to case, unlike string cells above, where "B"
      // sorts before "a".
      return strcasecmp(a->GetText(), b->GetText());
  }
}

void DemoGrid::SetUpColumns() {
  // The guard registers the arrow type once, even if the columns are set up again.
  if (arrow_index_ < 0) arrow_index_ = AddCellType(&arrow_);
  SetNumberCols(4);
  SetNumberRows(0);
  for (int col = 0; col < 4; ++col) QuickSetText(col, -1, kHeadings[col]);
  SetColWidth(0, 140);
  SetColWidth(1, 150);
  SetColWidth(2, 80);
  SetColWidth(3, 0);
}

void DemoGrid::OnSetup() {
  // The size is in tenths of a point, so 90 is 9 points. If the font cannot be made, the grid
  // keeps its own default.
  if (font_.CreatePointFont(90, "Sans")) SetDefFont(&font_);
  SetUpColumns();
}

void DemoGrid::AddRow(const std::string& name, int year, int month, int day, int hour, int minute, int second) {
  AppendRow();
  const long row = GetNumberRows() - 1;
  QuickSetText(0, row, name.c_str());
  CUGCell time;
  // Reads the cell, changes its time and writes it back, so its other settings are kept.
  GetCell(1, row, &time);
  time.SetTime(year, month, day, hour, minute, second);
  SetCell(1, row, &time);
  QuickSetText(2, row, "Log File");
  QuickSetText(3, row, "C:\\SW\\LOGS");
}

void DemoGrid::OnDClicked(int col, long row, RECT*, POINT*, BOOL) { double_clicks.push_back({col, row}); }

void DemoGrid::OnTH_LClicked(int col, long, int updn, RECT*, POINT*, BOOL) {
  heading_updn.push_back(updn);
  if (updn) return;  // acted on when the button is released
  // A new column starts ascending and a repeated click flips the direction. The first click on
  // column 0, already the ascending sort column, therefore sorts it descending.
  if (col != sort_column) {
    sort_column = col;
    sort_direction = UG_SORT_ASCENDING;
  } else {
    sort_direction = sort_direction == UG_SORT_ASCENDING ? UG_SORT_DESCENDING : UG_SORT_ASCENDING;
  }
  SortBy(sort_column, sort_direction);
  RedrawAll();
}

void DemoGrid::OnKeyDown(UINT* vcKey, BOOL) {
  keys.push_back(*vcKey);
  if (*vcKey != VK_TAB || !GetParent()) return;
  // GetKeyState is negative while Shift is down, which asks for the previous control instead of
  // the next.
  if (CWnd* next = GetParent()->GetNextDlgTabItem(this, GetKeyState(VK_SHIFT) < 0)) next->SetFocus();
}

void DemoGrid::OnGetCell(int col, long row, CUGCell* cell) {
  // The arrow is applied as the cell is fetched, so it follows sort_column without having to be
  // cleared from the old heading.
  if (row != -1 || col != sort_column) return;
  cell->SetCellType(arrow_index_);
  cell->SetCellTypeEx(sort_direction == UG_SORT_ASCENDING ? UGCT_SORTARROWUP : UGCT_SORTARROWDOWN);
}

void DemoGrid::OnSetCell(int col, long, CUGCell* cell) {
  if (col == 1) cell->SetAlignment(UG_ALIGNCENTER);
}

int DemoGrid::OnHint(int col, long row, int, CString* string) {
  if (row != -1) return FALSE;
  CString heading;
  QuickGetText(col, -1, &heading);
  string->Format("Click to sort by %s", heading);
  return TRUE;
}

int DemoGrid::OnSortEvaluate(CUGCell* cell1, CUGCell* cell2, int flags) {
  ++comparisons;
  return compare_cells(*cell1, *cell2, flags);
}

void DemoGrid::OnDrawFocusRect(CDC* dc, RECT* rect) {
  // Pulls the right and bottom edges in by one: an 80 by 20 rectangle gets a 79 by 19 frame.
  RECT inside = {rect->left, rect->top, rect->right - 1, rect->bottom - 1};
  dc->Draw3dRect(&inside, RGB(0, 0, 0), RGB(0, 0, 0));
}

}  // namespace vqugrid::testing

/*
 * Shows log files as grid rows, sorts them and opens the chosen one. Fill appends the rows and
 * sorts them by time, while a heading click changes m_sort and sorts by that. Both sorts compare
 * cells through OnSortEvaluate, and OnGetCell reads m_sort to place the arrow. OpenRow takes the
 * name and folder from the row itself, so it finds the right file whatever the order.
 */
#include "backup/gui/cug.h"

#include <cstdlib>

#include "backup/gui/resource_ids.h"
#include "backup/gui/started_programs.h"
#include "platform/mfc/keyboard.h"

namespace res = vlbackupgui::res;

namespace {
constexpr int kColumns = 4;
constexpr int kNameColumn = 0;
constexpr int kTimeColumn = 1;
constexpr int kTypeColumn = 2;
constexpr int kDirectoryColumn = 3;
}  // namespace

void Cug::OnSetup() {
  // The index is what OnGetCell later uses to give a heading the arrow type, so the type is
  // registered first.
  m_arrowIndex = AddCellType(&m_arrowType);
  CString face;
  CString points;
  face.LoadString(res::kGridFontFace);
  points.LoadString(res::kGridFontPoints);
  // CreatePointFont counts in tenths of a point: a text of "10" asks for 100. If no font can be
  // made, the grid keeps its default.
  if (m_font.CreatePointFont(std::atoi(points) * 10, face)) SetDefFont(&m_font);

  SetNumberCols(kColumns);
  SetNumberRows(0);
  const int headings[kColumns] = {res::kHeadingName, res::kHeadingModified, res::kHeadingType, res::kHeadingDirectory};
  for (int col = 0; col < kColumns; ++col) {
    CString heading;
    heading.LoadString(headings[col]);
    // Row -1 is the heading row, here and in the callbacks below.
    QuickSetText(col, -1, heading);
  }
  SetColWidth(kNameColumn, 150);
  SetColWidth(kTimeColumn, 160);
  SetColWidth(kTypeColumn, 100);
  // Zero width hides the folder but keeps it in the row, where OpenRow reads it.
  SetColWidth(kDirectoryColumn, 0);
}

// Rows are added after those already in the grid; nothing is cleared first.
void Cug::Fill(const std::vector<vlbackupgui::LogFileEntry>& entries, const CString& directory, const CString& type) {
  for (const vlbackupgui::LogFileEntry& entry : entries) {
    AppendRow();
    const long row = GetNumberRows() - 1;
    QuickSetText(kNameColumn, row, entry.name.c_str());
    CUGCell time;
    // The time is stored as a date-time value and not as text, so the cell is fetched, changed and
    // written back.
    GetCell(kTimeColumn, row, &time);
    const SYSTEMTIME& t = entry.modified;
    time.SetTime(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    SetCell(kTimeColumn, row, &time);
    QuickSetText(kTypeColumn, row, type);
    QuickSetText(kDirectoryColumn, row, directory);
  }
  if (entries.empty()) return;
  SortBy(kTimeColumn, UG_SORT_DESCENDING);
  RedrawAll();
}

void Cug::OpenRow(long row) {
  // Also turns away the heading row, -1, and any row while the grid is empty.
  if (row < 0 || row >= GetNumberRows()) return;
  CString name;
  CString directory;
  QuickGetText(kNameColumn, row, &name);
  QuickGetText(kDirectoryColumn, row, &directory);
  if (name.IsEmpty() || directory.IsEmpty()) return;
  vlbackupgui::start_program(vlbackupgui::viewer_command(directory.str(), name.str()));
}

void Cug::OnDClicked(int, long row, RECT*, POINT*, BOOL) { OpenRow(row); }

void Cug::OnTH_LClicked(int col, long, int updn, RECT*, POINT*, BOOL) {
  if (updn) return;  // acted on when the button is released
  m_sort.heading_click(col);
  SortBy(m_sort.column, m_sort.direction);
  RedrawAll();
}

void Cug::OnKeyDown(UINT* vcKey, BOOL) {
  if (*vcKey != VK_TAB || !GetParent()) return;
  // GetKeyState is negative while the key is down, so Shift+Tab moves to the previous control.
  if (CWnd* next = GetParent()->GetNextDlgTabItem(this, GetKeyState(VK_SHIFT) < 0)) next->SetFocus();
}

void Cug::OnGetCell(int col, long row, CUGCell* cell) {
  // Only the heading of the sorted column gets an arrow; other cells pass unchanged.
  if (row != -1 || col != m_sort.column) return;
  cell->SetCellType(m_arrowIndex);
  cell->SetCellTypeEx(m_sort.direction == UG_SORT_ASCENDING ? UGCT_SORTARROWUP : UGCT_SORTARROWDOWN);
}

void Cug::OnSetCell(int col, long, CUGCell* cell) {
  if (col == kTimeColumn) cell->SetAlignment(UG_ALIGNCENTER);
}

int Cug::OnHint(int col, long row, int, CString* string) {
  if (row != -1) return FALSE;
  CString format;
  CString heading;
  format.LoadString(res::kHeadingHint);
  QuickGetText(col, -1, &heading);
  // The module's format is used only with exactly its one "%s"; otherwise it shows as
  // it stands, so a module's text never reads arguments that are not there.
  const std::string& f = format.str();
  // "Sort by %s" is formatted, while "100%", "%d" and "%s of %s" are shown unchanged. A lone "%"
  // at the end fails the comparison because only one character is left to compare.
  const std::string::size_type at = f.find('%');
  if (at != std::string::npos && f.compare(at, 2, "%s") == 0 && f.find('%', at + 2) == std::string::npos) {
    string->Format(format, heading);
  } else {
    *string = format;
  }
  return TRUE;
}

int Cug::OnSortEvaluate(CUGCell* cell1, CUGCell* cell2, int flags) {
  return vlbackupgui::compare_cells(*cell1, *cell2, flags);
}

void Cug::OnDrawFocusRect(CDC* dc, RECT* rect) {
  RECT inside = {rect->left, rect->top, rect->right - 1, rect->bottom - 1};
  dc->Draw3dRect(&inside, RGB(0, 0, 0), RGB(0, 0, 0));
}

COLORREF Cug::OnGetDefBackColor(int) { return RGB(255, 255, 255); }

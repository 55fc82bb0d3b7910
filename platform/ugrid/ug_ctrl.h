// CUGCtrl: the grid kit's grid control, as a program's dialog uses it: attached in
// place of a dialog control, a number of columns with headings (row -1) and widths
// (0 hides a column), rows of cells, the current row, a stable sort by one column
// through the program's comparison, and the notifications a program overrides.
//
// The grid's data lives here; a toolkit view (grid_view.h), made by AttachGrid, shows
// it and reports the user's doings through the On... calls below. Without a view (a
// grid never attached) everything but the display works, which the tests use.
// Functions answering int give UG_SUCCESS or UG_ERROR. On the toolkit's thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/mfc/drawing.h"
#include "platform/mfc/wnd.h"
#include "platform/ugrid/ug_cell.h"
#include "platform/ugrid/ug_cell_type.h"

constexpr int UG_SUCCESS = 0;
constexpr int UG_ERROR = 1;

// Sort directions (SortBy, OnSortEvaluate).
constexpr int UG_SORT_ASCENDING = 1;
constexpr int UG_SORT_DESCENDING = 2;

// Sections of the grid (OnHint, OnGetDefBackColor).
constexpr int UG_GRID = 1;
constexpr int UG_TOPHEADING = 2;

namespace vqugrid {
class GridView;
}  // namespace vqugrid

class CUGCtrl : public CWnd {
 public:
  CUGCtrl();
  ~CUGCtrl() override;

  // Puts the grid in place of control `id` of `dialog` (at its rectangle, in its place
  // in the tab order), then calls OnSetup. FALSE when the dialog has no such control.
  BOOL AttachGrid(CWnd* dialog, UINT id);

  // Registers a cell type (owned by the caller); answers its index for SetCellType.
  int AddCellType(CUGCellType* type);
  const CUGCellType* GetCellType(int index) const;
  // The font of every cell and heading (the caller keeps it alive).
  int SetDefFont(CFont* font);
  CFont* GetDefFont() const { return m_font; }

  int SetNumberCols(int count);
  int GetNumberCols() const { return static_cast<int>(m_widths.size()); }
  int SetNumberRows(long count);
  long GetNumberRows() const { return static_cast<long>(m_rows.size()); }
  int SetColWidth(int col, int width);
  int GetColWidth(int col, int* width) const;
  int AppendRow();

  // Row -1 is the heading row. Setting a cell calls OnSetCell first, which may change it.
  int SetCell(int col, long row, CUGCell* cell);
  int GetCell(int col, long row, CUGCell* cell) const;
  int QuickSetText(int col, long row, LPCTSTR text);
  int QuickGetText(int col, long row, CString* text) const;

  // The current row (-1 when there is none) and column, as the user last chose.
  long GetCurrentRow() const { return m_currentRow; }
  int GetCurrentCol() const { return m_currentCol; }

  // Reorders the rows by column `col` through OnSortEvaluate (flag UG_SORT_ASCENDING or
  // UG_SORT_DESCENDING); rows the comparison finds equal keep their order.
  int SortBy(int col, int flag = UG_SORT_ASCENDING);
  // Shows the grid's data again.
  void RedrawAll();

  // Notifications the program overrides; the defaults do nothing (the hint shows none,
  // the comparison compares the texts byte by byte, the background is white).
  virtual void OnSetup() {}
  virtual void OnDClicked(int col, long row, RECT* rect, POINT* point, BOOL processed) {}
  // A click on a column heading: `updn` 1 when the button is pressed, 0 when released.
  virtual void OnTH_LClicked(int col, long row, int updn, RECT* rect, POINT* point, BOOL processed) {}
  // A key pressed in the grid (a Windows key code). Tab reaches here and never moves
  // between cells: the program moves the focus.
  virtual void OnKeyDown(UINT* vcKey, BOOL processed) {}
  // How a cell is shown: called with the stored cell before it is drawn.
  virtual void OnGetCell(int col, long row, CUGCell* cell) {}
  virtual void OnSetCell(int col, long row, CUGCell* cell) {}
  // TRUE with the text in `string` to show a hint over the cell.
  virtual int OnHint(int col, long row, int section, CString* string) { return FALSE; }
  // Negative when cell1 sorts first, 0 when equal, positive otherwise.
  virtual int OnSortEvaluate(CUGCell* cell1, CUGCell* cell2, int flags);
  // Draws the current cell's focus frame into `rect`.
  virtual void OnDrawFocusRect(CDC* dc, RECT* rect) {}
  virtual COLORREF OnGetDefBackColor(int section) { return RGB(255, 255, 255); }

  // The toolkit side: what the view shows and what the user did, turned into the
  // notifications above.
  // The cell as it is shown: the stored one after OnGetCell.
  CUGCell DisplayedCell(int col, long row);
  // Whether column `col`'s heading shows a sort arrow, and which way.
  bool SortArrow(int col, bool* ascending);
  // The hint over column `col`'s heading; false when there is none.
  bool HeadingHint(int col, CString* text);
  void NoteCurrentCell(int col, long row);
  void HeadingButton(int col, bool down, RECT rect, POINT point);
  // A double-click makes the cell current first.
  void CellDoubleClicked(int col, long row, RECT rect, POINT point);
  // True when the key is the program's alone: Tab and Shift+Tab never move between cells.
  bool KeyPressed(UINT key);

 private:
  CUGCell* stored(int col, long row);
  const CUGCell* stored(int col, long row) const;

  std::vector<int> m_widths;
  std::vector<CUGCell> m_headings;
  std::vector<std::vector<CUGCell>> m_rows;
  std::vector<CUGCellType*> m_cellTypes;  // index - 1; not owned
  CFont* m_font = nullptr;
  long m_currentRow = -1;
  int m_currentCol = 0;
  std::unique_ptr<vqugrid::GridView> m_view;
};

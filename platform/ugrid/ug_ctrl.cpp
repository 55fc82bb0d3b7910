/*
 * Keeps the grid's cells, widths and current row, and turns calls from the toolkit view into the
 * notifications a program overrides. Cell reads and writes pass through one bounds check,
 * stored(), which also maps row -1 to the headings. What is shown takes a further step:
 * DisplayedCell copies the stored cell and lets OnGetCell alter the copy. Changing data or sorting
 * does not repaint by itself; RedrawAll passes the new state to the view, and does nothing while
 * there is none.
 */
#include "platform/ugrid/ug_ctrl.h"

#include <algorithm>
#include <cstring>

#include "platform/mfc/keyboard.h"
#include "platform/ugrid/grid_view.h"

CUGCtrl::CUGCtrl() = default;
CUGCtrl::~CUGCtrl() = default;

BOOL CUGCtrl::AttachGrid(CWnd* dialog, UINT id) {
  if (!dialog || m_view) return FALSE;
  m_view = vqugrid::make_grid_view(*this, *dialog, static_cast<int>(id));
  if (!m_view) return FALSE;
  // OnSetup runs once the view exists and before the redraw, so the columns and rows it makes are
  // in the first display.
  OnSetup();
  RedrawAll();
  return TRUE;
}

int CUGCtrl::AddCellType(CUGCellType* type) {
  if (!type) return -1;
  m_cellTypes.push_back(type);
  // The size after the push is the index, so the first type gets 1 and 0 stays free for the plain
  // text type.
  return static_cast<int>(m_cellTypes.size());
}

const CUGCellType* CUGCtrl::GetCellType(int index) const {
  if (index < 1 || index > static_cast<int>(m_cellTypes.size())) return nullptr;
  return m_cellTypes[static_cast<size_t>(index - 1)];
}

int CUGCtrl::SetDefFont(CFont* font) {
  m_font = font;
  return UG_SUCCESS;
}

int CUGCtrl::SetNumberCols(int count) {
  if (count < 0) return UG_ERROR;
  // Columns that remain keep their width and new ones start at 100; headings and every row are
  // resized alike, so one column index fits all three.
  m_widths.resize(static_cast<size_t>(count), 100);
  m_headings.resize(static_cast<size_t>(count));
  for (auto& row : m_rows) row.resize(static_cast<size_t>(count));
  if (m_currentCol >= count) m_currentCol = 0;
  return UG_SUCCESS;
}

int CUGCtrl::SetNumberRows(long count) {
  if (count < 0) return UG_ERROR;
  m_rows.resize(static_cast<size_t>(count), std::vector<CUGCell>(m_widths.size()));
  // Shrinking to 0 rows gives -1, the value for no current row.
  if (m_currentRow >= count) m_currentRow = count - 1;
  return UG_SUCCESS;
}

int CUGCtrl::SetColWidth(int col, int width) {
  if (col < 0 || col >= GetNumberCols() || width < 0) return UG_ERROR;
  m_widths[static_cast<size_t>(col)] = width;
  return UG_SUCCESS;
}

int CUGCtrl::GetColWidth(int col, int* width) const {
  if (col < 0 || col >= GetNumberCols() || !width) return UG_ERROR;
  *width = m_widths[static_cast<size_t>(col)];
  return UG_SUCCESS;
}

int CUGCtrl::AppendRow() {
  m_rows.emplace_back(m_widths.size());
  return UG_SUCCESS;
}

CUGCell* CUGCtrl::stored(int col, long row) {
  return const_cast<CUGCell*>(static_cast<const CUGCtrl*>(this)->stored(col, row));
}

const CUGCell* CUGCtrl::stored(int col, long row) const {
  if (col < 0 || col >= GetNumberCols() || row < -1 || row >= GetNumberRows()) return nullptr;
  if (row == -1) return &m_headings[static_cast<size_t>(col)];
  return &m_rows[static_cast<size_t>(row)][static_cast<size_t>(col)];
}

int CUGCtrl::SetCell(int col, long row, CUGCell* cell) {
  CUGCell* target = stored(col, row);
  if (!target || !cell) return UG_ERROR;
  // The notification works on the caller's own cell before the copy, so a change it makes is both
  // stored and visible to the caller.
  OnSetCell(col, row, cell);
  *target = *cell;
  return UG_SUCCESS;
}

int CUGCtrl::GetCell(int col, long row, CUGCell* cell) const {
  const CUGCell* source = stored(col, row);
  if (!source || !cell) return UG_ERROR;
  *cell = *source;
  return UG_SUCCESS;
}

int CUGCtrl::QuickSetText(int col, long row, LPCTSTR text) {
  CUGCell cell;
  // Starting from the stored cell keeps its type, extended style and alignment; only the value is
  // replaced.
  if (GetCell(col, row, &cell) != UG_SUCCESS) return UG_ERROR;
  cell.SetText(text);
  return SetCell(col, row, &cell);
}

int CUGCtrl::QuickGetText(int col, long row, CString* text) const {
  const CUGCell* cell = stored(col, row);
  if (!cell || !text) return UG_ERROR;
  *text = CString(cell->GetText());
  return UG_SUCCESS;
}

int CUGCtrl::SortBy(int col, int flag) {
  if (col < 0 || col >= GetNumberCols() || (flag != UG_SORT_ASCENDING && flag != UG_SORT_DESCENDING)) {
    return UG_ERROR;
  }
  // The rows move as whole vectors; a row's cells stay where they are, so the current
  // row is found again by its cells' address.
  const size_t c = static_cast<size_t>(col);
  // The column check above means each row has at least one cell, so its address identifies it.
  // Null stands for no current row, and the search below is then skipped.
  const CUGCell* current_cells = m_currentRow >= 0 ? m_rows[static_cast<size_t>(m_currentRow)].data() : nullptr;
  // The notification takes the cells as the kit's interface has it, not as const.
  std::stable_sort(m_rows.begin(), m_rows.end(), [&](const std::vector<CUGCell>& a, const std::vector<CUGCell>& b) {
    return OnSortEvaluate(const_cast<CUGCell*>(&a[c]), const_cast<CUGCell*>(&b[c]), flag) < 0;
  });
  long current = -1;
  for (size_t i = 0; current_cells && i < m_rows.size(); ++i) {
    if (m_rows[i].data() == current_cells) current = static_cast<long>(i);
  }
  m_currentRow = current;  // the current row stays with its data
  return UG_SUCCESS;
}

void CUGCtrl::RedrawAll() {
  if (m_view) m_view->refresh();
}

int CUGCtrl::OnSortEvaluate(CUGCell* cell1, CUGCell* cell2, int flags) {
  // Swapping the operands, not negating the result, reverses the order; equal texts still give 0,
  // so the stable sort keeps their order both ways.
  if (flags == UG_SORT_DESCENDING) std::swap(cell1, cell2);
  return std::strcmp(cell1->GetText(), cell2->GetText());
}

CUGCell CUGCtrl::DisplayedCell(int col, long row) {
  CUGCell cell;
  if (GetCell(col, row, &cell) == UG_SUCCESS) OnGetCell(col, row, &cell);
  return cell;
}

bool CUGCtrl::SortArrow(int col, bool* ascending) {
  CUGCell heading = DisplayedCell(col, -1);
  const CUGCellType* type = GetCellType(heading.GetCellType());
  if (!type || !type->ShowsSortArrow()) return false;
  // Ascending wins when both style bits are set; a sort-arrow type with neither bit shows no
  // arrow.
  if (heading.GetCellTypeEx() & UGCT_SORTARROWUP) {
    *ascending = true;
    return true;
  }
  if (heading.GetCellTypeEx() & UGCT_SORTARROWDOWN) {
    *ascending = false;
    return true;
  }
  return false;
}

bool CUGCtrl::HeadingHint(int col, CString* text) {
  if (col < 0 || col >= GetNumberCols()) return false;
  return OnHint(col, -1, UG_TOPHEADING, text) != FALSE;
}

void CUGCtrl::NoteCurrentCell(int col, long row) {
  if (col < 0 || col >= GetNumberCols() || row < 0 || row >= GetNumberRows()) return;
  m_currentCol = col;
  m_currentRow = row;
}

void CUGCtrl::HeadingButton(int col, bool down, RECT rect, POINT point) {
  if (col < 0 || col >= GetNumberCols()) return;
  OnTH_LClicked(col, -1, down ? 1 : 0, &rect, &point, FALSE);
}

void CUGCtrl::CellDoubleClicked(int col, long row, RECT rect, POINT point) {
  if (col < 0 || col >= GetNumberCols() || row < 0 || row >= GetNumberRows()) return;
  NoteCurrentCell(col, row);
  OnDClicked(col, row, &rect, &point, FALSE);
}

bool CUGCtrl::KeyPressed(UINT key) {
  UINT code = key;
  OnKeyDown(&code, FALSE);
  // The answer depends on the key that came in, not on what the override wrote into code.
  return key == VK_TAB;
}

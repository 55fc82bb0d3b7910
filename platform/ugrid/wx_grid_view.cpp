// The grid's toolkit view: a wxGrid that reads a CUGCtrl's data through a table, shows
// the sort arrow in the sorted heading, the hint as the heading's tooltip, and hands
// the user's clicks and keys to the grid's notifications.
#include "platform/mfc/drawing_toolkit.h"
#include "platform/mfc/keyboard.h"
#include "platform/mfc/window_table.h"
#include "platform/mfc/wx_peer.h"
#include "platform/ugrid/grid_view.h"
#include "platform/ugrid/ug_ctrl.h"

#include <wx/dcclient.h>
#include <wx/grid.h>
#include <wx/renderer.h>
#include <wx/tooltip.h>

namespace vqugrid {
namespace {

// The cells, read from the grid's data whenever the toolkit asks.
class KitTable : public wxGridTableBase {
 public:
  // Holds a reference and no copy of the data, so a changed cell shows at the next repaint.
  // Changed row and column counts must still be announced to the toolkit, which sync_size does.
  explicit KitTable(CUGCtrl& grid) : grid_(grid) {}
  int GetNumberRows() override { return static_cast<int>(grid_.GetNumberRows()); }
  int GetNumberCols() override { return grid_.GetNumberCols(); }
  wxString GetValue(int row, int col) override {
    // The toolkit names the row first and the kit the column first, so the arguments change
    // places.
    return vqmfc::wx_text(grid_.DisplayedCell(col, row).GetText());
  }
  void SetValue(int, int, const wxString&) override {}  // the grid is read-only
  wxString GetColLabelValue(int col) override { return vqmfc::wx_text(grid_.DisplayedCell(col, -1).GetText()); }

 private:
  CUGCtrl& grid_;
};

// A heading with the sort arrow at its right end.
class ArrowHeadingRenderer : public wxGridColumnHeaderRendererDefault {
 public:
  explicit ArrowHeadingRenderer(bool ascending) : ascending_(ascending) {}
  void DrawLabel(const wxGrid& grid, wxDC& dc, const wxString& value, const wxRect& rect, int horizAlign,
                 int vertAlign, int textOrientation) const override {
    wxRect text = rect;
    // The text gives up 16 pixels to the arrow, and a column narrower than that gets no text width
    // instead of a negative one. In a heading 100 wide at x 0, the text ends at 83 and the arrow
    // spans 86 to 94.
    text.width = std::max(0, rect.width - 16);
    wxGridColumnHeaderRendererDefault::DrawLabel(grid, dc, value, text, horizAlign, vertAlign, textOrientation);
    const int cx = rect.GetRight() - 9;
    const int cy = rect.y + rect.height / 2;
    wxPoint up[3] = {{cx - 4, cy + 2}, {cx + 4, cy + 2}, {cx, cy - 3}};
    wxPoint down[3] = {{cx - 4, cy - 2}, {cx + 4, cy - 2}, {cx, cy + 3}};
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(*wxBLACK_BRUSH);
    dc.DrawPolygon(3, ascending_ ? up : down);
  }

 private:
  bool ascending_;
};

// Alignment and background of each cell, and the sorted column's heading.
class KitAttrProvider : public wxGridCellAttrProvider {
 public:
  explicit KitAttrProvider(CUGCtrl& grid) : grid_(grid), up_(true), down_(false) {}
  wxGridCellAttr* GetAttr(int row, int col, wxGridCellAttr::wxAttrKind) const override {
    // The attribute is new for each call and its reference passes to the toolkit, which releases
    // it after use.
    auto* attr = new wxGridCellAttr;
    CUGCell cell = grid_.DisplayedCell(col, row);
    int horizontal = wxALIGN_LEFT;
    if (cell.GetAlignment() & UG_ALIGNCENTER) horizontal = wxALIGN_CENTRE;
    // Tested last, so right alignment wins when a cell has both bits; a cell with neither is
    // aligned left.
    if (cell.GetAlignment() & UG_ALIGNRIGHT) horizontal = wxALIGN_RIGHT;
    attr->SetAlignment(horizontal, wxALIGN_CENTRE);
    attr->SetBackgroundColour(vqmfc::colour_of(grid_.OnGetDefBackColor(UG_GRID)));
    attr->SetReadOnly();
    return attr;
  }
  const wxGridColumnHeaderRenderer& GetColumnHeaderRenderer(int col) override {
    bool ascending = true;
    // The toolkit gets a reference, so both arrow renderers are members that live as long as this
    // provider; a local one would be gone before the heading is drawn.
    if (grid_.SortArrow(col, &ascending)) return ascending ? up_ : down_;
    return wxGridCellAttrProvider::GetColumnHeaderRenderer(col);
  }

 private:
  CUGCtrl& grid_;
  ArrowHeadingRenderer up_;
  ArrowHeadingRenderer down_;
};

class KitGrid : public wxGrid {
 public:
  KitGrid(wxWindow* parent, const wxPoint& at, const wxSize& size, CUGCtrl& grid)
      : wxGrid(parent, wxID_ANY, at, size, wxWANTS_CHARS | wxBORDER_SUNKEN), grid_(grid) {}

  // The program draws the current cell's frame.
  void DrawCellHighlight(wxDC& dc, const wxGridCellAttr*) override {
    const int row = GetGridCursorRow();
    const int col = GetGridCursorCol();
    // The false argument accepts a cell that is only partly in view, so its frame is still drawn;
    // a cell scrolled out entirely is skipped.
    if (row < 0 || col < 0 || !IsVisible(row, col, false)) return;
    wxRect r = CellToRect(row, col);
    RECT rect = {r.x, r.y, r.x + r.width, r.y + r.height};
    auto target = std::make_unique<vqmfc::DrawTarget>();
    target->dc = &dc;
    CDC cdc;
    cdc.Attach(std::move(target));
    grid_.OnDrawFocusRect(&cdc, &rect);
  }

 private:
  CUGCtrl& grid_;
};

// The grid's window as its CWnd sees it: it wants Tab, and its focus is its cells'.
class GridPeer : public vqmfc::ControlPeer {
 public:
  explicit GridPeer(KitGrid* grid) : ControlPeer(grid), grid_(grid) {}
  void set_focus() override {
    // The cells are drawn in a child window of the grid, and that child takes the keyboard focus.
    if (window_) grid_->GetGridWindow()->SetFocus();
  }
  bool has_focus() const override {
    // Walks up from the focused window, so focus in the cells, the headings or another child
    // counts as the grid's.
    for (wxWindow* w = wxWindow::FindFocus(); w; w = w->GetParent()) {
      if (w == window_) return true;
    }
    return false;
  }
  // The dialog hands Tab over as a key-down message, since the grid wants it.
  LRESULT default_handling(CWnd& wnd, UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_GETDLGCODE) return DLGC_WANTTAB;
    // The cast relies on this peer being attached to a CUGCtrl only, as make_grid_view does.
    if (message == WM_KEYDOWN) static_cast<CUGCtrl&>(wnd).KeyPressed(static_cast<UINT>(wParam));
    return 0;
  }

 private:
  KitGrid* grid_;
};

class WxGridView : public GridView {
 public:
  WxGridView(CUGCtrl& owner, KitGrid* grid) : owner_(owner), grid_(grid) {
    // True hands the table to the toolkit grid, which deletes it; the table in turn owns the
    // attribute provider.
    grid_->SetTable(new KitTable(owner), true, wxGrid::wxGridSelectRows);
    grid_->GetTable()->SetAttrProvider(new KitAttrProvider(owner));
    grid_->EnableEditing(false);
    grid_->EnableDragRowSize(false);
    grid_->SetRowLabelSize(0);  // no side heading
    grid_->SetCellHighlightPenWidth(0);
    // These are the counts the toolkit took over with the table. Later refreshes report
    // differences from them, so they must be read after SetTable.
    rows_ = grid_->GetNumberRows();
    cols_ = grid_->GetNumberCols();

    grid_->Bind(wxEVT_GRID_SELECT_CELL, [this](wxGridEvent& e) {
      owner_.NoteCurrentCell(e.GetCol(), e.GetRow());
      // Skipping lets the toolkit go on with its own handling of the selection.
      e.Skip();
    });
    grid_->Bind(wxEVT_GRID_CELL_LEFT_DCLICK, [this](wxGridEvent& e) {
      wxRect r = grid_->CellToRect(e.GetRow(), e.GetCol());
      // GetRight and GetBottom name the last pixel inside, while a RECT ends one past it: a cell
      // at x 10 and 50 wide has GetRight 59 and RECT right 60.
      owner_.CellDoubleClicked(e.GetCol(), e.GetRow(), RECT{r.x, r.y, r.GetRight() + 1, r.GetBottom() + 1},
                               POINT{e.GetPosition().x, e.GetPosition().y});
    });
    grid_->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
      vqmfc::KeyMessageScope modifiers(e.ShiftDown(), e.ControlDown(), e.AltDown());
      UINT key = vqmfc::windows_key(e.GetKeyCode());
      // Tab stops here, so the toolkit does not move to the next cell. Other keys go on to it
      // after the program has been told, and a key with code 0 goes on without the program being
      // told.
      if (key && owner_.KeyPressed(key)) return;
      e.Skip();
    });
    wxWindow* headings = grid_->GetGridColLabelWindow();
    headings->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) { heading_button(e, true); });
    headings->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) { heading_button(e, false); });
    // The second press of a quick pair arrives as a double-click, not as a button-down. Without
    // this the program would get a release with no press before it.
    headings->Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent& e) { heading_button(e, true); });
    headings->Bind(wxEVT_MOTION, [this, headings](wxMouseEvent& e) {
      CString hint;
      int col = heading_at(e.GetX());
      if (col >= 0 && owner_.HeadingHint(col, &hint)) {
        // The pointer moves many times over one heading, so the tooltip is set again only when its
        // text differs.
        if (headings->GetToolTipText() != vqmfc::wx_text(hint.str())) headings->SetToolTip(vqmfc::wx_text(hint.str()));
      } else {
        headings->UnsetToolTip();
      }
      e.Skip();
    });
  }

  void refresh() override {
    // The counts come first, because the column loop and the cursor below rely on rows_ and cols_
    // matching the data.
    sync_size(rows_, owner_.GetNumberRows(), wxGRIDTABLE_NOTIFY_ROWS_APPENDED, wxGRIDTABLE_NOTIFY_ROWS_DELETED);
    sync_size(cols_, owner_.GetNumberCols(), wxGRIDTABLE_NOTIFY_COLS_APPENDED, wxGRIDTABLE_NOTIFY_COLS_DELETED);
    for (int col = 0; col < cols_; ++col) {
      int width = 0;
      owner_.GetColWidth(col, &width);
      if (width == 0) {
        grid_->HideCol(col);
      } else {
        grid_->SetColSize(col, width);
      }
    }
    if (CFont* font = owner_.GetDefFont(); font && font->data()) {
      grid_->SetDefaultCellFont(font->data()->font);
      grid_->SetLabelFont(font->data()->font);
    }
    grid_->SetDefaultCellBackgroundColour(vqmfc::colour_of(owner_.OnGetDefBackColor(UG_GRID)));
    long current = owner_.GetCurrentRow();
    // After a sort the current row may have a new index, and the toolkit's cursor has to follow
    // it. With no current row the cursor is left where it is.
    if (current >= 0 && current < rows_) grid_->SetGridCursor(static_cast<int>(current), owner_.GetCurrentCol());
    grid_->ForceRefresh();
    // The headings are a window of their own, repainted here so that a moved sort arrow shows.
    grid_->GetGridColLabelWindow()->Refresh();
  }

 private:
  // Tells the toolkit how many rows (or columns) the data has now.
  void sync_size(int& known, long now, int appended, int deleted) {
    wxGridTableBase* table = grid_->GetTable();
    // Going from 5 rows to 8 reports 3 appended; going from 8 to 5 reports 3 deleted from position
    // 5. Equal counts send nothing, and changed contents are left to the repaint in refresh.
    if (now > known) {
      wxGridTableMessage message(table, appended, static_cast<int>(now - known));
      grid_->ProcessTableMessage(message);
    } else if (now < known) {
      wxGridTableMessage message(table, deleted, static_cast<int>(now), static_cast<int>(known - now));
      grid_->ProcessTableMessage(message);
    }
    known = static_cast<int>(now);
  }

  int heading_at(int x) const {
    int unscrolled_x = 0, unscrolled_y = 0;
    // The mouse position is relative to the visible part: with the grid scrolled 200 pixels, x 30
    // is looked up as 230. A point past the last column gives a negative column, which the callers
    // reject.
    grid_->CalcUnscrolledPosition(x, 0, &unscrolled_x, &unscrolled_y);
    return grid_->XToCol(unscrolled_x);
  }

  void heading_button(wxMouseEvent& e, bool down) {
    int col = heading_at(e.GetX());
    if (col < 0) return;
    wxWindow* headings = grid_->GetGridColLabelWindow();
    if (down) headings->SetFocus();
    wxRect cell = grid_->CellToRect(0, col);
    wxRect r(cell.x, 0, cell.width, grid_->GetColLabelSize());
    owner_.HeadingButton(col, down, RECT{r.x, r.y, r.GetRight() + 1, r.GetBottom() + 1},
                         POINT{e.GetX(), e.GetY()});
  }

  CUGCtrl& owner_;
  KitGrid* grid_;
  int rows_ = 0;
  int cols_ = 0;
};

}  // namespace

// Replaces the dialog's control with a toolkit grid that takes over its parent, place, size, tab
// position and window handle. The checks come before the first change, so a null answer leaves the
// dialog as it was.
std::unique_ptr<GridView> make_grid_view(CUGCtrl& grid, CWnd& dialog, int id) {
  CWnd* placeholder = dialog.GetDlgItem(id);
  auto* dialog_peer = dynamic_cast<vqmfc::ControlPeer*>(dialog.Peer());
  if (!placeholder || !placeholder->m_hWnd || !dialog_peer) return nullptr;
  auto* old_peer = dynamic_cast<vqmfc::ControlPeer*>(placeholder->Peer());
  if (!old_peer || !old_peer->window()) return nullptr;
  wxWindow* old_window = old_peer->window();
  auto* window = new KitGrid(old_window->GetParent(), old_window->GetPosition(), old_window->GetSize(), grid);
  // The old window marks the place in the tab order, so this has to come before it is destroyed.
  window->MoveAfterInTabOrder(old_window);
  // Kept before the placeholder's handle is cleared, because the grid is bound to the same handle
  // below.
  const HWND handle = placeholder->m_hWnd;
  std::unique_ptr<vqmfc::WindowPeer> detached = placeholder->DetachPeer();
  placeholder->m_hWnd = nullptr;
  // The detached peer lives until this function returns, longer than its window, so it is told to
  // forget the window before Destroy.
  static_cast<vqmfc::ControlPeer*>(detached.get())->forget();
  old_window->Destroy();
  grid.AttachPeer(std::make_unique<GridPeer>(window), &dialog, id, true);
  vqmfc::rebind_window(handle, grid);
  dialog.ReplaceChild(placeholder, &grid);
  // Bound to the cells' window, since that is where set_focus puts the focus; the handle is
  // captured by value because the handler outlives this call.
  window->GetGridWindow()->Bind(wxEVT_SET_FOCUS, [handle](wxFocusEvent& e) {
    vqmfc::note_focus(handle);
    e.Skip();
  });
  return std::make_unique<WxGridView>(grid, window);
}

}  // namespace vqugrid

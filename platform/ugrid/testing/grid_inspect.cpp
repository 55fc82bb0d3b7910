/*
 * Reads what the toolkit's grid window really holds and where it lies on the screen, so tests can
 * compare that with the data given to the grid. Each query first finds the wxGrid behind the
 * control's peer and returns an empty result when there is none.
 */
#include "platform/ugrid/testing/grid_inspect.h"

#include "platform/mfc/wx_peer.h"
#include "platform/ugrid/ug_ctrl.h"

#include <wx/grid.h>
#include <wx/tooltip.h>

namespace vqugrid::testing {

namespace {

wxGrid* toolkit_grid(const CUGCtrl& grid) {
  auto* peer = dynamic_cast<vqmfc::ControlPeer*>(grid.Peer());
  return peer ? dynamic_cast<wxGrid*>(peer->window()) : nullptr;
}

// Moves only the corner and adds the size, so right and bottom lie one past the last pixel.
CRect on_screen(wxWindow* window, wxRect r) {
  wxPoint at = window->ClientToScreen(r.GetTopLeft());
  return CRect(at.x, at.y, at.x + r.width, at.y + r.height);
}

}  // namespace

std::vector<bool> columns_shown(const CUGCtrl& grid) {
  std::vector<bool> shown;
  if (wxGrid* g = toolkit_grid(grid)) {
    for (int col = 0; col < g->GetNumberCols(); ++col) shown.push_back(g->IsColShown(col));
  }
  return shown;
}

std::string shown_text(const CUGCtrl& grid, int col, long row) {
  wxGrid* g = toolkit_grid(grid);
  return g ? vqmfc::utf8_text(g->GetCellValue(static_cast<int>(row), col)) : "";
}

std::string heading_tooltip(const CUGCtrl& grid) {
  wxGrid* g = toolkit_grid(grid);
  return g ? vqmfc::utf8_text(g->GetGridColLabelWindow()->GetToolTipText()) : "";
}

CRect heading_on_screen(const CUGCtrl& grid, int col) {
  wxGrid* g = toolkit_grid(grid);
  if (!g) return {};
  // Row 0 serves only to get the column's x and width, so the grid needs at least one row.
  wxRect cell = g->CellToRect(0, col);
  int x = 0, y = 0;
  // Turns a grid position into a window position: x 290 in a grid scrolled by 50 becomes 240.
  g->CalcScrolledPosition(cell.x, 0, &x, &y);
  return on_screen(g->GetGridColLabelWindow(), wxRect(x, 0, cell.width, g->GetColLabelSize()));
}

CRect cell_on_screen(const CUGCtrl& grid, int col, long row) {
  wxGrid* g = toolkit_grid(grid);
  if (!g) return {};
  // wxGrid takes the row first and as an int, the reverse of this function's order.
  wxRect cell = g->CellToRect(static_cast<int>(row), col);
  int x = 0, y = 0;
  g->CalcScrolledPosition(cell.x, cell.y, &x, &y);
  return on_screen(g->GetGridWindow(), wxRect(x, y, cell.width, cell.height));
}

}  // namespace vqugrid::testing

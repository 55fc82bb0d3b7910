// The toolkit's view of a CUGCtrl: made by AttachGrid in place of a dialog control; it
// reads the grid's data when it shows it and reports clicks, keys and the current cell
// through the grid's On... calls. On the toolkit's thread only.
#pragma once

#include <memory>

class CUGCtrl;
class CWnd;

namespace vqugrid {

class GridView {
 public:
  virtual ~GridView() = default;
  // Shows the grid's data again (sizes, headings, cells, the sort arrow).
  virtual void refresh() = 0;
};

// Replaces control `id` of `dialog` with the grid's toolkit window; null when the dialog
// has no such control. Attaches the window's peer to `grid`.
std::unique_ptr<GridView> make_grid_view(CUGCtrl& grid, CWnd& dialog, int id);

}  // namespace vqugrid

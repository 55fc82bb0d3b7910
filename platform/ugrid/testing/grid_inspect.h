// What the grid kit's display tests look at in a grid's toolkit window: the columns
// shown, the text a cell shows, the tooltip of the headings, where headings and cells
// are on the screen. On the toolkit's thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/mfc/afx_types.h"

class CUGCtrl;

namespace vqugrid::testing {

std::vector<bool> columns_shown(const CUGCtrl& grid);
std::string shown_text(const CUGCtrl& grid, int col, long row);
std::string heading_tooltip(const CUGCtrl& grid);
CRect heading_on_screen(const CUGCtrl& grid, int col);
CRect cell_on_screen(const CUGCtrl& grid, int col, long row);

}  // namespace vqugrid::testing

// The grid in a log viewer's dialog on a display: four columns with one hidden, the
// sort arrow on the sorted heading, the hint as the heading's tooltip, Tab out of the
// grid to the next control and Shift+Tab to the previous, a double-click's column and
// row, date-time cells as the short date and time. A screenshot is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/mfc/app_state.h"
#include "platform/mfc/dialog.h"
#include "platform/mfc/keyboard.h"
#include "platform/mfc/testing/gui.h"
#include "platform/ugrid/testing/demo_grid.h"
#include "platform/ugrid/testing/grid_inspect.h"
#include "platform/win32/library.h"
#include "platform/win32/utf.h"
#include "classlib/i18n/testing/locale_variables.h"

namespace {

using namespace std::chrono_literals;
namespace t = vqmfc::testing;
namespace g = vqugrid::testing;

// The dialog the tests drive, made from dialog resource 154 and filled with three rows while it
// initialises. The grid member is public so that tests can read what it recorded.
class LogViewerDemo : public CDialog {
 public:
  LogViewerDemo() : CDialog(154) {}
  BOOL OnInitDialog() override {
    // Control 1043 is the disabled placeholder between the Open and Close buttons; the grid takes
    // its place.
    grid.AttachGrid(this, 1043);
    CDialog::OnInitDialog();
    grid.AddRow("swevent.log", 2024, 3, 2, 10, 0, 0);
    grid.AddRow("swevent.lo1", 2024, 3, 1, 9, 30, 5);
    grid.AddRow("swevent.lo2", 2024, 2, 28, 23, 59, 59);
    // Leaves the rows in the order March 2, March 1, February 28, which the tests count on.
    // Calling SortBy directly does not touch the grid's sort_column, which stays 0, so the arrow
    // starts on the first heading although the rows are ordered by date.
    grid.SortBy(1, UG_SORT_DESCENDING);
    grid.RedrawAll();
    return TRUE;
  }
  g::DemoGrid grid;
};

// Whether the right end of the rectangle (where the arrow goes) holds dark pixels.
bool dark_at_right_end(const CRect& heading) {
  // Samples a strip 14 pixels wide, inset by 2 pixels at the right, top and bottom to keep the
  // heading's edges out. With a right edge at 140, x runs from 124 to 138.
  std::vector<COLORREF> pixels = t::screen_pixels(CRect(heading.right - 16, heading.top + 2, heading.right - 2,
                                                        heading.bottom - 2));
  // Five dark pixels are the least that counts, so a stray one or two do not pass for an arrow.
  // Only the red channel is compared.
  return std::count_if(pixels.begin(), pixels.end(), [](COLORREF c) { return GetRValue(c) < 60; }) > 4;
}

// Shows a new dialog for each test and puts the previous resource handle back afterwards. A failed
// ASSERT in SetUp keeps the test body from running.
class GridDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string folder = vqwin::main_program_path();
    // Cuts after the last slash and keeps it: /x/bin/tests becomes /x/bin/, which gives
    // Z:/x/bin/Locale/1033/ugriddemores.dll below.
    folder.erase(folder.rfind('/') + 1);
    std::u16string path = vqwin::to_utf16("Z:" + folder + "Locale/1033/ugriddemores.dll");
    HINSTANCE module = LoadLibraryW(path.c_str());
    ASSERT_NE(module, nullptr) << vqwin::load_failure_reason();
    previous_ = AfxGetResourceHandle();
    // Must come before Create, which finds dialog 154 through the current resource handle.
    AfxSetResourceHandle(module);
    ASSERT_TRUE(dlg_.Create(154, nullptr));
    dlg_.ShowWindow(SW_SHOW);
    dlg_.SetForegroundWindow();
    // Visibility alone is not enough: the tests compute pointer positions from screen rectangles,
    // so the client area must have a real width first.
    ASSERT_TRUE(t::pump_until([&] { return dlg_.IsWindowVisible() && t::client_on_screen(dlg_).Width() > 0; }));
    CRect client = t::client_on_screen(dlg_);
    t::move_mouse(client.left + 2, client.top + 2);  // no window manager: the pointer's window gets the keys
    t::pump_for(200ms);
  }
  void TearDown() override {
    // The window goes first, while the module it was made from is still the current resource
    // module.
    dlg_.DestroyWindow();
    AfxSetResourceHandle(previous_);
  }

  // Declared before dlg_, so it is constructed earlier and destroyed later, and the locale holds
  // for the dialog's whole life.
  vq::i18n::testing::LocaleVariables locale_;  // "C" date and time texts
  LogViewerDemo dlg_;
  HINSTANCE previous_ = nullptr;
};

TEST_F(GridDisplayTest, FourColumnsOneHiddenAndDateTimesAsShortDateAndTime) {
  // The last column is hidden by its width of 0, set in SetUpColumns.
  EXPECT_EQ(g::columns_shown(dlg_.grid), (std::vector<bool>{true, true, true, false}));
  EXPECT_EQ(g::shown_text(dlg_.grid, 0, 0), "swevent.log") << "newest first";
  EXPECT_EQ(g::shown_text(dlg_.grid, 0, 2), "swevent.lo2");
  for (long row = 0; row < 3; ++row) {
    std::string text = g::shown_text(dlg_.grid, 1, row);
    EXPECT_TRUE(g::is_c_date_time(text)) << text;
  }
  // The row added as 2024, 3, 2, 10, 0, 0: month first, then day and a two-digit year.
  EXPECT_EQ(g::shown_text(dlg_.grid, 1, 0), "03/02/24 10:00:00");
  EXPECT_NE(t::save_screenshot(t::client_on_screen(dlg_), "grid_demo"), "");
}

TEST_F(GridDisplayTest, TheSortedHeadingShowsTheArrowAndAClickMovesIt) {
  ASSERT_TRUE(t::pump_until([&] { return dark_at_right_end(g::heading_on_screen(dlg_.grid, 0)); }))
      << "column 0 starts as the sort column";
  EXPECT_FALSE(dark_at_right_end(g::heading_on_screen(dlg_.grid, 2)));
  CRect heading = g::heading_on_screen(dlg_.grid, 2);
  // Ten pixels from the left edge keeps the pointer away from the strip at the right end that is
  // sampled for the arrow.
  t::move_mouse(heading.left + 10, heading.CenterPoint().y);
  t::mouse_down();
  t::mouse_up();
  // Waits for both events, because the sort column changes on the release and not on the press.
  ASSERT_TRUE(t::pump_until([&] { return dlg_.grid.heading_updn.size() == 2; }));
  EXPECT_EQ(dlg_.grid.heading_updn, (std::vector<int>{1, 0})) << "press and release, told apart";
  EXPECT_EQ(dlg_.grid.sort_column, 2);
  EXPECT_TRUE(t::pump_until([&] { return dark_at_right_end(g::heading_on_screen(dlg_.grid, 2)); }));
  // Checked only after the new arrow has appeared, so the heading row has been repainted by then.
  EXPECT_FALSE(dark_at_right_end(g::heading_on_screen(dlg_.grid, 0)));
}

TEST_F(GridDisplayTest, TheHintIsTheHeadingsTooltip) {
  CRect heading = g::heading_on_screen(dlg_.grid, 1);
  t::move_mouse(heading.left + 5, heading.CenterPoint().y);
  t::move_mouse(heading.left + 10, heading.CenterPoint().y);
  // Compares the tooltip text set on the heading window, so the test need not wait for a popup to
  // be drawn.
  EXPECT_TRUE(t::pump_until([&] { return g::heading_tooltip(dlg_.grid) == "Click to sort by Last Modified"; }))
      << g::heading_tooltip(dlg_.grid);
  // Moving on to another heading must replace the text, since a single window carries the tooltip
  // for all the columns.
  heading = g::heading_on_screen(dlg_.grid, 0);
  t::move_mouse(heading.left + 10, heading.CenterPoint().y);
  EXPECT_TRUE(t::pump_until([&] { return g::heading_tooltip(dlg_.grid) == "Click to sort by File Name"; }))
      << g::heading_tooltip(dlg_.grid);
}

// The focus as the program sees it (GetFocus): the control that last received it.
TEST_F(GridDisplayTest, TabLeavesTheGridForTheNextControlAndShiftTabForThePrevious) {
  // Control 1045 is Open and control 2 is Close, one on each side of the grid in the tab order.
  CWnd* open = dlg_.GetDlgItem(1045);
  CWnd* close = dlg_.GetDlgItem(2);
  dlg_.grid.SetFocus();
  ASSERT_TRUE(t::pump_until([&] { return CWnd::GetFocus() == &dlg_.grid; }));
  t::key(t::kKeyTab);
  EXPECT_TRUE(t::pump_until([&] { return CWnd::GetFocus() == close; })) << "Tab: the Close button";
  EXPECT_EQ(dlg_.grid.GetCurrentCol(), 0) << "Tab moved no cell";
  t::key(t::kKeyTab);
  EXPECT_TRUE(t::pump_until([&] { return CWnd::GetFocus() == open; })) << "and on from there, round to Open";
  dlg_.grid.SetFocus();
  ASSERT_TRUE(t::pump_until([&] { return CWnd::GetFocus() == &dlg_.grid; }));
  t::key(t::kKeyTab, true);
  EXPECT_TRUE(t::pump_until([&] { return CWnd::GetFocus() == open; })) << "Shift+Tab: the Open button";
  // Three Tabs were pressed, but the second went to the Close button, so the grid saw two.
  // Counting only VK_TAB leaves out a Shift key that may also have been recorded.
  EXPECT_EQ(std::count(dlg_.grid.keys.begin(), dlg_.grid.keys.end(), VK_TAB), 2);
}

TEST_F(GridDisplayTest, ADoubleClickTellsItsColumnAndRow) {
  // Column and row differ, so swapped arguments would show up in the checks below.
  CRect cell = g::cell_on_screen(dlg_.grid, 2, 1);
  t::move_mouse(cell.CenterPoint().x, cell.CenterPoint().y);
  t::double_click();
  ASSERT_TRUE(t::pump_until([&] { return !dlg_.grid.double_clicks.empty(); }));
  EXPECT_EQ(dlg_.grid.double_clicks[0].col, 2);
  EXPECT_EQ(dlg_.grid.double_clicks[0].row, 1);
  EXPECT_EQ(dlg_.grid.GetCurrentRow(), 1);
}

}  // namespace

// The main dialog, the About box and the log viewer on a display, over the scripted
// backup API: the start, the layouts by pixel, requests on worker threads, closing,
// the system menu, the viewer's life and grid, the started programs, and the bitmap
// button's frames. Also writes the screenshots to look at.
#include "backup/gui/vlbackupgui_dlg.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "backup/gui/about_dlg.h"
#include "backup/gui/log_viewer.h"
#include "backup/gui/testing/resource_module.h"
#include "backup/gui/testing/scripted_api.h"
#include "platform/mfc/drawing.h"
#include "platform/mfc/message_box.h"
#include "platform/mfc/picture.h"
#include "platform/mfc/testing/gui.h"
#include "platform/mfc/worker_thread.h"
#include "platform/ugrid/testing/grid_inspect.h"
#include "platform/win32/testing/host_files.h"
#include "platform/win32/testing/temp_root.h"

namespace {

namespace fs = std::filesystem;
namespace t = vqmfc::testing;
namespace g = vqugrid::testing;
using namespace std::chrono_literals;
using vlbackupgui::testing::Entry;
using vlbackupgui::testing::ResourceModule;
using vlbackupgui::testing::ScriptedApi;

// The bitmaps behind the buttons are told apart by one plain colour each: ExpectLayout is called
// with 155 and the undetermined colour, 156 and the on colour, 157 and the off colour. The pixels
// are compared exactly, so a changed bitmap needs its constant changed with it.
constexpr COLORREF kUndeterminedColour = RGB(0x50, 0x60, 0x70);
constexpr COLORREF kOnColour = RGB(0x20, 0x80, 0x40);
constexpr COLORREF kOffColour = RGB(0xA0, 0x30, 0x30);
constexpr COLORREF kFrameLight = RGB(0xF0, 0xF0, 0xF0);
constexpr const char* kLogDir = "C:\\SW\\LOGS";
// Turn ON is 1025, View Logs 1026, Turn OFF 1027 and Help 1028; the first and the third are the
// pair of which at most one shows.
constexpr int kButtons[] = {1025, 1026, 1027, 1028};

// One instance serves the whole process, so a script left by one test would reach the next; SetUp
// resets it for that reason.
ScriptedApi& api() { return ScriptedApi::instance(); }

class MainDialogTest : public ::testing::Test {
 protected:
  // By default the scripted status is off. A test that needs another start calls reset again
  // before it opens the dialog, because the dialog asks for the status as it starts.
  void SetUp() override {
    api().reset(BACKUP_OFF);
    // Message boxes are answered here without anybody at the screen: each request is kept in
    // boxes_ and gets the current answer_, so a test sets answer_ before the action that asks. The
    // lambda holds this fixture's address, which is why TearDown removes it.
    vqmfc::set_box_responder([this](const vqmfc::BoxRequest& r) {
      boxes_.push_back(r);
      return answer_;
    });
  }
  // The order matters. Destroying the windows frees workers waiting in a send, the flag ends the
  // polls, and the releases free workers held inside a scripted call. Only when all threads have
  // ended may the dialogs and then stop_ go, since the threads still use the flag.
  void TearDown() override {
    for (auto& dlg : dialogs_)
      if (dlg->GetSafeHwnd()) dlg->DestroyWindow();
    stop_.set();
    // A thread held in a blocked call can't act on the stop flag until that call returns, so all
    // three entries are released whether or not the test blocked them.
    for (Entry e : {Entry::kSetOn, Entry::kSetOff, Entry::kGetStatus}) api().release(e, BACKUP_OFF);
    EXPECT_TRUE(vqmfc::wait_for_worker_threads(30s)) << "the dialog's threads end once stopped, within 30 s";
    dialogs_.clear();
    vqmfc::set_box_responder(nullptr);
  }

  // A modeless main dialog on the screen, the pointer in its corner.
  CVlbackupguiDlg& Open() {
    // Held by pointer, so the reference that Open returns stays good when a later Open makes the
    // vector grow, as in the closing test with its five dialogs.
    dialogs_.push_back(std::make_unique<CVlbackupguiDlg>(ScriptedApi::table(), stop_));
    CVlbackupguiDlg& dlg = *dialogs_.back();
    // Set before the window is created, so the poll cannot start with the default of 2000 ms.
    dlg.pollInterval = 3600 * 1000;  // one poll: the test decides what comes later
    EXPECT_TRUE(dlg.Create(102, nullptr));
    dlg.ShowWindow(SW_SHOW);
    // Visible alone is not enough: until the client area has a size on the screen, the pointer
    // position computed from it below would be wrong.
    EXPECT_TRUE(t::pump_until([&] { return dlg.IsWindowVisible() && t::client_on_screen(dlg).Width() > 0; }));
    CRect client = t::client_on_screen(dlg);
    // Away from the buttons, so none of them is drawn hot and the pixel checks see the plain
    // bitmap.
    t::move_mouse(client.left + 2, client.top + 2);
    return dlg;
  }

  // A control's text; the status text as one line, its lines joined by the space that
  // each break took.
  static std::string text(const CWnd& dlg, int id) {
    std::string shown = t::inspect(dlg, id).text;
    for (char& c : shown) c = c == '\n' ? ' ' : c;
    return shown;
  }
  // Results arrive from worker threads by messages to this thread, so the text can change only
  // while messages are pumped; a plain comparison would run too early.
  static bool ShowsText(const CWnd& dlg, const std::string& wanted) {
    return t::pump_until([&] { return text(dlg, 1000) == wanted; });
  }

  // Reads the real screen at an offset from the control's window corner, so whatever covers the
  // control is read instead. If nothing can be read the answer is 0xFFFFFFFF, which equals no
  // RGB() value because those leave the top byte 0.
  static COLORREF pixel(const CWnd& control, int x, int y) {
    CRect r;
    control.GetWindowRect(&r);
    std::vector<COLORREF> px = t::screen_pixels(CRect(r.left + x, r.top + y, r.left + x + 1, r.top + y + 1));
    return px.empty() ? 0xFFFFFFFF : px[0];
  }

  // The layout: which command button shows, and the bitmap behind all four (by the
  // memory context and by the pixels of the buttons that show).
  enum Commands { kNeither, kTurnOn, kTurnOff };
  // For kNeither both comparisons are false, so both command buttons must be hidden and disabled.
  // Text and animation are not looked at, as they can change while the layout stays.
  static void ExpectLayout(CVlbackupguiDlg& dlg, Commands shown, UINT bitmap, COLORREF colour) {
    const t::ControlView turn_on = t::inspect(dlg, 1025);
    const t::ControlView turn_off = t::inspect(dlg, 1027);
    EXPECT_EQ(turn_on.shown, shown == kTurnOn);
    EXPECT_EQ(turn_on.enabled, shown == kTurnOn);
    EXPECT_EQ(turn_off.shown, shown == kTurnOff);
    EXPECT_EQ(turn_off.enabled, shown == kTurnOff);
    for (int id : kButtons) {
      EXPECT_EQ(t::selected_bitmap_id(dlg.Button(id).MemoryDC()), bitmap) << id;
      // A hidden button has no pixels of its own on the screen, so for it the bitmap in its memory
      // context is the whole check.
      if (!t::inspect(dlg, id).shown) continue;
      EXPECT_TRUE(t::pump_until([&] { return pixel(dlg.Button(id), 4, 4) == colour; }))
          << "button " << id << " shows " << std::hex << pixel(dlg.Button(id), 4, 4);
    }
  }

  // Each status's text, in the dialog's font, is no wider and no taller than its
  // control; the installation problem's is kept as `screenshot`.
  void ExpectEveryStatusTextFits(const std::string& screenshot) {
    CVlbackupguiDlg& dlg = Open();
    // The first poll's result must be in before results are sent by hand, or it could replace one
    // of them in the middle of the loop. With the hour-long interval no second poll follows.
    ASSERT_TRUE(t::pump_until([&] { return dlg.LastStatus() == BACKUP_OFF; })) << "the first poll";
    for (int status : {BACKUP_ON, BACKUP_ON_WITH_ERRORS, BACKUP_OFF, BACKUP_ERROR, BACKUP_BUSY, BACKUP_INSTALL_ERROR,
                       BACKUP_NO_STATUS}) {
      SCOPED_TRACE(status);
      // This is the message a worker sends at its end. SendMessage returns after the dialog has
      // handled it, so the control can be inspected at once without pumping.
      dlg.SendMessage(WM_BACKUP_RESULT, vlbackupgui::kRequestStatus, status);
      const t::ControlView view = t::inspect(dlg, 1000);
      const CSize extent = t::text_extent(dlg, 1000);
      // An empty text would fit any control; this keeps the two size checks from passing on
      // nothing.
      EXPECT_GT(extent.cx, 0) << view.text;
      EXPECT_LE(extent.cx, view.rect.Width()) << view.text;
      EXPECT_LE(extent.cy, view.rect.Height()) << view.text;
      if (status == BACKUP_INSTALL_ERROR) {
        // Gives the repaint time to reach the screen, from which the picture is taken.
        t::pump_for(300ms);
        EXPECT_NE(t::save_screenshot(t::client_on_screen(dlg), screenshot), "");
      }
    }
  }

  // Declared before dialogs_ and so destroyed after it: the dialogs keep a reference to this flag,
  // not a copy.
  vlbackupgui::StopFlag stop_;
  std::vector<std::unique_ptr<CVlbackupguiDlg>> dialogs_;
  std::vector<vqmfc::BoxRequest> boxes_;
  // Returned for every box until a test changes it; the closing tests switch between IDNO and
  // IDYES.
  int answer_ = IDOK;
};

class EnglishTest : public MainDialogTest {
 protected:
  // A member of the derived fixture is built before SetUp and destroyed after TearDown, so the
  // resources are there for as long as any dialog window exists. 1033 is the language id of US
  // English.
  ResourceModule module_{"1033"};
};

TEST_F(EnglishTest, StartsWithTheTitleIconAndCaptionsThenShowsTheFirstPoll) {
  CVlbackupguiDlg& dlg = Open();
  CString title;
  dlg.GetWindowText(title);
  EXPECT_EQ(title.str(), "Velqor Stashwell");
  HICON icon = reinterpret_cast<HICON>(dlg.SendMessage(WM_QUERYDRAGICON));
  EXPECT_NE(icon, nullptr);
  // LoadIcon gives the same shared handle for the same resource, so comparing handles is enough to
  // prove that the dialog took icon 159.
  EXPECT_EQ(icon, LoadIcon(module_.handle(), MAKEINTRESOURCE(159)));
  EXPECT_EQ(text(dlg, 1025), "Turn ON");
  EXPECT_EQ(text(dlg, 1027), "Turn OFF");
  EXPECT_EQ(text(dlg, 1026), "View Logs");
  ASSERT_TRUE(ShowsText(dlg, "Stashwell is OFF.")) << text(dlg, 1000);
  // The bare number pins the value of BACKUP_OFF itself, which a comparison with the constant
  // would not do.
  EXPECT_EQ(dlg.LastStatus(), 2);
  EXPECT_FALSE(t::animation_playing(dlg, 1001));
  ExpectLayout(dlg, kTurnOn, 157, kOffColour);
  EXPECT_GE(api().calls(Entry::kGetStatus), 2) << "the start's question and the first poll";
  EXPECT_NE(t::save_screenshot(t::client_on_screen(dlg), "vlbackupgui_off_en"), "");
}

TEST_F(EnglishTest, UntilThePollAnswersTheLayoutIsUndetermined) {
  api().block(Entry::kGetStatus, 1);  // the start's question answers, the poll's waits
  CVlbackupguiDlg& dlg = Open();
  // The second call is the poll's, now held. The pumping after it gives a result that came too
  // early the time to show itself before the layout is checked.
  ASSERT_TRUE(t::pump_until([&] { return api().calls(Entry::kGetStatus) >= 2; }));
  t::pump_for(100ms);
  ExpectLayout(dlg, kNeither, 155, kUndeterminedColour);
  api().release(Entry::kGetStatus, BACKUP_BUSY);
  ASSERT_TRUE(ShowsText(dlg, "Stashwell is busy."));
  EXPECT_TRUE(t::animation_playing(dlg, 1001)) << "busy is animated";
  EXPECT_NE(t::save_screenshot(t::client_on_screen(dlg), "vlbackupgui_busy_en"), "");
}

TEST_F(EnglishTest, StatusFiveAtTheStartShowsTheErrorAndEndsTheDialog) {
  api().reset(BACKUP_INSTALL_ERROR);
  // Not made by Open, because the modal loop is what is tested: the dialog has to end itself from
  // its start, and DoModal returns only then.
  CVlbackupguiDlg dlg(ScriptedApi::table(), stop_);
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].title, "Velqor Stashwell");
  EXPECT_EQ(boxes_[0].text, "Unable to launch Stashwell. Verify that Velqor KORDB services are started.");
  EXPECT_EQ(boxes_[0].style & MB_ICONERROR, MB_ICONERROR);
  // The count covers the whole process, so zero can be expected only because each TearDown waits
  // for its test's threads.
  EXPECT_EQ(vqmfc::live_worker_threads(), 0) << "no poll was started";
}

TEST_F(EnglishTest, TurnOnRunsOnAWorkerWhileTheAnimationPlays) {
  CVlbackupguiDlg& dlg = Open();
  // Waits for the first poll, whose late answer would otherwise overwrite the "Turning" text
  // expected below.
  ASSERT_TRUE(ShowsText(dlg, "Stashwell is OFF."));
  // Holding the call keeps the dialog in its in-between state for as long as the checks and the
  // screenshot take.
  api().block(Entry::kSetOn);
  dlg.SendMessage(WM_COMMAND, 1025);
  ASSERT_TRUE(t::pump_until([&] { return api().calls(Entry::kSetOn) == 1; }));
  EXPECT_EQ(text(dlg, 1000), "Turning Stashwell ON...");
  EXPECT_TRUE(t::animation_playing(dlg, 1001));
  EXPECT_NE(t::save_screenshot(t::client_on_screen(dlg), "vlbackupgui_turning_on_en"), "");
  dlg.SendMessage(WM_COMMAND, 1025);
  EXPECT_TRUE(t::pump_until([&] { return api().calls(Entry::kSetOn) == 2; })) << "a second click, a second call";

  // One release frees both held workers, each answering on. The live threads go from three, the
  // poll and two workers, down to one.
  api().release(Entry::kSetOn, BACKUP_ON);
  ASSERT_TRUE(ShowsText(dlg, "Stashwell is ON."));
  EXPECT_TRUE(t::pump_until([&] { return vqmfc::live_worker_threads() == 1; })) << "only the poll is left";
  EXPECT_FALSE(t::animation_playing(dlg, 1001));
  EXPECT_EQ(dlg.LastStatus(), 0);
  ExpectLayout(dlg, kTurnOff, 156, kOnColour);
  EXPECT_NE(t::save_screenshot(t::client_on_screen(dlg), "vlbackupgui_on_en"), "");

  // Posted, not sent, so the handler runs during the pumping below. The thread count must stay at
  // the one poll.
  dlg.PostMessage(WM_BACKUP_REQUEST, 3);
  t::pump_for(200ms);
  EXPECT_EQ(vqmfc::live_worker_threads(), 1) << "an unknown request starts nothing";
  EXPECT_EQ(api().calls(Entry::kSetOff), 0);
}

// A worker whose result waits for the window's thread is let go when the window goes:
// its send answers 0, and the threads end once the poll is stopped.
TEST_F(EnglishTest, AWorkerWaitingInItsSendIsLetGoWhenTheWindowGoes) {
  CVlbackupguiDlg& dlg = Open();
  ASSERT_TRUE(ShowsText(dlg, "Stashwell is OFF."));
  api().block(Entry::kSetOn);
  dlg.SendMessage(WM_COMMAND, 1025);
  ASSERT_TRUE(t::pump_until([&] { return api().calls(Entry::kSetOn) == 1; }));
  // No pumping from here: the worker's send waits for this thread.
  api().release(Entry::kSetOn, BACKUP_ON);
  // A plain sleep leaves this thread's messages unhandled, so the worker gets as far as its send
  // and stays there. Pumping here would deliver the result and the test would prove nothing.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(vqmfc::live_worker_threads(), 2) << "the poll, and the worker in its send";
  dlg.DestroyWindow();
  // Destroying the window freed the worker but not the poll, which goes on until the flag is set.
  // TearDown repeats both steps and skips the window, whose handle is already gone.
  stop_.set();
  EXPECT_TRUE(vqmfc::wait_for_worker_threads(30s)) << "the threads end within 30 s";
}

TEST_F(EnglishTest, TurnOffEndingInAnErrorKeepsTheLayout) {
  api().reset(BACKUP_ON);
  CVlbackupguiDlg& dlg = Open();
  ASSERT_TRUE(ShowsText(dlg, "Stashwell is ON."));
  // The call is scripted to return at once. The error must replace the text while Turn OFF and
  // bitmap 156 stay, because a failed request does not tell that the mode has changed.
  api().answer(Entry::kSetOff, BACKUP_ERROR);
  dlg.SendMessage(WM_COMMAND, 1027);
  ASSERT_TRUE(ShowsText(dlg, "Stashwell encountered an error. Check the log files."));
  ExpectLayout(dlg, kTurnOff, 156, kOnColour);
}

TEST_F(EnglishTest, ClosingAsksByTheLastStatus) {
  const struct {
    VlBackupStatus status;
    const char* shown;
    const char* question;  // null: closes at once
  } cases[] = {
      {BACKUP_ON, "Stashwell is ON.", "Stashwell is ON. Close this window anyway?"},
      {BACKUP_ON_WITH_ERRORS, "Stashwell encountered an error. Check the log files.",
       "Stashwell is ON. Close this window anyway?"},
      {BACKUP_BUSY, "Stashwell is busy.", "Stashwell is busy. Close this window anyway?"},
      {BACKUP_OFF, "Stashwell is OFF.", nullptr},
      {BACKUP_ERROR, "Stashwell encountered an error. Check the log files.", nullptr},
  };
  // Each case opens a new dialog while the earlier ones stay in dialogs_ until TearDown. Their
  // polls are in the hour-long wait, so they don't ask for the status scripted for a later case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    api().reset(c.status);
    boxes_.clear();
    CVlbackupguiDlg& dlg = Open();
    ASSERT_TRUE(ShowsText(dlg, c.shown));
    // On with errors and plain error show the same text, yet only the first one asks at closing.
    // The text cannot tell these two cases apart, so the stored status is checked as well.
    ASSERT_EQ(dlg.LastStatus(), c.status);
    if (c.question) {
      answer_ = IDNO;
      // IDCANCEL is the command a dialog gets for Escape, so this takes the same path as the key.
      dlg.SendMessage(WM_COMMAND, IDCANCEL);
      ASSERT_EQ(boxes_.size(), 1u);
      EXPECT_EQ(boxes_[0].text, c.question);
      EXPECT_EQ(boxes_[0].title, "Velqor Stashwell");
      EXPECT_EQ(boxes_[0].style, MB_YESNO | MB_ICONWARNING);
      t::pump_for(100ms);
      EXPECT_TRUE(dlg.IsWindowVisible()) << "No keeps the window";
      answer_ = IDYES;
    }
    dlg.SendMessage(WM_COMMAND, IDCANCEL);
    EXPECT_TRUE(t::pump_until([&] { return !dlg.IsWindowVisible(); }));
    // Two boxes are the one answered No and the one answered Yes; a case without a question must
    // have opened none.
    EXPECT_EQ(boxes_.size(), c.question ? 2u : 0u);
  }
}

TEST_F(EnglishTest, EveryStatusTextFitsItsControl) { ExpectEveryStatusTextFits("vlbackupgui_install_problem_en"); }

// Turn ON hides itself: the focus moves to Turn OFF, shown in its place, so Escape
// asks at once; Turn OFF back the same way, and Escape then closes.
TEST_F(EnglishTest, WhenTheLayoutHidesTheFocusedButtonEscapeStillWorks) {
  CVlbackupguiDlg& dlg = Open();
  ASSERT_TRUE(ShowsText(dlg, "Stashwell is OFF."));
  dlg.GetDlgItem(1025)->SetFocus();
  // The focus must really be on the button before the layout hides it, or the move to Turn OFF
  // would not be tested.
  ASSERT_TRUE(t::pump_until([&] { return CWnd::GetFocus() == dlg.GetDlgItem(1025); })) << "Turn ON has the focus";
  api().answer(Entry::kSetOn, BACKUP_ON);
  dlg.SendMessage(WM_COMMAND, 1025);
  ASSERT_TRUE(ShowsText(dlg, "Stashwell is ON."));
  EXPECT_TRUE(t::pump_until([&] { return CWnd::GetFocus() == dlg.GetDlgItem(1027); })) << "the focus on Turn OFF";
  answer_ = IDNO;
  t::key(t::kKeyEscape);
  ASSERT_TRUE(t::pump_until([&] { return boxes_.size() == 1; })) << "Escape asks";
  EXPECT_EQ(boxes_[0].text, "Stashwell is ON. Close this window anyway?");

  api().answer(Entry::kSetOff, BACKUP_OFF);
  dlg.SendMessage(WM_COMMAND, 1027);
  ASSERT_TRUE(ShowsText(dlg, "Stashwell is OFF."));
  EXPECT_TRUE(t::pump_until([&] { return CWnd::GetFocus() == dlg.GetDlgItem(1025); })) << "the focus on Turn ON";
  t::key(t::kKeyEscape);
  EXPECT_TRUE(t::pump_until([&] { return !dlg.IsWindowVisible(); })) << "off: Escape closes at once";
  // Still the one box from the time when the status was on; the second Escape added none.
  EXPECT_EQ(boxes_.size(), 1u);
}

TEST_F(EnglishTest, TheSystemMenusAboutShowsTheProductAndVersion) {
  CVlbackupguiDlg& dlg = Open();
  const std::vector<CMenu::Item>& items = dlg.GetSystemMenu(FALSE)->Items();
  ASSERT_GE(items.size(), 2u);
  // The separator and the About entry are added at the end of the menu, so they are looked up from
  // its back.
  EXPECT_EQ(items[items.size() - 2].flags, MF_SEPARATOR);
  EXPECT_EQ(items.back().id, 16u);
  EXPECT_EQ(items.back().text, "&About Stashwell...");

  // The box comes up over the dialog's middle: with no window manager the keys and the
  // focus go to the window under the pointer.
  const CPoint middle = t::client_on_screen(dlg).CenterPoint();
  // The system uses the low four bits of a WM_SYSCOMMAND id itself, so they must be masked off
  // before comparing: 31 is 0x1F, and 0x1F & 0xFFF0 is 0x10, which is 16. Both ids must therefore
  // open the box.
  for (UINT command : {16u, 31u}) {
    std::string shown;
    bool saved = false;
    // Arranged before the command is sent, because the SendMessage below returns only when the
    // modal box has ended; this runs inside the box's own message loop. The captured locals stay
    // alive for the same reason.
    t::run_soon([&] {
      t::move_mouse(middle.x, middle.y);
      CWnd* about = nullptr;
      const bool found = t::pump_until([&] {
        // No handle to the box is at hand, so it is found as the parent of the control with the
        // focus. While a button of the main dialog still has the focus that parent is dlg, which
        // is ruled out.
        CWnd* focus = CWnd::GetFocus();
        about = focus ? focus->GetParent() : nullptr;
        return about && about != &dlg && about->IsWindowVisible() && t::client_on_screen(*about).Width() > 0;
      });
      if (!found) {
        t::key(t::kKeyEscape);  // ends the box all the same, so the test goes on
        return;
      }
      shown = t::inspect(*about, 1002).text;
      t::pump_for(200ms);
      if (command == 16) saved = !t::save_screenshot(t::client_on_screen(*about), "vlbackupgui_about_en").empty();
      about->SendMessage(WM_COMMAND, IDOK);
    });
    dlg.SendMessage(WM_SYSCOMMAND, command);
    EXPECT_EQ(shown, "Velqor Stashwell 3.20.006.000") << command;
    if (command == 16) {
      EXPECT_TRUE(saved);
    }
    // The box left the pointer in the middle of the dialog; it goes back to the corner so that the
    // next round starts like the first.
    CRect corner = t::client_on_screen(dlg);
    t::move_mouse(corner.left + 2, corner.top + 2);
  }
}

TEST_F(EnglishTest, ViewLogsMakesTheViewerOnceAndClosingHidesIt) {
  api().set_log_dir(std::nullopt);
  CVlbackupguiDlg& dlg = Open();
  dlg.SendMessage(WM_COMMAND, 1026);
  CLogViewer* viewer = dlg.LogViewer();
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(t::pump_until([&] { return viewer->IsWindowVisible(); }));
  EXPECT_EQ(viewer->Grid().GetNumberRows(), 0) << "no log folder: an empty grid";
  EXPECT_FALSE(t::inspect(*viewer, 1045).enabled) << "and Open disabled";
  // Closing must only hide the viewer: the pointer is compared after the second View Logs, and a
  // window destroyed and made anew would lose its state.
  viewer->SendMessage(WM_COMMAND, IDCANCEL);
  ASSERT_TRUE(t::pump_until([&] { return !viewer->IsWindowVisible(); }));
  dlg.SendMessage(WM_COMMAND, 1026);
  EXPECT_EQ(dlg.LogViewer(), viewer) << "the same window again";
  EXPECT_TRUE(t::pump_until([&] { return viewer->IsWindowVisible(); }));
  EXPECT_TRUE(boxes_.empty());
}

// The bitmap button by pixel: the bitmap alone, the raised frame when hot, the sunken
// frame with the caption one pixel right and down while pressed.
TEST_F(EnglishTest, TheButtonsFrameFollowsTheMouse) {
  CVlbackupguiDlg& dlg = Open();
  ASSERT_TRUE(ShowsText(dlg, "Stashwell is OFF."));
  CButtonStyle& help = dlg.Button(1028);
  CRect b;
  help.GetWindowRect(&b);
  const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
  auto corner_is = [&](COLORREF top_left, COLORREF bottom_right) {
    // The far corner is at Width() - 1 and Height() - 1, as a rectangle's right and bottom edges
    // lie just outside it.
    return pixel(help, 0, 0) == top_left && pixel(help, b.Width() - 1, b.Height() - 1) == bottom_right;
  };
  // The top left of the caption's white ink inside the frame.
  auto ink_origin = [&] {
    // Two pixels are cut off on each side so that the frame cannot be taken for ink. The pixels
    // come row by row, w to a row: for a button 100 wide w is 96, and index 100 is x 4, y 1.
    std::vector<COLORREF> px = t::screen_pixels(CRect(b.left + 2, b.top + 2, b.right - 2, b.bottom - 2));
    const int w = b.Width() - 4;
    // Stays at -1, -1 when no white pixel is found. The smallest x and the smallest y are taken
    // separately and may come from different pixels of the caption.
    CPoint first(-1, -1);
    for (size_t i = 0; i < px.size(); ++i) {
      if (px[i] != RGB(255, 255, 255)) continue;
      const int x = static_cast<int>(i) % w, y = static_cast<int>(i) / w;
      if (first.y < 0 || y < first.y) first.y = y;
      if (first.x < 0 || x < first.x) first.x = x;
    }
    return first;
  };

  EXPECT_TRUE(t::pump_until([&] { return corner_is(kOffColour, kOffColour); })) << "state 1: the bitmap only";
  EXPECT_EQ(help.VisualState(), 1);
  t::move_mouse(b.CenterPoint().x, b.CenterPoint().y);
  ASSERT_TRUE(t::pump_until([&] { return help.VisualState() == 2 && corner_is(kFrameLight, shadow); }))
      << "state 2: raised, " << std::hex << pixel(help, 0, 0);
  // Tracking is armed while the pointer is outside and waits for it to enter; it reads false while
  // the button is hot and true again after the pointer has left.
  EXPECT_FALSE(help.TrackingArmed());
  const CPoint hot_ink = ink_origin();
  ASSERT_GE(hot_ink.x, 0) << "a white caption";
  t::mouse_down();
  ASSERT_TRUE(t::pump_until([&] { return help.VisualState() == 3 && corner_is(shadow, kFrameLight); }))
      << "state 3 pressed: sunken";
  // The state and the frame can be seen before the moved caption is, so the ink is measured a
  // little later.
  t::pump_for(100ms);
  const CPoint down_ink = ink_origin();
  EXPECT_EQ(down_ink.x, hot_ink.x + 1);
  EXPECT_EQ(down_ink.y, hot_ink.y + 1);
  t::mouse_up();
  EXPECT_TRUE(t::pump_until([&] { return help.VisualState() == 2; }));
  t::move_mouse(b.left - 40, b.top - 40);
  EXPECT_TRUE(t::pump_until([&] { return help.VisualState() == 1 && corner_is(kOffColour, kOffColour); }))
      << "left: state 1 again";
  EXPECT_TRUE(help.TrackingArmed());
}

class StrippedModuleTest : public MainDialogTest {
 protected:
  // With this module the About text is empty and the viewer cannot be created, which leads the
  // dialog into its two fallback paths.
  ResourceModule module_{"test"};
};

TEST_F(StrippedModuleTest, AnEmptyAboutTextAddsNothingAndAMissingViewerIsReportedEachTime) {
  CVlbackupguiDlg& dlg = Open();
  for (const CMenu::Item& item : dlg.GetSystemMenu(FALSE)->Items()) {
    EXPECT_NE(item.flags, MF_SEPARATOR);
    EXPECT_NE(item.id, 16u);
  }
  // After a failure LogViewer() must stay null, since a kept pointer would make the second click
  // skip the attempt. The boxes therefore count 1, then 2.
  for (size_t attempt = 1; attempt <= 2; ++attempt) {
    dlg.SendMessage(WM_COMMAND, 1026);
    EXPECT_EQ(dlg.LogViewer(), nullptr);
    ASSERT_EQ(boxes_.size(), attempt) << "the next View logs tries again";
    EXPECT_EQ(boxes_.back().text, "Unable to open the log viewer.");
    EXPECT_EQ(boxes_.back().title, "Stashwell Log Viewer");
  }
}

class JapaneseTest : public MainDialogTest {
 protected:
  // 1041 is the language id of Japanese; the rest of the fixture is the same as for English.
  ResourceModule module_{"1041"};
};

TEST_F(JapaneseTest, ShowsTheJapaneseTexts) {
  CVlbackupguiDlg& dlg = Open();
  ASSERT_TRUE(ShowsText(dlg, "Stashwell はオフです。")) << text(dlg, 1000);
  EXPECT_EQ(text(dlg, 1025), "オンにする");
  t::pump_for(300ms);
  EXPECT_NE(t::save_screenshot(t::client_on_screen(dlg), "vlbackupgui_off_ja"), "");
  dlg.SendMessage(WM_COMMAND, 1025);
  api().answer(Entry::kSetOn, BACKUP_ON);
  ASSERT_TRUE(ShowsText(dlg, "Stashwell はオンです。"));
  EXPECT_EQ(text(dlg, 1027), "オフにする");
  t::pump_for(300ms);
  EXPECT_NE(t::save_screenshot(t::client_on_screen(dlg), "vlbackupgui_on_ja"), "");
}

TEST_F(JapaneseTest, EveryStatusTextFitsItsControl) { ExpectEveryStatusTextFits("vlbackupgui_install_problem_ja"); }

// The viewer's grid over a log folder, and the programs that the dialog starts, as
// recording stubs found on PATH (this test program's folder holds neither).
class ViewerTest : public EnglishTest {
 protected:
  void SetUp() override {
    EnglishTest::SetUp();
    // The host's side of kLogDir: SW/LOGS below the root's drive C is C:\SW\LOGS to the program.
    const fs::path logs = fs::path(root_.drive_c()) / "SW" / "LOGS";
    // A folder whose name starts like a log's, and other.log below, are there to be left out.
    // other.log is 100 s newer than swevent.log, so if it were listed it would take the top row.
    fs::create_directories(logs / "swevent.d");
    const struct {
      const char* name;
      time_t when;
    } files[] = {{"swevent.lo1", 1709283600}, {"swevent.log", 1709373600}, {"SWEVENT.LO2", 1709193600},
                 {"other.log", 1709373700}};
    for (const auto& f : files) {
      vqwin::testing::write_file((logs / f.name).string(), "line\n");
      // Writing a file sets its time to now, so the times are set afterwards: first access, then
      // modification. swevent.log is 90000 s newer than swevent.lo1, and that one 90000 s newer
      // than SWEVENT.LO2, so the order has no ties.
      struct timespec times[2] = {{f.when, 0}, {f.when, 0}};
      utimensat(AT_FDCWD, (logs / f.name).c_str(), times, 0);
    }
    tools_ = fs::path(root_.path()) / "tools";
    fs::create_directories(tools_);
    fs::copy_file(VLBACKUPGUI_RECORDER, tools_ / "notepad.exe");
    fs::copy_file(VLBACKUPGUI_RECORDER, tools_ / "keyhh.exe");
    if (const char* path = std::getenv("PATH")) saved_path_ = path;
    // The stubs' folder becomes the whole search path, so no real program of these names can be
    // started from it. The old value is put back in TearDown.
    setenv("PATH", tools_.c_str(), 1);
    api().set_log_dir(kLogDir);
  }
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    EnglishTest::TearDown();
  }

  // The argument vectors the stub `program` recorded so far, each once.
  std::vector<std::vector<std::string>> Recorded(const std::string& program, size_t count) {
    std::vector<std::vector<std::string>> runs;
    // Started programs write their files in their own time, so the folder is read again from the
    // start until enough are there. When they don't come the shorter list is returned, and the
    // caller's check of the size fails.
    t::pump_until([&] {
      runs.clear();
      for (const auto& entry : fs::directory_iterator(tools_)) {
        const std::string name = entry.path().filename().string();
        // Takes names such as notepad.exe.1.args. The stub notepad.exe itself lies in the same
        // folder but lacks the dot after its name and is passed over.
        if (name.rfind(program + ".", 0) != 0 || name.size() < 5 || name.substr(name.size() - 5) != ".args") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<std::string> args;
        std::string arg;
        while (std::getline(in, arg, '\0')) args.push_back(arg);
        // A folder is listed in no fixed order, so an index in the result does not tell which run
        // came first. The tests expect the same arguments from each run of a program and don't
        // depend on it.
        runs.push_back(args);
      }
      return runs.size() >= count;
    });
    return runs;
  }

  CLogViewer& OpenViewer(CVlbackupguiDlg& dlg) {
    dlg.SendMessage(WM_COMMAND, 1026);
    CLogViewer* viewer = dlg.LogViewer();
    EXPECT_NE(viewer, nullptr);
    EXPECT_TRUE(t::pump_until([&] { return viewer->IsWindowVisible() && t::client_on_screen(*viewer).Width() > 0; }));
    CRect client = t::client_on_screen(*viewer);
    // The pointer moves from the main dialog into the viewer, so that keys given next reach the
    // viewer, and it keeps clear of the grid's cells and the buttons.
    t::move_mouse(client.left + 2, client.top + 2);
    t::pump_for(200ms);
    return *viewer;
  }

  vqwin::testing::TempRoot root_;
  fs::path tools_;
  std::string saved_path_;
};

TEST_F(ViewerTest, TheGridListsTheLogsNewestFirstAndSortsByHeadingClicks) {
  setenv("TZ", "UTC0", 1);
  // The C library takes up the changed TZ here; the times shown then don't depend on the machine's
  // zone.
  tzset();
  CVlbackupguiDlg& dlg = Open();
  CLogViewer& viewer = OpenViewer(dlg);
  Cug& grid = viewer.Grid();
  // Three rows from five entries in the folder: the subfolder and other.log are not listed.
  ASSERT_EQ(grid.GetNumberRows(), 3);
  // The column comes before the row in these calls: column 0 of row 0 holds the newest file,
  // column 0 of row 2 the oldest.
  EXPECT_EQ(g::shown_text(grid, 0, 0), "swevent.log");
  EXPECT_EQ(g::shown_text(grid, 0, 2), "SWEVENT.LO2");
  EXPECT_EQ(g::shown_text(grid, 2, 0), "Log File");
  EXPECT_EQ(g::columns_shown(grid), (std::vector<bool>{true, true, true, false}));
  CString folder;
  // Column 3 is hidden but filled: it holds the folder of the row's file.
  grid.QuickGetText(3, 0, &folder);
  EXPECT_EQ(folder.str(), kLogDir);
  bool ascending = false;
  EXPECT_TRUE(grid.SortArrow(0, &ascending)) << "the arrow on column 0 at the start";
  EXPECT_TRUE(ascending);
  EXPECT_NE(t::save_screenshot(t::client_on_screen(viewer), "vlbackupgui_viewer_en"), "");

  CRect heading = g::heading_on_screen(grid, 1);
  t::move_mouse(heading.left + 10, heading.CenterPoint().y);
  t::mouse_down();
  t::mouse_up();
  ASSERT_TRUE(t::pump_until([&] { return grid.Sort().column == 1; }));
  EXPECT_EQ(grid.Sort().direction, UG_SORT_ASCENDING);
  EXPECT_EQ(g::shown_text(grid, 0, 0), "SWEVENT.LO2") << "oldest first";
  EXPECT_TRUE(grid.SortArrow(1, &ascending));
  EXPECT_TRUE(ascending);
  // The arrow must have moved, not been added: column 0 has none after the click on column 1.
  EXPECT_FALSE(grid.SortArrow(0, &ascending));
  CString hint;
  EXPECT_TRUE(grid.HeadingHint(1, &hint));
  EXPECT_EQ(hint.str(), "Click to sort by Last Modified");
}

TEST_F(ViewerTest, TabAndShiftTabLeaveTheGrid) {
  CVlbackupguiDlg& dlg = Open();
  CLogViewer& viewer = OpenViewer(dlg);
  Cug& grid = viewer.Grid();
  grid.SetFocus();
  ASSERT_TRUE(t::pump_until([&] { return CWnd::GetFocus() == &grid; }));
  t::key(t::kKeyTab);
  EXPECT_TRUE(t::pump_until([&] { return CWnd::GetFocus() == viewer.GetDlgItem(1045); })) << "Tab: Open";
  // Tab took the focus to Open, so the grid gets it back before the other direction is tried.
  grid.SetFocus();
  ASSERT_TRUE(t::pump_until([&] { return CWnd::GetFocus() == &grid; }));
  t::key(t::kKeyTab, true);
  EXPECT_TRUE(t::pump_until([&] { return CWnd::GetFocus() == viewer.GetDlgItem(IDCANCEL); })) << "Shift+Tab: Close";
}

TEST_F(ViewerTest, ADoubleClickAndOpenShowTheRowsFileInTheTextViewer) {
  CVlbackupguiDlg& dlg = Open();
  CLogViewer& viewer = OpenViewer(dlg);
  // Column 1 of row 0, not the name column: a double-click anywhere in the row must open that
  // row's file.
  CRect cell = g::cell_on_screen(viewer.Grid(), 1, 0);
  t::move_mouse(cell.CenterPoint().x, cell.CenterPoint().y);
  t::double_click();
  std::vector<std::vector<std::string>> runs = Recorded("notepad.exe", 1);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0], std::vector<std::string>{"C:\\SW\\LOGS\\swevent.log"});
  // The double-click also made row 0 current, and Open works on the current row, so both ways must
  // start the same file.
  ASSERT_EQ(viewer.Grid().GetCurrentRow(), 0);
  viewer.SendMessage(WM_COMMAND, 1045);
  // The records add up over the test, so 2 stands for the double-click's run and the one from
  // Open.
  runs = Recorded("notepad.exe", 2);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1], std::vector<std::string>{"C:\\SW\\LOGS\\swevent.log"});
}

TEST_F(ViewerTest, HelpAndF1StartTheHelpWithItsThreeArguments) {
  CVlbackupguiDlg& dlg = Open();
  dlg.SendMessage(WM_COMMAND, 1028);
  // The first run must be recorded before F1 is pressed, so that the second record can only come
  // from the key.
  ASSERT_EQ(Recorded("keyhh.exe", 1).size(), 1u);
  t::key(t::kKeyF1);
  std::vector<std::vector<std::string>> runs = Recorded("keyhh.exe", 2);
  ASSERT_EQ(runs.size(), 2u) << "F1 reaches the help too";
  for (const auto& run : runs) {
    EXPECT_EQ(run, (std::vector<std::string>{"-vlqr", "-#mapid 400100", "vlbackup.chm>$global_vlhelp"}));
  }
}

}  // namespace

// Dialogs and controls of the layer on a display: a demo dialog of the test resource
// module, its keys, its owner-drawn button, its animation, modeless life.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mfc/controls.h"
#include "platform/mfc/dialog.h"
#include "platform/mfc/app_state.h"
#include "platform/mfc/drawing.h"
#include "platform/mfc/testing/demo_module.h"
#include "platform/mfc/testing/gui.h"
#include "platform/mfc/window_table.h"

namespace {

using namespace std::chrono_literals;
namespace t = vqmfc::testing;

// An owner-drawn button that logs its messages, asks for leave notices as the
// dialog program's does, and records the selected state DrawItem sees.
class ProbeButton : public CButton {
 public:
  // Message names in order of arrival; the tests compare the whole list.
  std::vector<std::string> log;
  // One entry per DrawItem call, so back() tells how the button was last painted.
  std::vector<bool> drawn_selected;

  void DrawItem(LPDRAWITEMSTRUCT item) override { drawn_selected.push_back((item->itemState & ODS_SELECTED) != 0); }
  afx_msg void OnMouseMove(UINT flags, CPoint p) {
    // A run of moves is logged once, since the number of motion events for one pointer move is not
    // fixed.
    if (log.empty() || log.back() != "move") log.push_back("move");
    // A leave notice comes once per request, so it is asked for again on every move.
    TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, m_hWnd, 0};
    TrackMouseEvent(&tme);
    CButton::OnMouseMove(flags, p);
  }
  afx_msg void OnMouseLeave() { log.push_back("leave"); }
  afx_msg void OnLButtonDown(UINT f, CPoint p) {
    // The press, release and key handlers log first and then call the base class, which keeps the
    // button's normal behaviour, clicks included.
    log.push_back("down");
    CButton::OnLButtonDown(f, p);
  }
  afx_msg void OnLButtonUp(UINT f, CPoint p) {
    log.push_back("up");
    CButton::OnLButtonUp(f, p);
  }
  afx_msg void OnLButtonDblClk(UINT f, CPoint p) {
    log.push_back("dblclk");
    CButton::OnLButtonDblClk(f, p);
  }
  afx_msg void OnSysKeyDown(UINT k, UINT r, UINT f) {
    log.push_back("syskeydown " + std::to_string(k));
    CButton::OnSysKeyDown(k, r, f);
  }
  afx_msg void OnSysKeyUp(UINT k, UINT r, UINT f) {
    log.push_back("syskeyup " + std::to_string(k));
    CButton::OnSysKeyUp(k, r, f);
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ProbeButton, CButton)
  ON_WM_MOUSEMOVE()
  ON_WM_MOUSELEAVE()
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
  ON_WM_LBUTTONDBLCLK()
  ON_WM_SYSKEYDOWN()
  ON_WM_SYSKEYUP()
END_MESSAGE_MAP()

class DemoDlg : public CDialog {
 public:
  // The id given here matters to DoModal(); Create() replaces it with its own argument.
  explicit DemoDlg(UINT id = 200, CWnd* owner = nullptr) : CDialog(id, owner) {}
  // Exchanged with control 1000 by DoDataExchange: UpdateData(FALSE) writes it to the control,
  // UpdateData(TRUE) reads it back.
  CString status = "Status: from the data";
  std::vector<std::string> log;
  ProbeButton on_button;
  CAnimateCtrl animation;
  // Points at a flag of the test, which must live until the dialog's window is gone.
  bool* destroyed = nullptr;

  void DoDataExchange(CDataExchange* dx) override {
    CDialog::DoDataExchange(dx);
    // The checks let the same class run on a template that lacks some of these controls.
    if (GetDlgItem(1000)) DDX_Text(dx, 1000, status);
    if (GetDlgItem(1025)) DDX_Control(dx, 1025, on_button);
    if (GetDlgItem(1001)) DDX_Control(dx, 1001, animation);
  }
  void OnCancel() override {
    log.push_back("cancel");
    CDialog::OnCancel();
  }
  // Sets the flag and does not delete the object, so a DemoDlg can live on the stack; one made
  // with new is deleted by its test.
  void PostNcDestroy() override {
    if (destroyed) *destroyed = true;
  }
  void OnHelp() { log.push_back("help"); }
  void OnOpen() { log.push_back("open"); }
  void OnTurnOn() { log.push_back("turn on"); }
  void OnViewLogs() { log.push_back("view logs"); }
  DECLARE_MESSAGE_MAP()
};

// A click on the owner-drawn button is expected as command 1025, just like the clicks of the
// ordinary buttons.
BEGIN_MESSAGE_MAP(DemoDlg, CDialog)
  ON_COMMAND(ID_HELP, &DemoDlg::OnHelp)
  ON_COMMAND(1045, &DemoDlg::OnOpen)
  ON_COMMAND(1025, &DemoDlg::OnTurnOn)
  ON_COMMAND(1026, &DemoDlg::OnViewLogs)
END_MESSAGE_MAP()

class DialogTest : public ::testing::Test {
 protected:
  // Shows a modeless demo dialog and waits until it is on the screen with the focus.
  void Show(DemoDlg& dlg, UINT id = 200) {
    ASSERT_TRUE(dlg.Create(id, nullptr));
    dlg.ShowWindow(SW_SHOW);
    dlg.SetForegroundWindow();
    // Being visible is not enough: the tests compute mouse positions from the client area, so it
    // must have a size as well.
    ASSERT_TRUE(t::pump_until([&] { return dlg.IsWindowVisible() && client_ready(dlg); }));
    CRect r = t::client_on_screen(dlg);
    // Two pixels inside the corner keeps the pointer within the dialog but off the buttons, which
    // begin at x = 70 in template 200.
    t::move_mouse(r.left + 2, r.top + 2);
    t::pump_for(100ms);
  }
  static bool client_ready(DemoDlg& dlg) { return t::client_on_screen(dlg).Width() > 0; }
  static CPoint centre_of(DemoDlg& dlg, int id) {
    CRect r = t::inspect(dlg, id).rect;
    CRect c = t::client_on_screen(dlg);
    return {c.left + r.CenterPoint().x, c.top + r.CenterPoint().y};
  }

  // As a member of the base fixture it is constructed before OwnerDrawTest's dialog and destroyed
  // after it.
  t::DemoModule module_{"1033"};
};

TEST_F(DialogTest, ControlsStandAtTheTemplatesRectanglesWithTheirTexts) {
  DemoDlg dlg;
  Show(dlg);
  struct Expect {
    int id;
    const char* text;
    CRect rect;
    bool shown;
  };
  // Rectangles are left, top, right, bottom in client coordinates: {70, 80, 180, 110} is a button
  // 110 wide and 30 high. The status text comes from the dialog's data member, which
  // OnInitDialog() writes to the control.
  for (const Expect& e : {Expect{1000, "Status: from the data", {10, 10, 310, 30}, true},
                          Expect{1026, "View Logs", {70, 80, 180, 110}, true},
                          Expect{1028, "Help", {190, 80, 300, 110}, true},
                          Expect{1024, "Stashwell", {10, 120, 310, 140}, true},
                          Expect{1025, "Turn ON", {70, 40, 180, 70}, true},
                          Expect{1027, "Turn OFF", {190, 40, 300, 70}, false},
                          Expect{1043, "", {110, 150, 310, 195}, true}}) {
    t::ControlView v = t::inspect(dlg, e.id);
    EXPECT_EQ(v.text, e.text) << e.id;
    EXPECT_EQ(v.rect, e.rect) << e.id;
    EXPECT_EQ(v.shown, e.shown) << e.id;
  }
  EXPECT_FALSE(t::inspect(dlg, 1043).enabled) << "the template disables it";
  CRect client;
  dlg.GetClientRect(&client);
  EXPECT_EQ(client, CRect(0, 0, 320, 200));
  CString title;
  dlg.GetWindowText(title);
  EXPECT_EQ(title.str(), "Demo Dialog");
  // A child's rectangle in its parent's client coordinates, as a program computes it.
  CRect r;
  // GetWindowRect answers screen coordinates; ScreenToClient takes off the client area's origin,
  // which must give back the template's numbers.
  dlg.GetDlgItem(1026)->GetWindowRect(&r);
  dlg.ScreenToClient(&r);
  EXPECT_EQ(r, CRect(70, 80, 180, 110));
}

TEST_F(DialogTest, ShowHideEnableAndTheStaticsDataAreSeen) {
  DemoDlg dlg;
  Show(dlg);
  dlg.GetDlgItem(1027)->ShowWindow(SW_SHOW);
  dlg.GetDlgItem(1026)->ShowWindow(SW_HIDE);
  dlg.GetDlgItem(1028)->EnableWindow(FALSE);
  dlg.status = "Status: changed";
  // Members to controls here, controls to members with TRUE below; both directions go through the
  // same DoDataExchange.
  dlg.UpdateData(FALSE);
  EXPECT_TRUE(t::inspect(dlg, 1027).shown);
  EXPECT_FALSE(t::inspect(dlg, 1026).shown);
  EXPECT_FALSE(t::inspect(dlg, 1028).enabled);
  EXPECT_EQ(t::inspect(dlg, 1000).text, "Status: changed");
  dlg.GetDlgItem(1000)->SetWindowText("typed");
  dlg.UpdateData(TRUE);
  EXPECT_EQ(dlg.status.str(), "typed");
}

TEST_F(DialogTest, IconsRestoreAndForeground) {
  DemoDlg dlg;
  Show(dlg);
  HICON icon = LoadIcon(AfxGetResourceHandle(), MAKEINTRESOURCE(159));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(dlg.SetIcon(icon, TRUE), nullptr);
  // Null again, although the big icon is set by now: the big and small icons are kept apart.
  EXPECT_EQ(dlg.SetIcon(icon, FALSE), nullptr);
  EXPECT_EQ(dlg.SetIcon(icon, TRUE), icon) << "answers the icon set before";
  EXPECT_FALSE(dlg.IsIconic());
  dlg.ShowWindow(SW_RESTORE);
  dlg.BringWindowToTop();
  EXPECT_TRUE(dlg.SetForegroundWindow());
  EXPECT_TRUE(dlg.IsWindowVisible());
}

TEST_F(DialogTest, EscF1AndTabReachTheirHandlers) {
  DemoDlg dlg;
  Show(dlg);
  // Sets a known starting point, as the focus after Show() depends on the template's order of
  // controls.
  dlg.GetDlgItem(1026)->SetFocus();
  ASSERT_TRUE(t::pump_until([&] { return t::inspect(dlg, 1026).focused; }));
  t::key(t::kKeyTab);
  EXPECT_TRUE(t::pump_until([&] { return t::inspect(dlg, 1028).focused; })) << "Tab: the next control";
  // The second argument holds Shift down.
  t::key(t::kKeyTab, true);
  EXPECT_TRUE(t::pump_until([&] { return t::inspect(dlg, 1026).focused; })) << "Shift+Tab: the previous one";
  t::key(t::kKeyF1);
  t::key(t::kKeyEscape);
  // Keys arrive asynchronously, so the test waits for both entries before comparing their order.
  EXPECT_TRUE(t::pump_until([&] { return dlg.log.size() >= 2; }));
  EXPECT_EQ(dlg.log, (std::vector<std::string>{"help", "cancel"}));
  EXPECT_TRUE(t::pump_until([&] { return !dlg.IsWindowVisible(); })) << "a modeless dialog hides on EndDialog";
}

TEST_F(DialogTest, EnterPressesTheDefaultButtonOnlyWhereThereIsOne) {
  DemoDlg with;
  Show(with);
  t::key(t::kKeyReturn);
  EXPECT_TRUE(t::pump_until([&] { return !with.log.empty(); }));
  EXPECT_EQ(with.log, std::vector<std::string>{"open"});
  // Takes the first dialog away before the second one is shown, so that the next Enter is meant
  // for that one alone.
  with.DestroyWindow();

  DemoDlg without(201);
  Show(without, 201);
  t::key(t::kKeyReturn);
  // There is no event to wait for when nothing should happen, so a fixed time gives a wrong press
  // the chance to show up.
  t::pump_for(300ms);
  EXPECT_TRUE(without.log.empty());
}

TEST_F(DialogTest, ModalDialogEndsWithEscAndAnswersIdCancel) {
  DemoDlg dlg;
  INT_PTR result = 0;
  // Pressed from inside the modal loop, once the dialog is up.
  t::run_soon([&] {
    t::pump_until([&] { return dlg.IsWindowVisible() && client_ready(dlg); });
    CRect r = t::client_on_screen(dlg);
    t::move_mouse(r.left + 2, r.top + 2);
    t::key(t::kKeyEscape);
  });
  // Blocks until the queued key press ends the dialog: Esc becomes IDCANCEL, OnCancel() logs it,
  // and EndDialog(IDCANCEL) sets the answer.
  result = dlg.DoModal();
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(dlg.log, std::vector<std::string>{"cancel"});
  // Template 999 does not exist, so Build() fails and no loop is started.
  DemoDlg missing(999);
  EXPECT_EQ(missing.DoModal(), -1);
}

}  // namespace

namespace {

// Starts each test with the dialog shown, the pointer beside the owner-drawn button and the
// button's log empty.
class OwnerDrawTest : public DialogTest {
 protected:
  void SetUp() override {
    Show(dlg);
    CRect b = t::inspect(dlg, 1025).rect;
    CRect c = t::client_on_screen(dlg);
    // The button's rectangle is {70, 40, 180, 70}, so `inside` is its centre, client point (125,
    // 55), and `outside` is (50, 55), 20 pixels left of its edge; both are then moved to screen
    // coordinates.
    inside = {c.left + b.CenterPoint().x, c.top + b.CenterPoint().y};
    outside = {c.left + b.left - 20, c.top + b.CenterPoint().y};
    t::move_mouse(outside.x, outside.y);
    // Drops whatever the pointer's way here has logged, so that the expected lists begin with the
    // test's own moves.
    dlg.on_button.log.clear();
  }
  DemoDlg dlg;
  CPoint inside, outside;
};

TEST_F(OwnerDrawTest, MessagesArriveInOrderAndAReleaseInsideClicks) {
  t::move_mouse(inside.x, inside.y);
  // Leaving and coming back must give one "leave" and a second "move", which also shows that
  // tracking is asked for anew.
  t::move_mouse(outside.x, outside.y);
  t::move_mouse(inside.x, inside.y);
  t::mouse_down();
  // Waits for the pressed look before releasing; otherwise the release could come before the
  // button was ever painted selected.
  EXPECT_TRUE(t::pump_until([&] { return !dlg.on_button.drawn_selected.empty() && dlg.on_button.drawn_selected.back(); }))
      << "DrawItem sees the selected state while pressed";
  t::mouse_up();
  ASSERT_TRUE(t::pump_until([&] { return !dlg.log.empty(); }));
  EXPECT_EQ(dlg.log, std::vector<std::string>{"turn on"});
  EXPECT_FALSE(dlg.on_button.drawn_selected.back()) << "released: drawn unselected again";
  EXPECT_EQ(dlg.on_button.log, (std::vector<std::string>{"move", "leave", "move", "down", "up"}));
}

TEST_F(OwnerDrawTest, AReleaseOutsideDoesNotClick) {
  t::move_mouse(inside.x, inside.y);
  t::mouse_down();
  t::move_mouse(outside.x, outside.y);
  t::mouse_up();
  t::pump_for(200ms);
  EXPECT_TRUE(dlg.log.empty());
  // The "move" after "leave" shows that a pressed button still gets the mouse outside its
  // rectangle; the "up" reaches it there too, but without a click.
  EXPECT_EQ(dlg.on_button.log, (std::vector<std::string>{"move", "down", "leave", "move", "up"}));
}

TEST_F(OwnerDrawTest, ADoubleClickIsHandledAsAPressAndAltReachesTheButton) {
  t::move_mouse(inside.x, inside.y);
  dlg.on_button.log.clear();
  t::double_click();
  // The second press comes as "dblclk" in place of "down", yet its release must click as well,
  // hence two commands.
  ASSERT_TRUE(t::pump_until([&] { return dlg.log.size() == 2; }));
  EXPECT_EQ(dlg.log, (std::vector<std::string>{"turn on", "turn on"}));
  EXPECT_EQ(dlg.on_button.log, (std::vector<std::string>{"down", "up", "dblclk", "up"}));
  dlg.on_button.log.clear();
  // Key messages go to the control with the focus, so Alt is pressed only once the button has it.
  ASSERT_TRUE(t::pump_until([&] { return t::inspect(dlg, 1025).focused; }));
  t::alt_down();
  t::alt_up();
  EXPECT_TRUE(t::pump_until([&] { return dlg.on_button.log.size() >= 2; }));
  // 18 is the Windows virtual-key code of Alt, VK_MENU.
  EXPECT_EQ(dlg.on_button.log, (std::vector<std::string>{"syskeydown 18", "syskeyup 18"}));
}

TEST_F(DialogTest, TheAnimationPlaysStopsAndHides) {
  DemoDlg dlg;
  Show(dlg);
  EXPECT_FALSE(t::animation_playing(dlg, 1001));
  EXPECT_FALSE(dlg.animation.Open(901)) << "a PNG is no GIF";
  EXPECT_FALSE(dlg.animation.Open(999));
  ASSERT_TRUE(dlg.animation.Open(161));
  EXPECT_TRUE(t::animation_playing(dlg, 1001));
  // Open() starts at frame 0, so reaching frame 1 proves that the timer runs.
  EXPECT_TRUE(t::pump_until([&] { return t::animation_frame(dlg, 1001) == 1; })) << "its frames advance";
  dlg.animation.Stop();
  EXPECT_FALSE(t::animation_playing(dlg, 1001));
  dlg.animation.ShowWindow(SW_HIDE);
  EXPECT_FALSE(t::inspect(dlg, 1001).shown);
  dlg.animation.Close();
  // Close() leaves the control without an animation, and play() then answers false.
  EXPECT_FALSE(dlg.animation.Play()) << "closed: nothing to play";
}

TEST_F(DialogTest, AModelessDialogHidesShowsAgainAndGoesWithItsOwner) {
  DemoDlg owner;
  Show(owner);
  bool destroyed = false;
  auto* viewer = new DemoDlg(201, &owner);
  viewer->destroyed = &destroyed;
  ASSERT_TRUE(viewer->Create(201, &owner));
  viewer->ShowWindow(SW_SHOW);
  ASSERT_TRUE(t::pump_until([&] { return viewer->IsWindowVisible(); }));
  // Kept because m_hWnd is cleared when the window goes, while the old value is still needed for
  // the checks below.
  HWND handle = viewer->m_hWnd;
  // For a modeless dialog this only hides the window, so the same handle can be shown again.
  viewer->EndDialog(IDCANCEL);
  EXPECT_FALSE(viewer->IsWindowVisible());
  viewer->ShowWindow(SW_SHOW);
  EXPECT_TRUE(viewer->IsWindowVisible());
  EXPECT_EQ(viewer->m_hWnd, handle) << "the same window";
  owner.DestroyWindow();
  EXPECT_TRUE(t::pump_until([&] { return destroyed; })) << "PostNcDestroy after the owner went";
  // The CDialog object outlives its window: its handle must be cleared, and the object is still
  // the test's to delete.
  EXPECT_EQ(viewer->m_hWnd, nullptr);
  EXPECT_FALSE(IsWindow(handle));
  delete viewer;
}

}  // namespace

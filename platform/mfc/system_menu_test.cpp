// The emulated system menu of a dialog: the program's items appended, About sends its
// system command, Close reaches OnCancel; and a picture of it open.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/mfc/dialog.h"
#include "platform/mfc/testing/demo_module.h"
#include "platform/mfc/testing/gui.h"

namespace {

using namespace std::chrono_literals;
namespace t = vqmfc::testing;

// The dialog under test. It adds an About item to its system menu and logs which handler ran, so a
// test can tell About from Close.
class MenuDlg : public CDialog {
 public:
  MenuDlg() : CDialog(200) {}
  std::vector<std::string> log;
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    CString about;
    about.LoadString(101);
    if (!about.IsEmpty()) {
      CMenu* menu = GetSystemMenu(FALSE);
      menu->AppendMenu(MF_SEPARATOR);
      menu->AppendMenu(MF_STRING, 16, about);
    }
    return TRUE;
  }
  afx_msg void OnSysCommand(UINT id, LPARAM lParam) {
    // Windows keeps the low four bits of a system command for itself, so they are masked off: 16
    // to 31 all count as About. Other commands go on to the base class, which the Close tests rely
    // on.
    if ((id & 0xFFF0) == 16)
      log.push_back("about " + std::to_string(id));
    else
      CDialog::OnSysCommand(id, lParam);
  }
  void OnCancel() override {
    log.push_back("cancel");
    CDialog::OnCancel();
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(MenuDlg, CDialog)
  ON_WM_SYSCOMMAND()
END_MESSAGE_MAP()

class SystemMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dlg.Create(200, nullptr));
    dlg.ShowWindow(SW_SHOW);
    dlg.SetForegroundWindow();
    ASSERT_TRUE(t::pump_until([&] { return dlg.IsWindowVisible() && t::client_on_screen(dlg).Width() > 0; }));
    CRect r = t::client_on_screen(dlg);
    t::move_mouse(r.left + 2, r.top + 2);
    t::pump_for(100ms);
  }

  // Opens the menu with Alt+Space and, once it is up, runs `inside` in its loop.
  void WithMenuOpen(std::function<void()> inside) {
    int tries = 0;
    // Each run that finds no open menu sleeps 2 ms and posts itself again. At the 2000th miss
    // `inside` runs anyway, so the polling ends.
    std::function<void()> wait = [&] {
      if (t::open_system_menu(dlg).empty() && ++tries < 2000) {
        std::this_thread::sleep_for(2ms);
        t::run_soon(wait);
        return;
      }
      inside();
    };
    // Queued before the key is sent, because the open menu runs a loop of its own and only work
    // already posted can act in it.
    t::run_soon(wait);
    t::alt_key(t::kKeySpace);
    // `inside` has to set `done`, or this waits for the whole default timeout after the menu has
    // closed.
    t::pump_until([&] { return tries >= 2000 || (t::open_system_menu(dlg).empty() && done); });
  }

  MenuDlg dlg;
  bool done = false;
  // Declared after dlg, yet loaded before string 101 is needed: OnInitDialog runs only once SetUp
  // calls Create.
  t::DemoModule module_{"1033"};
};

TEST_F(SystemMenuTest, ShowsTheAppendedItemsAndAboutSendsItsCommand) {
  std::vector<std::string> seen;
  std::string shot;
  WithMenuOpen([&] {
    // Read while the menu is up, since the list is empty once Return has closed it.
    seen = t::open_system_menu(dlg);
    t::pump_for(200ms);  // drawn
    CRect r = t::client_on_screen(dlg);
    shot = t::save_screenshot(CRect(r.left - 10, r.top - 10, r.right + 200, r.bottom + 60), "demo_system_menu_en");
    // The first Down selects Close, the second passes over the separator to About.
    t::key(t::kKeyDown);
    t::key(t::kKeyDown);
    t::key(t::kKeyReturn);
    done = true;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"&Close", "-", "&About Demo..."}));
  EXPECT_NE(shot, "") << "a picture of the open menu";
  EXPECT_TRUE(t::pump_until([&] { return !dlg.log.empty(); }));
  EXPECT_EQ(dlg.log, std::vector<std::string>{"about 16"});
}

TEST_F(SystemMenuTest, CloseReachesOnCancel) {
  WithMenuOpen([&] {
    t::key(t::kKeyDown);
    t::key(t::kKeyReturn);
    done = true;
  });
  EXPECT_TRUE(t::pump_until([&] { return !dlg.log.empty(); }));
  EXPECT_EQ(dlg.log, std::vector<std::string>{"cancel"});
}

TEST_F(SystemMenuTest, TheCloseRequestReachesOnCancel) {
  // SendMessage returns after the handler has run, so the log can be checked without pumping.
  dlg.SendMessage(WM_SYSCOMMAND, SC_CLOSE);
  EXPECT_EQ(dlg.log, std::vector<std::string>{"cancel"});
}

}  // namespace

/*
 * Checks that a message reaches the handler its window's message map names, or the default
 * handling when no entry matches. The tests attach a Probe or a Derived to a QueueLoop, send or
 * post messages, and compare what was logged with what is expected. A sent message has run by the
 * time SendMessage returns, while a posted one waits for loop.pump(). The loop is declared before
 * the windows, so it outlives them.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/mfc/testing/queue_loop.h"
#include "platform/mfc/window_table.h"
#include "platform/mfc/wnd.h"

namespace {

// Logs every handler it runs and every default handling it reaches.
class Probe : public CWnd {
 public:
  std::vector<std::string> log;

  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM) override {
    log.push_back("default " + std::to_string(message) + " " + std::to_string(wParam));
    // A value that no handler in the case table answers, so a result of 77 shows that the message
    // went straight to the default.
    return 77;
  }
  afx_msg void OnPaint() { log.push_back("paint"); }
  afx_msg void OnSysCommand(UINT id, LPARAM lParam) {
    log.push_back("syscommand " + std::to_string(id));
    // The low four bits are masked off before the comparison. Command 16 ends here, while SC_CLOSE
    // (61536) goes on to the base and so adds a default entry to the log.
    if ((id & 0xFFF0) != 16) CWnd::OnSysCommand(id, lParam);
  }
  afx_msg HCURSOR OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(0x1234); }
  afx_msg void OnMouseMove(UINT flags, CPoint p) {
    log.push_back("move " + std::to_string(p.x) + "," + std::to_string(p.y));
    CWnd::OnMouseMove(flags, p);
  }
  // Does not call the base, so unlike OnMouseMove it leaves no default entry behind it.
  afx_msg void OnSysKeyDown(UINT key, UINT repeat, UINT flags) {
    log.push_back("syskeydown " + std::to_string(key) + " " + std::to_string(repeat) + " " + std::to_string(flags));
  }
  void OnTurnOn() { log.push_back("command 1025"); }
  void OnHelp() { log.push_back("help"); }
  LRESULT OnRequest(WPARAM w, LPARAM l) {
    log.push_back("request " + std::to_string(w) + " " + std::to_string(l));
    // The sum proves that both arguments arrived and that the handler's own result comes back: 3
    // and 4 give 7.
    return static_cast<LRESULT>(w) + l;
  }
  LRESULT OnThrow(WPARAM, LPARAM) { throw std::runtime_error("handler failed on purpose"); }

  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Probe, CWnd)
  ON_WM_PAINT()
  ON_WM_SYSCOMMAND()
  ON_WM_QUERYDRAGICON()
  ON_WM_MOUSEMOVE()
  ON_WM_SYSKEYDOWN()
  ON_COMMAND(1025, &Probe::OnTurnOn)
  ON_COMMAND(ID_HELP, &Probe::OnHelp)
  ON_MESSAGE(WM_USER + 101, &Probe::OnRequest)
  ON_MESSAGE(WM_USER + 5, &Probe::OnThrow)
END_MESSAGE_MAP()

// Its own entries first, then its base's.
class Derived : public Probe {
 public:
  void OnTurnOff() { log.push_back("derived 1027"); }
  afx_msg void OnPaint() { log.push_back("derived paint"); }
  DECLARE_MESSAGE_MAP()
};

// Naming Probe as the base keeps its entries reachable: command 1025 sent to a Derived matches
// nothing here and runs Probe::OnTurnOn.
BEGIN_MESSAGE_MAP(Derived, Probe)
  ON_COMMAND(1027, &Derived::OnTurnOff)
  ON_WM_PAINT()
END_MESSAGE_MAP()

struct Case {
  const char* what;
  bool derived;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  std::vector<std::string> log;
  // What SendMessage must return: 0 after a void handler even if that handler called the default,
  // otherwise the handler's own value or the default's 77.
  LRESULT result;
};

// GoogleTest finds this by argument-dependent lookup and prints the description when a case fails.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class DispatchTest : public ::testing::TestWithParam<Case> {};

TEST_P(DispatchTest, RoutesByTheMessageMap) {
  const Case& c = GetParam();
  vqmfc::testing::QueueLoop loop;
  Probe probe;
  Derived derived;
  // Bound as a Probe in both cases, so Derived's entries can be found only through the object's
  // own map, not through the static type.
  Probe& target = c.derived ? derived : probe;
  vqmfc::attach_window(target, loop);
  EXPECT_EQ(target.SendMessage(c.message, c.wParam, c.lParam), c.result);
  EXPECT_EQ(target.log, c.log);
}

const std::string kDefault = "default ";

// Logged numbers are decimal: 274 is WM_SYSCOMMAND and 1126 is WM_USER + 102. The word 65533 must
// be sign-extended to give x = -3. MAKEWPARAM(1025, 1) is 65536 + 1025 = 66561; its notification
// code is not 0, so the entry for command 1025 must not match.
INSTANTIATE_TEST_SUITE_P(
    Cases, DispatchTest,
    ::testing::Values(
        Case{"paint", false, WM_PAINT, 0, 0, {"paint"}, 0},
        Case{"about", false, WM_SYSCOMMAND, 16, 0, {"syscommand 16"}, 0},
        Case{"close goes on to the default", false, WM_SYSCOMMAND, SC_CLOSE, 0,
             {"syscommand 61536", "default 274 61536"}, 0},
        Case{"drag icon result", false, WM_QUERYDRAGICON, 0, 0, {}, 0x1234},
        Case{"move then default", false, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(5, 7), {"move 5,7", "default 512 1"}, 0},
        Case{"negative coordinates", false, WM_MOUSEMOVE, 0, MAKELPARAM(static_cast<WORD>(-3), 2),
             {"move -3,2", "default 512 0"}, 0},
        Case{"key arguments", false, WM_SYSKEYDOWN, 18, MAKELPARAM(1, 0x2038), {"syskeydown 18 1 8248"}, 0},
        Case{"unmapped message", false, WM_MOUSELEAVE, 0, 0, {"default 675 0"}, 77},
        Case{"command by id", false, WM_COMMAND, 1025, 0, {"command 1025"}, 0},
        Case{"help command", false, WM_COMMAND, ID_HELP, 0, {"help"}, 0},
        Case{"not a click", false, WM_COMMAND, MAKEWPARAM(1025, 1), 0, {"default 273 66561"}, 77},
        Case{"unmapped command", false, WM_COMMAND, 1030, 0, {"default 273 1030"}, 77},
        Case{"user message", false, WM_USER + 101, 3, 4, {"request 3 4"}, 7},
        Case{"unmapped user message", false, WM_USER + 102, 3, 4, {"default 1126 3"}, 77},
        Case{"derived entry", true, WM_COMMAND, 1027, 0, {"derived 1027"}, 0},
        Case{"derived entry over the base's", true, WM_PAINT, 0, 0, {"derived paint"}, 0},
        Case{"base entry through the chain", true, WM_COMMAND, 1025, 0, {"command 1025"}, 0},
        Case{"base's command unknown to both", true, WM_COMMAND, 1026, 0, {"default 273 1026"}, 77}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in these names, so "drag icon
      // result" becomes drag_icon_result. Descriptions must stay distinct after this replacement.
      std::string name = info.param.what;
      for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST(Dispatch, PostedMessagesRunInTheOrderPosted) {
  vqmfc::testing::QueueLoop loop;
  Probe probe;
  vqmfc::attach_window(probe, loop);
  std::vector<std::string> expected;
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(probe.PostMessage(WM_USER + 101, i, 0));
    expected.push_back("request " + std::to_string(i) + " 0");
  }
  EXPECT_TRUE(probe.log.empty()) << "a posted message runs only when the loop runs";
  loop.pump();
  EXPECT_EQ(probe.log, expected);
}

TEST(Dispatch, AThrowingHandlerStopsAtTheBarrier) {
  vqmfc::testing::QueueLoop loop;
  Probe probe;
  vqmfc::attach_window(probe, loop);
  ::testing::internal::CaptureStderr();
  // The exception must not leave SendMessage, which answers 0 instead. The posted message below
  // takes the same handler through the loop.
  EXPECT_EQ(probe.SendMessage(WM_USER + 5), 0);
  probe.PostMessage(WM_USER + 5);
  loop.pump();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("handler failed on purpose"), std::string::npos) << err;
  EXPECT_EQ(probe.SendMessage(WM_USER + 101, 1, 1), 2) << "the window still works";
}

TEST(Dispatch, ADestroyedWindowGetsNoMessage) {
  vqmfc::testing::QueueLoop loop;
  Probe probe;
  vqmfc::attach_window(probe, loop);
  // Kept aside because the later calls address the window by its bare handle.
  HWND handle = probe.m_hWnd;
  ASSERT_TRUE(probe.PostMessage(WM_USER + 101, 1, 1));
  EXPECT_TRUE(probe.DestroyWindow());
  EXPECT_FALSE(IsWindow(handle));
  // A marker value, so that the error code checked below can only have been set by post_message.
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(vqmfc::post_message(handle, WM_USER + 101, 2, 2));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(vqmfc::send_message(handle, WM_USER + 101, 2, 2), 0);
  loop.pump();
  EXPECT_TRUE(probe.log.empty()) << "the message posted before the end is dropped";
}

}  // namespace

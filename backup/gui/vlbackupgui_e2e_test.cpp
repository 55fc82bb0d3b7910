// The installed dialog program end to end (black box, on a display of the test's own),
// on a machine laid out by scripts/install-root with the engine and the event handler
// running, and recording stubs in place of keyhh.exe and notepad.exe in C:\KORDB\bin:
// the layouts by pixel as backup mode changes (also by the console program), the log
// viewer over the handler's log folder, one instance per logon, the error boxes at the
// start, and the Japanese texts. The texts of another process's window are not readable here: the
// boxes are read from KORDB_MSGBOX_LOG, the layouts from the screen.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "backup/gui/testing/window_origin.h"
#include "backup/road/testing/installed_root.h"
#include "platform/mfc/other_windows.h"
#include "platform/mfc/testing/gui.h"
#include "platform/vcde/testing/engine_process.h"
#include "platform/win32/mutexes.h"
#include "platform/win32/handle_table.h"
#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/host_files.h"

namespace {

namespace fs = std::filesystem;
namespace t = vqmfc::testing;
using namespace std::chrono_literals;
using vqwin::testing::HostChild;

constexpr COLORREF kOnColour = RGB(0x20, 0x80, 0x40);
constexpr COLORREF kOffColour = RGB(0xA0, 0x30, 0x30);
constexpr const char* kTitle = "Velqor Stashwell";
// How long a wait for something that must come may take: generous for a sanitizer
// tree on a loaded machine; each wait polls, so a fast machine stays fast.
constexpr std::chrono::seconds kPatience{60};
// Places in the dialog's client area, from its template.
const CPoint kCommandButton{16 + 55, 150 + 17};  // Turn on and Turn off
const CPoint kViewLogsButton{136 + 55, 150 + 17};
// In the viewer's client area: the first row's file name below the headings, and Open.
const CPoint kFirstRow{80, 52};
const CPoint kOpenButton{320 + 40, 256 + 15};

COLORREF pixel_at(CPoint p) {
  std::vector<COLORREF> px = t::screen_pixels(CRect(p.x, p.y, p.x + 1, p.y + 1));
  return px.empty() ? 0xFFFFFFFF : px[0];
}

class DialogProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LANG", "C.UTF-8", 1);
    boxes_ = installed_.root().path() + "/boxes.log";
    setenv("KORDB_MSGBOX_LOG", boxes_.c_str(), 1);
    for (const char* stub : {"keyhh.exe", "notepad.exe"}) {
      fs::remove(installed_.bin() + "/" + stub);
      fs::copy_file(VLBACKUPGUI_RECORDER, installed_.bin() + "/" + stub);
    }
    ASSERT_TRUE(engine_.start()) << engine_.log();
  }
  void TearDown() override { unsetenv("KORDB_MSGBOX_LOG"); }

  std::unique_ptr<HostChild> Start() {
    auto child = std::make_unique<HostChild>(installed_.bin() + "/vlbackupgui", std::vector<std::string>{}, "",
                                             installed_.root().path() + "/vlbackupgui.err");
    EXPECT_TRUE(child->started());
    return child;
  }
  static HWND Window(std::chrono::milliseconds within = kPatience, const char* title = kTitle) {
    HWND found = nullptr;
    t::pump_until([&] { return (found = FindWindowA(nullptr, title)) != nullptr; }, within);
    return found;
  }
  static CPoint On(HWND window, CPoint place) {
    const CPoint origin = vlbackupgui::testing::client_origin(window);
    return {origin.x + place.x, origin.y + place.y};
  }
  static bool Shows(HWND window, COLORREF colour, std::chrono::milliseconds within) {
    return t::pump_until([&] { return pixel_at(On(window, {kCommandButton.x - 50, kCommandButton.y - 12})) == colour; },
                         within);
  }
  static void Click(CPoint p) {
    t::move_mouse(p.x, p.y);
    t::pump_for(100ms);
    t::mouse_down();
    t::mouse_up();
  }
  bool BoxAsked(const std::string& text, std::chrono::milliseconds within = kPatience) {
    return t::pump_until([&] { return vqwin::testing::read_file(boxes_).find(text) != std::string::npos; }, within);
  }
  // Gives the keys to the window (no window manager: the pointer's window gets them).
  static void Focus(HWND window) {
    SetForegroundWindow(window);
    const CPoint p = On(window, {4, 4});
    t::move_mouse(p.x, p.y);
    t::pump_for(200ms);
  }
  // Answers the box titled `title` with Return and waits for the program's end: a key
  // that came before the box took keys is given again, each time after five seconds.
  int AnswerTheBoxAndWait(HostChild& gui, const char* title) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    int code = -1;
    while (code == -1 && std::chrono::steady_clock::now() < deadline) {
      if (HWND box = FindWindowA(nullptr, title)) Focus(box);
      t::key(t::kKeyReturn);
      code = gui.wait(std::chrono::seconds(5));
    }
    return code;
  }
  std::string vlbackup64(const std::string& option) {
    const std::string out = installed_.root().path() + "/vlbackup64.out";
    HostChild child(installed_.bin() + "/vlbackup64", {option}, out, "");
    EXPECT_EQ(child.wait(), 0);
    return vqwin::testing::read_file(out);
  }
  // The argument vectors the recording stub `program` in C:\KORDB\bin got, once
  // `count` runs have recorded.
  std::vector<std::vector<std::string>> Recorded(const std::string& program, size_t count) const {
    std::vector<std::vector<std::string>> runs;
    t::pump_until([&] {
      runs.clear();
      for (const auto& entry : fs::directory_iterator(installed_.bin())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(program + ".", 0) != 0 || entry.path().extension() != ".args") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<std::string> args;
        for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
        runs.push_back(args);
      }
      return runs.size() >= count;
    }, kPatience);
    return runs;
  }
  std::string Err() const { return vqwin::testing::read_file(installed_.root().path() + "/vlbackupgui.err"); }

  road::testing::InstalledRoot installed_;
  vcde::testing::EngineProcess engine_{installed_.root()};
  std::string boxes_;
};

TEST_F(DialogProgramTest, FollowsBackupModeAndClosesAfterTheQuestion) {
  auto gui = Start();
  HWND window = Window();
  ASSERT_NE(window, nullptr) << "a window titled Velqor Stashwell within 60 s\n" << Err();
  ASSERT_TRUE(Shows(window, kOffColour, kPatience)) << "the off layout within 60 s";
  Click(On(window, kCommandButton));
  ASSERT_TRUE(Shows(window, kOnColour, kPatience)) << "Turn ON: the on layout within 60 s";
  const std::string status = vlbackup64("-status");
  EXPECT_NE(status.find("ON"), std::string::npos) << status;
  EXPECT_EQ(status.find("OFF"), std::string::npos) << status;

  vlbackup64("-off");
  EXPECT_TRUE(Shows(window, kOffColour, kPatience)) << "the poll brings the off layout back within 60 s";
  Click(On(window, kCommandButton));
  ASSERT_TRUE(Shows(window, kOnColour, kPatience)) << "the on layout again within 60 s";

  // The layout hid the button that had the focus; Escape works at once all the same.
  Focus(window);
  t::key(t::kKeyEscape);
  const std::string question = "Stashwell is ON. Close this window anyway?";
  ASSERT_TRUE(BoxAsked(question)) << "question 124 within 60 s";
  t::pump_for(300ms);
  t::key(t::kKeyN);  // No keeps the window
  ASSERT_TRUE(t::pump_until([&] { return FindWindowA(nullptr, kTitle) == window; }, kPatience));
  EXPECT_EQ(gui->wait(std::chrono::seconds(1)), -1) << "still running";
  fs::remove(boxes_);
  Focus(window);
  t::key(t::kKeyEscape);
  ASSERT_TRUE(BoxAsked(question)) << "asked again within 60 s";
  t::pump_for(300ms);
  t::key(t::kKeyReturn);  // Yes, the default button
  EXPECT_EQ(gui->wait(kPatience), 0) << "the program ends within 60 s\n" << Err();
}

TEST_F(DialogProgramTest, ViewLogsListsTheHandlersLogFolderAndOpensAFileInTheTextViewer) {
  const std::string log = installed_.logsFolder() + "/swevent.log";
  if (!fs::exists(log)) std::ofstream(log) << "started\n";
  auto gui = Start();
  HWND window = Window();
  ASSERT_NE(window, nullptr) << "a window titled Velqor Stashwell within 60 s\n" << Err();
  ASSERT_TRUE(Shows(window, kOffColour, kPatience)) << "the off layout within 60 s";
  Click(On(window, kViewLogsButton));
  HWND viewer = Window(kPatience, "Stashwell Log Viewer");
  ASSERT_NE(viewer, nullptr) << "the viewer opens over the modal main dialog\n" << Err();
  t::pump_for(300ms);
  const CPoint row = On(viewer, kFirstRow);
  t::move_mouse(row.x, row.y);
  t::pump_for(100ms);
  t::double_click();
  const std::vector<std::string> expected{"C:\\SW\\LOGS\\swevent.log"};
  std::vector<std::vector<std::string>> runs = Recorded("notepad.exe", 1);
  ASSERT_EQ(runs.size(), 1u) << "a double-click on the newest log starts the text viewer, within 60 s";
  EXPECT_EQ(runs[0], expected);
  Click(On(viewer, kOpenButton));
  runs = Recorded("notepad.exe", 2);
  ASSERT_EQ(runs.size(), 2u) << "Open starts it again, within 60 s";
  EXPECT_EQ(runs[1], expected);
}

TEST_F(DialogProgramTest, OneInstancePerLogon) {
  auto first = Start();
  HWND window = Window();
  ASSERT_NE(window, nullptr) << "a window titled Velqor Stashwell within 60 s\n" << Err();
  auto second = Start();
  EXPECT_EQ(second->wait(kPatience), 0) << "a second start brings the first forward and ends, within 60 s";
  EXPECT_EQ(FindWindowA(nullptr, kTitle), window) << "one window";

  kill(first->pid(), SIGKILL);
  first->wait();
  auto third = Start();
  EXPECT_NE(Window(), nullptr) << "after the first was killed the next start opens its dialog within 60 s";
  third.reset();
  EXPECT_TRUE(t::pump_until([] { return FindWindowA(nullptr, kTitle) == nullptr; }, kPatience))
      << "the third's window goes within 60 s";

  // The mutex held by another process (this test) and no window: the program opens its own.
  HANDLE held = CreateMutexA(nullptr, TRUE, "{802C25F0-E7AE-466c-9624-651AAE9E560C}");
  ASSERT_NE(held, nullptr);
  auto fourth = Start();
  EXPECT_NE(Window(), nullptr) << "a window within 60 s";
  fourth.reset();
  ReleaseMutex(held);
  CloseHandle(held);
}

TEST_F(DialogProgramTest, WithTheEngineStoppedTheErrorBoxEndsTheProgram) {
  for (const char* lang : {"C.UTF-8", "ja_JP.UTF-8"}) {
    SCOPED_TRACE(lang);
    setenv("LANG", lang, 1);
    fs::remove(boxes_);
    if (engine_.running()) engine_.stop();
    auto gui = Start();
    const std::string text = std::string(lang).rfind("ja", 0) == 0
                                 ? "Stashwell を起動できません。"
                                 : "Unable to launch Stashwell. Verify that Velqor KORDB services are started.";
    ASSERT_TRUE(BoxAsked(text)) << "the box within 60 s\n" << vqwin::testing::read_file(boxes_) << Err();
    ASSERT_NE(Window(kPatience, "Velqor Stashwell"), nullptr) << "the box's window within 60 s";
    EXPECT_EQ(AnswerTheBoxAndWait(*gui, "Velqor Stashwell"), 0) << "the program ends within 60 s\n" << Err();
  }
}

TEST_F(DialogProgramTest, AnEmptyLocaleFolderGivesTheFixedBox) {
  for (const char* language : {"1033", "1041"}) fs::remove_all(installed_.root().drive_c() + "/KORDB/Locale/" + language);
  auto gui = Start();
  ASSERT_TRUE(BoxAsked("Unable to load the resource file.")) << "the box within 60 s\n" << Err();
  ASSERT_NE(Window(kPatience, "vlbackupgui"), nullptr) << "the box's window within 60 s";
  EXPECT_EQ(AnswerTheBoxAndWait(*gui, "vlbackupgui"), 0) << "the program ends within 60 s\n" << Err();
}

}  // namespace

// The end of the dialog program (black box, on a display of the test's own): closing
// the dialog while its poll waits, and while the poll hangs inside the backup API,
// ends the program within six seconds with exit code 0 and no sanitizer report.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/mfc/other_windows.h"
#include "platform/mfc/testing/gui.h"
#include "platform/win32/registry.h"
#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/host_files.h"
#include "platform/win32/testing/temp_root.h"
#include "platform/win32/utf.h"

namespace {

namespace fs = std::filesystem;
namespace t = vqmfc::testing;
using namespace std::chrono_literals;

// Starts the scripted dialog program once per parameter, sends its window Escape and checks how
// the process ends. SetUp writes the registry value and the environment first, because the child
// inherits them at its start. The parameter picks the poll's behaviour, and the marker file tells
// the test when to look for the window.
class ProgramEndTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, vqwin::to_utf16("Software\\Velqor Software\\Command Desk\\2.0").c_str(),
                              0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    std::u16string folder = vqwin::to_utf16("Z:" VLBACKUPGUI_LOCALE_DIR);
    // The size is in bytes and counts the terminating null: a folder of 10 characters gives (10 +
    // 1) * 2 = 22.
    ASSERT_EQ(RegSetValueExW(key, u"LocaleDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                             DWORD((folder.size() + 1) * sizeof(char16_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
    marker_ = fs::path(root_.path()) / "marker";
    // The value joins parameter and path, as in "answer:<root>/marker".
    setenv("VLBACKUPGUI_SCRIPT", (std::string(GetParam()) + ":" + marker_.string()).c_str(), 1);
    setenv("KORDB_MSGBOX_LOG", (fs::path(root_.path()) / "boxes.log").c_str(), 1);
  }
  void TearDown() override { unsetenv("VLBACKUPGUI_SCRIPT"); }

  vqwin::testing::TempRoot root_;
  fs::path marker_;
};

TEST_P(ProgramEndTest, ClosingTheDialogEndsTheProgramWithinSixSeconds) {
  const std::string err = (fs::path(root_.path()) / "stderr.txt").string();
  vqwin::testing::HostChild program(VLBACKUPGUI_SCRIPTED_PROGRAM, {}, "", err);
  ASSERT_TRUE(program.started());
  HWND window = nullptr;
  // The window is looked up only once the marker exists, so `window` is set when this succeeds.
  ASSERT_TRUE(t::pump_until([&] { return fs::exists(marker_) && (window = FindWindowA(nullptr, "Velqor Stashwell")); },
                            30s))
      << vqwin::testing::read_file(err);
  SetForegroundWindow(window);
  t::pump_for(300ms);
  const auto closed = std::chrono::steady_clock::now();
  t::key(t::kKeyEscape);  // last status off: no question
  const int code = program.wait(std::chrono::seconds(6));
  const auto took = std::chrono::steady_clock::now() - closed;
  EXPECT_EQ(code, 0) << vqwin::testing::read_file(err);
  EXPECT_LT(took, 6s);
  // Both words are needed: UBSan's plain messages say "runtime error" without naming a sanitizer,
  // while AddressSanitizer's reports carry its name.
  const std::string report = vqwin::testing::read_file(err);
  EXPECT_EQ(report.find("Sanitizer"), std::string::npos) << report;
  EXPECT_EQ(report.find("runtime error"), std::string::npos) << report;
}

// The std::string makes this compare text; two const char* would compare addresses.
INSTANTIATE_TEST_SUITE_P(Poll, ProgramEndTest, ::testing::Values("answer", "block"),
                         [](const auto& info) { return info.param == std::string("answer") ? "Waiting" : "InsideTheApi"; });

}  // namespace

// The program's modal message boxes: answered by the in-process responder, and in a
// black-box run by a key press (xdotool) into a program on the layer; both are in the
// box log.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/mfc/message_box.h"
#include "platform/mfc/testing/gui.h"
#include "platform/mfc/win_app.h"
#include "platform/mfc/wnd.h"
#include "platform/win32/library.h"

namespace {

using namespace std::chrono_literals;
namespace t = vqmfc::testing;

// A file that does not exist yet reads as an empty string, which the key press test relies on
// while it polls for the log.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives each test a fresh log file and removes the responder afterwards, since both the responder
// and the environment variable outlive a test.
class MessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side out of each other's logs.
    log_ = std::string(::testing::TempDir()) + "msgbox_" + std::to_string(getpid()) + ".log";
    std::remove(log_.c_str());
    // Set in the environment so that a forked child program inherits it and writes to the same
    // log.
    setenv("KORDB_MSGBOX_LOG", log_.c_str(), 1);
  }
  void TearDown() override {
    vqmfc::set_box_responder(nullptr);
    unsetenv("KORDB_MSGBOX_LOG");
    std::remove(log_.c_str());
  }
  std::string log_;
};

TEST_F(MessageBoxTest, TheResponderAnswersAShownBoxAndEveryBoxIsLogged) {
  CWinApp app("Demo Program");
  std::vector<vqmfc::BoxRequest> asked;
  vqmfc::set_box_responder([&](const vqmfc::BoxRequest& r) {
    asked.push_back(r);
    return asked.size() == 1 ? IDNO : IDOK;
  });
  EXPECT_EQ(AfxMessageBox("Close this window anyway?", MB_YESNO | MB_ICONWARNING), IDNO);
  EXPECT_EQ(AfxMessageBox("Unable to load the resource file.", MB_OK), IDOK);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].title, "Demo Program") << "application-wide: the program's name";
  EXPECT_EQ(asked[0].style, static_cast<UINT>(MB_YESNO | MB_ICONWARNING));
  // The logged style is the sum of its flags: 0x34 is 0x30 for the warning icon plus 4 for Yes and
  // No.
  EXPECT_EQ(read_file(log_),
            "Demo Program: Close this window anyway? (0x00000034)\n"
            "Demo Program: Unable to load the resource file. (0x00000000)\n");
}

TEST_F(MessageBoxTest, ABoxOwnedByAWindowCarriesItsTitle) {
  CWnd owner;
  std::vector<vqmfc::BoxRequest> asked;
  vqmfc::set_box_responder([&](const vqmfc::BoxRequest& r) {
    asked.push_back(r);
    return IDOK;
  });
  EXPECT_EQ(owner.MessageBox("Unable to open the log viewer.", "Stashwell Log Viewer", MB_ICONERROR | MB_OK), IDOK);
  EXPECT_EQ(owner.MessageBox("no title"), IDOK);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(read_file(log_),
            "Stashwell Log Viewer: Unable to open the log viewer. (0x00000010)\n"
            "Error: no title (0x00000000)\n");
}

TEST_F(MessageBoxTest, AKeyPressAnswersTheBoxOfAProgram) {
  std::string folder = vqwin::main_program_path();
  // Cuts the path after its last slash, so the helper program is looked for beside the test
  // program.
  folder.erase(folder.rfind('/') + 1);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    execl((folder + "mfc_box_program").c_str(), "mfc_box_program", static_cast<char*>(nullptr));
    // Reached when execl fails. _exit skips the exit handlers copied from the parent, and 127
    // makes the exit status check fail.
    _exit(127);
  }
  // The parent must give up its write end, or the read loop below would never see the end of the
  // pipe.
  close(out[1]);
  // The box is in the log once it is up; then the key goes to its window.
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (read_file(log_).empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  std::this_thread::sleep_for(500ms);  // mapped and focused
  int pressed = std::system("xdotool search --sync --name '^Box Program$' windowfocus --sync key n");
  std::string answer;
  char buffer[64];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) answer.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  // Waiting comes after the pipe is drained, so the child cannot be stuck writing while the parent
  // waits for it.
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(pressed, 0);
  EXPECT_EQ(answer, "7\n") << "IDNO";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_file(log_), "Box Program: Stashwell is ON. Close this window anyway? (0x00000034)\n");
}

}  // namespace

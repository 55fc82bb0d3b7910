/*
 * Drives MessageBoxW and MessageBoxA through their public entry points and checks the four things
 * a caller can observe: the answer, the last error, standard error and the log file. The fixture
 * points KORDB_MSGBOX_LOG at a file in a temporary root for the length of one test, and tests
 * about the variable itself override it in their body. The last two tests move the calls into
 * child processes, because they replace standard streams or need several writers on one log.
 */
#include "platform/win32/message_box.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/host_files.h"
#include "platform/win32/testing/temp_root.h"

namespace {

// A marker put in the last error before a call. A success must leave it standing, which tells "not
// touched" apart from "set to 0".
constexpr DWORD kUntouched = 0xdeadbeef;

using vqwin::testing::HostChild;
using vqwin::testing::read_file;

class MessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("KORDB_MSGBOX_LOG", log_.c_str(), 1); }
  // The variable belongs to the whole process, so leaving it set would send the boxes of later
  // tests to this test's file.
  void TearDown() override { unsetenv("KORDB_MSGBOX_LOG"); }

  std::string log() const { return read_file(log_); }

  // Must stay declared before log_, whose initializer calls root_.path(); members are initialized
  // in declaration order.
  vqwin::testing::TempRoot root_;
  std::string log_ = root_.path() + "/msgbox.log";
};

struct AnswerCase {
  UINT type;
  int answer;
};

// The low four bits pick the row of buttons and bits 8 to 11 the column. MB_YESNO | MB_DEFBUTTON3
// gives column 2, which is 0 in that row, so the answer is IDYES; 0x300 gives column 3, past the
// end of the row, and falls back the same way.
TEST_F(MessageBoxTest, AnswersTheDefaultButtonAtOnce) {
  const AnswerCase cases[] = {
      {MB_OK, IDOK},
      {MB_OK | MB_ICONERROR, IDOK},
      {MB_OKCANCEL | MB_ICONWARNING, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_YESNO | MB_ICONINFORMATION, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, IDNO},
      {MB_YESNOCANCEL, IDYES},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_ABORTRETRYIGNORE, IDABORT},
      {MB_RETRYCANCEL, IDRETRY},
      {MB_CANCELTRYCONTINUE | MB_DEFBUTTON3, IDCONTINUE},
      // A default button the set does not have falls back to the first.
      {MB_OK | MB_DEFBUTTON2, IDOK},
      {MB_YESNO | MB_DEFBUTTON3, IDYES},
      {MB_YESNO | 0x300, IDYES},
  };
  for (const auto& c : cases) {
    SetLastError(kUntouched);
    EXPECT_EQ(MessageBoxW(nullptr, u"text", u"caption", c.type), c.answer) << std::hex << c.type;
    EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", c.type), c.answer) << std::hex << c.type;
    // One check covers both calls above: neither may set the last error when it succeeds.
    EXPECT_EQ(GetLastError(), kUntouched);
  }
}

TEST_F(MessageBoxTest, TypeWithoutAButtonSetFailsAndShowsNothing) {
  // 0x17 is an icon bit plus set 7, which shows that the set is judged after masking: 0x17 & 0xF
  // is 7, one past the last row.
  for (UINT type : {0x7u, 0xFu, 0x17u}) {
    SetLastError(kUntouched);
    EXPECT_EQ(MessageBoxW(nullptr, u"text", u"caption", type), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_MSGBOX_STYLE);
    SetLastError(kUntouched);
    EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", type), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_MSGBOX_STYLE);
  }
  // The type is checked before the texts are fetched, so a refused call never gets as far as a
  // write.
  EXPECT_EQ(log(), "");
}

TEST_F(MessageBoxTest, AppendsOneUtf8LinePerBoxToStandardErrorAndTheLog) {
  ::testing::internal::CaptureStderr();
  // The window handle is a made-up number, which works only as long as the call does not use it.
  MessageBoxW(reinterpret_cast<HWND>(0x1234), u"Disk \u00e9 full", u"Backup", MB_OK | MB_ICONERROR);
  MessageBoxA(nullptr, "\xe6\x97\xa5 two", "Second", MB_YESNO);
  MessageBoxW(nullptr, u"no caption", nullptr, MB_OK);
  MessageBoxW(nullptr, nullptr, u"no text", MB_OK);
  MessageBoxA(nullptr, nullptr, nullptr, MB_OK);
  std::string err = ::testing::internal::GetCapturedStderr();
  // Null text leaves the part after the colon blank, while a null caption becomes "Error"; the
  // last line has both. The same string is compared with both outputs, so they must match byte for
  // byte.
  const std::string expected =
      "Backup: Disk \xc3\xa9 full\n"
      "Second: \xe6\x97\xa5 two\n"
      "Error: no caption\n"
      "no text: \n"
      "Error: \n";
  EXPECT_EQ(err, expected);
  EXPECT_EQ(log(), expected);
}

TEST_F(MessageBoxTest, TextThatIsNotValidIsShownWithReplacementCharacters) {
  // 0xD800 is the first half of a surrogate pair with no second half after it, so it has no UTF-8
  // form of its own.
  const char16_t lone[] = {u'a', 0xD800, u'b', 0};
  MessageBoxW(nullptr, lone, u"W", MB_OK);
  // The literal is split because a hex escape takes every hex digit that follows, and "b" is one.
  // The two bytes C0 80 are expected to give a single U+FFFD.
  MessageBoxA(nullptr, "a\xff" "b", "A\xc0\x80", MB_OK);
  EXPECT_EQ(log(), "W: a\xef\xbf\xbd" "b\nA\xef\xbf\xbd: a\xef\xbf\xbd" "b\n");
}

TEST_F(MessageBoxTest, LogIsLeftAloneWhenTheVariableIsUnsetOrEmpty) {
  unsetenv("KORDB_MSGBOX_LOG");
  EXPECT_EQ(MessageBoxW(nullptr, u"text", u"caption", MB_OK), IDOK);
  setenv("KORDB_MSGBOX_LOG", "", 1);
  EXPECT_EQ(MessageBoxW(nullptr, u"text", u"caption", MB_OK), IDOK);
  // Opening the log would create it, so a file that does not exist proves that neither call tried.
  EXPECT_FALSE(std::ifstream(log_).good());
}

TEST_F(MessageBoxTest, LogThatCannotBeOpenedStillAnswers) {
  // O_CREAT makes only the last part of a path, so the missing directories make the open fail.
  setenv("KORDB_MSGBOX_LOG", (root_.path() + "/missing/dir/log").c_str(), 1);
  SetLastError(kUntouched);
  EXPECT_EQ(MessageBoxW(nullptr, u"text", u"caption", MB_YESNO), IDYES);
  EXPECT_EQ(GetLastError(), kUntouched);
}

TEST_F(MessageBoxTest, NeverReadsStandardInput) {
  // A read from this stdin would block for ever: the write end stays open and silent.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  HostChild waiting([&] {
    dup2(fds[0], STDIN_FILENO);
    return MessageBoxW(nullptr, u"waiting stdin", u"Q", MB_YESNO);
  });
  // With descriptor 0 closed, the next open in this child may be given number 0; the log line must
  // still arrive.
  HostChild closed([&] {
    close(STDIN_FILENO);
    return MessageBoxW(nullptr, u"closed stdin", u"Q", MB_YESNO | MB_DEFBUTTON2);
  });
  ASSERT_TRUE(waiting.started());
  ASSERT_TRUE(closed.started());
  // If a box did read its input, this wait would hang instead of reporting a wrong answer.
  EXPECT_EQ(waiting.wait(), IDYES);
  EXPECT_EQ(closed.wait(), IDNO);
  close(fds[0]);
  close(fds[1]);
  // The two children run at the same time, so their lines may come in either order; each is
  // searched for separately.
  std::string text = log();
  EXPECT_NE(text.find("Q: waiting stdin\n"), std::string::npos);
  EXPECT_NE(text.find("Q: closed stdin\n"), std::string::npos);
}

TEST_F(MessageBoxTest, LinesOfSeveralProcessesNeverMix) {
  constexpr int kProcesses = 4;
  constexpr int kLines = 100;
  constexpr size_t kLength = 3000;  // well above the size of a pipe's atomic write
  std::vector<std::unique_ptr<HostChild>> children;
  for (int p = 0; p < kProcesses; ++p) {
    children.push_back(std::make_unique<HostChild>([p] {
      int null = open("/dev/null", O_WRONLY);
      // Keeps 400 lines of about 3000 characters out of the test's own output; only the log
      // matters here.
      dup2(null, STDERR_FILENO);
      // Each process repeats a letter of its own, 'A' to 'D', so a foreign piece inside a line
      // shows up as a second letter.
      std::u16string text(kLength, static_cast<char16_t>(u'A' + p));
      for (int i = 0; i < kLines; ++i) {
        if (MessageBoxW(nullptr, text.c_str(), u"mix", MB_OK) != IDOK) return 1;
      }
      return 0;
    }));
  }
  for (auto& c : children) EXPECT_EQ(c->wait(), 0);

  std::istringstream in(log());
  std::string line;
  int counts[kProcesses] = {};
  int total = 0;
  while (std::getline(in, line)) {
    ++total;
    // "mix: " is 5 characters and getline drops the line feed, so a whole line is 3005 long. A
    // torn or joined line fails here, before line[5] is read.
    ASSERT_EQ(line.size(), 5 + kLength) << "line " << total;
    ASSERT_EQ(line.substr(0, 5), "mix: ");
    char letter = line[5];
    ASSERT_GE(letter, 'A');
    ASSERT_LT(letter, 'A' + kProcesses);
    ASSERT_EQ(line.find_first_not_of(letter, 5), std::string::npos) << "line " << total << " is mixed";
    ++counts[letter - 'A'];
  }
  EXPECT_EQ(total, kProcesses * kLines);
  // The total alone could hide one process losing lines while another gained them.
  for (int c : counts) EXPECT_EQ(c, kLines);
}

}  // namespace

/*
 * Drives the trace through its public functions and checks what reaches the file, mostly by
 * reading it back through Lines or Body. The fixture gives its tests an empty current folder, a
 * restarted package and a clock that moves just when a test sets fake_counter, which makes line
 * numbers and timings exact. Text that depends on the real time is checked by its surrounding tags
 * alone. Working folder, clock and idle handler are process-wide, so TearDown resets them for the
 * next test.
 */
#include "components/core/trace.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "components/core/package.h"
#include "components/core/testing/package_environment.h"
#include "components/core/trace_clock.h"
#include "platform/vcl/forms/application.h"
#include "platform/vcl/rtl/exceptions.h"

namespace vl {
namespace {

namespace fs = std::filesystem;

// At 1000 counts a second, one count of fake_counter is a millisecond.
int64_t fake_frequency = 1000;
int64_t fake_counter = 0;

// Each test in a fresh folder, with a freshly started package (so numbering starts at
// 1) and a counter of its own; the trace is ended and the clock put back afterwards.
class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side apart; tests of one process reuse
    // the name, so TearDown must remove the folder.
    folder_ = fs::temp_directory_path() / ("dacore_trace_" + std::to_string(getpid()));
    fs::create_directories(folder_);
    previous_ = fs::current_path();
    fs::current_path(folder_);
    PackageEnd();
    PackageStart();
    fake_frequency = 1000;
    fake_counter = 0;
    SetTraceClock({[] { return fake_frequency; }, [] { return fake_counter; }});
  }
  void TearDown() override {
    // Assigned directly, as the next line's setter ends the trace whichever switch started it and
    // frees the timing records. Left true, it would turn timing on at the next test's first True
    // setter.
    diagnoseTiming = false;
    SetDiagnoseOpen(false);
    SetTraceClock({nullptr, nullptr});
    // Comes after the trace has ended, since ending it may put back a test's handler that refers
    // to locals already gone.
    vcl::Application()->OnIdle = nullptr;
    fs::current_path(previous_);
    fs::remove_all(folder_);
  }

  // The file's lines, each of which must end in CR LF.
  static std::vector<std::string> Lines() {
    std::ifstream in("VlAudit.xml", std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    std::vector<std::string> lines;
    size_t begin = 0;
    for (size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", begin)) {
      lines.push_back(text.substr(begin, end - begin));
      begin = end + 2;
    }
    // begin is now just past the last CR LF, so it equals the size only when nothing unended
    // follows; a missing or empty file passes with no lines.
    EXPECT_EQ(begin, text.size()) << "the last line is not ended by CR LF";
    return lines;
  }

  // The lines after the three start lines.
  static std::vector<std::string> Body() {
    std::vector<std::string> lines = Lines();
    return lines.size() < 3 ? lines : std::vector<std::string>(lines.begin() + 3, lines.end());
  }

  static bool Enclosed(const std::string& line, const std::string& open, const std::string& close) {
    return line.size() > open.size() + close.size() && line.starts_with(open) && line.ends_with(close);
  }

  fs::path folder_;
  fs::path previous_;
};

constexpr char kComment1[] = "<!-- - - - - - - - - - - - - - - - - - - - -  1 -->";

TEST_F(TraceTest, OneSwitchOnAndOffFramesTheTracedLines) {
  SetDiagnoseOpen(true);
  trace(u"x", true);
  SetDiagnoseOpen(false);
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "<xml version=\"1.0\" standalone=\"yes\">");
  EXPECT_EQ(lines[1], "<audit prod=\"ROVA\">");
  EXPECT_TRUE(Enclosed(lines[2], "<start>", "</start>")) << lines[2];
  EXPECT_EQ(lines[3], std::string("x") + kComment1);
  EXPECT_TRUE(Enclosed(lines[4], "<end>", "</end>")) << lines[4];
  EXPECT_EQ(lines[5], "</audit>");
  EXPECT_EQ(lines[6], "</xml>");
}

TEST_F(TraceTest, OnlyNumberedLinesCount) {
  SetDiagnoseEdit(true);
  trace(u"one", true);
  trace(u"plain", false);
  trace(u"a", u"b");
  trace(u"two", true);
  Mark(u"here");
  EXPECT_EQ(getCountTrace(), 2);
  std::vector<std::string> body = Body();
  ASSERT_EQ(body.size(), 7u);
  EXPECT_EQ(body[0], std::string("one") + kComment1);
  EXPECT_EQ(body[1], "plain");
  EXPECT_EQ(body[2], "a [b]");
  EXPECT_EQ(body[3], "two<!-- - - - - - - - - - - - - - - - - - - - -  2 -->");
  EXPECT_EQ(body[4], "<mark>");
  EXPECT_EQ(body[5], "here");
  EXPECT_EQ(body[6], "</mark>");
}

TEST_F(TraceTest, AnyFalseSetterEndsTheTraceAndLaterWritesAreDropped) {
  SetDiagnoseOpen(true);
  SetDiagnoseNavigate(true);
  SetDiagnoseNavigate(false);
  trace(u"dropped", true);
  // trace returns on the closed file before it counts.
  EXPECT_EQ(getCountTrace(), 0);
  ASSERT_EQ(Lines().size(), 6u);
  EXPECT_EQ(Lines()[5], "</xml>");
}

TEST_F(TraceTest, EachStartTruncatesTheFile) {
  SetDiagnoseOpen(true);
  trace(u"first run", false);
  SetDiagnoseOpen(false);
  SetDiagnoseOpen(true);
  EXPECT_EQ(Lines().size(), 3u);
}

TEST_F(TraceTest, OnePauseAfterOutputWritesOneIdleLineAndTheEarlierHandlerAlwaysRuns) {
  int earlier_calls = 0;
  vcl::Application()->OnIdle = [&earlier_calls](vcl::TObject*, bool&) { ++earlier_calls; };
  SetDiagnoseOpen(true);
  trace(u"<diag type=\"open\" meth=\"X\">", false);
  // The first idle writes the separator and clears the flag; the second finds no new output and
  // just passes on to the earlier handler.
  vcl::Application()->HandleMessage();
  vcl::Application()->HandleMessage();
  EXPECT_EQ(earlier_calls, 2);
  std::vector<std::string> body = Body();
  ASSERT_EQ(body.size(), 2u);
  EXPECT_TRUE(Enclosed(body[1], "<diag type=\"idle\">" + std::string(21, '*') + " idle " + std::string(13, '*') + " ",
                       "</diag>"))
      << body[1];
  SetDiagnoseOpen(false);
  vcl::Application()->HandleMessage();
  EXPECT_EQ(earlier_calls, 3);  // the earlier handler is back in place
}

TEST_F(TraceTest, WithoutACounterTimingSaysSo) {
  fake_frequency = 0;
  SetDiagnoseOpen(true);
  SetDiagnoseTiming(true);
  trace(u"<diag type=\"open\" meth=\"X\">", false);
  trace(u"</diag>", false);
  std::vector<std::string> body = Body();
  ASSERT_EQ(body.size(), 2u);
  EXPECT_EQ(body[1], "<timing supported=\"false\"/></diag>");
}

TEST_F(TraceTest, AnElementReportsItsOwnTimePlusItsNestedElements) {
  SetDiagnoseOpen(true);
  SetDiagnoseTiming(true);
  fake_counter = 0;
  trace(u"<diag type=\"open\" meth=\"Outer\">", true);
  fake_counter = 100;
  trace(u"<diag type=\"open\" meth=\"Inner\">", false);
  trace(u"<diag type=\"open\" meth=\"Shut\"></diag>", false);  // opens and closes nothing
  fake_counter = 350;
  trace(u"</diag>", false);
  fake_counter = 1000;
  trace(u"</diag>", true);
  trace(u"</diag>", false);  // nothing left open: dropped
  std::vector<std::string> body = Body();
  ASSERT_EQ(body.size(), 5u);
  // Inner runs from 100 to 350, which is 250 counts or 0.250 s; Outer's 1000 counts give 1.000 s,
  // to which Inner's 0.250 is added.
  EXPECT_EQ(body[3], "<timing secs=\"0.250\"/></diag>");
  EXPECT_EQ(body[4], "<timing secs=\"1.250\"/></diag><!-- - - - - - - - - - - - - - - - - - - - -  2 -->");
}

TEST_F(TraceTest, TheFileIsNeverOpenedThroughALink) {
  {
    std::ofstream target("target.txt");
    target << "keep";
  }
  fs::create_symlink("target.txt", "VlAudit.xml");
  try {
    SetDiagnoseOpen(true);
    FAIL() << "no exception";
  } catch (const vcl::EInOutError& e) {
    // O_NOFOLLOW makes open fail with ELOOP when the last path component is a symbolic link.
    EXPECT_EQ(e.ErrorCode(), ELOOP);
  }
  std::ifstream target("target.txt");
  std::string text;
  std::getline(target, text);
  EXPECT_EQ(text, "keep");
  trace(u"dropped", false);
  EXPECT_EQ(fs::file_size("target.txt"), 4u);
}

TEST_F(TraceTest, ANewFileIsTheUsersAlone) {
  SetDiagnoseOpen(true);
  struct stat info {};
  ASSERT_EQ(stat("VlAudit.xml", &info), 0);
  // The umask can take bits away from the requested mode but not add any.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(TraceTest, AFailedWriteRaisesAndTheEndStillClosesTheFile) {
  // A file-size limit makes the disk "full" after the start lines.
  rlimit previous_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous_limit), 0);
  // By default this signal ends the process when a write passes the limit; ignored, the write
  // fails with EFBIG instead.
  auto previous_signal = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = previous_limit;
  // Lowers the soft limit alone, so the test may raise it back afterwards.
  limit.rlim_cur = 200;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  int calls = 0;
  vcl::Application()->OnIdle = [&calls](vcl::TObject*, bool&) { ++calls; };
  SetDiagnoseOpen(true);
  int written = 0;
  try {
    for (; written < 100; ++written) trace(u"a line of forty characters, give or take", false);
  } catch (const vcl::EInOutError& e) {
    // A write that crosses the limit is cut short and reported as EIO; one that starts at the
    // limit fails with EFBIG.
    EXPECT_TRUE(e.ErrorCode() == EFBIG || e.ErrorCode() == EIO) << e.ErrorCode();
  }
  // Each line takes 42 bytes with its CR LF, so 200 bytes run out after a few.
  EXPECT_LT(written, 100);
  EXPECT_THROW(SetDiagnoseOpen(false), vcl::EInOutError);  // the end lines fail too
  setrlimit(RLIMIT_FSIZE, &previous_limit);
  std::signal(SIGXFSZ, previous_signal);
  vcl::Application()->HandleMessage();
  EXPECT_EQ(calls, 1);  // the trace's idle handler is gone
  trace(u"dropped", false);
  EXPECT_LE(fs::file_size("VlAudit.xml"), 200u);
}

// Needs no fixture, as the value lives outside the trace state; it is set back to False for
// whatever runs next.
TEST(RefreshOnLocate, SetsTheDefaultOfLaterDatasets) {
  EXPECT_FALSE(DefaultRefreshOnLocate());
  SetRefreshOnLocate(true);
  EXPECT_TRUE(DefaultRefreshOnLocate());
  SetRefreshOnLocate(false);
}

}  // namespace
}  // namespace vl

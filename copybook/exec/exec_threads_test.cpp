// Two threads, each with its own fakes, run the main-table sample and the missing
// data file case 50 times each: each run answers as when run alone, and every log
// line is written whole.
#include <gtest/gtest.h>

#include <cctype>
#include <thread>

#include "classlib/testing/library_environment.h"
#include "copybook/testing/exec_fixture.h"

namespace copybook::testing {
namespace {

// Runs the executor from two threads at once to show that what they share, such as the logger,
// does not mix their results. Each thread alternates a succeeding and a failing run and counts
// wrong answers in its own slot. Once both have joined, the test checks the slots and then the
// log.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

constexpr int kRuns = 50;
constexpr char kMissing[] = "CB050 : CUST.DAT - doesn't exist at C:\\nowhere";

// "9-JAN-2013 14:5:7.42 | <the missing-file text>", nothing torn or interleaved.
bool wholeLine(const std::string& line) {
  // A line run together with another leaves more than the expected text after the first bar and is
  // refused here; the stamp before the bar must have two dashes and two colons.
  const size_t bar = line.find(" | ");
  if (bar == std::string::npos || line.substr(bar + 3) != kMissing) return false;
  int dashes = 0;
  int colons = 0;
  for (char c : line.substr(0, bar)) {
    if (c == '-') ++dashes;
    if (c == ':') ++colons;
    if (!(std::isdigit(static_cast<unsigned char>(c)) || std::isupper(static_cast<unsigned char>(c)) || c == '-' ||
          c == ':' || c == '.' || c == ' ')) {
      return false;
    }
  }
  return dashes == 2 && colons == 2;
}

class ExecThreadsTest : public ExecFixture {};

TEST_F(ExecThreadsTest, ParallelRunsAnswerAsAlone) {
  const std::string path = samplePath("main_table.xml");
  const std::string golden = ExecFixture::golden("main_table.calls");
  // Path and golden text are made before the threads start and only read from then on, so they
  // need no lock.
  auto body = [&](int* failures) {
    for (int i = 0; i < kRuns; ++i) {
      RecordingExec made;
      made.setLocation(std::string(kLocation));
      ExecuteCall call = execute(path.c_str(), made.session(), made.database());
      if (call.result != 0 || call.messageTouched || made.callTable() != golden) ++*failures;
      RecordingExec missing;
      missing.setLocation(std::string("C:\\nowhere"));
      call = execute(path.c_str(), missing.session(), missing.database());
      if (call.result != kCopybookExecFailed || call.message != kMissing ||
          missing.callTable() != "D1.GetLocation()=\"C:\\nowhere\"\n") {
        ++*failures;
      }
    }
  };
  int failures[2] = {0, 0};
  std::thread first(body, &failures[0]);
  std::thread second(body, &failures[1]);
  first.join();
  second.join();
  EXPECT_EQ(failures[0], 0);
  EXPECT_EQ(failures[1], 0);
  const std::string text = log();
  std::istringstream lines(text);
  int count = 0;
  for (std::string one; std::getline(lines, one); ++count) EXPECT_TRUE(wholeLine(one)) << one;
  // Each thread fails 50 times and each failure logs one line, which makes 100; a successful run
  // logs nothing.
  EXPECT_EQ(count, 2 * kRuns);
}

}  // namespace
}  // namespace copybook::testing

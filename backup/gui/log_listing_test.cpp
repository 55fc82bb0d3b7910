// The log listing over a stand-in folder (the stem matched without regard to case,
// folders and other names left out, local times in two zones), the grid it fills
// (newest first, then heading clicks), and the cell comparison with empty cells.
#include "backup/gui/log_listing.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "backup/gui/cug.h"
#include "platform/ugrid/ug_ctrl.h"
#include "platform/win32/testing/host_files.h"
#include "platform/win32/testing/temp_root.h"

namespace {

namespace fs = std::filesystem;
using vlbackupgui::LogFileEntry;

// The Windows form of the folder that SetUp creates on the C: drive below root_; the listing must
// map it back to the same place.
constexpr const char* kLogDir = "C:\\SW\\LOGS";

// 2024-03-02 10:00:00 UTC and the two older generations.
constexpr time_t kLogTime = 1709373600;
// 25 hours back, not 24, so that the hour differs as well as the day.
constexpr time_t kLo1Time = kLogTime - (24 + 1) * 3600;       // 03-01 09:00:00
// 50 hours back lands on 29 February, as 2024 is a leap year.
constexpr time_t kLo2Time = kLogTime - (2 * 24 + 2) * 3600;   // 02-29 08:00:00

// Sets access and write time alike, with an absolute UTC time. A failed ASSERT leaves only this
// helper, so the calling test goes on with the failure recorded.
void set_mtime(const fs::path& path, time_t when) {
  struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Switches the process's time zone for one scope. TZ is shared by the whole process, so two of
// these must nest and not overlap on different threads.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) {
    // The old value is copied before setenv, which may invalidate the pointer from getenv. The
    // comma keeps both assignments under the if.
    if (const char* old = std::getenv("TZ")) saved_ = old, had_ = true;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedZone() {
    // had_ tells an unset TZ from an empty one; the two mean different things to the C library, so
    // an unset one is removed again.
    had_ ? setenv("TZ", saved_.c_str(), 1) : unsetenv("TZ");
    tzset();
  }

 private:
  std::string saved_;
  bool had_ = false;
};

// Gives each test a fresh folder with three matching files, one file of another name and one
// folder whose name matches the stem.
class LogListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path logs = fs::path(root_.drive_c()) / "SW" / "LOGS";
    fs::create_directories(logs / "swevent.d");
    const struct {
      const char* name;
      time_t when;
    } files[] = {{"swevent.lo1", kLo1Time}, {"swevent.log", kLogTime}, {"SWEVENT.LO2", kLo2Time},
                 {"other.log", kLogTime + 60}};
    // The files are written out of time order and with mixed case, so an expected order cannot
    // come from the order of creation.
    for (const auto& f : files) {
      vqwin::testing::write_file((logs / f.name).string(), "line\n");
      // The time is set after the write, which would otherwise replace it with the current time.
      set_mtime(logs / f.name, f.when);
    }
    // Newer than the files, so the folder would head a newest-first grid if it were ever listed.
    set_mtime(logs / "swevent.d", kLogTime + 120);
  }

  // Compares the name exactly, case included, because the search promises no order to index by.
  // The pointer refers into `entries` and is valid only while that vector lives unchanged.
  static const LogFileEntry* find(const std::vector<LogFileEntry>& entries, const std::string& name) {
    for (const LogFileEntry& e : entries)
      if (e.name == name) return &e;
    return nullptr;
  }

  vqwin::testing::TempRoot root_;
};

// The same files are listed under two zones, which shows that the conversion to local time happens
// at each listing.
TEST_F(LogListingTest, ListsTheHandlersFilesWithTheirLocalTimes) {
  const struct {
    const char* zone;
    int hour_of_log;
    int day_of_lo2;
  } zones[] = {{"UTC0", 10, 29}, {"JST-9", 19, 29}};
  // The POSIX form "JST-9" means nine hours ahead of UTC: 10:00 becomes 19:00, and 08:00 on the
  // 29th becomes 17:00 on the same day.
  for (const auto& z : zones) {
    SCOPED_TRACE(z.zone);
    ScopedZone zone(z.zone);
    std::vector<LogFileEntry> entries = vlbackupgui::list_log_files(kLogDir, "swevent");
    ASSERT_EQ(entries.size(), 3u) << "no folder, no other name";
    const LogFileEntry* log = find(entries, "swevent.log");
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->modified.wYear, 2024);
    EXPECT_EQ(log->modified.wMonth, 3);
    EXPECT_EQ(log->modified.wDay, 2);
    EXPECT_EQ(log->modified.wHour, z.hour_of_log);
    EXPECT_EQ(log->modified.wMinute, 0);
    EXPECT_EQ(log->modified.wSecond, 0);
    ASSERT_NE(find(entries, "swevent.lo1"), nullptr);
    const LogFileEntry* lo2 = find(entries, "SWEVENT.LO2");
    ASSERT_NE(lo2, nullptr) << "the stem matches without regard to case";
    EXPECT_EQ(lo2->modified.wDay, z.day_of_lo2);
  }
}

// An empty result stands for both cases, so a caller cannot tell a missing folder from one without
// matches.
TEST_F(LogListingTest, AFolderWithoutMatchesOrAMissingFolderListsNothing) {
  EXPECT_TRUE(vlbackupgui::list_log_files(kLogDir, "nomatch").empty());
  EXPECT_TRUE(vlbackupgui::list_log_files("C:\\NO\\SUCH", "swevent").empty());
}

// Reads column 0 from top to bottom, so the result shows the row order after a sort.
std::vector<std::string> names(const CUGCtrl& grid) {
  std::vector<std::string> texts;
  for (long row = 0; row < grid.GetNumberRows(); ++row) {
    CString text;
    grid.QuickGetText(0, row, &text);
    texts.push_back(text.str());
  }
  return texts;
}

// Plays one full click on a heading, which is row -1. The third argument is 1 for the press and 0
// for the release.
void release_heading(Cug& grid, int col) {
  grid.OnTH_LClicked(col, -1, 1, nullptr, nullptr, FALSE);  // the press does nothing
  grid.OnTH_LClicked(col, -1, 0, nullptr, nullptr, FALSE);
}

// The steps build on each other: each click starts from the sort state that the one before it
// left.
TEST_F(LogListingTest, TheGridStartsNewestFirstAndHeadingClicksSort) {
  ScopedZone zone("UTC0");
  Cug grid;
  grid.OnSetup();  // no resource module: empty headings, which the rules do not need
  grid.Fill(vlbackupgui::list_log_files(kLogDir, "swevent"), kLogDir, "Log File");
  EXPECT_EQ(names(grid), (std::vector<std::string>{"swevent.log", "swevent.lo1", "SWEVENT.LO2"}));
  CString cell;
  grid.QuickGetText(2, 0, &cell);
  EXPECT_EQ(cell.str(), "Log File");
  grid.QuickGetText(3, 0, &cell);
  EXPECT_EQ(cell.str(), kLogDir);
  int width = -1;
  grid.GetColWidth(3, &width);
  EXPECT_EQ(width, 0) << "the folder column is hidden";
  EXPECT_EQ(grid.Sort().column, 0) << "the arrow stays on column 0 at the start";

  // The sort state still names column 0, so this click counts as a change of column and sorts
  // ascending, although the rows already stand in time order.
  release_heading(grid, 1);  // column 1 first: ascending, oldest first
  EXPECT_EQ(grid.Sort().direction, UG_SORT_ASCENDING);
  EXPECT_EQ(names(grid), (std::vector<std::string>{"SWEVENT.LO2", "swevent.lo1", "swevent.log"}));
  release_heading(grid, 1);
  EXPECT_EQ(grid.Sort().direction, UG_SORT_DESCENDING);
  EXPECT_EQ(names(grid), (std::vector<std::string>{"swevent.log", "swevent.lo1", "SWEVENT.LO2"}));
  // 'S' (0x53) sorts before 's' (0x73), and then "lo1" before "log", since '1' is below 'g'.
  release_heading(grid, 0);  // by name's bytes: capitals first
  EXPECT_EQ(grid.Sort().column, 0);
  EXPECT_EQ(grid.Sort().direction, UG_SORT_ASCENDING);
  EXPECT_EQ(names(grid), (std::vector<std::string>{"SWEVENT.LO2", "swevent.lo1", "swevent.log"}));

  CUGCell heading = grid.DisplayedCell(0, -1);
  EXPECT_EQ(heading.GetCellTypeEx(), UGCT_SORTARROWUP);
  EXPECT_NE(heading.GetCellType(), 0);
  EXPECT_EQ(grid.DisplayedCell(1, -1).GetCellType(), 0) << "only the sorted heading has the arrow";
  CUGCell time;
  grid.GetCell(1, 0, &time);
  EXPECT_EQ(time.GetAlignment(), UG_ALIGNCENTER);
}

TEST_F(LogListingTest, AnEmptyListingLeavesTheGridEmpty) {
  Cug grid;
  grid.OnSetup();
  grid.Fill(vlbackupgui::list_log_files(kLogDir, "nomatch"), kLogDir, "Log File");
  EXPECT_EQ(grid.GetNumberRows(), 0);
}

CUGCell text_cell(const char* text) {
  CUGCell cell;
  cell.SetText(text);
  return cell;
}

CUGCell time_cell(int year, int month, int day, int hour, int minute, int second) {
  CUGCell cell;
  cell.SetTime(year, month, day, hour, minute, second);
  return cell;
}

CUGCell number_cell(double value) {
  CUGCell cell;
  cell.SetNumber(value);
  return cell;
}

// strcmp and strcasecmp promise only the sign of their result, so the tests compare signs and not
// values.
int sign(int v) { return (v > 0) - (v < 0); }

// Each pair is compared in both directions. The UTF-8 case needs bytes taken as unsigned: 0xC3 is
// 195, above 'z' at 122, while a signed char would make it negative.
TEST(CompareCells, ByKindAndDirectionWithEmptyCellsAfterTheSwap) {
  const CUGCell empty;
  const struct {
    const char* what;
    CUGCell a, b;
    int ascending, descending;
  } cases[] = {
      {"texts by bytes", text_cell("B"), text_cell("a"), -1, 1},
      {"equal texts", text_cell("x"), text_cell("x"), 0, 0},
      {"UTF-8 bytes", text_cell("z"), text_cell("\xC3\xA9"), -1, 1},
      {"times by fields", time_cell(2024, 12, 1, 0, 0, 0), time_cell(2025, 1, 1, 0, 0, 0), -1, 1},
      {"seconds count", time_cell(2024, 3, 2, 10, 0, 1), time_cell(2024, 3, 2, 10, 0, 0), 1, -1},
      {"numbers by value", number_cell(10), number_cell(9), 1, -1},
      {"empty after text", empty, text_cell("a"), 1, -1},
      {"text before empty", text_cell("a"), empty, -1, 1},
      {"empty text as empty", text_cell(""), text_cell("a"), 1, -1},
      {"two empty", empty, empty, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sign(vlbackupgui::compare_cells(c.a, c.b, UG_SORT_ASCENDING)), c.ascending) << c.what;
    EXPECT_EQ(sign(vlbackupgui::compare_cells(c.a, c.b, UG_SORT_DESCENDING)), c.descending) << c.what;
  }
}

// One object goes through all the steps, so the order of the rows matters: {1, 1, 2} turns round
// only because the row before it left column 1 ascending.
TEST(SortState, HeadingClicks) {
  vlbackupgui::SortState s;
  EXPECT_EQ(s.column, 0);
  EXPECT_EQ(s.direction, 1);
  const struct {
    int click, column, direction;
  } steps[] = {{1, 1, 1}, {1, 1, 2}, {1, 1, 1}, {0, 0, 1}, {0, 0, 2}, {2, 2, 1}};
  for (const auto& step : steps) {
    s.heading_click(step.click);
    EXPECT_EQ(s.column, step.column);
    EXPECT_EQ(s.direction, step.direction);
  }
}

}  // namespace

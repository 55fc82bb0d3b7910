// The backup road end to end on a machine laid out by scripts/install-root: the engine
// loads the installed event handler, an application keeps C:\KORDB\DATA\ORDERS.DAT open,
// and the installed vlbackup64 turns backup mode on and off around changes to it. Each
// console output is compared byte for byte; the file on disk, its delta file, "dfl.txt",
// the handler's log and what the engine reads are checked at each step, and once more
// after an engine restart. The engine (a process of the test's own, on the root's
// socket), the holder and every program run are gone when the test ends, also when a
// step fails.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "backup/cli/testing/expected_output.h"
#include "backup/eventhook/testing/engine_commands.h"
#include "backup/road/testing/installed_root.h"
#include "classlib/i18n/testing/locale_variables.h"
#include "platform/vcde/ctl/test_records.h"
#include "platform/vcde/testing/engine_process.h"
#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/host_files.h"

namespace road::testing {
namespace {

using vlbackup::testing::englishTexts;
using vlbackup::testing::japaneseTexts;
using vlbackup::testing::kBanner;

constexpr char kFile[] = "C:\\KORDB\\DATA\\ORDERS.DAT";
constexpr size_t kRecordLength = 128;

// The file's records in key order, as `vcdectl read` prints them ("records=N
// sha256=HEX"): 1,000 of seed 1, and after the changes of backup mode the first 100 of
// them with the body of seed 3 and 500 more of seed 2.
std::string recordsOfTheRoad(bool changed) {
  std::vector<std::vector<uint8_t>> records;
  for (uint32_t i = 0; i < 1000; ++i) {
    records.push_back(vcde::ctl::makeRecord(1, i, kRecordLength));
    if (changed && i < 100) vcde::ctl::refillRecord(records.back(), 3, i);
  }
  for (uint32_t i = 0; changed && i < 500; ++i) records.push_back(vcde::ctl::makeRecord(2, i, kRecordLength));
  return "records=" + std::to_string(records.size()) + " sha256=" + vcde::ctl::digestOfRecords(records);
}

struct ConsoleRun {
  int exitCode = -1;
  std::string out;
};

class BackupRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("LANG", "C.UTF-8", 1);
    ASSERT_TRUE(engine_.start()) << engine_.log();
  }

  // The installed vlbackup64 with `option` under LANG=`lang`.
  ConsoleRun vlbackup64(const std::string& option, const char* lang = "C.UTF-8") {
    ::setenv("LANG", lang, 1);
    const std::string out = installed_.root().path() + "/vlbackup64.out";
    const std::string err = installed_.root().path() + "/vlbackup64.err";
    ConsoleRun run;
    {
      vqwin::testing::HostChild child(installed_.bin() + "/vlbackup64", {option}, out, err);
      EXPECT_TRUE(child.started()) << "vlbackup64 does not start: error " << child.spawn_error();
      if (child.started()) run.exitCode = child.wait();
    }
    ::setenv("LANG", "C.UTF-8", 1);
    run.out = vqwin::testing::read_file(out);
    EXPECT_EQ(vqwin::testing::read_file(err), "") << "vlbackup64 " << option;
    return run;
  }

  // What `vcdectl args...` printed; a failure when it does not exit 0.
  std::string vcdectl(const std::vector<std::string>& args) {
    std::string out;
    EXPECT_EQ(sweh::testing::runVcdectl(installed_.root(), args, &out), 0) << args[0] << ": " << out;
    return out;
  }
  // The first line of `vcdectl read`: the records as the engine reads them.
  std::string engineRecords() {
    const std::string out = vcdectl({"read", kFile});
    return out.substr(0, out.find('\n'));
  }

  std::string disk() const { return installed_.productData() + "/ORDERS.DAT"; }
  std::string onDisk() const {
    const std::string bytes = vqwin::testing::read_file(disk());
    return vcde::ctl::digestOfRecords({std::vector<uint8_t>(bytes.begin(), bytes.end())});
  }
  bool deltaExists() const { return vqwin::testing::host_exists(disk() + ".vcdelta"); }
  std::string dfl() const {
    const std::string path = installed_.dataFolder() + "/dfl.txt";
    return vqwin::testing::host_exists(path) ? vqwin::testing::read_file(path) : "<none>";
  }
  // Whether swevent.log has an information entry of `text` whose continuation line
  // lists the demo file alone, as the handler logs a list.
  bool logListsTheFile(const std::string& text) const {
    const std::string log = vqwin::testing::read_file(installed_.logsFolder() + "/swevent.log");
    const std::string head = text + " \r\n";
    const std::string listed = "\"" + std::string(kFile) + "\"\r\n";
    for (size_t at = log.find(head); at != std::string::npos; at = log.find(head, at + 1)) {
      const size_t line = log.rfind('\n', at) + 1;  // 0 on the first line (npos + 1)
      const size_t indent = at + head.size();
      const size_t name = log.find_first_not_of(' ', indent);
      if (log[line] == 'I' && name != std::string::npos && name > indent &&
          log.compare(name, listed.size(), listed) == 0) {
        return true;
      }
    }
    return false;
  }

  vq::i18n::testing::LocaleVariables locale_;
  InstalledRoot installed_;
  vcde::testing::EngineProcess engine_{installed_.root()};
};

TEST_F(BackupRoadTest, BackupModeKeepsTheOpenFileAsItWasAndRollsTheChangesInWhenItEnds) {
  // 1. The engine loaded the handler: it answers the status, and its log is there.
  ConsoleRun run = vlbackup64("-status");
  EXPECT_EQ(run.out, kBanner + englishTexts().result(2));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(vqwin::testing::host_exists(installed_.logsFolder() + "/swevent.log"));

  // 2. and 3. The data file, kept open by an application.
  vcdectl({"create", kFile, "--reclen", std::to_string(kRecordLength), "--keylen", "16"});
  vcdectl({"insert", kFile, "1000", "--seed", "1"});
  EXPECT_EQ(engineRecords(), recordsOfTheRoad(false));
  const std::string before = onDisk();
  auto holder = std::make_unique<sweh::testing::HeldFile>(kFile);
  ASSERT_TRUE(holder->held());

  // 4. Backup mode on.
  run = vlbackup64("-on");
  EXPECT_EQ(run.out, kBanner + englishTexts().result(0));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(dfl(), std::string(kFile) + "\n");
  EXPECT_TRUE(logListsTheFile("Stashwell is now ON for these files:"));

  // 5. Changes while it is on go to the delta file.
  vcdectl({"insert", kFile, "500", "--seed", "2"});
  vcdectl({"update", kFile, "100", "--seed", "3"});
  EXPECT_EQ(onDisk(), before) << "the file on disk stays as it was";
  EXPECT_TRUE(deltaExists());
  EXPECT_EQ(vcdectl({"co-list"}), std::string(kFile) + "\t" + disk() + ".vcdelta\n");
  EXPECT_EQ(engineRecords(), recordsOfTheRoad(true));

  // 6. The status, in English and in Japanese, then backup mode off.
  run = vlbackup64("-status");
  EXPECT_EQ(run.out, kBanner + englishTexts().result(0));
  EXPECT_EQ(run.exitCode, 0);
  run = vlbackup64("-status", "ja_JP.UTF-8");
  EXPECT_EQ(run.out, kBanner + japaneseTexts().result(0));
  EXPECT_EQ(run.out, std::string(kBanner) + "Stashwell は現在オンになっています。\n");
  EXPECT_EQ(run.exitCode, 0);
  run = vlbackup64("-off");
  EXPECT_EQ(run.out, kBanner + englishTexts().result(2));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(dfl(), "<none>");
  EXPECT_TRUE(logListsTheFile("Stashwell is now OFF for these files:"));

  // 7. The changes rolled in, also after the holder has gone and the engine restarted.
  EXPECT_NE(onDisk(), before);
  EXPECT_FALSE(deltaExists());
  EXPECT_EQ(vcdectl({"co-list"}), "");
  EXPECT_EQ(engineRecords(), recordsOfTheRoad(true));
  const std::string rolledIn = onDisk();
  holder.reset();
  EXPECT_EQ(engine_.stop(), 0) << engine_.log();
  ASSERT_TRUE(engine_.start()) << engine_.log();
  EXPECT_EQ(engineRecords(), recordsOfTheRoad(true));
  EXPECT_EQ(onDisk(), rolledIn);
  EXPECT_FALSE(deltaExists());
  run = vlbackup64("-status");
  EXPECT_EQ(run.out, kBanner + englishTexts().result(2));
  EXPECT_EQ(run.exitCode, 0);
}

}  // namespace
}  // namespace road::testing

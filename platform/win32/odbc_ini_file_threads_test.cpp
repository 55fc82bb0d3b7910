// Readers and a writer of unixODBC's files on threads of one process: the file lock
// and the installer's mutex keep every read whole.
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/odbc_ini_file.h"
#include "platform/win32/testing/temp_root.h"

namespace vqwin {
namespace {

// Rounds per thread: a reader makes 1000 reads of its one file, while the writer makes 1000 rounds
// of two writes.
constexpr int kRounds = 1000;

// The number makes the length vary: round 7 gives 48 characters and round 1000 gives 51, so the
// file's size changes between writes. The fixed head and tail show a cut value.
std::string value_of(int round) { return "value-" + std::to_string(round) + "-" + std::string(40, 'x'); }

TEST(OdbcIniThreadsTest, ReadsAreAlwaysAValueWrittenWhole) {
  testing::TempRoot root;
  OdbcIniPaths paths = OdbcIniPaths::current();
  std::vector<OdbcIniChange> first = {{"DS", std::string("Description"), value_of(0)}};
  // Both files need the key before the threads start, since a reader counts a missing key as bad.
  ASSERT_EQ(write_odbc_ini(paths.system, first), 0);
  ASSERT_EQ(write_odbc_ini(paths.user, first), 0);

  std::atomic<bool> bad{false};
  auto reader = [&](const std::string& file) {
    for (int i = 0; i < kRounds; ++i) {
      std::shared_ptr<const OdbcIniData> data;
      const std::string* v = nullptr;
      // The order matters: the null test guards the uses of v, and the size test keeps size() - 40
      // from wrapping below zero in substr.
      if (read_odbc_ini(file, data) != 0 || !(v = data->value("DS", "Description")) || v->rfind("value-", 0) != 0 ||
          v->size() < 41 || v->substr(v->size() - 40) != std::string(40, 'x')) {
        bad = true;
      }
    }
  };
  std::thread system_reader(reader, paths.system);
  std::thread user_reader(reader, paths.user);
  std::thread writer([&] {
    for (int i = 1; i <= kRounds; ++i) {
      std::vector<OdbcIniChange> change = {{"DS", std::string("Description"), value_of(i)}};
      if (write_odbc_ini(paths.system, change) != 0 || write_odbc_ini(paths.user, change) != 0) bad = true;
    }
  });
  system_reader.join();
  user_reader.join();
  writer.join();
  EXPECT_FALSE(bad) << "a read saw a part of a value, or a call failed";
}

}  // namespace
}  // namespace vqwin

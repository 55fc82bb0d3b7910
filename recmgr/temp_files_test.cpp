// Temporary files on a fresh root: many distinct empty files, the 301-try limit through
// the create seam, two processes in one folder, and the folder-only mode.
#include "recmgr/temp_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/win32/ansi_forms.h"
#include "platform/win32/path_map.h"
#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/host_files.h"
#include "platform/win32/testing/temp_root.h"
#include "platform/win32/utf.h"
#include "recmgr/testing/library_environment.h"

namespace {

// Registered during static initialisation, so the library is started before the first test; gtest
// owns and deletes the environment.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new recmgr::testing::LibraryEnvironment);

std::string hostPath(const std::string& windows) {
  std::string host;
  EXPECT_TRUE(vqwin::host_path(vqwin::to_utf16(windows), host)) << windows;
  return host;
}

class TempFilesTest : public ::testing::Test {
 protected:
  // The tests name C:\tmp as their target, and creating a file does not make its folder.
  void SetUp() override { std::filesystem::create_directories(root_.drive_c() + "/tmp"); }
  // The hook is global to the process; resetting it here keeps a failed test from passing it on to
  // the next.
  void TearDown() override { RecmgrSetTempCreateForTesting(nullptr); }
  vqwin::testing::TempRoot root_;
};

// Distinct names alone would not show that the files exist, so the folder is counted as well and
// each name is looked up on the host.
TEST_F(TempFilesTest, ManyCallsMakeDistinctEmptyFiles) {
  std::set<std::string> names;
  for (int i = 0; i < 1000; ++i) {
    char name[MAX_PATH] = {};
    ASSERT_EQ(RecmgrCreateTempFile("C:\\tmp", "vrb", name), 0);
    ASSERT_EQ(std::string(name).rfind("C:\\tmp\\", 0), 0u) << name;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 1000u);
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(root_.drive_c() + "/tmp")) {
    ++files;
    EXPECT_EQ(std::filesystem::file_size(entry.path()), 0u);
  }
  EXPECT_EQ(files, 1000u);
  for (const std::string& name : names) EXPECT_TRUE(vqwin::testing::host_exists(hostPath(name))) << name;
}

int tries = 0;
// Stands in for a create that finds each name taken, and counts the calls.
HANDLE alwaysExists(const char16_t*) {
  ++tries;
  SetLastError(ERROR_FILE_EXISTS);
  return INVALID_HANDLE_VALUE;
}

// The path is short enough that each try reaches the hook, so its count equals the try limit. The
// name buffer must keep its old text, because it is written only on success.
TEST_F(TempFilesTest, After301TakenNamesTheAnswerIs4003) {
  RecmgrSetTempCreateForTesting(alwaysExists);
  tries = 0;
  char name[MAX_PATH] = "unchanged";
  EXPECT_EQ(RecmgrCreateTempFile("C:\\tmp", "vrb", name), kRecmgrTempFileFailed);
  EXPECT_EQ(tries, kRecmgrTempFileTries);
  EXPECT_STREQ(name, "unchanged");
}

// Both children start before either is waited for, so they compete for names. Each writes its
// names to a file of its own, since a child's memory is not visible here, and reports failure
// through its exit code.
TEST_F(TempFilesTest, TwoProcessesInOneFolderNeverShareAName) {
  std::string log = root_.path() + "/names";
  auto maker = [&](const std::string& mine) {
    return [mine] {
      std::ofstream out(mine);
      for (int i = 0; i < 500; ++i) {
        char name[MAX_PATH] = {};
        if (RecmgrCreateTempFile("C:\\tmp", "vrb", name) != 0) return 1;
        out << name << "\n";
      }
      return 0;
    };
  };
  vqwin::testing::HostChild first(maker(log + "1"));
  vqwin::testing::HostChild second(maker(log + "2"));
  ASSERT_EQ(first.wait(), 0);
  ASSERT_EQ(second.wait(), 0);
  std::set<std::string> names;
  for (const char* which : {"1", "2"}) {
    std::ifstream in(log + which);
    for (std::string line; std::getline(in, line);) EXPECT_TRUE(names.insert(line).second) << "shared: " << line;
  }
  EXPECT_EQ(names.size(), 1000u);
}

TEST_F(TempFilesTest, GetTempFileNameModes) {
  char name[MAX_PATH] = {};
  ASSERT_EQ(RecmgrGetTempFileName("vrb", "C:\\tmp", name, 0), 0);
  EXPECT_EQ(std::string(name).rfind("C:\\tmp\\vrb", 0), 0u) << name;
  EXPECT_TRUE(vqwin::testing::host_exists(hostPath(name)));

  char osTemp[MAX_PATH] = {};
  ASSERT_GT(GetTempPathA(sizeof osTemp, osTemp), 0u);
  std::string folder(osTemp);
  // GetTempPathA ends its answer with a backslash; the comparisons below need the bare folder.
  if (!folder.empty() && folder.back() == '\\') folder.pop_back();

  ASSERT_EQ(RecmgrGetTempFileName("vrb", nullptr, name, 0), 0);
  EXPECT_EQ(std::string(name).rfind(folder + "\\", 0), 0u) << name;
  EXPECT_TRUE(vqwin::testing::host_exists(hostPath(name)));
  // Removed so that the count after the mode 3 call sees only what that call leaves.
  std::filesystem::remove(hostPath(name));

  ASSERT_EQ(RecmgrGetTempFileName("vrb", "", name, 3), 0);
  EXPECT_EQ(std::string(name), folder);
  size_t left = 0;
  for (const auto& entry : std::filesystem::directory_iterator(hostPath(folder))) {
    left += entry.path().filename().string().rfind("vrb", 0) == 0;
  }
  EXPECT_EQ(left, 0u) << "mode 3 leaves no file";
}

}  // namespace

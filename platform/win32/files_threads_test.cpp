#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/directories.h"
#include "platform/win32/files.h"
#include "platform/win32/handle_table.h"
#include "platform/win32/testing/temp_root.h"
#include "platform/win32/utf.h"

namespace vqwin {
namespace {

constexpr int kThreads = 8;

class FilesThreadsTest : public ::testing::Test {
 protected:
  testing::TempRoot root_;
};

TEST_F(FilesThreadsTest, ExactlyOneOfManyExclusiveOpensWins) {
  std::ofstream(root_.drive_c() + "/x.txt") << "x";
  for (int round = 0; round < 20; ++round) {
    std::barrier all_tried(kThreads);
    std::atomic<int> winners{0}, refused{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&] {
        // Share mode 0 admits no second handle, so while one thread holds the file the other seven
        // opens must fail.
        HANDLE h = CreateFileW(u"C:\\x.txt", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
          ++winners;
        } else if (GetLastError() == ERROR_SHARING_VIOLATION) {
          ++refused;
        }
        all_tried.arrive_and_wait();  // the winner holds the file until everyone tried
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(winners.load(), 1);
    // An open that failed with another error is counted nowhere, so 1 + 7 also shows that each
    // loser got ERROR_SHARING_VIOLATION.
    EXPECT_EQ(refused.load(), kThreads - 1);
  }
}

TEST_F(FilesThreadsTest, ParallelTempFileNamesNeverCollide) {
  std::filesystem::create_directories(root_.drive_c() + "/T");
  constexpr int kEach = 25;
  std::vector<std::vector<std::u16string>> names(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      for (int k = 0; k < kEach; ++k) {
        WCHAR name[MAX_PATH];
        // Unique number 0 makes the call choose the name and create the file, which is why the
        // files can be counted below. A failed call adds no name and leaves the total short of 8 *
        // 25 = 200.
        if (GetTempFileNameW(u"C:\\T", u"par", 0, name) != 0) names[i].push_back(name);
      }
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::u16string> distinct;
  for (const auto& list : names) distinct.insert(list.begin(), list.end());
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kEach));
  size_t on_disk = 0;
  for (const auto& entry : std::filesystem::directory_iterator(root_.drive_c() + "/T"))
    on_disk += entry.is_regular_file();
  EXPECT_EQ(on_disk, distinct.size());
}

TEST_F(FilesThreadsTest, OneSearchHandleSharedByThreadsReportsEachEntryOnce) {
  std::filesystem::create_directories(root_.drive_c() + "/L");
  constexpr int kFiles = 200;
  for (int i = 0; i < kFiles; ++i) std::ofstream(root_.drive_c() + "/L/f" + std::to_string(i));
  WIN32_FIND_DATAW first;
  HANDLE search = FindFirstFileW(u"C:\\L\\f*", &first);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  std::vector<std::vector<std::u16string>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      WIN32_FIND_DATAW data;
      while (FindNextFileW(search, &data)) seen[i].push_back(data.cFileName);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_TRUE(FindClose(search));
  // FindFirstFileW already took one entry, so the threads share the other 199. The multiset keeps
  // repeats, so the total shows a lost or doubled entry; the set below catches one of each
  // cancelling out.
  std::multiset<std::u16string> all{std::u16string(first.cFileName)};
  for (const auto& list : seen) all.insert(list.begin(), list.end());
  EXPECT_EQ(all.size(), static_cast<size_t>(kFiles));
  EXPECT_EQ(std::set<std::u16string>(all.begin(), all.end()).size(), static_cast<size_t>(kFiles));
}

}  // namespace
}  // namespace vqwin

// The file table from several threads at once: every name is reported new exactly
// once, however the threads meet, and the one instance is shared.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "backup/eventhook/hash_table_mgr.h"
#include "classlib/testing/library_environment.h"

namespace {

const ::testing::Environment* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

TEST(HashTableMgrThreadsTest, EachNameIsNewToExactlyOneThread) {
  constexpr int kThreads = 8;
  constexpr int kNames = 200;
  CHashTableMgr::release();
  std::atomic<int> reportedNew{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      vq::Reference<CHashTableMgr> table = CHashTableMgr::getInstance();
      for (int i = 0; i < kNames; ++i) {
        char path[32];
        // Every thread adds every name, half of them in lower case.
        std::snprintf(path, sizeof path, (i + t) % 2 ? "C:\\F%03d.DAT" : "c:\\f%03d.dat", i);
        vq::Reference<CFileList> list(new CFileList());
        list->addFile(path);
        table->add(list.get());
        if (!list->isEmpty()) ++reportedNew;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(reportedNew.load(), kNames);
  int inTable = 0;
  vq::Reference<CFileList> files = CHashTableMgr::getInstance()->getFiles();
  for (auto entries = files->createIterator(); entries->next();) ++inTable;
  EXPECT_EQ(inTable, kNames);
  CHashTableMgr::release();
}

}  // namespace

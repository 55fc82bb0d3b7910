// The process group's thread tests: threads that wait on, read and start child
// processes at the same time, and module loads that race module look-ups.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/handle_table.h"
#include "platform/win32/library.h"
#include "platform/win32/path_map.h"
#include "platform/win32/process.h"
#include "platform/win32/testing/child_process.h"
#include "platform/win32/waits.h"

namespace vqwin {
namespace {

// Starts process_child with `args`; `child` stops it and closes its handles when it goes.
bool start(const std::u16string& args, testing::ApiChild& child) {
  std::u16string line = u"\"" + windows_path(testing::program_folder() + "/process_child") + u".exe\" " + args;
  return child.start(nullptr, line);
}

TEST(ProcessThreadsTest, EveryWaiterSeesTheOneExitCode) {
  testing::ApiChild child;
  ASSERT_TRUE(start(u"sleep", child));
  const PROCESS_INFORMATION& info = child.info;
  std::atomic<int> signalled{0};
  std::atomic<int> wrong_code{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&, i] {
      HANDLE h = i % 2 ? info.hThread : info.hProcess;
      if (WaitForSingleObject(h, INFINITE) == WAIT_OBJECT_0) ++signalled;
      DWORD code = 0;
      if (!GetExitCodeProcess(info.hProcess, &code) || code != 21) ++wrong_code;
    });
  }
  // Readers that poll while the waiters block.
  std::thread reader([&] {
    DWORD code = STILL_ACTIVE;
    while (GetExitCodeProcess(info.hProcess, &code) && code == STILL_ACTIVE) std::this_thread::yield();
    if (code != 21) ++wrong_code;
  });
  EXPECT_TRUE(TerminateProcess(info.hProcess, 21));
  for (auto& t : threads) t.join();
  reader.join();
  EXPECT_EQ(signalled.load(), 6);
  EXPECT_EQ(wrong_code.load(), 0);
}

TEST(ProcessThreadsTest, ThreadsStartChildrenTogether) {
  constexpr int kThreads = 4;
  constexpr int kEach = 5;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        testing::ApiChild child;
        DWORD want = static_cast<DWORD>(t * kEach + i);
        if (!start(u"exit " + std::u16string(1, static_cast<char16_t>(u'0' + want % 10)), child)) {
          ++failures;
          continue;
        }
        if (child.finish() != want % 10) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

// A module constructor that binds entry points while the loader holds its own lock,
// racing threads that look modules and exports up: neither may wait for the other.
TEST(LibraryThreadsTest, LoadsWhoseConstructorsBindRaceLookUps) {
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> lookups;
  for (int i = 0; i < 3; ++i) {
    lookups.emplace_back([&] {
      while (!done) {
        if (!GetProcAddress(GetModuleHandleW(u"kernel32.dll"), "CreateProcessW")) ++failures;
        // The binder comes and goes: its handle may be stale by the time it is used,
        // which must be answered, never followed.
        if (HMODULE binder = GetModuleHandleW(u"w64fixture_binder.dll")) {
          GetProcAddress(binder, "fixture_binder_bound");
          WCHAR name[64];
          GetModuleFileNameW(binder, name, 64);
        }
      }
    });
  }
  for (int i = 0; i < 50; ++i) {
    HMODULE binder = LoadLibraryW(u"w64fixture_binder.dll");
    if (!binder) {
      ++failures;
      continue;
    }
    auto* bound = reinterpret_cast<void**>(GetProcAddress(binder, "fixture_binder_bound"));
    if (!bound || *bound != reinterpret_cast<void*>(&LoadLibraryW)) ++failures;
    if (!FreeLibrary(binder)) ++failures;
  }
  done = true;
  for (auto& t : lookups) t.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace vqwin

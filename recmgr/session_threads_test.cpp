// Sessions begun by racing threads through the exports: while all are live, no two
// share a handle or a client identifier serial.
#include <gtest/gtest.h>

#include <barrier>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/win32/testing/temp_root.h"
#include "recmgr/engine_capabilities.h"
#include "recmgr/handle_table.h"
#include "recmgr/rova_api.h"
#include "recmgr/session.h"
#include "recmgr/testing/library_environment.h"

namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new recmgr::testing::LibraryEnvironment);

constexpr int kThreads = 16;
// 16 threads with 500 sessions each make 8000 live sessions, well within the 65536 values of a
// 16-bit serial.
constexpr int kSessionsEach = 500;

TEST(SessionThreads, LiveSessionsNeverShareAHandleOrASerial) {
  // No engine is installed: the sessions' engine requests fail at once, which they
  // ignore.
  vqwin::testing::TempRoot root;
  TvrnForgetCapabilities();
  std::mutex mutex;
  std::set<uint32_t> handles;
  std::set<uint16_t> serials;
  int failures = 0;
  std::barrier allLive(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      std::vector<uint32_t> own;
      for (int i = 0; i < kSessionsEach; ++i) {
        uint32_t handle = 0;
        if (RovaBeginSession(&handle, "u", "p", "d") == 0) own.push_back(handle);
      }
      // The first wait holds the checks back until every thread has begun its sessions, so that
      // all of them are live together.
      allLive.arrive_and_wait();
      {
        std::lock_guard lock(mutex);
        // Handles, serials and failures are shared by the threads and are touched only under the
        // mutex until the joins.
        failures += kSessionsEach - int(own.size());
        for (uint32_t h : own) {
          auto* session = static_cast<CSession*>(RecmgrHandleFind(h, RecmgrHandleKind::kSession));
          ASSERT_NE(session, nullptr);
          uint16_t serial = 0;
          // The serial is the last two bytes of the 32-byte client record.
          std::memcpy(&serial, session->clientRecord() + 30, 2);
          EXPECT_TRUE(handles.insert(h).second) << h;
          EXPECT_TRUE(serials.insert(serial).second) << serial;
        }
      }
      // The second wait keeps any session from ending before all are compared; a handle or serial
      // freed early could be given out again.
      allLive.arrive_and_wait();
      for (uint32_t h : own) EXPECT_EQ(RovaEndSession(h), 0);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(handles.size(), size_t(kThreads * kSessionsEach));
  TvrnForgetCapabilities();
}

}  // namespace

// Several connection threads on one file at once: their sessions, cursors and the
// management view may be used together, and no write is lost.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/vcde/server/record_dispatcher.h"
#include "platform/vcde/server/testing/dispatcher_harness.h"
#include "platform/vcde/store/testing/spec_maker.h"
#include "platform/win32/testing/temp_root.h"

namespace vcde::server {
namespace {

constexpr uint16_t kRecordLength = 24;
constexpr int kThreads = 6;
constexpr int kRecordsPerThread = 200;

// A simulated client that keeps its position block between calls, as later operations need the one
// that the open filled in. Each thread uses its own instance, since call() changes it without a
// lock.
class Client {
 public:
  Client(RecordDispatcher& dispatcher, pid_t pid, uint8_t tag) : dispatcher_(dispatcher), pid_(pid) {
    // Byte 31 falls in the identity half of the record, so different tags under one pid give
    // separate sessions.
    client_[31] = tag;
  }
  uint16_t call(uint32_t op, std::vector<uint8_t> data, uint32_t bufferSize, std::vector<uint8_t> key,
                std::vector<uint8_t>* out = nullptr) {
    wire::RecordRequest r;
    r.op = op;
    r.positionBlock = position_;
    r.clientRecord = client_;
    r.data = std::move(data);
    // The buffer is never smaller than the data sent: an insert passing 0 gets 24.
    r.dataBufferSize = std::max<uint32_t>(bufferSize, uint32_t(r.data.size()));
    r.keyLength = uint32_t(key.size());
    r.keyBufferSize = 255;
    r.key = std::move(key);
    EngineRequest block = EngineRequest::fromWire(r);
    uint16_t status = dispatcher_.dispatch(block, pid_, 8);
    position_ = block.positionBlock;
    if (out) out->assign(block.data.begin(), block.data.begin() + block.dataLength);
    return status;
  }

 private:
  RecordDispatcher& dispatcher_;
  pid_t pid_;
  std::array<uint8_t, 128> position_{};
  std::array<uint8_t, 32> client_{};
};

using testing::nameOf;

// Builds a distinct record per thread and index. Thread 2, index 10 gives "000000020000000a", the
// terminating NUL at byte 16, then seven 'r' bytes.
std::vector<uint8_t> recordOf(int thread, int index) {
  std::vector<uint8_t> r(kRecordLength, 'r');
  std::snprintf(reinterpret_cast<char*>(r.data()), 17, "%08x%08x", thread, index);
  return r;
}

TEST(SessionThreadsTest, ConnectionsShareOneFileWithoutLosingWrites) {
  vqwin::testing::TempRoot root;
  ASSERT_EQ(::mkdir((root.drive_c() + "/data").c_str(), 0700), 0);
  // Declared before the sessions so that it is destroyed after them: ending a session closes its
  // cursors, which takes this table's lock.
  store::OpenFileTable files;
  SessionTable sessions;
  RecordDispatcher dispatcher(sessions, files);

  store::FileSpec spec = store::testing::makeSpec(kRecordLength, 1024, {{store::testing::bytewiseSegment(1, 16)}});
  Client maker(dispatcher, 1, 0);
  ASSERT_EQ(maker.call(14, spec.serialise(), 0, nameOf("C:\\data\\t.dat")), 0);

  std::atomic<bool> writersDone{false};
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Two threads per process id, each with its own identity.
      Client c(dispatcher, 100 + t / 2, uint8_t(t + 1));
      // The path differs in case from the one created, yet must reach the same file.
      if (c.call(0, {}, 0, nameOf("C:\\DATA\\T.DAT")) != 0) ++failures;
      for (int i = 0; i < kRecordsPerThread; ++i) {
        if (c.call(2, recordOf(t, i), 0, {}) != 0) ++failures;
        std::vector<uint8_t> key = recordOf(t, i);
        key.resize(16);
        std::vector<uint8_t> got;
        // Each thread reads its record back by key at once, while the others are still inserting.
        if (c.call(5, {}, kRecordLength, key, &got) != 0 || got != recordOf(t, i)) ++failures;
      }
    });
  }
  // Meanwhile a client opens and resets, and the management view is read.
  threads.emplace_back([&] {
    Client c(dispatcher, 200, 1);
    while (!writersDone) {
      c.call(0, {}, 0, nameOf("c:\\data\\t.dat"));
      // Results are ignored here; this thread only makes sessions and cursors come and go beside
      // the writers.
      c.call(28, {}, 0, {});
    }
  });
  threads.emplace_back([&] {
    while (!writersDone) {
      // At most seven cursors can be open: one for each of the six writers and one for the
      // resetting client.
      if (sessions.openCursorPaths().size() > size_t(kThreads) + 1) ++failures;
    }
  });
  for (int t = 0; t < kThreads; ++t) threads[t].join();
  // Set only after the writers are joined, and before the other two threads are, because their
  // loops run until it is true.
  writersDone = true;
  for (size_t t = kThreads; t < threads.size(); ++t) threads[t].join();
  EXPECT_EQ(failures.load(), 0);

  Client reader(dispatcher, 300, 1);
  ASSERT_EQ(reader.call(0, {}, 0, nameOf("C:\\data\\t.dat")), 0);
  int count = 0;
  std::vector<uint8_t> got;
  // Walks the file in key order until the first non-zero status. Six threads with 200 records each
  // must give 1200, so a lost or doubled insert shows in the count.
  for (uint16_t s = reader.call(12, {}, kRecordLength, {}, &got); s == 0; s = reader.call(6, {}, kRecordLength, {}, &got)) {
    ++count;
  }
  EXPECT_EQ(count, kThreads * kRecordsPerThread);
}

}  // namespace
}  // namespace vcde::server

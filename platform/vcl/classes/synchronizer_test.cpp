#include "platform/vcl/classes/synchronizer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "platform/vcl/classes/critical_section.h"

namespace vcl {
namespace {

using namespace std::chrono_literals;

// Waits at most 30 s for `condition`. A lock that never lets a thread through fails
// the run at once: the blocked thread cannot be joined, so the test cannot go on.
void WaitUntil(const std::function<bool()>& condition, const char* what) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "blocked for good: %s\n", what);
      std::fflush(stderr);
      std::_Exit(1);
    }
    std::this_thread::sleep_for(1ms);
  }
}

// A thread whose end is waited for within the bound.
class Worker {
 public:
  explicit Worker(std::function<void()> body)
      : thread_([this, body = std::move(body)] {
          body();
          done_.store(true);
        }) {}
  ~Worker() { Join(); }
  bool Done() const { return done_.load(); }
  void Join() {
    if (!thread_.joinable()) return;
    WaitUntil([this] { return Done(); }, "worker");
    thread_.join();
  }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// Gives a blocked thread the chance to run ahead wrongly; no test relies on its length.
void Pause() { std::this_thread::sleep_for(50ms); }

using Sync = TMultiReadExclusiveWriteSynchronizer;

TEST(SynchronizerTest, OneThreadNestsReadsWritesAndReadsInsideAWrite) {
  Scoped<Sync> sync(New<Sync>());
  sync->BeginRead();
  sync->BeginRead();
  EXPECT_TRUE(sync->BeginWrite());  // the only reader promotes
  sync->BeginRead();
  EXPECT_TRUE(sync->BeginWrite());
  sync->EndWrite();
  sync->EndRead();
  sync->EndWrite();
  sync->EndRead();
  sync->EndRead();
  sync->EndRead();  // one too many: ignored
  std::atomic<bool> wrote{false};
  Worker writer([&] {
    EXPECT_TRUE(sync->BeginWrite());
    wrote = true;
    sync->EndWrite();
  });
  writer.Join();
  EXPECT_TRUE(wrote);
}

TEST(SynchronizerTest, APromotingReaderWaitsForTheOtherReader) {
  Scoped<Sync> sync(New<Sync>());
  std::atomic<bool> b_reads{false}, b_may_end{false}, a_wrote{false};
  std::atomic<int> answer{-1};
  Worker b([&] {
    sync->BeginRead();
    b_reads = true;
    WaitUntil([&] { return b_may_end.load(); }, "b's release");
    sync->EndRead();
  });
  WaitUntil([&] { return b_reads.load(); }, "b's read");
  Worker a([&] {
    sync->BeginRead();
    answer = sync->BeginWrite() ? 1 : 0;
    a_wrote = true;
    sync->EndWrite();
    sync->EndRead();
  });
  Pause();
  EXPECT_FALSE(a_wrote.load());
  b_may_end = true;
  a.Join();
  EXPECT_EQ(answer.load(), 1);
}

TEST(SynchronizerTest, TwoPromotingReadersOneLearnsThatTheOtherWroteFirst) {
  Scoped<Sync> sync(New<Sync>());
  int counter = 0;  // written under the write lock, read under the read lock
  std::atomic<int> reading{0}, falses{0}, intruded{0};
  auto reader = [&] {
    sync->BeginRead();
    ++reading;
    WaitUntil([&] { return reading.load() == 2; }, "both reads");
    if (!sync->BeginWrite()) ++falses;
    const int mine = ++counter;
    sync->EndWrite();
    // The read is back: the other writer stays out until it ends.
    Pause();
    if (counter != mine) ++intruded;
    sync->EndRead();
  };
  Worker first(reader), second(reader);
  first.Join();
  second.Join();
  EXPECT_EQ(falses.load(), 1);
  EXPECT_EQ(intruded.load(), 0);
  EXPECT_EQ(counter, 2);
}

TEST(SynchronizerTest, AWriterKeepsReadersOut) {
  Scoped<Sync> sync(New<Sync>());
  int value = 0;  // guarded by the lock
  sync->BeginWrite();
  std::atomic<bool> read{false};
  int seen = -1;
  Worker reader([&] {
    sync->BeginRead();
    seen = value;
    read = true;
    sync->EndRead();
  });
  Pause();
  EXPECT_FALSE(read.load());
  value = 42;
  sync->EndWrite();
  reader.Join();
  EXPECT_EQ(seen, 42);
}

TEST(SynchronizerTest, EightThreadsOfMixedRoundsKeepTheCounterExact) {
  Scoped<Sync> sync(New<Sync>());
  constexpr int kThreads = 8;
  constexpr int kRounds = 10000;
  int64_t counter = 0, mirror = 0;  // equal whenever no writer is inside
  std::atomic<int> writes{0}, torn{0};
  {
    std::vector<std::unique_ptr<Worker>> workers;
    for (int t = 0; t < kThreads; ++t) {
      workers.push_back(std::make_unique<Worker>([&, t] {
        std::minstd_rand random(t + 1);
        for (int round = 0; round < kRounds; ++round) {
          const unsigned kind = random() % 4;
          if (kind == 0) {
            sync->BeginWrite();
            ++counter;
            ++mirror;
            sync->EndWrite();
            ++writes;
          } else {
            sync->BeginRead();
            if (counter != mirror) ++torn;
            if (kind == 1) {  // a reader that promotes, as a binding does
              sync->BeginWrite();
              ++counter;
              ++mirror;
              sync->EndWrite();
              ++writes;
            }
            sync->EndRead();
          }
        }
      }));
    }
  }
  EXPECT_EQ(counter, writes.load());
  EXPECT_EQ(mirror, counter);
  EXPECT_EQ(torn.load(), 0);
}

TEST(SynchronizerTest, AThreadInsideManySynchronizersKeepsEachNestingApart) {
  std::vector<Scoped<Sync>> syncs;
  for (int i = 0; i < 20; ++i) syncs.emplace_back(New<Sync>());
  for (auto& s : syncs) s->BeginRead();
  for (auto& s : syncs) EXPECT_TRUE(s->BeginWrite());
  for (auto& s : syncs) s->EndWrite();
  // Every read is back: another thread cannot write to any.
  std::atomic<int> wrote{0};
  Worker other([&] {
    for (auto& s : syncs) {
      s->BeginWrite();
      ++wrote;
      s->EndWrite();
    }
  });
  Pause();
  EXPECT_EQ(wrote.load(), 0);
  for (auto& s : syncs) s->EndRead();
  other.Join();
  EXPECT_EQ(wrote.load(), 20);
}

TEST(CriticalSectionTest, NestsOnOneThreadAndExcludesAnother) {
  Scoped<TCriticalSection> lock(New<TCriticalSection>());
  auto other_gets_in = [&] {
    bool got = false;
    Worker other([&] {
      got = lock->TryEnter();
      if (got) lock->Release();
    });
    other.Join();
    return got;
  };
  lock->Acquire();
  lock->Enter();
  EXPECT_FALSE(other_gets_in());
  lock->Leave();
  EXPECT_FALSE(other_gets_in());
  lock->Release();
  EXPECT_TRUE(other_gets_in());
}

}  // namespace
}  // namespace vcl

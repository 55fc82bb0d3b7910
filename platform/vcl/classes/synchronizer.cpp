#include "platform/vcl/classes/synchronizer.h"

#include <algorithm>
#include <vector>

namespace vcl {

struct TMultiReadExclusiveWriteSynchronizer::Nesting {
  uint64_t owner = 0;
  int32_t reads = 0;
  int32_t writes = 0;
};

uint64_t TMultiReadExclusiveWriteSynchronizer::NextId() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

// The calling thread's nesting in each synchroniser it is inside. Ids are never
// reused, so a record of a synchroniser that is gone cannot match a new one.
std::vector<TMultiReadExclusiveWriteSynchronizer::Nesting>& TMultiReadExclusiveWriteSynchronizer::MyRecords() {
  thread_local std::vector<Nesting> records;
  return records;
}

TMultiReadExclusiveWriteSynchronizer::Nesting& TMultiReadExclusiveWriteSynchronizer::MyNesting() {
  std::vector<Nesting>& records = MyRecords();
  for (Nesting& n : records) {
    if (n.owner == id_) return n;
  }
  records.push_back(Nesting{id_, 0, 0});
  return records.back();
}

void TMultiReadExclusiveWriteSynchronizer::ForgetIfIdle(const Nesting& nesting) {
  if (nesting.reads != 0 || nesting.writes != 0) return;
  std::erase_if(MyRecords(), [this](const Nesting& n) { return n.owner == id_; });
}

void TMultiReadExclusiveWriteSynchronizer::TakeRead() {
  for (;;) {
    uint32_t s = state_.load(std::memory_order_relaxed);
    while ((s & kWriterBit) == 0) {
      if (state_.compare_exchange_weak(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed)) return;
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return (state_.load(std::memory_order_relaxed) & kWriterBit) == 0; });
  }
}

void TMultiReadExclusiveWriteSynchronizer::DropRead() {
  const uint32_t before = state_.fetch_sub(1, std::memory_order_release);
  if ((before & kWriterBit) != 0 && (before & ~kWriterBit) == 1) {
    // The last reader out lets a waiting writer in.
    std::lock_guard lock(mutex_);
    changed_.notify_all();
  }
}

void TMultiReadExclusiveWriteSynchronizer::BeginRead() {
  Nesting& me = MyNesting();
  if (me.reads == 0 && me.writes == 0) TakeRead();
  ++me.reads;
}

void TMultiReadExclusiveWriteSynchronizer::EndRead() {
  Nesting& me = MyNesting();
  if (me.reads == 0) {
    ForgetIfIdle(me);
    return;
  }
  if (--me.reads == 0 && me.writes == 0) DropRead();
  ForgetIfIdle(me);
}

bool TMultiReadExclusiveWriteSynchronizer::BeginWrite() {
  Nesting& me = MyNesting();
  if (me.writes > 0) {
    ++me.writes;
    return true;
  }
  std::unique_lock lock(mutex_);
  const uint64_t seen = write_count_;
  ++waiting_writers_;
  state_.fetch_or(kWriterBit, std::memory_order_relaxed);
  if (me.reads > 0) {
    // Promotion: this thread's reads stop counting while it waits and writes.
    state_.fetch_sub(1, std::memory_order_release);
    changed_.notify_all();
  }
  changed_.wait(lock, [this] {
    return !writing_ && (state_.load(std::memory_order_acquire) & ~kWriterBit) == 0;
  });
  --waiting_writers_;
  writing_ = true;
  ++write_count_;
  me.writes = 1;
  return write_count_ == seen + 1;
}

void TMultiReadExclusiveWriteSynchronizer::EndWrite() {
  Nesting& me = MyNesting();
  if (me.writes == 0) {
    ForgetIfIdle(me);
    return;
  }
  if (--me.writes > 0) return;
  {
    std::lock_guard lock(mutex_);
    writing_ = false;
    // The reads held back, and those taken inside the write, count again at once:
    // no other thread holds the lock to come between.
    if (me.reads > 0) state_.fetch_add(1, std::memory_order_relaxed);
    if (waiting_writers_ == 0) state_.fetch_and(~kWriterBit, std::memory_order_release);
    changed_.notify_all();
  }
  ForgetIfIdle(me);
}

}  // namespace vcl

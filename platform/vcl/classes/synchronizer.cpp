#include "platform/vcl/classes/synchronizer.h"

#include <algorithm>
#include <vector>

namespace vcl {

struct TMultiReadExclusiveWriteSynchronizer::Nesting {
  uint64_t owner = 0;  // the synchroniser's id; 0 for a free record
  int32_t reads = 0;
  int32_t writes = 0;
};

namespace {

using Nesting = TMultiReadExclusiveWriteSynchronizer::Nesting;

// The calling thread's nesting in the synchronisers it uses: a few records inline (a
// thread is rarely inside more than one or two at once), the rest in a list. A record
// whose counts are 0 is free for any synchroniser; ids are never reused, so a record
// left by a synchroniser that is gone cannot match a new one.
constexpr int kInlineRecords = 8;
thread_local Nesting inline_records[kInlineRecords];
thread_local bool has_more_records = false;

std::vector<Nesting>& MoreRecords() {
  thread_local std::vector<Nesting> records;
  return records;
}

bool Idle(const Nesting& n) { return n.reads == 0 && n.writes == 0; }

}  // namespace

uint64_t TMultiReadExclusiveWriteSynchronizer::NextId() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

TMultiReadExclusiveWriteSynchronizer::Nesting& TMultiReadExclusiveWriteSynchronizer::MyNesting() {
  for (Nesting& n : inline_records) {
    if (n.owner == id_) return n;
  }
  if (has_more_records) {
    for (Nesting& n : MoreRecords()) {
      if (n.owner == id_) return n;
    }
  }
  for (Nesting& n : inline_records) {
    if (Idle(n)) {
      n.owner = id_;
      return n;
    }
  }
  has_more_records = true;
  std::vector<Nesting>& more = MoreRecords();
  std::erase_if(more, Idle);
  return more.emplace_back(Nesting{id_, 0, 0});
}

void TMultiReadExclusiveWriteSynchronizer::TakeRead() {
  for (;;) {
    if ((state_.fetch_add(1, std::memory_order_acquire) & kWriterBit) == 0) return;
    // A writer holds or waits: step back (letting it in if this was the last reader
    // count) and wait for it to finish.
    DropRead();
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
    return;
  }
  if (--me.reads == 0 && me.writes == 0) DropRead();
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
}

}  // namespace vcl

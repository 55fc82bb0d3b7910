// Logging from several threads: sequence numbers of one unwrapped logger never
// repeat, and a synchronised logger lets one call at a time through and loses none.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "classlib/integer32.h"
#include "classlib/io/writer.h"
#include "classlib/log/ilevel_logger.h"
#include "classlib/log/logger.h"
#include "classlib/log/sync_logger.h"
#include "classlib/log/testing/line_log_writer.h"
#include "classlib/log/testing/recording_processor.h"
#include "classlib/reference.h"
#include "classlib/string.h"
#include "classlib/testing/library_environment.h"
#include "classlib/uinteger32.h"

namespace vq::log {
namespace {

const auto* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

// Keep this at ten or below: the last test reads a thread's number as a single digit. With 500
// entries each, a test makes 4000 calls.
constexpr int kThreads = 8;
constexpr int kEntriesPerThread = 500;

// Number covers both Integer32 ("sequence", "level") and UInteger32 ("thread"). The field must be
// present and numeric: getField throws for a missing one, and the cast result is used unchecked.
int64_t numberField(const Reference<ILogEntry>& entry, const char16_t* name) {
  return dynamic_cast<Number*>(entry->getField(String(name)).get())->longValue();
}

// Starts `body(index)` on kThreads threads at once and waits for all of them.
template <class Body>
void onThreads(Body body) {
  // A starting gate: each thread raises the count and then yields until it reaches kThreads, so
  // the bodies run together and not one after another as the threads are created.
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is copied because the loop goes on changing t. The gate and the body are taken by
    // reference, which holds because all threads are joined before this function returns.
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      body(t);
    });
  }
  for (std::thread& thread : threads) thread.join();
}

TEST(LoggerThreads, SequenceNumbersOfOneLoggerNeverRepeat) {
  Reference<Logger> logger = Logger::create(String(u"vq.threads"));
  Reference<testing::RecordingProcessor> processor(new testing::RecordingProcessor());
  logger->setProcessor(processor.get());
  logger->setFieldEnabled(String(u"sequence"), true);
  logger->setFieldEnabled(String(u"thread"), true);
  // Sized up front, and each thread writes its own slot, so no lock is needed; the joins make the
  // values visible to the test.
  std::vector<uint32_t> ids(kThreads);
  onThreads([&](int t) {
    ids[t] = static_cast<uint32_t>(gettid());
    // The level carries the thread's index, which later links each entry to the thread that logged
    // it.
    for (int i = 0; i < kEntriesPerThread; ++i) logger->log(t, String(u"x"));
  });

  ASSERT_EQ(processor->entries.size(), static_cast<size_t>(kThreads * kEntriesPerThread));
  std::vector<int64_t> sequences;
  std::map<int64_t, std::set<int64_t>> threadsOfLevel;
  for (const Reference<ILogEntry>& entry : processor->entries) {
    sequences.push_back(numberField(entry, u"sequence"));
    threadsOfLevel[numberField(entry, u"level")].insert(numberField(entry, u"thread"));
  }
  // Entries may arrive out of numeric order, since a thread takes its number before it reaches the
  // processor. Sorted, they must equal 0 to 3999, so a repeat or a gap shows.
  std::sort(sequences.begin(), sequences.end());
  std::vector<int64_t> expected(sequences.size());
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(sequences, expected) << "every number from 0 once";
  // One identifier per level proves that the field names the calling thread.
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(threadsOfLevel[t], std::set<int64_t>{ids[t]}) << "thread " << t;
}

// Fails the test when two calls overlap.
class OverlapCheckingLogger : public Object, public ILevelLogger {
 public:
  // Object and ILevelLogger both bring in the IVQUnknown operations. These three overrides send
  // either path to Object's single reference count.
  HRESULT QueryInterface(const IID& iid, void** out) override { return Object::QueryInterface(iid, out); }
  uint32_t AddRef() override { return InternalAddRef(); }
  uint32_t Release() override { return InternalRelease(); }
  void log(int32_t, const String&) override {
    // fetch_add returns the earlier value: 0 for a caller that is alone, 1 or more while another
    // call is still inside.
    if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
    // Gives other threads a chance to run while this call is inside, so a missing lock is more
    // likely to show.
    std::this_thread::yield();
    ++calls;  // unguarded on purpose: the wrapper is the guard
    inside.fetch_sub(1);
  }
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  int calls = 0;
};

TEST(SyncLoggerThreads, SerialisesWholeCalls) {
  Reference<OverlapCheckingLogger> wrapped(new OverlapCheckingLogger());
  Reference<SyncLogger> logger(new SyncLogger(wrapped.get()));
  onThreads([&](int t) {
    for (int i = 0; i < kEntriesPerThread; ++i) logger->log(t, String(u"x"));
  });
  EXPECT_EQ(wrapped->overlaps.load(), 0);
  // Overlapping increments of a plain int can get lost, which would leave the total below 4000.
  EXPECT_EQ(wrapped->calls, kThreads * kEntriesPerThread);
}

// Keeps what is written; guarded by the caller.
class CollectingWriter : public io::Writer {
 public:
  using io::Writer::write;
  void write(const char16_t* text, int32_t count) override { written.append(text, static_cast<size_t>(count)); }
  std::u16string written;
};

TEST(SyncLoggerThreads, EveryLineOfALoggerAndWriterArrivesWhole) {
  Reference<CollectingWriter> out(new CollectingWriter());
  Reference<Logger> inner = Logger::create(String(u"vq.sync"));
  inner->setProcessor(Reference<testing::LineLogWriter>(new testing::LineLogWriter(out.get())).get());
  inner->setFieldEnabled(String(u"sequence"), true);
  Reference<SyncLogger> logger(new SyncLogger(inner.get()));
  onThreads([&](int t) {
    // Level and text carry the same number, so a line mixed from two threads no longer agrees with
    // itself.
    for (int i = 0; i < kEntriesPerThread; ++i) logger->log(t, String(u"entry of thread ") + String::valueOf(t));
  });

  const std::u16string& written = out->written;
  std::map<char16_t, int> linesOfThread;
  size_t lines = 0;
  for (size_t start = 0; start < written.size(); ++lines) {
    size_t end = written.find(u'\n', start);
    // Text without a closing newline would be a torn last line; stopping here also keeps npos out
    // of the arithmetic below.
    ASSERT_NE(end, std::u16string::npos);
    std::u16string line = written.substr(start, end - start);
    // The last character is the thread's digit. For thread 3 it is '3', and the whole line must
    // read "[vq.sync] [3] entry of thread 3".
    char16_t level = line[line.size() - 1];
    EXPECT_EQ(line, u"[vq.sync] [" + std::u16string(1, level) + u"] entry of thread " + std::u16string(1, level));
    ++linesOfThread[level];
    start = end + 1;
  }
  EXPECT_EQ(lines, static_cast<size_t>(kThreads * kEntriesPerThread));
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(linesOfThread[static_cast<char16_t>(u'0' + t)], kEntriesPerThread);
}

}  // namespace
}  // namespace vq::log

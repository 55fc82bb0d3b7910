// vq::String under threads: distinct strings that share a buffer are used from
// several threads at once; every writer makes its own copy, so no thread ever sees
// another's edit and the shared text never changes.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "classlib/string.h"
#include "classlib/testing/string_text.h"

namespace vq {
namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 2000;

using vq::testing::text;

template <class Body>
void runThreads(Body body) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(body, t);
  for (auto& thread : threads) thread.join();
}

TEST(StringThreadsTest, CopiesOfOneStringAreReadAndWrittenFromManyThreads) {
  const std::u16string expected = u"the shared text that every thread copies";
  const String shared(expected.c_str());
  const uint32_t hash = shared.hashCode();
  std::atomic<int> failures{0};
  runThreads([&](int t) {
    for (int round = 0; round < kRounds; ++round) {
      String copy(shared);
      // Reading a shared buffer while others copy it and edit their copies.
      if (copy.hashCode() != hash || copy.compare(shared) != 0 || copy.indexOf(u"every") != 21) ++failures;
      String edited(copy);
      edited.setCharAt(0, static_cast<char16_t>(u'A' + t));
      edited.append(String(u"!"));
      if (edited.getLength() != static_cast<int32_t>(expected.size()) + 1 ||
          edited.getCharAt(0) != static_cast<char16_t>(u'A' + t))
        ++failures;
      if (text(copy) != expected) ++failures;
    }
  });
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(text(shared), expected);
}

TEST(StringThreadsTest, TwoHoldersWriteAtOnce) {
  // Each round hands one buffer to two threads' strings; both edit at the same time,
  // so each copy-on-write check races the other's.
  for (int round = 0; round < 200; ++round) {
    String source(u"0123456789");
    String first(source);
    String second(source);
    source = String();  // only the two writers hold the buffer now
    std::thread a([&] {
      for (int i = 0; i < 10; ++i) first.setCharAt(i, u'a');
    });
    std::thread b([&] {
      for (int i = 0; i < 10; ++i) second.setCharAt(i, u'b');
    });
    a.join();
    b.join();
    ASSERT_EQ(text(first), u"aaaaaaaaaa");
    ASSERT_EQ(text(second), u"bbbbbbbbbb");
  }
}

TEST(StringThreadsTest, LastHolderMayBeAnyThread) {
  // Strings made on one thread are dropped on others, while the empty buffer and
  // the literals are shared by all of them.
  std::vector<String> strings;
  for (int i = 0; i < kThreads * 64; ++i) strings.emplace_back(String::valueOf(i));
  std::atomic<int> failures{0};
  runThreads([&](int t) {
    for (int round = 0; round < kRounds / 4; ++round) {
      for (int i = t; i < static_cast<int>(strings.size()); i += kThreads) {
        String copy(strings[static_cast<size_t>(i)]);
        String empty;
        String literal = String::valueOf(true);
        copy += literal;
        if (copy.getLength() != strings[static_cast<size_t>(i)].getLength() + 4 || empty.getLength() != 0) ++failures;
      }
    }
    // The strings were made on the main thread; their last release is this one.
    for (int i = t; i < static_cast<int>(strings.size()); i += kThreads) strings[static_cast<size_t>(i)] = String();
  });
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace vq

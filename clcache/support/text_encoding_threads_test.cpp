// Conversions on many threads at once answer what one thread answers: each call makes
// its own converters and buffers, and the names are only read after setup.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <thread>
#include <vector>

#include "classlib/vqcl_init.h"
#include "clcache/support/text_encoding.h"

namespace {

// The outcome of each step for one text, kept apart so that a difference in a middle step is
// noticed even if the final text agrees.
struct Result {
  std::vector<uint8_t> utf8;
  std::vector<char16_t> wide;
  std::string back;
};

// Takes a text from the default code page to UTF-8, from there to UTF-16, and from the UTF-8 back
// to the default code page.
Result convertAll(const std::string& text) {
  Result result;
  result.utf8.resize(TextEncodingRoom(uint32_t(text.size())));
  int32_t sourceCount = int32_t(text.size());
  int32_t count = int32_t(result.utf8.size());
  DefaultToUtf8Ex(reinterpret_cast<char*>(result.utf8.data()), &count, text.data(), sourceCount, nullptr);
  result.utf8.resize(size_t(count));
  // UTF-16 needs no more units than UTF-8 needs bytes, so the byte count is room enough.
  result.wide.resize(result.utf8.size());
  int32_t byteCount = count;
  int32_t wideCount = int32_t(result.wide.size());
  BytesToWide(result.utf8.data(), &byteCount, u"UTF-8", result.wide.data(), &wideCount, nullptr);
  result.wide.resize(size_t(wideCount));
  std::vector<char> back(TextEncodingRoom(uint32_t(result.utf8.size())));
  // The UTF-8 vector was cut to its count and has no terminator, which Utf8ToDefault needs to find
  // the end.
  std::string terminated(result.utf8.begin(), result.utf8.end());
  Utf8ToDefault(back.data(), terminated.c_str());
  result.back = back.data();
  return result;
}

TEST(TextEncodingThreads, EightThreadsAgreeWithOne) {
  ASSERT_EQ(VQCLLibInit(), S_OK);
  setenv("KORDB_ENCODING", "CP1252", 1);
  TextEncodingInit(nullptr);
  std::vector<std::string> texts;
  for (int t = 0; t < 8; ++t) {
    std::string text;
    // Lengths and the spacing of the accented bytes differ per text, so mixed-up buffers would
    // show. The bytes run from 0xC0 to 0xFE; for t = 0 and i = 5 it is 0xC5.
    for (int i = 0; i < 1500 + 100 * t; ++i) text += (i % (5 + t) == 0) ? char(0xC0 + (i + t) % 0x3F) : char('a' + i % 26);
    texts.push_back(text);
  }
  std::vector<Result> expected;
  for (const std::string& text : texts) expected.push_back(convertAll(text));

  // One slot per thread, so counting needs no lock; the slots are read only after the joins.
  std::vector<int> mismatches(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop changes it while threads run.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        const size_t which = size_t(t + round) % texts.size();
        Result got = convertAll(texts[which]);
        if (got.utf8 != expected[which].utf8 || got.wide != expected[which].wide || got.back != expected[which].back)
          ++mismatches[size_t(t)];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(mismatches[size_t(t)], 0) << "thread " << t;
  // Ties the comparison to the input: without it, results that were wrong in the same way
  // everywhere would pass.
  EXPECT_EQ(expected[0].back, texts[0]);
  unsetenv("KORDB_ENCODING");
  TextEncodingReset();
  VQCLLibUninit();
}

}  // namespace

// Converter lookups from several threads at once: the registry and code-page table
// are shared read-only, each converter is private to its thread.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "classlib/reference.h"
#include "classlib/string.h"
#include "classlib/text/charset/charset_exceptions.h"
#include "classlib/text/charset/testing/charset_environment.h"

namespace vq::text::charset {
namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new testing::CharsetEnvironment);

TEST(ConverterThreadsTest, ConcurrentLookupsAndConversions) {
  struct Case {
    const char16_t* name;
    const char* expected;  // the bytes of "\u00E9\u20AC!", or null: unknown
  };
  const Case cases[] = {
      {u"utf8", "\xC3\xA9\xE2\x82\xAC!"}, {u"windows-1252", "\xE9\x80!"}, {u"437", "\x82?!"},
      {u"latin1", "\xE9?!"},            {nullptr, "\xC3\xA9\xE2\x82\xAC!"},  {u"windows-1250", nullptr},
  };
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        const Case& c = cases[(round + t) % std::size(cases)];
        try {
          const String s(u"\u00E9\u20AC!");
          const std::string bytes = s.getBytes(c.name);
          if (!c.expected || bytes != c.expected) ++failures[t];
        } catch (const UnknownEncodingException&) {
          if (c.expected) ++failures[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace vq::text::charset

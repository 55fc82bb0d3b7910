// Messages, the rate guard and the memory tags used from eight threads at once.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "clcache/support/messages/engine_messages.h"
#include "clcache/support/messages/memory_tags.h"
#include "clcache/support/messages/testing/message_twins.h"

namespace {

TEST(EngineMessagesThreads, EightThreadsLogAndCount) {
  MapMessageTexts texts(std::map<std::u16string, std::u16string>{{u"VCDE_STR_2111", u"Code {0}"}});
  RecordingMessageLog log;
  ManualEngineClock clock;
  VcdeEngineMessages messages(texts, log, clock);
  VcdeMemoryTags tags;
  uint32_t tag = tags.registerTag("threads");
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        messages.log(22, 2111, {"x"});
        // All threads pass the same client and number, so they compete for one entry of the rate
        // guard; the differing last argument does not make them distinct.
        messages.logClientError(2111, &threads, "", std::to_string(t));
        tags.add(tag, 16, 1);
        // Thread 0 moves the clock a full window ahead five times, so windows change while the
        // other threads are logging.
        if (t == 0 && i % 100 == 0) clock.advance(60000);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // 8 threads * 500 rounds = 4000, and 4000 * 16 bytes = 64000: an add lost to a race would show
  // here.
  EXPECT_EQ(tags.count(tag), 4000u);
  EXPECT_EQ(tags.total(tag), 64000u);
  // Only a lower bound: the 4000 plain messages always count, while the number of client errors
  // that pass depends on how the threads interleave.
  EXPECT_GE(messages.beeps(), 4000u);
  EXPECT_GE(log.entries().size(), 4000u);
}

}  // namespace

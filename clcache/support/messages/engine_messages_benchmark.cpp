// A message dropped by the rate guard (a repeat within its window) against a
// std::mutex lock and unlock pair, the cost the guard saves the dropping thread.
#include <benchmark/benchmark.h>

#include <mutex>

#include "clcache/support/messages/engine_messages.h"
#include "clcache/support/messages/testing/message_twins.h"
#include "clcache/support/paired_timing.h"

namespace {

void BM_RateGuardDropVsMutexPair(benchmark::State& state) {
  MapMessageTexts texts(std::map<std::u16string, std::u16string>{{u"VCDE_STR_2111", u"Code {0}"}});
  RecordingMessageLog log;
  ManualEngineClock clock;
  VcdeEngineMessages messages(texts, log, clock);
  int client = 0;
  messages.logClientError(2111, &client, "", "first");  // the window's first: the rest repeat it
  std::mutex mutex;
  constexpr int kOps = 64;
  vq::benchmarking::timePair(state, 8, kOps,
                             [&] {
                               for (int i = 0; i < kOps; ++i) messages.logClientError(2111, &client, "", "again");
                             },
                             [&] {
                               for (int i = 0; i < kOps; ++i) {
                                 mutex.lock();
                                 benchmark::ClobberMemory();
                                 mutex.unlock();
                               }
                             });
  if (log.entries().size() != 1) state.SkipWithError("a repeat got through");
}
BENCHMARK(BM_RateGuardDropVsMutexPair);

}  // namespace

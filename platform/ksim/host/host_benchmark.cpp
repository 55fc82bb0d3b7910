// QueryServiceStatus of KeldCache through the root's machine host, against a ping-pong
// of the same message sizes over a Unix socket (the counter "ratio"; goal: at most 2).
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "platform/ksim/host/host_protocol.h"
#include "platform/ksim/host/testing/service_query.h"
#include "platform/ksim/testing/benchmark_support.h"

namespace {

// Times a live state query against an echo thread that answers each ping with a fixed reply, so
// the ratio shows what the host adds to the bare socket round trip.
void BM_QueryServiceStatus(benchmark::State& state) {
  ksim::host::testing::ServiceQuery query;
  if (!query.ready()) {
    state.SkipWithError("KeldCache does not run on the root's machine");
    return;
  }
  // Sizes are of frame bodies: 3 + 9 * 2 = 21 bytes for this request and 12 for an answer without
  // text. SendFrame adds its 4-byte count to both.
  const size_t request = ksim::host::EncodeRequest({ksim::host::Operation::kState, u"KeldCache"}).size();
  const size_t answer = ksim::host::EncodeAnswer({}).size();
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
    state.SkipWithError("no socket pair");
    return;
  }
  std::thread echo([&] {
    std::vector<uint8_t> body;
    const std::vector<uint8_t> reply(answer);
    while (ksim::host::ReceiveFrame(pair[1], body) && ksim::host::SendFrame(pair[1], reply)) {
    }
  });
  const std::vector<uint8_t> ping(request);
  std::vector<uint8_t> pong;
  ksim::testing::MeasureAgainst(
      state, [&] { benchmark::DoNotOptimize(query.State()); },
      [&] {
        ksim::host::SendFrame(pair[0], ping);
        ksim::host::ReceiveFrame(pair[0], pong);
        benchmark::DoNotOptimize(pong);
      });
  ::shutdown(pair[0], SHUT_RDWR);
  // The shutdown before this makes the echo thread's pending receive fail and ends its loop;
  // without it the join would never return.
  echo.join();
  ::close(pair[0]);
  ::close(pair[1]);
}
BENCHMARK(BM_QueryServiceStatus)->UseRealTime();

}  // namespace

// QueryServiceStatus of KeldCache through the root's machine host, against a ping-pong
// of the same message sizes over a Unix socket (the counter "ratio"; goal: at most 2).
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "platform/ksim/host/host_protocol.h"
#include "platform/ksim/host/testing/host_root.h"
#include "platform/ksim/testing/benchmark_support.h"
#include "platform/win32/services.h"

namespace {

void BM_QueryServiceStatus(benchmark::State& state) {
  ksim::host::testing::HostRoot root;
  // The state a query reads is the host's own; the gate driver stands for the cache.
  root.InstallDriver(u"KeldCache", ksim::host::testing::HostRoot::GateDriverPath(), SERVICE_AUTO_START);
  if (root.Ctl("boot") != 0) {
    state.SkipWithError("the machine did not boot");
    return;
  }
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE cache = OpenServiceW(manager, u"KeldCache", SERVICE_QUERY_STATUS);
  SERVICE_STATUS status{};
  if (!QueryServiceStatus(cache, &status) || status.dwCurrentState != SERVICE_RUNNING) {
    state.SkipWithError("KeldCache does not run");
    return;
  }
  const size_t request = ksim::host::EncodeRequest({ksim::host::Operation::kState, u"KeldCache"}).size();
  const size_t answer = ksim::host::EncodeAnswer({}).size();
  int pair[2];
  ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
  std::thread echo([&] {
    std::vector<uint8_t> body;
    const std::vector<uint8_t> reply(answer);
    while (ksim::host::ReceiveFrame(pair[1], body) && ksim::host::SendFrame(pair[1], reply)) {
    }
  });
  const std::vector<uint8_t> ping(request);
  std::vector<uint8_t> pong;
  ksim::testing::MeasureAgainst(
      state,
      [&] {
        QueryServiceStatus(cache, &status);
        benchmark::DoNotOptimize(status);
      },
      [&] {
        ksim::host::SendFrame(pair[0], ping);
        ksim::host::ReceiveFrame(pair[0], pong);
        benchmark::DoNotOptimize(pong);
      });
  ::shutdown(pair[0], SHUT_RDWR);
  echo.join();
  ::close(pair[0]);
  ::close(pair[1]);
  CloseServiceHandle(cache);
  CloseServiceHandle(manager);
}
BENCHMARK(BM_QueryServiceStatus)->UseRealTime();

}  // namespace

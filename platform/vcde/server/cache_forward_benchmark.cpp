// A forwarded op 5 (newer layout, trailer 36, a 100-byte record) through a cache
// session's block, in process, against the same op 5 sent as an ordinary client's
// request to the same dispatcher over the same file: what forwarding adds (the codec's
// unpacking and packing, the server cursor, the follow-up). The counters give each
// side's time per get and the ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "platform/vcde/netl/testing/server_request.h"
#include "platform/vcde/server/cache_sessions.h"
#include "platform/vcde/server/invalidation_delivery.h"
#include "platform/vcde/server/server_requests.h"
#include "platform/vcde/server/testing/forwarded_blocks.h"
#include "platform/vcde/server/testing/scratch_dispatcher.h"
#include "platform/vcde/store/testing/spec_maker.h"
#include "platform/vcde/wire/frame.h"

namespace {

using namespace vcde;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kRecords = 1000;
constexpr uint16_t kLength = 100;
constexpr uint32_t kCapacity = 65536;
constexpr pid_t kPid = 4242;
const char kPath[] = "C:\\data\\forward.dat";

struct Engine : server::testing::ScratchDispatcher {
  server::InvalidationDelivery delivery{files};
  server::CacheSessions cache{sessions, delivery};
  std::shared_ptr<server::CacheSession> session;
  Block cursor{};
  uint32_t serverCursor = 0;

  bool fill() {
    store::FileSpec spec =
        store::testing::makeSpec(kLength, 4096, {{store::testing::keySegment(1, 4, store::kKeyTypeUnsignedBinary)}});
    uint16_t status = 0;
    call(14, -1, cursor, spec.serialise(), 0, server::testing::nameOf(kPath), &status);
    if (status != 0) return false;
    cursor = call(0, 0, cursor, {}, 0, server::testing::nameOf(kPath), &status).positionBlock;
    for (uint32_t id = 0; id < kRecords && status == 0; ++id) {
      std::vector<uint8_t> r(kLength, uint8_t(id));
      wire::putU32(r.data(), id);
      call(2, 0, cursor, r, kLength, {}, &status);
    }
    if (status != 0) return false;
    session = cache.find(kPid, cache.open(kPid, {}));
    if (!session) return false;
    netl::testing::Identity identity{};
    identity[15] = 1;  // the identity the forwarded blocks carry
    std::vector<uint8_t> open =
        netl::testing::buildServerRequest(6, 0, netl::testing::openExtra(0, "", kPath), identity, 0);
    server::runTransactedBlock({cache, dispatcher, sessions, kPid}, session, open, kCapacity);
    netl::testing::ServerReply reply;
    if (!netl::testing::readServerReply(open, &reply) || reply.status != 0 || reply.data.size() < 4) return false;
    serverCursor = wire::getU32(reply.data.data());
    return true;
  }

  bool plainGet(uint32_t id) {
    std::vector<uint8_t> key(4);
    wire::putU32(key.data(), id);
    uint16_t status = 1;
    call(5, 0, cursor, {}, kLength, key, &status);
    return status == 0;
  }
  bool forwardedGet(uint32_t id) {
    std::vector<uint8_t> b = server::testing::forwardedGet(serverCursor, id, 36, kLength);
    server::runTransactedBlock({cache, dispatcher, sessions, kPid}, session, b, kCapacity);
    return wire::getU16(b.data() + 10) == 0;
  }
};

void BM_ForwardedGetAgainstPlainGet(benchmark::State& state) {
  Engine engine;
  if (!engine.fill()) {
    state.SkipWithError("cannot fill the file or open the server cursor");
    return;
  }
  double plain = 0, forwarded = 0;
  uint64_t gets = 0;
  uint32_t id = 0;
  for (auto _ : state) {
    id = (id + 7) % kRecords;
    auto t0 = Clock::now();
    bool a = engine.plainGet(id);
    auto t1 = Clock::now();
    bool b = engine.forwardedGet(id);
    auto t2 = Clock::now();
    if (!a || !b) {
      state.SkipWithError("a get failed");
      return;
    }
    plain += std::chrono::duration<double, std::nano>(t1 - t0).count();
    forwarded += std::chrono::duration<double, std::nano>(t2 - t1).count();
    ++gets;
  }
  if (gets == 0) return;
  state.counters["plain_ns"] = plain / double(gets);
  state.counters["forwarded_ns"] = forwarded / double(gets);
  state.counters["ratio"] = forwarded / plain;
}
BENCHMARK(BM_ForwardedGetAgainstPlainGet)->MinTime(1.0);

}  // namespace

// A forwarded op 5 (newer layout, trailer 36, a 100-byte record) through a cache
// session's block:
// - on an engine process, sent through the network layer (nlTransactRequestWithProcessID)
//   against the same op 5 through libw64vcif.so's vcdeID on the same engine and file;
// - in process, against the same op 5 sent as an ordinary client's request to the same
//   dispatcher over the same file: what forwarding adds (the codec's unpacking and
//   packing, the server cursor, the follow-up).
// The two sides alternate get by get; the counters give each side's median time per
// get and the ratio.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/vcde/client/vcif_api.h"
#include "platform/vcde/ctl/engine_file.h"
#include "platform/vcde/netl/netl_abi.h"
#include "platform/vcde/netl/testing/server_request.h"
#include "platform/vcde/server/cache_sessions.h"
#include "platform/vcde/server/invalidation_delivery.h"
#include "platform/vcde/server/server_requests.h"
#include "platform/vcde/server/testing/forwarded_blocks.h"
#include "platform/vcde/server/testing/scratch_dispatcher.h"
#include "platform/vcde/store/testing/spec_maker.h"
#include "platform/vcde/testing/engine_process.h"
#include "platform/vcde/wire/frame.h"
#include "platform/win32/testing/temp_root.h"

namespace {

using namespace vcde;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kRecords = 1000;
constexpr uint16_t kLength = 100;
constexpr uint32_t kCapacity = 65536;
constexpr pid_t kPid = 4242;
const char kPath[] = "C:\\data\\forward.dat";

store::FileSpec fileSpec() {
  store::FileSpec spec =
      store::testing::makeSpec(kLength, 4096, {{store::testing::keySegment(1, 4, store::kKeyTypeUnsignedBinary)}});
  spec.version = 0x70;
  return spec;
}

std::vector<uint8_t> recordOf(uint32_t id) {
  std::vector<uint8_t> r(kLength, uint8_t(id));
  wire::putU32(r.data(), id);
  return r;
}

// Alternates the two sides' gets over the ids and reports each side's median time per
// get and their ratio: medians, so that the stalls of a loaded machine, which hit
// either side at random, do not decide the ratio.
template <typename Peer, typename Forwarded>
void compare(benchmark::State& state, Peer peer, Forwarded forwarded, const char* peerName) {
  std::vector<double> peerNs, forwardedNs;
  uint32_t id = 0;
  for (auto _ : state) {
    id = (id + 7) % kRecords;
    auto t0 = Clock::now();
    bool a = peer(id);
    auto t1 = Clock::now();
    bool b = forwarded(id);
    auto t2 = Clock::now();
    if (!a || !b) {
      state.SkipWithError("a get failed");
      return;
    }
    peerNs.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
    forwardedNs.push_back(std::chrono::duration<double, std::nano>(t2 - t1).count());
  }
  if (peerNs.empty()) return;
  auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  };
  double p = median(peerNs), f = median(forwardedNs);
  state.counters[peerName] = p;
  state.counters["forwarded_ns"] = f;
  state.counters["ratio"] = f / p;
}

// The engine process, the file, a cache session with a server cursor on it and a
// libw64vcif.so client with a cursor of its own.
struct EngineWorld {
  vqwin::testing::TempRoot root;
  testing::EngineProcess engine{root};
  uint32_t session = 0;
  uint32_t serverCursor = 0;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(kCapacity);
  std::array<uint8_t, 128> position{};
  std::array<uint8_t, 32> client{};
  std::array<uint8_t, 255> key{};
  std::vector<uint8_t> data = std::vector<uint8_t>(kLength);

  ~EngineWorld() {
    if (session) nlCloseSession(session);
    nlDeinitialize(uint32_t(::getpid()));
    vcdeID(25, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, client.data());
    ctl::EngineFile::stop();
  }

  bool start() {
    ::mkdir((root.drive_c() + "/data").c_str(), 0700);
    if (!engine.start() || ctl::EngineFile::create(kPath, fileSpec().serialise()) != 0) return false;
    ctl::EngineFile file;
    if (file.open(kPath) != 0) return false;
    for (uint32_t id = 0; id < kRecords; ++id) {
      if (file.insert(recordOf(id)) != 0) return false;
    }
    if (nlInitialize(uint32_t(::getpid())) != 0 ||
        nlOpenSessionByNameWithProcessID(&session, "LOCAL", 0, 0, 0, uint32_t(::getpid())) != 0)
      return false;
    netl::testing::Identity identity{};
    identity[15] = 1;  // the identity the forwarded blocks carry
    std::vector<uint8_t> open =
        netl::testing::buildServerRequest(6, 0, netl::testing::openExtra(0, "", kPath), identity, 0);
    std::copy(open.begin(), open.end(), buffer.begin());
    netl::testing::ServerReply reply;
    if (nlTransactRequestWithProcessID(session, buffer.data(), buffer.data(), kCapacity, 1) != 0 ||
        !netl::testing::readServerReply(buffer, &reply) || reply.status != 0 || reply.data.size() < 4)
      return false;
    serverCursor = wire::getU32(reply.data.data());
    client[31] = 2;
    std::memcpy(key.data(), kPath, sizeof kPath);
    uint32_t keyLength = sizeof kPath, dataLength = 0;
    return vcdeID(0, position.data(), nullptr, &dataLength, 0, key.data(), &keyLength, 255, 0, client.data()) == 0;
  }

  bool clientGet(uint32_t id) {
    wire::putU32(key.data(), id);
    uint32_t keyLength = 4, dataLength = kLength;
    return vcdeID(5, position.data(), data.data(), &dataLength, kLength, key.data(), &keyLength, 255, 0,
                  client.data()) == 0 &&
           wire::getU32(data.data()) == id;
  }
  bool forwardedGet(uint32_t id) {
    std::vector<uint8_t> b = server::testing::forwardedGet(serverCursor, id, 36, kLength);
    std::copy(b.begin(), b.end(), buffer.begin());
    // The record comes back at the request's data offset, 92.
    return nlTransactRequestWithProcessID(session, buffer.data(), buffer.data(), kCapacity, 1) == 0 &&
           wire::getU16(buffer.data() + 10) == 0 && wire::getU32(buffer.data() + 92) == id;
  }
};

void BM_ForwardedGetAgainstTheClientInterface(benchmark::State& state) {
  EngineWorld world;
  if (!world.start()) {
    state.SkipWithError("cannot start the engine, fill the file or open the two cursors");
    return;
  }
  compare(
      state, [&](uint32_t id) { return world.clientGet(id); }, [&](uint32_t id) { return world.forwardedGet(id); },
      "vcif_ns");
}
BENCHMARK(BM_ForwardedGetAgainstTheClientInterface)->UseRealTime()->MinTime(1.0);

struct Engine : server::testing::ScratchDispatcher {
  server::InvalidationDelivery delivery{files};
  server::CacheSessions cache{sessions, delivery};
  std::shared_ptr<server::CacheSession> session;
  Block cursor{};
  uint32_t serverCursor = 0;

  bool fill() {
    uint16_t status = 0;
    call(14, -1, cursor, fileSpec().serialise(), 0, server::testing::nameOf(kPath), &status);
    if (status != 0) return false;
    cursor = call(0, 0, cursor, {}, 0, server::testing::nameOf(kPath), &status).positionBlock;
    for (uint32_t id = 0; id < kRecords && status == 0; ++id) call(2, 0, cursor, recordOf(id), kLength, {}, &status);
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
  compare(
      state, [&](uint32_t id) { return engine.plainGet(id); }, [&](uint32_t id) { return engine.forwardedGet(id); },
      "plain_ns");
}
BENCHMARK(BM_ForwardedGetAgainstPlainGet)->MinTime(1.0);

}  // namespace

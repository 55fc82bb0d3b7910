// The session exports against their bare peers, to the same engine stand-in in one
// run, interleaved: RovaSetTransact begin and commit against the same two requests
// (3019, 2020) through bare vcdeID (goal: at most 1.15); RovaBeginSession with
// RovaEndSession against bare op 28 and op 25 under a fresh identity (goal: at most
// 1.3); and RovaStringCompare mode 0 of two 30-byte names against strcmp (goal: at
// most 3). Each reports both times per round and their ratio.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <cstring>

#include "backup/api/testing/vcdectl_install.h"
#include "platform/vcde/client/vcif_api.h"
#include "platform/vcde/testing/engine_process.h"
#include "platform/win32/testing/temp_root.h"
#include "recmgr/client_identifier.h"
#include "recmgr/rova_api.h"
#include "recmgr/testing/interleaved_benchmark.h"

namespace {

// The bare side: a position block, a key buffer and a client record of its own.
struct BareSession {
  std::array<uint8_t, 128> position{};
  std::array<uint8_t, 255> key{};
  uint16_t call(uint32_t op, uint8_t* clientRecord, uint32_t keyLength, int32_t keyNumber) {
    uint32_t dataLength = 0;
    uint32_t keyInOut = keyLength;
    return vcdeID(op, position.data(), nullptr, &dataLength, 0, key.data(), &keyInOut, 255, keyNumber, clientRecord);
  }
};

struct World {
  World() : engine(root) {
    recmgr::testing::pinToOneProcessor();  // the engine inherits it
    if (!engine.start()) std::abort();
    std::string message;
    if (!vlbackupapi::testing::installWithVcdectl("", "", &message)) std::abort();
    if (RovaBeginSession(&session, "alice", "pw", "DEMO") != 0) std::abort();
    // The bare side's long-lived identity, as the library's session above is: with a
    // live identity the client keeps its connection when a fresh one stops.
    if (bare.call(28, bareId.record(), 0, 0) != 0) std::abort();
  }
  vqwin::testing::TempRoot root;
  vcde::testing::EngineProcess engine;
  uint32_t session = 0;
  CClientIdentifier bareId{4};
  BareSession bare;
};

World& world() {
  static World* w = new World;
  return *w;
}

using recmgr::testing::interleaved;

void BM_SetTransactAgainstBareVcdeId(benchmark::State& state) {
  World& w = world();
  interleaved(
      state, 5000, 1,
      [&] { return RovaSetTransact(w.session, 3, nullptr) | RovaSetTransact(w.session, 4, nullptr); },
      [&] {
        std::memset(w.bare.key.data(), 0, 8);
        uint16_t begun = w.bare.call(3019, w.bareId.record(), 8, 0);
        return int32_t(begun | w.bare.call(2020, w.bareId.record(), 8, 1));
      });
}
BENCHMARK(BM_SetTransactAgainstBareVcdeId)->UseRealTime()->Iterations(1)->Repetitions(3);

void BM_BeginEndSessionAgainstBareResetStop(benchmark::State& state) {
  World& w = world();
  interleaved(
      state, 2000, 1,
      [&] {
        uint32_t handle = 0;
        int32_t begun = RovaBeginSession(&handle, "alice", "pw", "DEMO");
        return begun | RovaEndSession(handle);
      },
      [&] {
        CClientIdentifier fresh(4);
        uint16_t reset = w.bare.call(28, fresh.record(), 0, 0);
        return int32_t(reset | w.bare.call(25, fresh.record(), 0, 0));
      });
}
BENCHMARK(BM_BeginEndSessionAgainstBareResetStop)->UseRealTime()->Iterations(1)->Repetitions(3);

void BM_StringCompareAgainstStrcmp(benchmark::State& state) {
  World& w = world();
  // Two names that differ in their last character, so that both sides read them whole.
  static char a[] = "CUSTOMER_ACCOUNT_BALANCE_HIS_A";
  static char b[] = "CUSTOMER_ACCOUNT_BALANCE_HIS_B";
  int32_t sink = 0;
  interleaved(
      state, 1000, 1000,
      [&] {
        int32_t result = 0;
        int32_t status = RovaStringCompare(w.session, a, nullptr, 0, b, nullptr, nullptr, &result);
        benchmark::DoNotOptimize(result);
        return status | (result == -1 ? 0 : 1);
      },
      [&] {
        benchmark::DoNotOptimize(a);
        int r = std::strcmp(a, b);
        benchmark::DoNotOptimize(r);
        sink += r;
        return r < 0 ? 0 : 1;
      });
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_StringCompareAgainstStrcmp)->UseRealTime()->Iterations(1)->Repetitions(3);

}  // namespace

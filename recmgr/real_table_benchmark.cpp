// Open tables against their bare peers, to the same engine stand-in in one run,
// interleaved, with the program and the engine on one processor: RovaMove next over
// 100,000 records of T1 on "ByID" and in physical order against the same get next (6)
// and step next (24) requests through bare vcdeID with a position block and a live
// identity of their own (goal: each at most 1.2); and RovaOpenTable, a first move and
// RovaCloseTable against their requests (open, the two statistics, step first, close).
// Each reports both times per move or round and their ratio.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "backup/api/testing/vcdectl_install.h"
#include "platform/vcde/client/vcif_api.h"
#include "platform/vcde/testing/engine_process.h"
#include "platform/win32/testing/temp_root.h"
#include "recmgr/client_identifier.h"
#include "recmgr/library_start.h"
#include "recmgr/real_table.h"
#include "recmgr/rova_api.h"
#include "recmgr/testing/interleaved_benchmark.h"
#include "recmgr/testing/table_fixture.h"

namespace {

using recmgr::testing::TableFixtureBase;

enum : uint32_t { kOpOpen = 0, kOpClose = 1, kOpGetNext = 6, kOpGetFirst = 12, kOpStat = 15, kOpStepNext = 24,
                  kOpStepFirst = 33 };
constexpr uint16_t kEndOfFile = 9;
constexpr int32_t kRecords = 100000;
const std::string kT1 = "C:\\DB1\\T1.vkd";

struct World {
  World() : engine(root) {
    recmgr::testing::pinToOneProcessor();  // the engine inherits it
    std::filesystem::create_directories(root.drive_c() + "/DB1");
    if (!engine.start()) std::abort();
    std::string message;
    if (!vlbackupapi::testing::installWithVcdectl("", "", &message)) std::abort();
    if (RecmgrLibraryStart() != 0) std::abort();
    if (RovaBeginSession(&session, "alice", "pw", "DEMO") != 0) std::abort();
    if (RovaOpenDatabase(session, "C:\\DB1", &database, recmgr::testing::kCreateDictionary, "", "") != 0)
      std::abort();
    if (TableFixtureBase::makeT1() != 0) std::abort();
    std::vector<int32_t> ids(kRecords);
    for (int32_t i = 0; i < kRecords; ++i) ids[size_t(i)] = int32_t((int64_t(i) * 7919) % kRecords);
    if (TableFixtureBase::insertRecords(ids) != 0) std::abort();
  }

  vqwin::testing::TempRoot root;
  vcde::testing::EngineProcess engine;
  uint32_t session = 0;
  uint32_t database = 0;
};

World& world() {
  static World* w = new World;
  return *w;
}

// The bare side: a file of its own on T1, walked with `next` from `first` and
// starting over at the end.
struct BareWalk {
  BareWalk(uint32_t first, uint32_t next, int32_t key) : first(first), next(next), key(key) {
    uint32_t length = 0;
    std::array<uint8_t, 255> name{};
    std::memcpy(name.data(), kT1.data(), kT1.size());
    uint32_t nameLength = uint32_t(kT1.size() + 1);
    if (vcdeID(kOpOpen, position.data(), nullptr, &length, 0, name.data(), &nameLength, 255, 0, id.record()) != 0)
      std::abort();
    if (request(first) != 0) std::abort();
  }
  ~BareWalk() { request(kOpClose); }
  uint16_t request(uint32_t op) {
    uint32_t length = uint32_t(record.size()), keyLength = 255;
    return vcdeID(op, position.data(), record.data(), &length, length, keyBuffer.data(), &keyLength, 255,
                  op == kOpClose ? 0 : key, id.record());
  }
  int32_t step() {
    const uint16_t status = request(next);
    return status == kEndOfFile ? request(first) : status;
  }

  uint32_t first, next;
  int32_t key;
  CClientIdentifier id{4};
  std::array<uint8_t, 128> position{};
  std::array<uint8_t, 255> keyBuffer{};
  std::array<uint8_t, recmgr::testing::kT1RecordLength> record{};
};

void walk(benchmark::State& state, const char* index, uint32_t first, uint32_t next, int32_t key) {
  World& w = world();
  uint32_t table = 0;
  if (RovaOpenTable(w.session, w.database, "T1", 0, 0, &table) != 0 || RovaSetTableIndex(0, table, index) != 0 ||
      RovaMove(0, table, kRecmgrMoveFirst, 0) != 0)
    std::abort();
  BareWalk bare(first, next, key);
  recmgr::testing::interleaved(
      state, 200, 500,
      [&] {
        const int32_t status = RovaMove(0, table, 1, 0);
        return status == kRecmgrNoFurtherEntry ? RovaMove(0, table, kRecmgrMoveFirst, 0) : status;
      },
      [&] { return bare.step(); });
  RovaCloseTable(0, table);
}

void BM_MoveNextByIndexAgainstGetNext(benchmark::State& state) { walk(state, "ByID", kOpGetFirst, kOpGetNext, 0); }
BENCHMARK(BM_MoveNextByIndexAgainstGetNext)->UseRealTime()->Iterations(1)->Repetitions(3);

void BM_MoveNextPhysicalAgainstStepNext(benchmark::State& state) {
  walk(state, "", kOpStepFirst, kOpStepNext, 0);
}
BENCHMARK(BM_MoveNextPhysicalAgainstStepNext)->UseRealTime()->Iterations(1)->Repetitions(3);

void BM_OpenFirstCloseAgainstRequests(benchmark::State& state) {
  World& w = world();
  CClientIdentifier live(4);
  recmgr::testing::interleaved(
      state, 300, 1,
      [&] {
        uint32_t table = 0;
        int32_t failed = RovaOpenTable(w.session, w.database, "T1", 0, 0, &table);
        failed |= RovaMove(0, table, kRecmgrMoveFirst, 0);
        return failed | RovaCloseTable(0, table);
      },
      [&] {
        std::array<uint8_t, 128> position{};
        std::array<uint8_t, 473> statistics{};
        std::array<uint8_t, 255> key{};
        std::array<uint8_t, recmgr::testing::kT1RecordLength> record{};
        std::memcpy(key.data(), kT1.data(), kT1.size());
        uint32_t length = 0, keyLength = uint32_t(kT1.size() + 1);
        int32_t failed =
            vcdeID(kOpOpen, position.data(), nullptr, &length, 0, key.data(), &keyLength, 255, 0, live.record());
        for (int i = 0; i < 2; ++i) {
          length = uint32_t(statistics.size());
          keyLength = 255;
          failed |= vcdeID(kOpStat, position.data(), statistics.data(), &length, length, key.data(), &keyLength, 255,
                           -1, live.record());
        }
        length = uint32_t(record.size());
        failed |= vcdeID(kOpStepFirst, position.data(), record.data(), &length, length, key.data(), &keyLength, 255,
                         -1, live.record());
        length = 0;
        failed |=
            vcdeID(kOpClose, position.data(), nullptr, &length, 0, key.data(), &keyLength, 255, 0, live.record());
        return failed;
      });
}
BENCHMARK(BM_OpenFirstCloseAgainstRequests)->UseRealTime()->Iterations(1)->Repetitions(3);

}  // namespace


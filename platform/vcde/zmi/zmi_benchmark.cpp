// VlGetDbDictionaryPath on a dbnames.cfg of 1,000 databases, through the management
// library and the engine (management frame, the engine's own session, a get-equal on
// the file), against the same library reaching a peer process that answers the same
// frame with SQLite's prepared point query on a table of the same 1,000 rows.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>

#include "platform/vcde/testing/engine_process.h"
#include "platform/vcde/testing/peer_process.h"
#include "platform/vcde/zmi/testing/sqlite_management_peer.h"
#include "platform/vcde/zmi/zmi_api.h"
#include "platform/win32/testing/temp_root.h"

namespace {

constexpr int kDatabases = 1000;

struct World {
  World() : engine(root) {
    if (!engine.start()) std::abort();
    for (int i = 0; i < kDatabases; ++i) {
      std::string name = "DB" + std::to_string(i);
      std::string dictionary = "C:\\DICT\\" + name;
      if (VlCreateDatabase(-1, name.c_str(), dictionary.c_str(), "", 0) != 0) std::abort();
    }
  }
  vqwin::testing::TempRoot root;
  vcde::testing::EngineProcess engine;
};

World& world() {
  static World w;
  return w;
}

void lookupLoop(benchmark::State& state) {
  std::mt19937 random(7);
  char buffer[300];
  for (auto _ : state) {
    std::string name = "DB" + std::to_string(random() % kDatabases);
    uint32_t size = sizeof buffer;
    if (VlGetDbDictionaryPath(-1, name.c_str(), &size, buffer) != 0) {
      state.SkipWithError("look-up failed");
      break;
    }
    benchmark::DoNotOptimize(buffer);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ZmiDictionaryPath(benchmark::State& state) {
  world();
  lookupLoop(state);
}
BENCHMARK(BM_ZmiDictionaryPath)->UseRealTime();

void BM_SqliteDictionaryPath(benchmark::State& state) {
  World& w = world();
  std::string path = w.root.path() + "/sqlite-names.sock";
  std::string database = w.root.path() + "/names.db";
  vcde::zmi::testing::makeSqliteDatabaseNames(database, kDatabases);
  vcde::testing::PeerProcess peer(path, [database](int fd) { vcde::zmi::testing::serveSqliteDatabaseNames(fd, database); });
  std::string engineSocket = std::getenv("VCDE_SOCKET");
  VlStop(0);
  ::setenv("VCDE_SOCKET", path.c_str(), 1);
  if (!peer.ready()) {
    state.SkipWithError("no SQLite peer");
  } else {
    lookupLoop(state);
  }
  VlStop(0);
  ::setenv("VCDE_SOCKET", engineSocket.c_str(), 1);
}
BENCHMARK(BM_SqliteDictionaryPath)->UseRealTime();

}  // namespace

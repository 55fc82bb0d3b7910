// Transactions and long-value chunks through vcdeID, the engine against SQLite (WAL,
// synchronous off) behind the same frames, each in a process of its own, in the same
// run:
// - 1,000 transactions of 10 inserts of 64-byte records with a 16-byte unique key:
//   begin (op 19), the inserts, end (op 20); SQLite runs BEGIN, the inserts, COMMIT.
//   Goal: at most 1.5 times SQLite's time.
// - a 1 MiB long value written in 4 KiB pieces through op 53 (key -2) and read back in
//   the same pieces through op 23 (key -2); SQLite writes and reads the same pieces
//   with its incremental blob I/O. Goal: at most 1.5 times SQLite's time.
// The counters give each side's time and the ratios.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcde/client/vcif_api.h"
#include "platform/vcde/testing/benchmark_client.h"
#include "platform/vcde/ctl/test_records.h"
#include "platform/vcde/store/testing/spec_maker.h"
#include "platform/vcde/testing/engine_process.h"
#include "platform/vcde/testing/peer_process.h"
#include "platform/vcde/testing/sqlite_record_peer.h"
#include "platform/vcde/wire/frame.h"
#include "platform/win32/testing/temp_root.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kTransactions = 1000;
constexpr uint32_t kInsertsPerTransaction = 10;
constexpr uint16_t kRecordLength = 64;
constexpr uint16_t kKeyLength = vcde::ctl::kRecordTagLength;
constexpr uint32_t kLongValue = 1u << 20;
constexpr uint32_t kPiece = 4096;
constexpr uint16_t kFixedPart = 5;
constexpr uint32_t kKeyBuffer = vcde::testing::BenchmarkClient::kKeyBuffer;
constexpr uint32_t kInline = 0x80000000;
// The same names on both sides; the peer takes a name ending in "blobs" as its table
// of variable-length values, any other as its keyed table.
const char kKeyedFile[] = "C:\\bench\\keyed.dat";
const char kBlobFile[] = "C:\\bench\\blobs";

// The create form: record length, pages of 4096, the file flags, and one unique key
// of `keyLength` bytes at the start (none for 0).
std::vector<uint8_t> createForm(uint16_t recordLength, uint16_t fileFlags, uint16_t keyLength) {
  std::vector<std::vector<vcde::store::KeySegment>> keys;
  if (keyLength) keys.push_back({vcde::store::testing::bytewiseSegment(1, keyLength)});
  vcde::store::FileSpec spec = vcde::store::testing::makeSpec(recordLength, 4096, keys);
  spec.fileFlags = fileFlags;
  return spec.serialise();
}

using Client = vcde::testing::BenchmarkClient;

// The engine and the SQLite peer on a root of the benchmark's own.
struct Sides {
  Sides() : engine(root) {
    ::mkdir((root.drive_c() + "/bench").c_str(), 0700);
    peerSocket = root.path() + "/sqlite.sock";
    std::string database = root.path() + "/records.db";
    peer = std::make_unique<vcde::testing::PeerProcess>(
        peerSocket, [database](int fd) { vcde::testing::serveSqliteRecords(fd, database); });
    ready = engine.start() && peer->ready();
  }
  vqwin::testing::TempRoot root;
  vcde::testing::EngineProcess engine;
  std::string peerSocket;
  std::unique_ptr<vcde::testing::PeerProcess> peer;
  bool ready = false;
};

// 1,000 transactions of 10 inserts; the seed keeps each run's keys apart. The time in
// microseconds, or a negative number on a failure.
double runTransactions(Client& client, uint32_t seed) {
  if (client.createAndOpen(kKeyedFile, createForm(kRecordLength, 0, kKeyLength))) return -1;
  Clock::time_point start = Clock::now();
  for (uint32_t t = 0; t < kTransactions; ++t) {
    if (client.transaction(19)) return -2;
    for (uint32_t i = 0; i < kInsertsPerTransaction; ++i) {
      std::vector<uint8_t> record = vcde::ctl::makeRecord(seed, t * kInsertsPerTransaction + i, kRecordLength);
      uint32_t dataLength = kRecordLength, keyLength = kKeyBuffer;
      if (client.call(2, record.data(), &dataLength, kRecordLength, &keyLength, 0)) return -3;
    }
    if (client.transaction(20)) return -4;
  }
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void BM_TransactionsAgainstSqlite(benchmark::State& state) {
  Sides sides;
  if (!sides.ready) {
    state.SkipWithError("no engine or no SQLite peer");
    return;
  }
  double vcde = 0, sqlite = 0;
  uint32_t seed = 1;
  for (auto _ : state) {
    double s, v;
    {
      Client client(sides.peerSocket, 1);
      s = runTransactions(client, seed);
    }
    {
      Client client(sides.engine.socketPath(), 2);
      v = runTransactions(client, seed);
    }
    ++seed;
    if (s < 0 || v < 0) {
      state.SkipWithError(s < 0 ? "SQLite peer failed" : "engine failed");
      return;
    }
    sqlite += s;
    vcde += v;
  }
  double n = double(state.iterations()) * kTransactions;
  state.counters["vcde_transaction_us"] = vcde / n;
  state.counters["sqlite_transaction_us"] = sqlite / n;
  state.counters["transaction_ratio"] = vcde / sqlite;
}
BENCHMARK(BM_TransactionsAgainstSqlite)->Unit(benchmark::kMillisecond)->Iterations(3);

struct ChunkTiming {
  double writeUs = 0;
  double readUs = 0;
};

// A fresh value of the fixed part alone, grown to 1 MiB by 4 KiB writes, then read
// back in the same pieces and checked. 0, or a number naming the failing step.
int runChunks(Client& client, ChunkTiming* timing) {
  if (client.createAndOpen(kBlobFile, createForm(kFixedPart, 0x0001, 0))) return 1;
  std::vector<uint8_t> fixed(kFixedPart, 'f');
  uint32_t dataLength = kFixedPart, keyLength = kKeyBuffer;
  if (client.call(2, fixed.data(), &dataLength, kFixedPart, &keyLength, -1)) return 2;
  std::array<uint8_t, 4> position{};
  dataLength = 4;
  keyLength = 0;
  if (client.call(22, position.data(), &dataLength, 4, &keyLength, 0)) return 3;
  std::vector<uint8_t> buffer(16 + kPiece);
  Clock::time_point start = Clock::now();
  for (uint32_t offset = 0; offset < kLongValue; offset += kPiece) {
    vcde::wire::putU32(buffer.data(), kInline);
    vcde::wire::putU32(buffer.data() + 4, 1);
    vcde::wire::putU32(buffer.data() + 8, kFixedPart + offset);
    vcde::wire::putU32(buffer.data() + 12, kPiece);
    std::memset(buffer.data() + 16, int(offset / kPiece), kPiece);
    dataLength = uint32_t(buffer.size());
    keyLength = 0;
    if (client.call(53, buffer.data(), &dataLength, dataLength, &keyLength, -2)) return 4;
  }
  Clock::time_point written = Clock::now();
  for (uint32_t offset = 0; offset < kLongValue; offset += kPiece) {
    std::memcpy(buffer.data(), position.data(), 4);
    vcde::wire::putU32(buffer.data() + 4, kInline);
    vcde::wire::putU32(buffer.data() + 8, 1);
    vcde::wire::putU32(buffer.data() + 12, kFixedPart + offset);
    vcde::wire::putU32(buffer.data() + 16, kPiece);
    dataLength = 20;
    keyLength = 0;
    if (client.call(23, buffer.data(), &dataLength, kPiece, &keyLength, -2)) return 5;
    if (dataLength != kPiece || buffer[kPiece - 1] != uint8_t(offset / kPiece)) return 6;
  }
  timing->writeUs += std::chrono::duration<double, std::micro>(written - start).count();
  timing->readUs += std::chrono::duration<double, std::micro>(Clock::now() - written).count();
  return 0;
}

void BM_LongValueChunksAgainstSqlite(benchmark::State& state) {
  Sides sides;
  if (!sides.ready) {
    state.SkipWithError("no engine or no SQLite peer");
    return;
  }
  ChunkTiming vcde, sqlite;
  for (auto _ : state) {
    int s, v;
    {
      Client client(sides.peerSocket, 1);
      s = runChunks(client, &sqlite);
    }
    {
      Client client(sides.engine.socketPath(), 2);
      v = runChunks(client, &vcde);
    }
    if (s || v) {
      state.SkipWithError(("step " + std::to_string(s ? s : v) + (s ? " of the SQLite peer" : " of the engine") +
                           " failed").c_str());
      return;
    }
  }
  double n = double(state.iterations());
  state.counters["vcde_write_ms"] = vcde.writeUs / n / 1000;
  state.counters["sqlite_write_ms"] = sqlite.writeUs / n / 1000;
  state.counters["vcde_read_ms"] = vcde.readUs / n / 1000;
  state.counters["sqlite_read_ms"] = sqlite.readUs / n / 1000;
  state.counters["write_ratio"] = vcde.writeUs / sqlite.writeUs;
  state.counters["read_ratio"] = vcde.readUs / sqlite.readUs;
  state.counters["ratio"] = (vcde.writeUs + vcde.readUs) / (sqlite.writeUs + sqlite.readUs);
}
BENCHMARK(BM_LongValueChunksAgainstSqlite)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

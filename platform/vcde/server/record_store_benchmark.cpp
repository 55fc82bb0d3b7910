// Variable-length records through vcdeID, the engine against SQLite (WAL, synchronous
// off, a table with an INTEGER PRIMARY KEY and a BLOB) behind the same frames, each in
// a process of its own, in the same run: 10,000 inserts of 2,053-byte records (a
// 5-byte fixed part, file flag 0x01, pages of 512) with the position of each (op 22),
// then 10,000 get-direct reads (op 23) at those positions in random order. Goal: each
// at most 1.5 times SQLite's time; the counters give each side's time per request and
// the ratios. Apart from engine_benchmark, so that it runs without that one's fill of
// 100,000 records.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/vcde/client/vcif_api.h"
#include "platform/vcde/testing/benchmark_client.h"
#include "platform/vcde/testing/engine_process.h"
#include "platform/vcde/testing/peer_process.h"
#include "platform/vcde/testing/sqlite_record_peer.h"
#include "platform/vcde/wire/frame.h"
#include "platform/win32/testing/temp_root.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kRecords = 10000;
constexpr uint32_t kRecordLength = 2053;
constexpr uint16_t kFixedPart = 5;
constexpr uint16_t kPageSize = 512;
constexpr uint16_t kVariableRecords = 0x0001;
constexpr uint32_t kCreateFormLength = 473;
constexpr uint32_t kKeyBuffer = vcde::testing::BenchmarkClient::kKeyBuffer;
// The same name on both sides, so both get the same frames; the peer takes a name
// ending in "blobs" as its table of variable-length values.
const char kFile[] = "C:\\bench\\blobs";

// The create request's 473 bytes: record length, page size, no keys, version 0 (the
// engine's default format), the file flags.
std::vector<uint8_t> createForm() {
  std::vector<uint8_t> form(kCreateFormLength, 0);
  vcde::wire::putU16(form.data(), kFixedPart);
  vcde::wire::putU16(form.data() + 2, kPageSize);
  vcde::wire::putU16(form.data() + 10, kVariableRecords);
  return form;
}

// Record i: its number in the first 4 bytes, then a pattern of it.
std::vector<uint8_t> recordOf(uint32_t i) {
  std::vector<uint8_t> record(kRecordLength);
  for (uint32_t b = 0; b < kRecordLength; ++b) record[b] = uint8_t(i * 31 + b);
  vcde::wire::putU32(record.data(), i);
  return record;
}

using Client = vcde::testing::BenchmarkClient;

struct Timing {
  double insertUs = 0;
  double readUs = 0;
};

// One side's run: a fresh file, the inserts (timed) with a get position after each
// (not timed), the reads (timed). 0 on success, else the failing status, with `what`
// naming the request.
uint16_t runSide(Client& client, std::mt19937& random, Timing* timing, std::string* what) {
  auto failed = [what](const char* request, uint16_t status) {
    *what = request;
    return status;
  };
  if (uint16_t s = client.createAndOpen(kFile, createForm())) return failed("create and open", s);
  std::vector<std::array<uint8_t, 4>> positions(kRecords);
  Clock::duration inserting{};
  for (uint32_t i = 0; i < kRecords; ++i) {
    std::vector<uint8_t> record = recordOf(i);
    uint32_t dataLength = kRecordLength, keyLength = kKeyBuffer;
    Clock::time_point start = Clock::now();
    uint16_t s = client.call(2, record.data(), &dataLength, kRecordLength, &keyLength, -1);
    inserting += Clock::now() - start;
    if (s) return failed("insert", s);
    dataLength = 4;
    keyLength = 0;
    if (uint16_t p = client.call(22, positions[i].data(), &dataLength, 4, &keyLength, 0)) {
      return failed("get position", p);
    }
  }
  std::vector<uint32_t> order(kRecords);
  for (uint32_t i = 0; i < kRecords; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), random);
  std::vector<uint8_t> buffer(kRecordLength);
  Clock::time_point start = Clock::now();
  for (uint32_t i : order) {
    std::memcpy(buffer.data(), positions[i].data(), 4);
    uint32_t dataLength = kRecordLength, keyLength = kKeyBuffer;
    uint16_t s = client.call(23, buffer.data(), &dataLength, kRecordLength, &keyLength, -1);
    if (s) return failed("get direct", s);
    if (dataLength != kRecordLength || vcde::wire::getU32(buffer.data()) != i) return failed("get direct (content)", 2);
  }
  Clock::duration reading = Clock::now() - start;
  timing->insertUs += std::chrono::duration<double, std::micro>(inserting).count() / kRecords;
  timing->readUs += std::chrono::duration<double, std::micro>(reading).count() / kRecords;
  return 0;
}

void BM_VariableRecordsAgainstSqlite(benchmark::State& state) {
  vqwin::testing::TempRoot root;
  ::mkdir((root.drive_c() + "/bench").c_str(), 0700);
  vcde::testing::EngineProcess engine(root);
  std::string peerSocket = root.path() + "/sqlite.sock", database = root.path() + "/records.db";
  vcde::testing::PeerProcess peer(peerSocket, [database](int fd) { vcde::testing::serveSqliteRecords(fd, database); });
  if (!engine.start() || !peer.ready()) {
    state.SkipWithError("no engine or no SQLite peer");
    return;
  }
  Timing vcde, sqlite;
  std::string engineFailure;
  std::mt19937 random(11);
  for (auto _ : state) {
    std::string what;
    {
      Client client(peerSocket, 1);
      if (uint16_t s = runSide(client, random, &sqlite, &what)) {
        state.SkipWithError(("SQLite peer: " + what + " answered " + std::to_string(s)).c_str());
        return;
      }
    }
    if (engineFailure.empty()) {
      Client client(engine.socketPath(), 2);
      if (uint16_t s = runSide(client, random, &vcde, &what)) engineFailure = what + " answered " + std::to_string(s);
    }
  }
  double n = double(state.iterations());
  state.counters["sqlite_insert_us"] = sqlite.insertUs / n;
  state.counters["sqlite_get_direct_us"] = sqlite.readUs / n;
  // An engine without variable-length records still lets the peer's side be measured.
  if (!engineFailure.empty()) {
    state.SetLabel("engine: " + engineFailure);
    return;
  }
  state.counters["vcde_insert_us"] = vcde.insertUs / n;
  state.counters["vcde_get_direct_us"] = vcde.readUs / n;
  state.counters["insert_ratio"] = vcde.insertUs / sqlite.insertUs;
  state.counters["get_direct_ratio"] = vcde.readUs / sqlite.readUs;
}
BENCHMARK(BM_VariableRecordsAgainstSqlite)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

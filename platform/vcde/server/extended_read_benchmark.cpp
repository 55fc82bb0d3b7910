// Extended reads in process: op 36 with a one-term filter (type equals "O", every
// second record) over 100,000 records of 64 bytes in the order of their unique key, 60
// records to a reply, through the dispatcher, against SQLite (WAL, synchronous off)
// stepping a prepared SELECT with the same condition over the same rows in rowid
// order and copying each accepted row out as the reply does. Goal: at most 2 times
// SQLite's time per record examined; the counters give each side's time per record
// and the ratio.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "platform/vcde/server/testing/extended_descriptor_maker.h"
#include "platform/vcde/server/testing/scratch_dispatcher.h"
#include "platform/vcde/store/file_spec.h"
#include "platform/vcde/store/testing/spec_maker.h"
#include "platform/vcde/wire/frame.h"

namespace {

using namespace vcde;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kRecords = 100000;
constexpr uint16_t kLength = 64;
constexpr uint16_t kTypeAt = 4;
constexpr uint16_t kPerReply = 60;
// 2 + 60 * (6 + 64) = 4,202 bytes, exactly 60 records, so a full reply ends on the records wanted
// and not for lack of room.
constexpr uint32_t kRoom = 2 + kPerReply * (6 + kLength);
const char kPath[] = "C:\\data\\filtered.dat";

// Alternating ids make both sides examine two records for each one accepted, 50,000 in all.
bool isObject(uint32_t id) { return id % 2 == 0; }

std::vector<uint8_t> recordOf(uint32_t id) {
  std::vector<uint8_t> r(kLength);
  for (uint32_t b = 0; b < kLength; ++b) r[b] = uint8_t(id * 13 + b);
  // The id and the type byte go in after the filler, which would otherwise overwrite them.
  wire::putU32(r.data(), id);
  r[kTypeAt] = isObject(id) ? 'O' : 'X';
  return r;
}

struct Engine : server::testing::ScratchDispatcher {
  Block cursor{};
  // Descriptors built once, so the timed passes do not pay for building them.
  std::vector<uint8_t> first, next;

  bool fill() {
    store::FileSpec spec =
        store::testing::makeSpec(kLength, 4096, {{store::testing::keySegment(1, 4, store::kKeyTypeUnsignedBinary)}});
    uint16_t status = 0;
    call(14, -1, spec.serialise(), 0, &status);
    if (status != 0) return false;
    cursor = call(0, 0, {}, 0, &status).positionBlock;
    // The status carries through the loop: the first failure stops the filling and makes the
    // function return false.
    for (uint32_t id = 0; id < kRecords && status == 0; ++id) call(2, 0, recordOf(id), kLength, &status);
    server::testing::ExtendedRequest r;
    // The pass starts with the cursor on record 0, which matches, so the first read must include
    // the current record. Later reads must not, or the last record of each reply would be counted
    // twice.
    r.signature = "UC";
    r.terms = {server::testing::FilterTerm{0, 1, kTypeAt, 1, 0, {'O'}, {}}};
    r.wanted = kPerReply;
    r.fields = {{kLength, 0}};
    first = r.bytes();
    r.signature = "EG";
    next = r.bytes();
    return status == 0;
  }

  server::EngineRequest call(uint32_t op, int32_t key, std::vector<uint8_t> data, uint32_t room, uint16_t* status) {
    return ScratchDispatcher::call(op, key, cursor, std::move(data), room, server::testing::nameOf(kPath), status);
  }

  // One pass over every record; the records accepted.
  uint32_t pass() {
    uint16_t status = 0;
    call(12, 0, {}, kLength, &status);
    uint32_t accepted = 0;
    server::EngineRequest reply = call(36, 0, first, kRoom, &status);
    for (;;) {
      // Added before the status is tested, because the reply that meets the end still carries
      // records: 50,000 is 833 replies of 60 and a last one of 20.
      accepted += wire::getU16(reply.data.data());
      if (status != 0) return accepted;
      reply = call(36, 0, next, kRoom, &status);
    }
  }
};

struct Sqlite {
  sqlite3* db = nullptr;
  sqlite3_stmt* select = nullptr;
  std::vector<uint8_t> reply = std::vector<uint8_t>(kRoom);

  ~Sqlite() {
    // The statement goes first, since sqlite3_close refuses a connection with open statements.
    // Both calls accept null, so a fill that failed early is cleaned up too.
    sqlite3_finalize(select);
    sqlite3_close(db);
  }

  bool fill(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
    const char* setup =
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;"
        "CREATE TABLE t(id INTEGER PRIMARY KEY, type TEXT, body BLOB);";
    if (sqlite3_exec(db, setup, nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    // One transaction around all the inserts; otherwise each would commit by itself.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?, ?)", -1, &insert, nullptr);
    for (uint32_t id = 0; id < kRecords; ++id) {
      std::vector<uint8_t> r = recordOf(id);
      sqlite3_bind_int64(insert, 1, id);
      sqlite3_bind_text(insert, 2, isObject(id) ? "O" : "X", 1, SQLITE_STATIC);
      // SQLite copies the bytes because `r` ends with the iteration while the binding stays. The
      // type is a literal and needs no copy.
      sqlite3_bind_blob(insert, 3, r.data(), int(r.size()), SQLITE_TRANSIENT);
      if (sqlite3_step(insert) != SQLITE_DONE) return false;
      // A statement must be reset before its parameters can be bound again.
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    return sqlite3_prepare_v2(db, "SELECT id, body FROM t WHERE type = 'O' ORDER BY id", -1, &select, nullptr) ==
           SQLITE_OK;
  }

  // One pass, the accepted rows copied into a reply-sized buffer 60 at a time.
  uint32_t pass() {
    uint32_t accepted = 0;
    size_t at = 2;
    while (sqlite3_step(select) == SQLITE_ROW) {
      // Going back to the start every 60 rows keeps the writes within kRoom, and `at` skips the
      // two count bytes as the engine's reply does.
      if (accepted % kPerReply == 0) at = 2;
      uint32_t id = uint32_t(sqlite3_column_int64(select, 0));
      const void* body = sqlite3_column_blob(select, 1);
      int bytes = sqlite3_column_bytes(select, 1);
      wire::putU16(reply.data() + at, uint16_t(bytes));
      wire::putU32(reply.data() + at + 2, id);
      // The blob pointer is valid only until the next step, so the row is copied now.
      std::memcpy(reply.data() + at + 6, body, size_t(bytes));
      at += 6 + size_t(bytes);
      ++accepted;
    }
    // Rewinds the statement so that the next pass starts at the first row.
    sqlite3_reset(select);
    return accepted;
  }
};

void BM_ExtendedReadAgainstSqlite(benchmark::State& state) {
  Engine engine;
  // Declared after the engine and so destroyed before it, closing the database while the engine's
  // directory object still exists.
  Sqlite sqlite;
  if (!engine.fill() || !sqlite.fill(engine.root.path() + "/filtered.sqlite")) {
    state.SkipWithError("could not fill both sides");
    return;
  }
  double engineNs = 0, sqliteNs = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    uint32_t a = sqlite.pass();
    Clock::time_point middle = Clock::now();
    uint32_t b = engine.pass();
    Clock::time_point end = Clock::now();
    // Unequal counts would mean that the two sides did different work, and the times could not be
    // compared.
    if (a != kRecords / 2 || b != kRecords / 2) {
      state.SkipWithError(("accepted " + std::to_string(a) + " and " + std::to_string(b)).c_str());
      return;
    }
    // Divided by the records examined, not by the half accepted.
    sqliteNs += std::chrono::duration<double, std::nano>(middle - start).count() / kRecords;
    engineNs += std::chrono::duration<double, std::nano>(end - middle).count() / kRecords;
  }
  double n = double(state.iterations());
  state.counters["sqlite_ns_per_record"] = sqliteNs / n;
  state.counters["vcde_ns_per_record"] = engineNs / n;
  // Taken from the totals, as the number of iterations cancels out.
  state.counters["ratio"] = engineNs / sqliteNs;
}
// Each iteration is a full pass on both sides; the filling is done once, outside the timed loop.
BENCHMARK(BM_ExtendedReadAgainstSqlite)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// Keyed access of the store against its peers, in the same run, over the same 100,000
// records (u32 id, type 14, as key 0; a 16-byte case-insensitive string as key 1):
// - random get equal on the string key through RecordFile, against SQLite's prepared
//   point query on a COLLATE NOCASE index (goal: at most 1.5 times its time) and
//   LMDB's mdb_get on keys folded beforehand (its ratio reported); the counters
//   "ratio_to_sqlite" and "ratio_to_lmdb";
// - op 31 building the string index over the records, against SQLite's CREATE INDEX
//   on the same table (goal: at most 2 times); the counter "ratio_to_sqlite".
// Each side reads and writes on the same disk (the temporary root); every probe
// delivers its record.
#include <benchmark/benchmark.h>
#include <lmdb.h>
#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/vcde/store/record_file.h"
#include "platform/vcde/store/testing/spec_maker.h"
#include "platform/win32/testing/temp_root.h"

namespace vcde::store {
namespace {

using Clock = std::chrono::steady_clock;
using testing::keySegment;
using testing::makeSpec;

constexpr uint32_t kRecords = 100000;
// The layout is 4 bytes of id, 16 of name and 12 that stay zero.
constexpr uint16_t kRecordLength = 32;
// A zero-based offset into the record. Key segments take one-based positions, hence the + 1
// wherever it goes into keySegment.
constexpr size_t kNameAt = 4;
constexpr size_t kNameBytes = 16;
constexpr size_t kProbes = 2000;

// LMDB compares plain bytes here, so stored keys and probes must both pass through this function
// or they would not meet. The cast keeps a negative char out of std::tolower, where it would be
// undefined.
std::string folded(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The three stores over the same rows, made once for all benchmarks of the run.
class Peers {
 public:
  // The first call builds the stores, and the benchmarks make it before their timing loops, so the
  // setup is not measured.
  static Peers& instance() {
    static Peers peers;
    return peers;
  }

  bool ready() const { return ready_; }
  RecordFile& file() { return *file_; }
  sqlite3* db() { return db_; }
  MDB_env* env() { return env_; }
  MDB_dbi dbi() const { return dbi_; }
  const std::vector<std::string>& names() const { return names_; }

 private:
  // A constructor has no return value, so a failed setup is kept in ready_, which a benchmark must
  // check before it touches a store.
  Peers() { ready_ = make(); }

  bool make() {
    // The fixed seed gives the same names in each run. They are made first because the three
    // stores are filled from names_.
    std::mt19937 random(31);
    for (uint32_t i = 0; i < kRecords; ++i) {
      std::string name(kNameBytes, ' ');
      for (char& c : name) c = char((random() % 2 ? 'a' : 'A') + random() % 26);
      names_.push_back(name);
    }
    std::string path = root_.path() + "/keys.dat";
    FileSpec spec = makeSpec(kRecordLength, 4096,
                             {{keySegment(1, 4, kKeyTypeUnsignedBinary)},
                              {keySegment(kNameAt + 1, kNameBytes, kKeyTypeString, kSegmentCaseInsensitive)}},
                             {false, true});
    if (RecordFile::create(path, spec, CreateMode::kOverwrite) != kStatusSuccess) return false;
    if (RecordFile::open(path, &file_) != kStatusSuccess) return false;
    std::vector<uint8_t> record(kRecordLength, 0);
    for (uint32_t i = 0; i < kRecords; ++i) {
      // One buffer serves for all the records: id and name are overwritten per row, the tail stays
      // zero.
      testing::putInteger(record, 0, 4, i);
      std::memcpy(record.data() + kNameAt, names_[i].data(), kNameBytes);
      if (file_->insert(record, -1, nullptr) != kStatusSuccess) return false;
    }
    return makeSqlite() && makeLmdb();
  }

  bool makeSqlite() {
    if (sqlite3_open((root_.path() + "/keys.sqlite").c_str(), &db_) != SQLITE_OK) return false;
    // The column's NOCASE collation passes to t_name, so a plain "name = ?" ignores case and can
    // use the index.
    const char* setup =
        "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT COLLATE NOCASE, rest BLOB);"
        "CREATE INDEX t_name ON t(name);";
    if (sqlite3_exec(db_, setup, nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    // One transaction spans the inserts; otherwise each would commit on its own, which makes the
    // setup far slower.
    sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db_, "INSERT INTO t VALUES(?, ?, ?)", -1, &insert, nullptr);
    // 32 - 4 - 16 = 12 zero bytes, so a row carries the same data as the record in the other
    // stores.
    const uint8_t rest[kRecordLength - kNameAt - kNameBytes] = {};
    for (uint32_t i = 0; i < kRecords; ++i) {
      sqlite3_bind_int64(insert, 1, i);
      // SQLITE_STATIC makes SQLite use the bytes in place, which holds because names_ and rest
      // outlive the step.
      sqlite3_bind_text(insert, 2, names_[i].data(), int(kNameBytes), SQLITE_STATIC);
      sqlite3_bind_blob(insert, 3, rest, sizeof rest, SQLITE_STATIC);
      if (sqlite3_step(insert) != SQLITE_DONE) return false;
      // The statement must be reset before it can take new bindings and run again.
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    return sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  }

  bool makeLmdb() {
    // The map size, 1 GiB here, is the upper limit of the database; a put beyond it fails.
    if (mdb_env_create(&env_) != 0 || mdb_env_set_mapsize(env_, size_t(1) << 30) != 0) return false;
    // With flags 0 the path names a folder, so LMDB puts its own files beside keys.dat and
    // keys.sqlite.
    if (mdb_env_open(env_, root_.path().c_str(), 0, 0600) != 0) return false;
    MDB_txn* txn = nullptr;
    // A null name opens the unnamed main database, which needs no mdb_env_set_maxdbs. The handle
    // stays usable after the commit, so the probes share it.
    if (mdb_txn_begin(env_, nullptr, 0, &txn) != 0 || mdb_dbi_open(txn, nullptr, 0, &dbi_) != 0) return false;
    std::vector<uint8_t> record(kRecordLength, 0);
    for (uint32_t i = 0; i < kRecords; ++i) {
      // Just the key is folded; the value keeps the name in its stored case, as the other two
      // stores do.
      std::string key = folded(names_[i]);
      testing::putInteger(record, 0, 4, i);
      std::memcpy(record.data() + kNameAt, names_[i].data(), kNameBytes);
      MDB_val k{key.size(), key.data()}, v{record.size(), record.data()};
      if (mdb_put(txn, dbi_, &k, &v, 0) != 0) return false;
    }
    return mdb_txn_commit(txn) == 0;
  }

  // Members are destroyed in reverse order, so being declared first keeps the folder until file_
  // is closed.
  vqwin::testing::TempRoot root_;
  std::unique_ptr<RecordFile> file_;
  sqlite3* db_ = nullptr;
  MDB_env* env_ = nullptr;
  MDB_dbi dbi_ = 0;
  std::vector<std::string> names_;
  bool ready_ = false;
};

// Time per operation: 3 ms over 2,000 gets are 1,500 ns.
double nanosPer(Clock::duration d, double count) { return std::chrono::duration<double, std::nano>(d).count() / count; }

// An iteration sends the same probes through one store after the other and adds up three separate
// times, so the ratios compare work done under the same conditions.
void BM_GetEqualOnACaseInsensitiveKey(benchmark::State& state) {
  Peers& peers = Peers::instance();
  if (!peers.ready()) {
    state.SkipWithError("setup");
    return;
  }
  // Probes in other cases than stored: the case-insensitive search must fold them.
  std::mt19937 random(5);
  std::vector<std::string> probes, foldedProbes;
  for (size_t i = 0; i < kProbes; ++i) {
    std::string name = peers.names()[random() % kRecords];
    for (char& c : name) c = char(random() % 2 ? std::toupper(static_cast<unsigned char>(c)) : std::tolower(static_cast<unsigned char>(c)));
    probes.push_back(name);
    foldedProbes.push_back(folded(name));
  }
  sqlite3_stmt* query = nullptr;
  // Prepared once outside the loop, so a probe pays for bind, step and reset but not for parsing
  // SQL.
  sqlite3_prepare_v2(peers.db(), "SELECT id, name, rest FROM t WHERE name = ?", -1, &query, nullptr);
  std::vector<uint8_t> buffer(kRecordLength);
  GetResult result;
  Clock::duration engine{}, sqlite{}, lmdb{};
  // Misses are gathered here and reported after the loop, since a run with a missed probe would
  // compare unequal work.
  bool ok = true;
  for (auto _ : state) {
    auto start = Clock::now();
    for (const std::string& probe : probes) {
      std::span<const uint8_t> key(reinterpret_cast<const uint8_t*>(probe.data()), probe.size());
      ok &= peers.file().get(KeyOp::kEqual, 1, key, nullptr, buffer, &result) == kStatusSuccess;
    }
    auto afterEngine = Clock::now();
    for (const std::string& probe : probes) {
      sqlite3_bind_text(query, 1, probe.data(), int(probe.size()), SQLITE_STATIC);
      ok &= sqlite3_step(query) == SQLITE_ROW;
      buffer[0] = uint8_t(sqlite3_column_int64(query, 0));
      // The column pointers are valid just until the statement is stepped or reset, so the copies
      // come before sqlite3_reset.
      std::memcpy(buffer.data() + kNameAt, sqlite3_column_text(query, 1), kNameBytes);
      std::memcpy(buffer.data() + kNameAt + kNameBytes, sqlite3_column_blob(query, 2), size_t(sqlite3_column_bytes(query, 2)));
      sqlite3_reset(query);
    }
    auto afterSqlite = Clock::now();
    // One read transaction covers the whole batch; its begin and end count towards LMDB's time.
    MDB_txn* txn = nullptr;
    mdb_txn_begin(peers.env(), nullptr, MDB_RDONLY, &txn);
    for (const std::string& probe : foldedProbes) {
      MDB_val k{probe.size(), const_cast<char*>(probe.data())}, v;
      ok &= mdb_get(txn, peers.dbi(), &k, &v) == 0;
      // mdb_get returns a pointer into the map, so this copy is what delivers the record, and it
      // must come before the transaction ends.
      std::memcpy(buffer.data(), v.mv_data, v.mv_size);
    }
    mdb_txn_abort(txn);
    auto end = Clock::now();
    engine += afterEngine - start;
    sqlite += afterSqlite - afterEngine;
    lmdb += end - afterSqlite;
  }
  sqlite3_finalize(query);
  if (!ok) state.SkipWithError("a probe missed");
  // The gets per store: iterations times 2,000 probes.
  double n = double(state.iterations() * kProbes);
  state.counters["engine_ns"] = nanosPer(engine, n);
  state.counters["sqlite_ns"] = nanosPer(sqlite, n);
  state.counters["lmdb_ns"] = nanosPer(lmdb, n);
  state.counters["ratio_to_sqlite"] = nanosPer(engine, n) / nanosPer(sqlite, n);
  state.counters["ratio_to_lmdb"] = nanosPer(engine, n) / nanosPer(lmdb, n);
}
// The library's own time per iteration covers 2,000 probes in three stores; the cost of one get is
// in the counters.
BENCHMARK(BM_GetEqualOnACaseInsensitiveKey);

void BM_CreateIndexOverTheRecords(benchmark::State& state) {
  Peers& peers = Peers::instance();
  if (!peers.ready()) {
    state.SkipWithError("setup");
    return;
  }
  KeySegment name = keySegment(kNameAt + 1, kNameBytes, kKeyTypeString,
                               kSegmentCaseInsensitive | kSegmentDuplicates | kSegmentModifiable);
  Clock::duration engine{}, sqlite{};
  bool ok = true;
  for (auto _ : state) {
    auto start = Clock::now();
    // Keys 0 and 1 exist already, so the new index is number 2.
    ok &= peers.file().createIndex(2, {name}, {}) == kStatusSuccess;
    auto afterEngine = Clock::now();
    ok &= sqlite3_exec(peers.db(), "CREATE INDEX t_name2 ON t(name COLLATE NOCASE)", nullptr, nullptr, nullptr) ==
          SQLITE_OK;
    auto afterSqlite = Clock::now();
    engine += afterEngine - start;
    sqlite += afterSqlite - afterEngine;
    // The drops restore the state the next iteration needs, as a second CREATE INDEX t_name2 would
    // fail. Pausing keeps them out of the library's time; engine and sqlite are already taken.
    state.PauseTiming();
    ok &= peers.file().dropIndex(2) == kStatusSuccess;
    ok &= sqlite3_exec(peers.db(), "DROP INDEX t_name2", nullptr, nullptr, nullptr) == SQLITE_OK;
    state.ResumeTiming();
  }
  if (!ok) state.SkipWithError("create or drop failed");
  double n = double(state.iterations());
  state.counters["engine_ms"] = nanosPer(engine, n) / 1e6;
  state.counters["sqlite_ms"] = nanosPer(sqlite, n) / 1e6;
  state.counters["ratio_to_sqlite"] = nanosPer(engine, n) / nanosPer(sqlite, n);
}
BENCHMARK(BM_CreateIndexOverTheRecords)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vcde::store

// Opening databases against their bare peers, to the same engine stand-in in one run,
// interleaved: a first open and close of the registered "DB1" through RovaOpenDatabase
// and RovaCloseDatabase against the same requests (as the engine's trace records them)
// through bare vcdeID with a live identity (goal: at most 1.2); and a shared open and
// close, which sends no request, against RecmgrResolvePath of the same text alone
// (goal: at most 2); and a table-list cursor over 1,000 tables made, read (column 9 of
// every row) and closed through the exports, against SQLite in process preparing,
// stepping and finalizing "SELECT name FROM sqlite_schema" over 1,000 tables (goal: at
// most 2). Each reports both times per round and their ratio.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "backup/api/testing/vcdectl_install.h"
#include "platform/vcde/client/vcif_api.h"
#include "platform/vcde/testing/engine_process.h"
#include "platform/win32/testing/temp_root.h"
#include "recmgr/client_identifier.h"
#include "recmgr/dict/table_info.h"
#include "recmgr/dict/tables.h"
#include "recmgr/handle_table.h"
#include "recmgr/library_start.h"
#include "recmgr/path_resolver.h"
#include "recmgr/recmgr_database.h"
#include "recmgr/rova_api.h"
#include "recmgr/testing/interleaved_benchmark.h"

namespace {

const std::string kRegistry = "C:\\KORDB\\dbnames\\dbnames.cfg";
constexpr char kOwner[] = "__NS____";
constexpr int32_t kCreateDictionary = 0x1000000;

enum : uint32_t {
  kOpOpen = 0, kOpClose = 1, kOpGetEqual = 5, kOpQuery = 14, kOpStat = 15, kOpStepNext = 24, kOpStop = 25,
  kOpReset = 28, kOpStepFirst = 33,
};
constexpr int32_t kKeyQuery = -126;
constexpr uint16_t kEndOfFile = 9, kFileNotFound = 12;

uint16_t call(uint32_t op, uint8_t* position, void* data, uint32_t dataLength, const std::string& key,
              int32_t keyNumber, uint8_t* clientRecord) {
  std::array<uint8_t, 255> keyBuffer{};
  std::memcpy(keyBuffer.data(), key.data(), std::min<size_t>(key.size(), 254));
  uint32_t length = dataLength;
  uint32_t keyLength = key.empty() ? 0 : uint32_t(key.size() + 1);
  return vcdeID(op, position, data, &length, dataLength, keyBuffer.data(), &keyLength, 255, keyNumber, clientRecord);
}

struct World {
  World() : engine(root) {
    recmgr::testing::pinToOneProcessor();  // the engine inherits it
    std::filesystem::create_directories(root.drive_c() + "/DB1");
    if (!engine.start()) std::abort();
    std::string message;
    if (!vlbackupapi::testing::installWithVcdectl("", "", &message)) std::abort();
    if (RecmgrLibraryStart() != 0) std::abort();
    // A live application session: with it the client interface stays connected
    // between calls, as the bare side's stays with its live identity.
    if (RovaBeginSession(&session, "alice", "pw", "DEMO") != 0) std::abort();
    if (SQLAddDatabaseName("DB1", nullptr, 6, "C:\\DB1", 6, "C:\\DB1") != 0) std::abort();
    uint32_t database = 0;
    if (RovaOpenDatabase(session, "DB1", &database, kCreateDictionary, "", "") != 0) std::abort();
    RovaCloseDatabase(0, database);
    std::array<uint8_t, 128> position{};
    if (call(kOpReset, position.data(), nullptr, 0, "", 0, liveId.record()) != 0) std::abort();
  }

  // The requests of a first open and close of "DB1": the registry's look-up, the two
  // internal sessions, file.ddf's open, statistics and rows, the security marker, the
  // four optional files (missing) and the close.
  int32_t bare() {
    CClientIdentifier registry(0), transactions(0), files(0);
    std::array<uint8_t, 128> none{}, names{}, ddf{}, optional{};
    std::array<uint8_t, 799> record{};
    std::array<uint8_t, 473> statistics{};
    std::array<uint8_t, 97> row{};
    std::array<uint8_t, 10> queried{};
    char owner[sizeof kOwner];
    std::memcpy(owner, kOwner, sizeof kOwner);
    int32_t failed = call(kOpReset, none.data(), nullptr, 0, "", 0, registry.record());
    failed |= call(kOpOpen, names.data(), owner, sizeof owner, kRegistry, 0, registry.record());
    failed |= call(kOpStat, names.data(), statistics.data(), uint32_t(statistics.size()), "", -1, registry.record());
    std::string padded = "DB1" + std::string(17, ' ');
    std::array<uint8_t, 255> key{};
    std::memcpy(key.data(), padded.data(), 20);
    uint32_t length = uint32_t(record.size()), keyLength = 20;
    failed |= vcdeID(kOpGetEqual, names.data(), record.data(), &length, length, key.data(), &keyLength, 255, 0,
                     registry.record());
    failed |= call(kOpStop, names.data(), nullptr, 0, "", 0, registry.record());
    call(kOpStop, none.data(), nullptr, 0, "", 0, registry.record());
    failed |= call(kOpReset, none.data(), nullptr, 0, "", 0, transactions.record());
    failed |= call(kOpReset, none.data(), nullptr, 0, "", 0, files.record());
    failed |= call(kOpQuery, none.data(), queried.data(), uint32_t(queried.size()), "C:\\DB1\\file.ddf", kKeyQuery,
                   transactions.record());
    failed |= call(kOpOpen, ddf.data(), owner, sizeof owner, "C:\\DB1\\file.ddf", 0, transactions.record());
    failed |= call(kOpStat, ddf.data(), statistics.data(), uint32_t(statistics.size()), "", -1, transactions.record());
    uint16_t step = call(kOpStepFirst, ddf.data(), row.data(), uint32_t(row.size()), "", 0, transactions.record());
    while (step == 0) step = call(kOpStepNext, ddf.data(), row.data(), uint32_t(row.size()), "", 0, transactions.record());
    failed |= step != kEndOfFile;
    failed |= call(kOpStat, ddf.data(), statistics.data(), uint32_t(statistics.size()), "", -1, transactions.record());
    failed |= call(kOpQuery, none.data(), queried.data(), uint32_t(queried.size()), "C:\\DB1\\file.ddf", kKeyQuery,
                   files.record());
    for (const char* file : {"C:\\DB1\\user.ddf", "C:\\DB1\\view.ddf", "C:\\DB1\\proc.ddf", "C:\\DB1\\depend.ddf"}) {
      failed |= call(kOpQuery, none.data(), queried.data(), uint32_t(queried.size()), file, kKeyQuery,
                     transactions.record()) != kFileNotFound;
      call(kOpClose, optional.data(), nullptr, 0, "", 0, transactions.record());
    }
    failed |= call(kOpClose, ddf.data(), nullptr, 0, "", 0, transactions.record());
    call(kOpStop, none.data(), nullptr, 0, "", 0, transactions.record());
    call(kOpStop, none.data(), nullptr, 0, "", 0, files.record());
    return failed;
  }

  vqwin::testing::TempRoot root;
  vcde::testing::EngineProcess engine;
  uint32_t session = 0;
  CClientIdentifier liveId{0};
};

World& world() {
  static World* w = new World;
  return *w;
}

int32_t openAndClose(uint32_t session) {
  uint32_t database = 0;
  int32_t status = RovaOpenDatabase(session, "DB1", &database, 0, "", "");
  return status | RovaCloseDatabase(0, database);
}

void BM_FirstOpenAgainstBareRequests(benchmark::State& state) {
  World& w = world();
  recmgr::testing::interleaved(state, 300, 1, [&] { return openAndClose(w.session); }, [&] { return w.bare(); });
}
BENCHMARK(BM_FirstOpenAgainstBareRequests)->UseRealTime()->Iterations(1)->Repetitions(3);

void BM_SharedOpenAgainstResolver(benchmark::State& state) {
  World& w = world();
  uint32_t held = 0;
  if (RovaOpenDatabase(w.session, "DB1", &held, 0, "", "") != 0) std::abort();
  recmgr::testing::interleaved(
      state, 2000, 20, [&] { return openAndClose(w.session); },
      [&] {
        char area[397];
        RecmgrResolvedLocation resolved;
        resolved.area = area;
        resolved.areaSize = int32_t(sizeof area);
        RecmgrResolvePath("DB1", &resolved, 0);
        return int32_t(0);
      });
  RovaCloseDatabase(0, held);
}
BENCHMARK(BM_SharedOpenAgainstResolver)->UseRealTime()->Iterations(1)->Repetitions(3);

constexpr int kManyTables = 1000;

// C:\DB2 with its base dictionary and 997 more tables, their rows put in by the
// catalogue's insert before the open that keeps it: 1,000 table entries.
uint32_t makeManyTables(World& w) {
  std::filesystem::create_directories(w.root.drive_c() + "/DB2");
  uint32_t database = 0;
  if (RovaOpenDatabase(w.session, "C:\\DB2", &database, kCreateDictionary, "", "") != 0) std::abort();
  CTables* tables = static_cast<CRecmgrDatabase*>(RecmgrHandleFind(database, RecmgrHandleKind::kDatabase))->GetTables();
  for (int id = 4; id <= kManyTables; ++id) {
    CTableInfo* entry = nullptr;
    if (tables->NewEntry(("TABLE" + std::to_string(id)).c_str(), &entry) != 0) std::abort();
    const int32_t status = tables->InsertTableRow(entry);
    delete entry;
    if (status != 0) std::abort();
  }
  RovaCloseDatabase(0, database);
  if (RovaOpenDatabase(w.session, "C:\\DB2", &database, 0, "", "") != 0) std::abort();
  return database;
}

// Made once for the repetitions, kept open until the program ends.
uint32_t manyTables(World& w) {
  static const uint32_t database = makeManyTables(w);
  return database;
}

int32_t walkTableList(uint32_t database) {
  int32_t record[9] = {36};
  if (int32_t status = RovaGetDatabaseTableInfo(0, database, record)) return status;
  const uint32_t cursor = uint32_t(record[1]);
  int rows = 0;
  char name[21];
  int32_t length = 0;
  for (int32_t s = RovaMove(0, cursor, 0x80000000u, 0); s == 0; s = RovaMove(0, cursor, 1, 0)) {
    if (RovaRetrieveColumn(0, cursor, 9, name, sizeof name, &length, 0) != 0) return 1;
    ++rows;
  }
  return RovaCloseTable(0, cursor) | (rows != kManyTables);
}

int32_t walkSchema(sqlite3* db) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_schema", -1, &statement, nullptr) != SQLITE_OK) return 1;
  int rows = 0;
  size_t total = 0;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    total += std::strlen(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    ++rows;
  }
  benchmark::DoNotOptimize(total);
  return sqlite3_finalize(statement) | (rows != kManyTables);
}

void BM_TableListAgainstSqliteSchema(benchmark::State& state) {
  World& w = world();
  const uint32_t database = manyTables(w);
  sqlite3* db = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK) std::abort();
  for (int i = 1; i <= kManyTables; ++i) {
    const std::string create = "CREATE TABLE TABLE" + std::to_string(i) + " (a INTEGER)";
    if (sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  }
  recmgr::testing::interleaved(state, 300, 1, [&] { return walkTableList(database); }, [&] { return walkSchema(db); });
  sqlite3_close(db);
}
BENCHMARK(BM_TableListAgainstSqliteSchema)->UseRealTime()->Iterations(1)->Repetitions(3);

}  // namespace

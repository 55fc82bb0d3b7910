// Loading a table's definition against the same requests sent through bare vcdeID, to
// one engine stand-in in one run, interleaved, both sides pinned to one processor with
// the engine: LoadDefinition of a table of 50 columns, 3 indexes and 10 attribute rows
// (attrib.ddf's walk, the table's X$Field rows with each column's attribute reads, its
// X$Index rows). The library's requests are recorded once at the record-manager call
// and sent again as they were, on the bare side's own cursors (opened by the library's
// own open requests) and with a live identity of its own. Reports both times per load
// and their ratio (goal: at most 1.2). Likewise CreateTable of a table of 20 columns
// and 2 pending indexes (its data file, its rows, its two keys, in one transaction) on a
// database opened by path; each create is undone by a drop (the library's, and the
// drop's recorded requests on the bare side) outside the times, so that every round
// starts from the same catalogue. Reports the ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "backup/api/testing/vcdectl_install.h"
#include "platform/vcde/client/vcif_api.h"
#include "platform/vcde/testing/engine_process.h"
#include "platform/win32/testing/temp_root.h"
#include "recmgr/client_identifier.h"
#include "recmgr/dict/attributes.h"
#include "recmgr/dict/base_dictionary.h"
#include "recmgr/dict/column_info.h"
#include "recmgr/dict/column_rows.h"
#include "recmgr/dict/columns.h"
#include "recmgr/dict/dictionary_file_create.h"
#include "recmgr/dict/indexes.h"
#include "recmgr/dict/tables.h"
#include "recmgr/dict/table_info.h"
#include "recmgr/recmgr_database.h"
#include "recmgr/record_call.h"
#include "recmgr/session.h"
#include "recmgr/testing/interleaved_benchmark.h"

namespace {

using Row = std::vector<uint8_t>;

constexpr uint16_t kTableId = 4;
constexpr int kColumns = 50;
constexpr int kIndexes = 3;
constexpr int kAttributes = 10;
constexpr uint16_t kFirstColumn = 100;
constexpr uint32_t kOpOpen = 0;
constexpr char kOwner[] = "__NS____";

// Inserts the rows into the dictionary file at `path`, as a second client; 0 or the
// first failing status.
uint16_t insertRows(const char* path, std::vector<Row> rows) {
  CClientIdentifier id(4);
  uint8_t position[128] = {};
  uint8_t key[255] = {};
  char owner[sizeof kOwner];
  std::memcpy(owner, kOwner, sizeof kOwner);
  std::memcpy(key, path, std::strlen(path) + 1);
  uint32_t length = sizeof owner, keyLength = uint32_t(std::strlen(path) + 1);
  uint16_t status = vcdeID(0, position, owner, &length, length, key, &keyLength, 255, 0, id.record());
  for (Row& row : rows) {
    if (status != 0) break;
    length = uint32_t(row.size());
    keyLength = 255;
    status = vcdeID(2, position, row.data(), &length, length, key, &keyLength, 255, 0, id.record());
  }
  length = 0;
  keyLength = 0;
  vcdeID(1, position, nullptr, &length, 0, key, &keyLength, 255, 0, id.record());
  return status;
}

// One request as the library sent it: its buffers' bytes in, and the engine's status.
struct Request {
  uint32_t op;
  void* position;
  std::vector<uint8_t> data;
  uint32_t dataLength;
  uint32_t room;
  std::vector<uint8_t> key;
  uint32_t keyLength;
  uint32_t keyRoom;
  int32_t keyNumber;
  void* client;
  uint16_t status;
  uint32_t level = 0;  // the level a begin answered in its key buffer
};

// Transaction requests (with their lock biases); a begin's level names it to its end.
bool isBegin(uint32_t op) { return op % 100 == 19; }
bool endsLevel(uint32_t op) { return op % 100 == 20 || op % 100 == 21; }

// The binding, keeping every request while recording.
class Recorder final : public RecordCall {
 public:
  uint16_t call(uint32_t operation, void* positionBlock, void* dataBuffer, uint32_t* dataLength,
                uint32_t dataBufferSize, void* keyBuffer, uint32_t* keyLength, uint32_t keyBufferSize,
                int32_t keyNumber, void* clientRecord) override {
    Request r{operation, positionBlock, {}, dataLength ? *dataLength : 0, dataBufferSize, {},
              keyLength ? *keyLength : 0, keyBufferSize, keyNumber, clientRecord, 0};
    if (recording && dataBuffer) r.data.assign(static_cast<uint8_t*>(dataBuffer), static_cast<uint8_t*>(dataBuffer) + dataBufferSize);
    if (recording && keyBuffer) r.key.assign(static_cast<uint8_t*>(keyBuffer), static_cast<uint8_t*>(keyBuffer) + keyBufferSize);
    r.status = RecordCall::binding().call(operation, positionBlock, dataBuffer, dataLength, dataBufferSize, keyBuffer,
                                          keyLength, keyBufferSize, keyNumber, clientRecord);
    if (recording && isBegin(operation) && keyBuffer && keyBufferSize >= 4) std::memcpy(&r.level, keyBuffer, 4);
    if (recording) requests.push_back(std::move(r));
    return r.status;
  }
  bool recording = false;
  std::vector<Request> requests;
};

// The bare side: a cursor of its own per cursor of the library, one identity per
// library identity.
struct Bare {
  std::map<void*, std::unique_ptr<uint8_t[]>> blocks;
  std::map<void*, std::unique_ptr<CClientIdentifier>> clients;
  std::vector<uint8_t> data, key;
  // The library's transaction levels and the bare side's for the same begins.
  std::map<uint32_t, uint32_t> levels;

  uint8_t* client(void* library) {
    std::unique_ptr<CClientIdentifier>& id = clients[library];
    if (!id) id = std::make_unique<CClientIdentifier>(4);
    return id->record();
  }
  uint8_t* block(void* library) {
    if (library == nullptr) return nullptr;
    std::unique_ptr<uint8_t[]>& b = blocks[library];
    if (!b) b.reset(new uint8_t[128]());
    return b.get();
  }
  uint16_t send(const Request& r) {
    data = r.data;
    key = r.key;
    uint32_t length = r.dataLength, keyLength = r.keyLength;
    if (endsLevel(r.op) && key.size() >= 4) {
      uint32_t level = 0;
      std::memcpy(&level, key.data(), 4);
      if (auto found = levels.find(level); found != levels.end()) std::memcpy(key.data(), &found->second, 4);
    }
    const uint16_t status = vcdeID(r.op, block(r.position), data.empty() ? nullptr : data.data(), &length, r.room,
                                   key.empty() ? nullptr : key.data(), &keyLength, r.keyRoom, r.keyNumber,
                                   client(r.client));
    if (isBegin(r.op) && key.size() >= 4) std::memcpy(&levels[r.level], key.data(), 4);
    return status;
  }
  int32_t replay(const std::vector<Request>& requests) {
    int32_t failed = 0;
    for (const Request& r : requests) failed |= send(r) != r.status;
    return failed;
  }
};

struct World {
  World() : engine(root) {
    recmgr::testing::pinToOneProcessor();  // the engine inherits it
    if (!engine.start()) std::abort();
    std::string message;
    if (!vlbackupapi::testing::installWithVcdectl("", "", &message)) std::abort();
    std::filesystem::create_directories(root.drive_c() + "/DB1");
    recorder.recording = true;
    if (CSession::Create(nullptr, nullptr, nullptr, 4, &opening, recorder) != 0) std::abort();
    if (database.Prepare("C:\\DB1", "", *opening) != 0) std::abort();
    if (RecmgrCreateBaseDictionary(database) != 0) std::abort();
    if (RecmgrMakeDictionaryFile(database, RecmgrDictionaryDefinition(DictionaryFile::Attrib),
                                 &database.fileSlot(DictionaryFile::Attrib)) != 0)
      std::abort();
    writeTable();
    uint8_t row[kXFileRowSize] = {kTableId};
    RecmgrPadField(row + 2, "BIG", CTableInfo::kNameChars);
    RecmgrPadField(row + 22, "BIG.vkd", CTableInfo::kLocationChars);
    row[86] = kXFileWrittenByLibrary;
    entry.reset(CTableInfo::FromRow(&database, row, sizeof row));
    if (entry->LoadDefinition() != 0 || entry->ColumnCount() != kColumns) std::abort();
    // The bare side's cursors, opened as the library opened its own.
    for (const Request& r : recorder.requests)
      if (r.op == kOpOpen && r.status == 0 && bare.send(r) != 0) std::abort();
    recorder.requests.clear();
    if (entry->LoadDefinition() != 0) std::abort();
    load = std::move(recorder.requests);
    recorder.recording = false;
    if (bare.replay(load) != 0) std::abort();
  }
  // The table's rows, written raw: 50 columns, one segment per index over the first
  // three, a default for each of the first ten.
  static void writeTable() {
    std::vector<Row> fields;
    for (int i = 0; i < kColumns; ++i) {
      char name[8];
      std::snprintf(name, sizeof name, "C%d", i);
      fields.emplace_back(kXFieldRowSize);
      RecmgrPackFieldRow({uint16_t(kFirstColumn + i), kTableId, name, 0, uint16_t(10 * i), 10, 0, 0},
                         fields.back().data());
    }
    if (insertRows("C:\\DB1\\field.ddf", fields) != 0) std::abort();
    std::vector<Row> indexes;
    for (int n = 0; n < kIndexes; ++n) {
      const uint16_t column = uint16_t(kFirstColumn + n);
      indexes.push_back({uint8_t(kTableId), 0, uint8_t(column), uint8_t(column >> 8), uint8_t(n), 0, 0, 0, 0x03, 0x01});
    }
    if (insertRows("C:\\DB1\\index.ddf", indexes) != 0) std::abort();
    std::vector<Row> attributes;
    for (int i = 0; i < kAttributes; ++i) {
      // Column id, "D", the default's size and the default "x".
      const uint16_t column = uint16_t(kFirstColumn + i);
      Row row(kXAttribDefaultRowSize, 0);
      const uint8_t head[] = {uint8_t(column), uint8_t(column >> 8), 'D', 2, 0, 'x'};
      std::memcpy(row.data(), head, sizeof head);
      attributes.push_back(std::move(row));
    }
    if (insertRows("C:\\DB1\\attrib.ddf", attributes) != 0) std::abort();
  }

  vqwin::testing::TempRoot root;
  vcde::testing::EngineProcess engine;
  Recorder recorder;
  CSession* opening = nullptr;
  CRecmgrDatabase database{recorder};
  std::unique_ptr<CTableInfo> entry;
  Bare bare;
  std::vector<Request> load;
};

World& world() {
  static World* w = new World;
  return *w;
}

void BM_LoadDefinitionAgainstBareVcdeId(benchmark::State& state) {
  World& w = world();
  state.counters["requests"] = double(w.load.size());
  recmgr::testing::interleaved(
      state, 200, 1, [&] { return w.entry->LoadDefinition(); }, [&] { return w.bare.replay(w.load); });
}
BENCHMARK(BM_LoadDefinitionAgainstBareVcdeId)->UseRealTime()->Iterations(1)->Repetitions(3);

constexpr int kCreateColumns = 20;

// An open request as one with the dictionary's owner name, which the library's first
// opens of a new dictionary file did not need yet.
void ownerOpen(Request& r) {
  r.data.assign(kOwner, kOwner + sizeof kOwner);
  r.dataLength = uint32_t(sizeof kOwner);
  r.room = uint32_t(sizeof kOwner);
}

// C:\DB2 opened by path through the recorder, its base dictionary made.
struct CreateWorld {
  explicit CreateWorld(World& w) : world(w) {
    std::filesystem::create_directories(w.root.drive_c() + "/DB2");
    w.recorder.recording = true;
    w.recorder.requests.clear();
    database.TakeSession(*w.opening);
    if (database.Open("", "C:\\DB2", CRecmgrDatabase::kOpenModeCreateDictionary) != 0) std::abort();
    if (create() != 0 || drop() != 0) std::abort();
    // The bare side's cursors on the dictionary; the data file's opens come with each
    // create (here it is gone).
    for (Request r : w.recorder.requests)
      if (r.op == kOpOpen && r.status == 0) {
        ownerOpen(r);
        w.bare.send(r);
      }
    w.recorder.requests.clear();
    if (create() != 0) std::abort();
    creating = std::move(w.recorder.requests);
    w.recorder.requests.clear();
    if (drop() != 0) std::abort();
    dropping = std::move(w.recorder.requests);
    w.recorder.recording = false;
    if (w.bare.replay(creating) != 0 || w.bare.replay(dropping) != 0) std::abort();
  }
  // ORDERS: 20 text columns of 10 bytes and two pending indexes over the first two.
  int32_t create() {
    CTableInfo* made = nullptr;
    if (int32_t status = database.GetTables()->NewEntry("ORDERS", &made)) return status;
    std::unique_ptr<CTableInfo> entry(made);
    entry->setLocation("ORDERS.vkd");
    if (int32_t status = entry->LoadDefinition()) return status;
    for (int i = 0; i < kCreateColumns; ++i) {
      uint8_t row[kXFieldRowSize];
      char name[8];
      std::snprintf(name, sizeof name, "C%d", i);
      RecmgrPackFieldRow({1, 0, name, 0, uint16_t(10 * i), 10, 0, 0}, row);
      CColumnInfo* column = CColumnInfo::FromRow(entry.get(), row, sizeof row);
      if (entry->columnsCollection()->Add(column) != 0) return -1;
      entry->setRecordLength(uint32_t(10 * (i + 1)));
    }
    CIndexes* indexes = entry->indexes();
    if (indexes->QueueIndexDefinition("BYC0", kIndexUnique, std::string("C0\0", 4), 0) ||
        indexes->QueueIndexDefinition("BYC1", 0, std::string("C1\0", 4), 1))
      return -1;
    const int32_t status = entry->CreateTable(world.opening);
    if (status == 0) entry.release();
    return status;
  }
  int32_t drop() { return database.GetTables()->DropTable(world.opening, "ORDERS", true, nullptr); }

  World& world;
  CRecmgrDatabase database{world.recorder};
  std::vector<Request> creating, dropping;
};

void BM_CreateTableAgainstBareVcdeId(benchmark::State& state) {
  World& w = world();
  static CreateWorld* c = new CreateWorld(w);
  state.counters["requests"] = double(c->creating.size());
  using Clock = std::chrono::steady_clock;
  Clock::duration libraryTime{}, bareTime{};
  constexpr int kRounds = 100;
  for (auto _ : state) {
    for (int i = 0; i < kRounds; ++i) {
      auto library = [&] {
        const Clock::time_point t0 = Clock::now();
        if (c->create() != 0) state.SkipWithError("create failed");
        libraryTime += Clock::now() - t0;
        if (c->drop() != 0) state.SkipWithError("drop failed");
      };
      auto bare = [&] {
        const Clock::time_point t0 = Clock::now();
        if (w.bare.replay(c->creating) != 0) state.SkipWithError("bare create failed");
        bareTime += Clock::now() - t0;
        if (w.bare.replay(c->dropping) != 0) state.SkipWithError("bare drop failed");
      };
      if (i & 1) {
        bare();
        library();
      } else {
        library();
        bare();
      }
    }
  }
  const double libraryNs = std::chrono::duration<double, std::nano>(libraryTime).count() / kRounds;
  const double bareNs = std::chrono::duration<double, std::nano>(bareTime).count() / kRounds;
  state.counters["recmgr_ns"] = libraryNs;
  state.counters["bare_ns"] = bareNs;
  state.counters["ratio"] = libraryNs / bareNs;
}
BENCHMARK(BM_CreateTableAgainstBareVcdeId)->UseRealTime()->Iterations(1);

}  // namespace

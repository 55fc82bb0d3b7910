// Loading a table's definition against the same requests sent through bare vcdeID, to
// one engine stand-in in one run, interleaved, both sides pinned to one processor with
// the engine: LoadDefinition of a table of 50 columns, 3 indexes and 10 attribute rows
// (attrib.ddf's walk, the table's X$Field rows with each column's attribute reads, its
// X$Index rows). The library's requests are recorded once at the record-manager call
// and sent again as they were, on the bare side's own cursors (opened by the library's
// own open requests) and with a live identity of its own. Reports both times per load
// and their ratio (goal: at most 1.2).
#include <benchmark/benchmark.h>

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
#include "recmgr/dict/dictionary_file_create.h"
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
};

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
    return vcdeID(r.op, block(r.position), data.empty() ? nullptr : data.data(), &length, r.room,
                  key.empty() ? nullptr : key.data(), &keyLength, r.keyRoom, r.keyNumber, client(r.client));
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
      const std::string name = "C" + std::to_string(i);
      fields.emplace_back(kXFieldRowSize);
      RecmgrPackFieldRow({uint16_t(kFirstColumn + i), kTableId, name.c_str(), 0, uint16_t(10 * i), 10, 0, 0},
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

}  // namespace

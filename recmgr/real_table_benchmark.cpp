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
#include "recmgr/dict/column_info.h"
#include "recmgr/dict/column_rows.h"
#include "recmgr/dict/table_info.h"
#include "recmgr/library_start.h"
#include "recmgr/real_table.h"
#include "recmgr/rova_api.h"
#include "recmgr/system_owner_name.h"
#include "recmgr/testing/interleaved_benchmark.h"
#include "recmgr/tvrn_file.h"

namespace {

using Row = std::vector<uint8_t>;
constexpr uint16_t kT1Id = 10;
constexpr uint16_t kRecordLength = 14;

enum : uint32_t { kOpOpen = 0, kOpClose = 1, kOpGetNext = 6, kOpGetFirst = 12, kOpStat = 15, kOpStepNext = 24,
                  kOpStepFirst = 33 };
constexpr uint16_t kEndOfFile = 9;
constexpr int32_t kRecords = 100000;
constexpr int32_t kCreateDictionary = 0x1000000;
const std::string kT1 = "C:\\DB1\\T1.vkd";

// Inserts the rows into the file at `path` as a client of its own, with the owner name
// given; 0 or the first failure.
int32_t insertInto(const char* path, const char* owner, const std::vector<Row>& rows) {
  CClientIdentifier id(4);
  CTvrnFile file;
  file.Init(id.record());
  int32_t status = file.OpenPath(nullptr, path, "", "", 0, owner);
  for (size_t i = 0; status == 0 && i < rows.size(); ++i) {
    Row row = rows[i];
    status = file.Insert(row.data(), uint16_t(row.size()), 0);
  }
  file.Close();
  return status;
}

// T1 as another client writes it: its X$File, X$Field and X$Index rows (NAME, ID and the
// unique index "ByID" on ID), its data file with that key and `records` records.
int32_t makeT1(int32_t records) {
  char owner[kSystemOwnerNameSize];
  RecmgrSystemOwnerName(owner);
  Row file(kXFileRowSize, ' ');
  file[0] = kT1Id;
  file[1] = 0;
  std::memcpy(file.data() + 2, "T1", 2);
  std::memcpy(file.data() + 22, "T1.vkd", 6);
  std::memset(file.data() + 86, 0, kXFileRowSize - 86);
  file[86] = kXFileWrittenByLibrary;
  std::vector<Row> fields;
  for (const RecmgrFieldRow& values : {RecmgrFieldRow{100, kT1Id, "NAME", 0, 0, 10, 0, 0},
                                       RecmgrFieldRow{101, kT1Id, "ID", 1, 10, 4, 0, 0},
                                       RecmgrFieldRow{102, kT1Id, "ByID", 255, 0, 0, 0, 0}}) {
    Row row(kXFieldRowSize);
    RecmgrPackFieldRow(values, row.data());
    fields.push_back(row);
  }
  const Row index = {kT1Id, 0, 101, 0, 0, 0, 0, 0, 0x82, 0x01};
  int32_t status = insertInto("C:\\DB1\\file.ddf", owner, {file});
  if (status == 0) status = insertInto("C:\\DB1\\field.ddf", owner, fields);
  if (status == 0) status = insertInto("C:\\DB1\\index.ddf", owner, {index});
  // The data file: 14-byte records, page 512, one key over ID.
  Row specification(CTvrnFile::kStatisticsSize, 0);
  specification[0] = kRecordLength;
  specification[3] = 512 >> 8;
  specification[4] = 1;
  specification[16] = 11;
  specification[18] = 4;
  specification[20] = 0x02;
  specification[21] = 0x01;
  specification[26] = 1;
  CClientIdentifier id(4);
  CTvrnFile data;
  data.Init(id.record());
  if (status == 0) status = data.CreateFile(specification.data(), kT1.c_str());
  std::vector<Row> rows;
  for (int32_t i = 0; i < records; ++i) {
    const int32_t value = int32_t((int64_t(i) * 7919) % records);
    Row record(kRecordLength, ' ');
    const std::string name = "N" + std::to_string(value);
    std::memcpy(record.data(), name.data(), std::min<size_t>(name.size(), 10));
    std::memcpy(record.data() + 10, &value, 4);
    rows.push_back(record);
  }
  return status == 0 ? insertInto(kT1.c_str(), "", rows) : status;
}

struct World {
  World() : engine(root) {
    recmgr::testing::pinToOneProcessor();  // the engine inherits it
    std::filesystem::create_directories(root.drive_c() + "/DB1");
    if (!engine.start()) std::abort();
    std::string message;
    if (!vlbackupapi::testing::installWithVcdectl("", "", &message)) std::abort();
    if (RecmgrLibraryStart() != 0) std::abort();
    if (RovaBeginSession(&session, "alice", "pw", "DEMO") != 0) std::abort();
    if (RovaOpenDatabase(session, "C:\\DB1", &database, kCreateDictionary, "", "") != 0)
      std::abort();
    // Written after the open: the table's first open finds it by re-reading its row.
    if (makeT1(kRecords) != 0) std::abort();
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
  std::array<uint8_t, kRecordLength> record{};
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
      state, 30, 1,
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
        std::array<uint8_t, kRecordLength> record{};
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


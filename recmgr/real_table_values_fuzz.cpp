// Bad input: random sequences of the update exports on T2's type-21 values B and C,
// against a model of the values. Each step is one byte choosing the export and the
// bytes after it as its arguments: inserts and updates begun, values set at offsets of
// 0 to 70,000 with lengths of 0 to 70,000, cut or grown, written or cancelled, moves,
// and reads with buffer lengths and part offsets of 0 to 70,000. Every value read back
// must equal the model's; anything else, or a fault under the sanitizers, ends the run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "backup/api/testing/vcdectl_install.h"
#include "platform/vcde/testing/engine_process.h"
#include "recmgr/dict/column_info.h"
#include "recmgr/dict/columns.h"
#include "recmgr/dict/table_info.h"
#include "recmgr/dict/testing/database_fixture.h"
#include "recmgr/engine_capabilities.h"
#include "recmgr/handle_table.h"
#include "recmgr/real_table.h"
#include "recmgr/rova_api.h"
#include "recmgr/status_codes.h"
#include "recmgr/testing/fuzz_library.h"
#include "recmgr/testing/table_fixture.h"

namespace {

using recmgr::testing::TableFixtureBase;

// C:\DB1 with T1 and an empty T2, on an engine of the program's own.
struct Engine {
  recmgr::testing::FuzzLibrary library;
  vcde::testing::EngineProcess engine{library.root};

  Engine() {
    TvrnForgetCapabilities();
    std::string message;
    if (!engine.start() ||
        !vlbackupapi::testing::installWithVcdectl(library.root.path() + "/install.out",
                                                  library.root.path() + "/install.err", &message) ||
        engine.control({"set", "version", "11.30.N", "0.0.0", "0.0.0"}) != 0)
      std::abort();
    std::filesystem::create_directories(library.root.drive_c() + "/DB1");
    bool made = false;
    std::thread([&] {
      uint32_t session = 0, database = 0;
      if (RovaBeginSession(&session, "fuzz", "", "") != 0) return;
      made = RovaOpenDatabase(session, "C:\\DB1", &database, recmgr::testing::kCreateDictionary, "", "") == 0 &&
             RovaCloseDatabase(0, database) == 0 && TableFixtureBase::makeT1() == 0 && TableFixtureBase::makeT2() == 0;
      RovaEndSession(session);
    }).join();
    if (!made) std::abort();
  }
};

void expect(bool ok, const char* what, int32_t got) {
  if (!ok) {
    std::fprintf(stderr, "%s: %d\n", what, int(got));
    std::abort();
  }
}

struct Input {
  const uint8_t* at;
  size_t left;
  uint8_t byte() {
    if (left == 0) return 0;
    --left;
    return *at++;
  }
  uint32_t upTo(uint32_t most) {
    uint32_t value = 0;
    for (int i = 0; i < 3; ++i) value = value << 8 | byte();
    return value % (most + 1);
  }
};

constexpr uint32_t kMost = 70000;
using Values = std::vector<uint8_t>[2];

int32_t handleOf(uint32_t table, const char* name) {
  auto* t = static_cast<CRealTable*>(static_cast<IRecmgrRealTable*>(RecmgrHandleFind(table, RecmgrHandleKind::kTable)));
  return int32_t(t->entry()->columnsCollection()->FindByName(name)->handle());
}

void run(Input in) {
  uint32_t session = 0, database = 0, table = 0;
  if (RovaBeginSession(&session, "fuzz", "", "") != 0) std::abort();
  if (RovaOpenDatabase(session, "C:\\DB1", &database, 0, "", "") != 0) std::abort();
  if (RovaOpenTable(session, database, "T2", 0, 0, &table) != 0) std::abort();
  // Each run starts from an empty table.
  while (RovaMove(0, table, kRecmgrMoveFirst, 0) == 0) expect(RovaDeleteRecord(0, table) == 0, "delete", 0);
  const int32_t id = handleOf(table, "ID");
  const int32_t columns[2] = {handleOf(table, "B"), handleOf(table, "C")};
  std::map<int32_t, std::vector<std::vector<uint8_t>>> committed;
  std::vector<std::vector<uint8_t>> pending;
  bool updating = false;
  int32_t current = -1, pendingId = -1, nextId = 1;
  std::vector<uint8_t> bytes(kMost + 16);
  while (in.left > 0) {
    const uint8_t choice = in.byte();
    const int which = (choice >> 4) & 1;
    int32_t answer = 0;
    switch (choice % 8) {
      case 0:
        if (updating) break;
        expect(RovaInitUpdate(0, table, 0) == 0, "init insert", 0);
        pendingId = nextId++;
        expect(RovaSetColumn(0, table, id, &pendingId, 4, 0, 0, 0) == 0, "set id", 0);
        pending.assign(2, {});
        updating = true;
        break;
      case 1:
        if (updating || current < 0) break;
        expect(RovaInitUpdate(0, table, 2) == 0, "init update", 0);
        pending = committed[current];
        pendingId = current;
        updating = true;
        break;
      case 2: {
        if (!updating) break;
        const uint32_t length = in.upTo(in.byte() & 1 ? kMost : 300), at = in.upTo(in.byte() & 1 ? kMost : 300);
        for (uint32_t i = 0; i < length; ++i) bytes[i] = uint8_t(in.left + i * 31);
        answer = RovaSetColumn(0, table, columns[which], bytes.data(), int32_t(length), 0, 0, int32_t(at));
        expect(answer == 0, "set", answer);
        std::vector<uint8_t>& v = pending[size_t(which)];
        // The value grows to hold the offset even when nothing is written at it.
        if (v.size() < at + length) v.resize(at + length, 0);
        if (length) std::memcpy(v.data() + at, bytes.data(), length);
        break;
      }
      case 3: {
        if (!updating) break;
        const uint32_t length = in.upTo(in.byte() & 1 ? kMost : 300);
        answer = RovaTruncateBlob(table, columns[which], int32_t(length));
        expect(answer == 0, "truncate", answer);
        pending[size_t(which)].resize(length, 0);
        int32_t size = -1;
        expect(RovaGetBlobSize(table, columns[which], &size) == 0 && size == int32_t(length), "size", size);
        break;
      }
      case 4:
        if (!updating) break;
        answer = RovaUpdateRecord(0, table);
        expect(answer == 0, "update", answer);
        committed[pendingId] = pending;
        current = pendingId;
        updating = false;
        break;
      case 5:
        if (!updating) break;
        expect(RovaCancelUpdate(0, table) == 0, "cancel", 0);
        updating = false;
        break;
      case 6: {
        if (updating) break;
        answer = RovaMove(0, table, in.byte() & 1 ? kRecmgrMoveFirst : 0, 0);
        current = -1;  // a move past the end leaves no record current
        if (answer == 0) {
          int32_t length = 0;
          expect(RovaRetrieveColumn(0, table, id, &current, 4, &length, 0) == 0, "id", 0);
        }
        break;
      }
      default: {
        if (updating || current < 0) break;
        const std::vector<uint8_t>& v = committed[current][size_t(which)];
        const uint32_t room = in.upTo(in.byte() & 1 ? kMost : 300), part = in.upTo(in.byte() & 1 ? kMost : 300);
        const int32_t parts[2] = {0, int32_t(part)};
        int32_t length = -1;
        answer = RovaRetrieveColumn(0, table, columns[which], bytes.data(), int32_t(room), &length, intptr_t(parts));
        expect(answer == 0, "retrieve", answer);
        if (room == 0) {
          expect(length == int32_t(v.size()), "size query", length);
          break;
        }
        const uint32_t want = part < v.size() ? std::min<uint32_t>(uint32_t(v.size()) - part, room) : 0;
        expect(length == int32_t(want), "length", length);
        expect(want == 0 || std::memcmp(bytes.data(), v.data() + part, want) == 0, "bytes", int32_t(want));
        break;
      }
    }
  }
  if (updating) RovaCancelUpdate(0, table);
  RovaCloseTable(0, table);
  RovaCloseDatabase(0, database);
  RovaEndSession(session);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Engine engine;
  // The engine's client interface keeps a connection per thread: each run has its own.
  std::thread([&] { run(Input{data, size}); }).join();
  return 0;
}

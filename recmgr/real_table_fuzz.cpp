// Bad input: random sequences of the open-table exports on T1 holding 50 records. Each
// step is one byte choosing the export and the bytes after it as its arguments: move
// codes (the four directions or any 32-bit value), index names of 0 to 40 random bytes
// (or one of the names that mean something), bookmarks (the last one taken or random
// bytes), percentages, the table's cursors, closing and reopening the table, and
// forged or closed handles. Every answer must be one of the codes these exports have;
// anything else, or a fault under the sanitizers, ends the run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "backup/api/testing/vcdectl_install.h"
#include "platform/vcde/testing/engine_process.h"
#include "recmgr/dict/indexes.h"
#include "recmgr/dict/recmgr_table.h"
#include "recmgr/dict/testing/database_fixture.h"
#include "recmgr/engine_capabilities.h"
#include "recmgr/real_table.h"
#include "recmgr/rova_api.h"
#include "recmgr/status_codes.h"
#include "recmgr/testing/fuzz_library.h"
#include "recmgr/testing/table_fixture.h"

namespace {

using recmgr::testing::TableFixtureBase;

// C:\DB1 with T1 and its records, on an engine of the program's own.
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
      if (RovaOpenDatabase(session, "C:\\DB1", &database, recmgr::testing::kCreateDictionary, "", "") == 0 &&
          RovaCloseDatabase(0, database) == 0 && TableFixtureBase::makeT1() == 0) {
        made = true;
        for (int32_t id = 1; id <= 50 && made; ++id) made = TableFixtureBase::insertRecord(id * 7 % 53) == 0;
      }
      RovaEndSession(session);
    }).join();
    if (!made) std::abort();
  }
};

// The exports' own codes and the folded engine statuses of their requests: 3 (a
// position asked of a file no move has opened yet), 8, 43 (a bookmark that is no
// record) and a percentage out of range.
const std::set<int32_t> kAnswers = {
    0, kRecmgrNoFurtherEntry, kRecmgrUnknownIndex, kRecmgrNotATable, kRecmgrNoCurrentPosition, -4956, -4990, -4996,
    kRecmgrNoHandleSlot, kRecmgrBufferTooSmall, kRecmgrTableUnknown,
};

void check(int32_t answer) {
  if (kAnswers.count(answer) == 0) {
    std::fprintf(stderr, "unexpected answer %d\n", int(answer));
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
  uint32_t word() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | byte();
    return value;
  }
};

void run(Input in) {
  uint32_t session = 0, database = 0, table = 0, closed = 0;
  if (RovaBeginSession(&session, "fuzz", "", "") != 0) std::abort();
  if (RovaOpenDatabase(session, "C:\\DB1", &database, 0, "", "") != 0) std::abort();
  if (RovaOpenTable(session, database, "T1", 0, 0, &table) != 0) std::abort();
  uint8_t bookmark[4] = {};
  static const char* const kNames[] = {"", "ByID", "byid", "_BOOKMARK", "_bookmark", nullptr};
  static const uint32_t kCodes[] = {kRecmgrMoveFirst, kRecmgrMoveLast, kRecmgrMovePrevious, 1};
  while (in.left > 0) {
    const uint8_t choice = in.byte();
    // Which handle: mostly the table, else the closed one or a forged value.
    const uint8_t pick = choice >> 5;
    const uint32_t handle = pick < 5 ? table : pick == 5 ? closed : in.word();
    int32_t value = 0;
    switch (choice % 10) {
      case 0: {
        const uint8_t c = in.byte();
        check(RovaMove(0, handle, c < 200 ? kCodes[c % 4] : in.word(), 0));
        break;
      }
      case 1: {
        const uint8_t n = in.byte();
        if (n < 128) {
          check(RovaSetTableIndex(0, handle, kNames[n % 6]));
          break;
        }
        char name[41] = {};
        for (size_t i = 0, length = n % 41; i < length; ++i) name[i] = char(in.byte());
        check(RovaSetTableIndex(0, handle, name));
        break;
      }
      case 2: check(RovaGetBookmark(0, handle, bookmark, 0, &value)); break;
      case 3: {
        uint8_t target[4];
        if (in.byte() & 1) {
          std::memcpy(target, bookmark, 4);
        } else {
          for (uint8_t& b : target) b = in.byte();
        }
        check(RovaGotoBookmark(0, handle, target, 4));
        break;
      }
      case 4: check(RovaFindPercentage(handle, &value)); break;
      case 5: check(RovaGetByPercentage(handle, int32_t(in.word() % 10010))); break;
      case 6: check(RovaGetRecordCount(handle, &value)); break;
      case 7: check(RovaRefreshCurRecord(handle)); break;
      case 8: {
        RecmgrCursorInformation record{};
        const int32_t answer = in.byte() & 1 ? RovaGetTableColumnInfo(0, handle, &record)
                                             : RovaGetTableIndexInfo(0, handle, kNames[in.byte() % 6], &record);
        check(answer);
        if (answer == 0) {
          for (uint32_t code = kRecmgrMoveRestart; RovaMove(0, uint32_t(record.handle), code, 0) == 0; code = 1) {
          }
          check(RovaCloseTable(0, uint32_t(record.handle)));
        }
        break;
      }
      default:
        if (handle == table) {
          check(RovaCloseTable(0, table));
          closed = table;
          if (RovaOpenTable(session, database, "t1", 0, in.byte() & 7, &table) != 0) std::abort();
        } else {
          check(RovaCloseTable(0, handle));
        }
        break;
    }
  }
  check(RovaCloseTable(0, table));
  check(RovaCloseDatabase(0, database));
  RovaEndSession(session);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Engine engine;
  // The engine's client interface keeps a connection per thread: each run has its own.
  std::thread([&] { run(Input{data, size}); }).join();
  return 0;
}

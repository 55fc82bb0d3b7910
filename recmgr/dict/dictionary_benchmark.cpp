// The dictionary's engine work against the same requests sent through bare vcdeID, to
// one engine stand-in in one run, interleaved, both sides pinned to one processor with
// the engine: registering a dictionary file of the attrib.ddf layout (its X$File row,
// four X$Field rows each after a last-row read, two X$Index rows, the catalogue
// counter, one transaction; a name of its own each time); OpenDdf with CloseDdf of
// field.ddf (the query, the open with the owner name, the statistics taken after an
// open, the close); and loading the columns of 100 tables of 100 columns each (a get
// greater-or-equal on key 1, then a get next per row); and loading the sequence lists
// from an attrib.ddf of 600 "O" rows of distinct names and 600 "D" rows (a get first,
// then the extended gets of "O" rows in batches). Reports both times per operation and
// their ratio (goal: at most 1.2).
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "backup/api/testing/vcdectl_install.h"
#include "platform/vcde/client/vcif_api.h"
#include "platform/vcde/testing/engine_process.h"
#include "platform/win32/testing/temp_root.h"
#include "recmgr/client_identifier.h"
#include "recmgr/dict/attributes.h"
#include "recmgr/dict/base_dictionary.h"
#include "recmgr/dict/columns.h"
#include "recmgr/dict/table_info.h"
#include "recmgr/dict/dictionary_file_create.h"
#include "recmgr/dict/system_collection.h"
#include "recmgr/recmgr_database.h"
#include "recmgr/session.h"
#include "recmgr/testing/interleaved_benchmark.h"

namespace {

constexpr int kRegistrations = 300;
constexpr int kOpens = 2000;
constexpr uint16_t kFirstTable = 1000;
constexpr int kTables = 100;
constexpr int kColumnsEach = 100;
const char kFileDdf[] = "C:\\DB1\\file.ddf";
const char kFieldDdf[] = "C:\\DB1\\field.ddf";
const char kIndexDdf[] = "C:\\DB1\\index.ddf";
const char kAttribDdf[] = "C:\\DB1\\attrib.ddf";
constexpr int kSequences = 600;
constexpr int kLoads = 40;
const char kOwner[] = "__NS____";

void put16(uint8_t* at, uint16_t v) {
  at[0] = uint8_t(v);
  at[1] = uint8_t(v >> 8);
}
uint16_t get16(const uint8_t* at) { return uint16_t(at[0] | at[1] << 8); }

// One bare position block on one file.
struct BareFile {
  std::array<uint8_t, 128> position{};
  std::array<uint8_t, 255> key{};
  uint8_t* record = nullptr;

  uint16_t call(uint32_t op, void* data, uint32_t length, const void* keyValue, uint32_t keyLength, int32_t keyNumber) {
    if (keyValue) std::memcpy(key.data(), keyValue, keyLength);
    uint32_t dataLength = length, keyInOut = keyLength;
    return vcdeID(op, position.data(), data, &dataLength, length, key.data(), &keyInOut, 255, keyNumber, record);
  }
  uint16_t query(const char* path) {
    std::array<uint8_t, 11> area{};
    return call(14, area.data(), uint32_t(area.size()), path, uint32_t(std::strlen(path) + 1), -126);
  }
  uint16_t open(const char* path) {
    char owner[sizeof kOwner];
    std::memcpy(owner, kOwner, sizeof kOwner);
    return call(0, owner, sizeof owner, path, uint32_t(std::strlen(path) + 1), 0);
  }
  uint16_t close() { return call(1, nullptr, 0, nullptr, 0, 0); }
  // The statistics the library takes after every open.
  uint16_t stat() {
    std::array<uint8_t, 473> area{};
    uint16_t s = call(15, area.data(), uint32_t(area.size()), nullptr, 0, -1);
    return s == 22 ? 0 : s;
  }
  uint16_t lastId(uint8_t* row, uint32_t length, uint16_t* id) {
    uint16_t s = call(13, row, length, nullptr, 0, 0);
    *id = s == 9 ? 0 : get16(row);
    return s == 9 || s == 22 ? 0 : s;
  }
};

// The bare side of a registration: the requests the library sends, on cursors of its own.
struct BareDictionary {
  CClientIdentifier id{4};
  BareFile files, fields, indexes;

  BareDictionary() {
    for (BareFile* f : {&files, &fields, &indexes}) f->record = id.record();
  }
  bool open() { return !files.open(kFileDdf) && !fields.open(kFieldDdf) && !indexes.open(kIndexDdf); }
  // The begin keeps the level's identifier, which the end names, as the transaction
  // session sends them.
  uint16_t transaction(uint32_t op, int32_t keyNumber) {
    uint32_t dataLength = 0, keyLength = 4;
    return vcdeID(op, nullptr, nullptr, &dataLength, 0, level.data(), &keyLength, 255, keyNumber, id.record());
  }
  std::array<uint8_t, 4> level{};
  uint16_t registerTable(const char* name) {
    level.fill(0);
    if (uint16_t s = transaction(3019, 0)) return s;
    uint8_t row[97] = {};
    uint16_t tableId = 0, fieldId = 0;
    uint16_t s = files.lastId(row, sizeof row, &tableId);
    std::memset(row, 0, sizeof row);
    put16(row, ++tableId);
    std::memset(row + 2, ' ', 84);
    std::memcpy(row + 2, name, std::strlen(name));
    std::memcpy(row + 22, "attrib.ddf", 10);
    row[86] = 0x10;
    if (!s) s = files.call(2, row, sizeof row, nullptr, 255, 0);
    uint8_t field[32] = {};
    uint16_t firstField = 0;
    const char* names[] = {"Xa$Id", "Xa$Type", "Xa$ASize", "Xa$Attrs"};
    // Each field row takes the id after the last one, as every new dictionary row does.
    for (int i = 0; i < 4 && !s; ++i) {
      if ((s = fields.lastId(field, sizeof field, &fieldId)) != 0) break;
      if (i == 0) firstField = uint16_t(fieldId + 1);
      std::memset(field, 0, sizeof field);
      put16(field, ++fieldId);
      put16(field + 2, tableId);
      std::memset(field + 4, ' ', 20);
      std::memcpy(field + 4, names[i], std::strlen(names[i]));
      s = fields.call(2, field, sizeof field, nullptr, 255, 0);
    }
    for (int i = 0; i < 2 && !s; ++i) {
      uint8_t index[10] = {};
      put16(index, tableId);
      put16(index + 2, uint16_t(firstField + i));
      put16(index + 6, uint16_t(i));
      put16(index + 8, i == 0 ? 0x0110 : 0x0100);
      s = indexes.call(2, index, sizeof index, nullptr, 255, 0);
    }
    char key[21] = "x$file              ";
    if (!s) s = files.call(5, row, sizeof row, key, 20, 1);
    if (!s) {
      put16(row + 93, tableId);
      put16(row + 95, uint16_t(get16(row + 95) + 1));
      s = files.call(3, row, sizeof row, nullptr, 255, 0);
    }
    if (s) {
      transaction(2021, 1);
      return s;
    }
    return transaction(2020, 1);
  }
};

struct World {
  World() : engine(root) {
    recmgr::testing::pinToOneProcessor();  // the engine inherits it
    if (!engine.start()) std::abort();
    std::string message;
    if (!vlbackupapi::testing::installWithVcdectl("", "", &message)) std::abort();
    std::filesystem::create_directories(root.drive_c() + "/DB1");
    if (CSession::Create(nullptr, nullptr, nullptr, 4, &opening) != 0) std::abort();
    if (database.Prepare("C:\\DB1", "", *opening) != 0) std::abort();
    if (RecmgrCreateBaseDictionary(database) != 0) std::abort();
    if (RecmgrMakeDictionaryFile(database, RecmgrDictionaryDefinition(DictionaryFile::Attrib),
                                 &database.fileSlot(DictionaryFile::Attrib)) != 0)
      std::abort();
    if (!bare.open()) std::abort();
  }
  vqwin::testing::TempRoot root;
  vcde::testing::EngineProcess engine;
  CSession* opening = nullptr;
  CRecmgrDatabase database;
  BareDictionary bare;
  BareFile bareField;
};

World& world() {
  static World* w = new World;
  return *w;
}

template <class Library, class Bare>
void interleaved(benchmark::State& state, int operations, Library&& library, Bare&& bare) {
  using Clock = std::chrono::steady_clock;
  Clock::duration libraryTime{}, bareTime{};
  int64_t done = 0;
  for (auto _ : state) {
    for (int i = 0; i < operations; ++i) {
      const bool libraryFirst = (i & 1) == 0;
      Clock::time_point t0 = Clock::now();
      if (libraryFirst ? library() : bare()) state.SkipWithError("operation failed");
      Clock::time_point t1 = Clock::now();
      if (libraryFirst ? bare() : library()) state.SkipWithError("operation failed");
      Clock::time_point t2 = Clock::now();
      libraryTime += libraryFirst ? t1 - t0 : t2 - t1;
      bareTime += libraryFirst ? t2 - t1 : t1 - t0;
    }
    done += operations;
  }
  const double libraryNs = std::chrono::duration<double, std::nano>(libraryTime).count() / double(done);
  const double bareNs = std::chrono::duration<double, std::nano>(bareTime).count() / double(done);
  state.counters["recmgr_ns"] = libraryNs;
  state.counters["bare_ns"] = bareNs;
  state.counters["ratio"] = libraryNs / bareNs;
}

void BM_RegisterAgainstBareVcdeId(benchmark::State& state) {
  World& w = world();
  static int next = 0;
  DictionaryFileDefinition definition = RecmgrDictionaryDefinition(DictionaryFile::Attrib);
  char name[21];
  interleaved(
      state, kRegistrations,
      [&] {
        std::snprintf(name, sizeof name, "X$L%05d", next++);
        definition.systemTable = name;
        return RecmgrRegisterDictionaryFile(w.database, definition);
      },
      [&] {
        std::snprintf(name, sizeof name, "X$B%05d", next++);
        return int32_t(w.bare.registerTable(name));
      });
}
BENCHMARK(BM_RegisterAgainstBareVcdeId)->UseRealTime()->Iterations(1)->Repetitions(3);

void BM_OpenDdfCloseDdfAgainstBareVcdeId(benchmark::State& state) {
  World& w = world();
  RecmgrArray* list = nullptr;
  CTvrnFile* slot = nullptr;  // a slot of its own, so the database's field.ddf stays open
  auto* fields = new CSystem(kRecmgrKindColumns, &w.database, &list, &slot);
  w.bareField.record = w.bare.id.record();
  interleaved(
      state, kOpens,
      [&] {
        const int32_t s = fields->OpenDdf("field.ddf");
        return s ? s : fields->CloseDdf();
      },
      [&] {
        if (uint16_t s = w.bareField.query(kFieldDdf)) return int32_t(s);
        if (uint16_t s = w.bareField.open(kFieldDdf)) return int32_t(s);
        if (uint16_t s = w.bareField.stat()) return int32_t(s);
        return int32_t(w.bareField.close());
      });
  fields->Release();
}
BENCHMARK(BM_OpenDdfCloseDdfAgainstBareVcdeId)->UseRealTime()->Iterations(1)->Repetitions(3);

// The X$Field rows of the column tables, written once through bare vcdeID.
bool writeColumnTables(World& w) {
  uint16_t id = 30000;
  for (int t = 0; t < kTables; ++t)
    for (int c = 0; c < kColumnsEach; ++c) {
      uint8_t field[32] = {};
      put16(field, id++);
      put16(field + 2, uint16_t(kFirstTable + t));
      char name[21];
      std::snprintf(name, sizeof name, "COLUMN%-14d", c);
      std::memcpy(field + 4, name, 20);
      field[24] = uint8_t(c % 3 == 0 ? 1 : c % 3 == 1 ? 0 : 3);
      put16(field + 25, uint16_t(c * 4));
      put16(field + 27, 4);
      if (w.bare.fields.call(2, field, sizeof field, nullptr, 255, 0) != 0) return false;
    }
  return true;
}

void BM_LoadColumnsAgainstBareVcdeId(benchmark::State& state) {
  World& w = world();
  static const bool written = writeColumnTables(w);
  if (!written) {
    state.SkipWithError("rows not written");
    return;
  }
  int table = 0;
  interleaved(
      state, kTables,
      [&] {
        uint8_t row[kXFileRowSize] = {};
        put16(row, uint16_t(kFirstTable + table % kTables));
        CTableInfo* entry = CTableInfo::FromRow(&w.database, row, sizeof row);
        entry->columnsSlot() = RecmgrNewElementList(false);
        int32_t s;
        {
          CColumns columns(entry, w.opening);
          s = columns.Load();
          if (s == 0 && columns.GetCount() != kColumnsEach) s = -1;
        }
        delete entry;
        return s;
      },
      [&] {
        const uint16_t tableId = uint16_t(kFirstTable + table++ % kTables);
        uint8_t field[32] = {}, key[2];
        put16(key, tableId);
        int rows = 0;
        for (uint16_t s = w.bare.fields.call(9, field, sizeof field, key, sizeof key, 1);
             s == 0 && get16(field + 2) == tableId; s = w.bare.fields.call(6, field, sizeof field, nullptr, 255, 1))
          ++rows;
        return rows == kColumnsEach ? 0 : 1;
      });
}
BENCHMARK(BM_LoadColumnsAgainstBareVcdeId)->UseRealTime()->Iterations(1)->Repetitions(3);

// The extended get's request of the attributes' load: "O" rows whole, 60 a batch.
void attribRequest(uint8_t* at, const char* signature) {
  std::memset(at, 0, 24);
  put16(at, 24);
  std::memcpy(at + 2, signature, 2);
  put16(at + 6, 1);
  put16(at + 9, 1);
  put16(at + 11, 2);
  at[13] = 1;
  at[15] = 'O';
  put16(at + 16, 60);
  put16(at + 18, 1);
  put16(at + 20, 2053);
}

// The "O" and "D" rows of the attributes' load, written once through bare vcdeID.
bool writeAttributeRows(BareFile& attrib) {
  for (int i = 0; i < kSequences; ++i) {
    uint8_t row[2053] = {};
    put16(row, uint16_t(i + 1));
    row[2] = 'D';
    put16(row + 3, 1);
    row[5] = 'x';
    if (attrib.call(2, row, sizeof row, nullptr, 255, 0) != 0) return false;
    row[2] = 'O';
    put16(row + 3, 265);
    row[5] = 0xAC;
    std::snprintf(reinterpret_cast<char*>(row + 6), 9, "S%07d", i);
    for (int c = 0; c < 256; ++c) row[14 + c] = uint8_t(c);
    if (attrib.call(2, row, 270, nullptr, 255, 0) != 0) return false;
  }
  return true;
}

void BM_LoadAttributesAgainstBareVcdeId(benchmark::State& state) {
  World& w = world();
  static CClientIdentifier bareId{4};
  static BareFile attrib;
  attrib.record = bareId.record();
  static const bool written = !attrib.query(kAttribDdf) && !attrib.open(kAttribDdf) && writeAttributeRows(attrib);
  if (!written) {
    state.SkipWithError("rows not written");
    return;
  }
  uint8_t row[kXFileRowSize] = {};
  put16(row, 4);
  CTableInfo* entry = CTableInfo::FromRow(&w.database, row, sizeof row);
  auto* attributes = new CAttrib(entry);
  entry->setAttributes(attributes);
  static uint8_t reply[kAttribReplyBytes];
  interleaved(
      state, kLoads,
      [&] {
        const int32_t s = attributes->Load();
        return s ? s : attributes->sequenceCount() == kSequences ? 0 : -1;
      },
      [&] {
        if (attrib.call(12, reply, 2053, nullptr, 255, 0) != 0) return int32_t(-1);
        int listed = 0;
        uint32_t room = kAttribFirstBatchBytes;
        for (const char* signature = "UC";; signature = "EG", room = kAttribReplyBytes) {
          attribRequest(reply, signature);
          const uint16_t s = attrib.call(36, reply, room, nullptr, 255, 0);
          if (s != 0 && s != 9 && s != 22 && s != 60) return int32_t(s);
          size_t at = 2;
          for (uint16_t n = get16(reply); n > 0; --n) {
            listed += reply[at + 6 + 2] == 'O';
            at += 6 + get16(reply + at);
          }
          if (s == 9) break;
        }
        return listed == kSequences ? 0 : -1;
      });
  delete entry;
}
BENCHMARK(BM_LoadAttributesAgainstBareVcdeId)->UseRealTime()->Iterations(1)->Repetitions(3);

}  // namespace

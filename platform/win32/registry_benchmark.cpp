// A hot registry read through the API (open the key, query a DWORD, close) against
// its floor: the same two SQLite point queries (the key row, then the value row) made
// directly on the same store file with statements prepared once.
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/win32/registry.h"
#include "platform/win32/testing/temp_root.h"

namespace {

// The constructor writes the one value that both benchmarks read, N = 7 under SOFTWARE\Bench.
// root_ is a member, so it is built before the constructor body makes its registry calls.
class Fixture {
 public:
  Fixture() {
    HKEY key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Bench", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
      std::fprintf(stderr, "cannot make the benchmark key\n");
      return;
    }
    DWORD v = 7;
    RegSetValueExW(key, u"N", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4);
    RegCloseKey(key);
  }
  std::string file() const { return root_.path() + "/registry.db"; }

 private:
  vqwin::testing::TempRoot root_;
};

// Built on the first call and then shared, so whichever benchmark runs first does the setup.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_RegOpenQueryClose(benchmark::State& state) {
  // Called ahead of the loop to keep the setup out of the timing.
  fixture();
  for (auto _ : state) {
    HKEY key;
    // size is set again in each pass because the query reads it as the buffer's capacity and
    // overwrites it with the stored length.
    DWORD v = 0, type = 0, size = sizeof v;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Bench", 0, KEY_READ, &key) != ERROR_SUCCESS ||
        RegQueryValueExW(key, u"N", nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) != ERROR_SUCCESS) {
      state.SkipWithError("registry read failed");
      break;
    }
    RegCloseKey(key);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_RegOpenQueryClose);

// The store's layout: folded names as big-endian UTF-16 blobs; hive 2 is HKLM.
std::string be_blob(std::u16string_view units) {
  std::string out;
  // High byte first: "N" (0x004E) becomes the bytes 00 4E.
  for (char16_t c : units) {
    out += static_cast<char>(c >> 8);
    out += static_cast<char>(c & 0xFF);
  }
  return out;
}

void BM_SqliteTwoPointQueries(benchmark::State& state) {
  sqlite3* db = nullptr;
  // The flags lack SQLITE_OPEN_CREATE, so the open needs the file that fixture() has already
  // caused to exist. NOMUTEX fits because only this thread uses the connection.
  if (sqlite3_open_v2(fixture().file().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    state.SkipWithError("cannot open the store");
    return;
  }
  sqlite3_stmt* find_key = nullptr;
  sqlite3_stmt* get_value = nullptr;
  sqlite3_prepare_v3(db, "SELECT id FROM keys WHERE hive=?1 AND path=?2", -1, SQLITE_PREPARE_PERSISTENT, &find_key,
                     nullptr);
  sqlite3_prepare_v3(db, "SELECT type, data FROM vals WHERE key=?1 AND fold=?2", -1, SQLITE_PREPARE_PERSISTENT,
                     &get_value, nullptr);
  // The SQL compares raw bytes, so the name must be given already folded to upper case: 14 units,
  // 28 bytes.
  const std::string path = be_blob(u"SOFTWARE\\BENCH");
  const std::string name = be_blob(u"N");
  for (auto _ : state) {
    sqlite3_bind_int64(find_key, 1, 2);
    // SQLITE_STATIC makes SQLite keep the pointer without copying; path outlives the statement.
    sqlite3_bind_blob(find_key, 2, path.data(), static_cast<int>(path.size()), SQLITE_STATIC);
    if (sqlite3_step(find_key) != SQLITE_ROW) {
      state.SkipWithError("no key row");
      break;
    }
    int64_t id = sqlite3_column_int64(find_key, 0);
    // The id is copied out first. A statement that has been stepped must be reset before it can be
    // bound again in the next pass.
    sqlite3_reset(find_key);
    sqlite3_bind_int64(get_value, 1, id);
    sqlite3_bind_blob(get_value, 2, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    if (sqlite3_step(get_value) != SQLITE_ROW) {
      state.SkipWithError("no value row");
      break;
    }
    DWORD v = 0, type = static_cast<DWORD>(sqlite3_column_int64(get_value, 0));
    // The blob pointer is valid only until the reset below, and the length check keeps the copy
    // within v.
    if (sqlite3_column_bytes(get_value, 1) == 4) std::memcpy(&v, sqlite3_column_blob(get_value, 1), 4);
    sqlite3_reset(get_value);
    benchmark::DoNotOptimize(v);
    benchmark::DoNotOptimize(type);
  }
  // Also reached after a break. Statements must be finalized before sqlite3_close, which otherwise
  // answers SQLITE_BUSY.
  sqlite3_finalize(find_key);
  sqlite3_finalize(get_value);
  sqlite3_close(db);
}
BENCHMARK(BM_SqliteTwoPointQueries);

}  // namespace

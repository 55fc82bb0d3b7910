// CTvrnFile through the binding against bare vcdeID, to the same engine stand-in in one
// run, interleaved: 10,000 GetEqual on a 4-byte key of a 1,000-record file, and 10,000
// inserts of 100-byte records. Each side has its own cursor on the same file. Reports
// both round trips per request and their ratio (goal: at most 1.1).
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "backup/api/testing/vcdectl_install.h"
#include "platform/vcde/client/vcif_api.h"
#include "platform/vcde/testing/engine_process.h"
#include "platform/win32/testing/temp_root.h"
#include "recmgr/client_identifier.h"
#include "recmgr/tvrn_file.h"

namespace {

constexpr uint16_t kRecordLength = 100;
constexpr uint32_t kRecords = 1000;
constexpr int kRequests = 10000;
const char kPath[] = "C:\\bench\\file.dat";

// Records of 100 bytes with a unique 4-byte unsigned key at 1.
std::array<uint8_t, 473> createForm() {
  std::array<uint8_t, 473> form{};
  form[0] = kRecordLength;
  form[2] = 0x00;
  form[3] = 0x02;  // pages of 512
  form[4] = 1;
  form[16] = 1;     // position 1
  form[18] = 4;     // length 4
  form[21] = 0x01;  // flags 0x0100: extended type
  form[26] = 14;    // unsigned binary
  return form;
}

std::array<uint8_t, kRecordLength> record(uint32_t key) {
  std::array<uint8_t, kRecordLength> r{};
  std::memcpy(r.data(), &key, 4);
  std::memset(r.data() + 4, 'r', r.size() - 4);
  return r;
}

// The bare side: its own position block, key buffer and client record.
struct BareCursor {
  std::array<uint8_t, 128> position{};
  std::array<uint8_t, 255> key{};
  CClientIdentifier id{4};
  uint16_t call(uint32_t op, void* data, uint32_t length, const void* keyValue, uint32_t keyLength, int32_t keyNumber) {
    if (keyValue) std::memcpy(key.data(), keyValue, keyLength);
    uint32_t dataLength = length;
    uint32_t keyInOut = keyLength;
    return vcdeID(op, position.data(), data, &dataLength, length, key.data(), &keyInOut, 255, keyNumber, id.record());
  }
};

// One root, engine and installation, one file of 1,000 records, and both cursors
// open on it, for the whole run.
struct World {
  World() : engine(root) {
    if (!engine.start()) std::abort();
    std::string message;
    if (!vlbackupapi::testing::installWithVcdectl("", "", &message)) std::abort();
    std::filesystem::create_directories(root.drive_c() + "/bench");
    file.Init(fileId.record());
    std::array<uint8_t, 473> form = createForm();
    if (file.CreateFile(form.data(), kPath) != 0) std::abort();
    if (file.Open(nullptr, kPath, "", "", "", "", 0, nullptr) != 0) std::abort();
    for (uint32_t k = 0; k < kRecords; ++k) {
      auto r = record(k);
      if (file.Insert(r.data(), kRecordLength, 0) != 0) std::abort();
    }
    char name[sizeof kPath];
    std::memcpy(name, kPath, sizeof kPath);
    if (bare.call(0, nullptr, 0, name, sizeof kPath, 0) != 0) std::abort();
  }
  vqwin::testing::TempRoot root;
  vcde::testing::EngineProcess engine;
  CClientIdentifier fileId{4};
  CTvrnFile file;
  BareCursor bare;
};

World& world() {
  static World* w = new World;
  return *w;
}

// Runs `library` and `bare` kRequests times each, taking turns at going first, and
// reports their times per request and the ratio.
template <class Library, class Bare>
void interleaved(benchmark::State& state, Library&& library, Bare&& bare) {
  using Clock = std::chrono::steady_clock;
  Clock::duration libraryTime{}, bareTime{};
  int64_t requests = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRequests; ++i) {
      const bool libraryFirst = (i & 1) == 0;
      Clock::time_point t0 = Clock::now();
      if (libraryFirst ? library(i) : bare(i)) state.SkipWithError("request failed");
      Clock::time_point t1 = Clock::now();
      if (libraryFirst ? bare(i) : library(i)) state.SkipWithError("request failed");
      Clock::time_point t2 = Clock::now();
      libraryTime += libraryFirst ? t1 - t0 : t2 - t1;
      bareTime += libraryFirst ? t2 - t1 : t1 - t0;
    }
    requests += kRequests;
  }
  double libraryNs = std::chrono::duration<double, std::nano>(libraryTime).count() / double(requests);
  double bareNs = std::chrono::duration<double, std::nano>(bareTime).count() / double(requests);
  state.counters["recmgr_ns"] = libraryNs;
  state.counters["bare_ns"] = bareNs;
  state.counters["ratio"] = libraryNs / bareNs;
}

void BM_GetEqualAgainstBareVcdeId(benchmark::State& state) {
  World& w = world();
  std::array<uint8_t, kRecordLength> data{};
  interleaved(
      state,
      [&](int i) {
        uint32_t key = uint32_t(i) % kRecords;
        return w.file.GetEqual(data.data(), kRecordLength, &key, 4, 0, 0);
      },
      [&](int i) {
        uint32_t key = uint32_t(i) % kRecords;
        return int32_t(w.bare.call(5, data.data(), kRecordLength, &key, 4, 0));
      });
}
BENCHMARK(BM_GetEqualAgainstBareVcdeId)->UseRealTime()->Iterations(1)->Repetitions(3);

void BM_InsertAgainstBareVcdeId(benchmark::State& state) {
  World& w = world();
  // Keys of their own for each side and repetition, above the file's first 1,000.
  static uint32_t next = kRecords;
  interleaved(
      state,
      [&](int) {
        auto r = record(next++);
        return w.file.Insert(r.data(), kRecordLength, 0);
      },
      [&](int) {
        auto r = record(next++);
        return int32_t(w.bare.call(2, r.data(), kRecordLength, nullptr, 255, 0));
      });
}
BENCHMARK(BM_InsertAgainstBareVcdeId)->UseRealTime()->Iterations(1)->Repetitions(3);

}  // namespace

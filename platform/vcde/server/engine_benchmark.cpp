// The engine against plain peers, each in a process of its own reached over a Unix
// socket from this one:
// - a get-equal round trip through vcdeID on a file of 100,000 records, against a bare
//   echo of the same byte counts (the engine's request and reply frames);
// - inserts through vcdeID, against SQLite (WAL, synchronous off, one table with a
//   unique index) behind a server thread that speaks the engine's frames, reached
//   through the same client library.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/vcde/client/vcif_api.h"
#include "platform/vcde/ctl/engine_file.h"
#include "platform/vcde/ctl/test_records.h"
#include "platform/vcde/testing/engine_process.h"
#include "platform/vcde/testing/peer_process.h"
#include "platform/vcde/testing/sqlite_record_peer.h"
#include "platform/vcde/wire/frame.h"
#include "platform/vcde/wire/record_request.h"
#include "platform/win32/testing/temp_root.h"

namespace {

constexpr uint32_t kRecords = 100000;
constexpr uint16_t kRecordLength = 64;
constexpr uint16_t kKeyLength = vcde::ctl::kRecordTagLength;
constexpr uint32_t kKeyBuffer = 255;
const char kLookupFile[] = "C:\\bench\\lookup.dat";
const char kInsertFile[] = "C:\\bench\\insert.dat";

// One stand-in root and one engine for the whole run, made on first use.
struct World {
  World() : engine(root) {
    ::mkdir((root.drive_c() + "/bench").c_str(), 0700);
    if (!engine.start()) std::abort();
    if (vcde::ctl::EngineFile::create(kLookupFile, kRecordLength, kKeyLength) != 0 ||
        vcde::ctl::EngineFile::create(kInsertFile, kRecordLength, kKeyLength) != 0) {
      std::abort();
    }
    {
      vcde::ctl::EngineFile file;
      if (file.open(kLookupFile) != 0) std::abort();
      for (uint32_t i = 0; i < kRecords; ++i) {
        if (file.insert(vcde::ctl::makeRecord(1, i, kRecordLength)) != 0) std::abort();
      }
    }
    vcde::ctl::EngineFile::stop();  // so that no session of this process is left open
  }
  vqwin::testing::TempRoot root;
  vcde::testing::EngineProcess engine;
};

World& world() {
  static World* w = new World;
  return *w;
}

// A client of one benchmark: its identity, stopped at the end so that the library
// drops its connections and the next benchmark may point it elsewhere.
struct Client {
  explicit Client(uint8_t tag) { record[31] = tag; }
  ~Client() { vcdeID(25, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, record.data()); }
  uint16_t open(const char* path) {
    std::array<uint8_t, kKeyBuffer> key{};
    std::memcpy(key.data(), path, std::strlen(path));
    uint32_t keyLength = uint32_t(std::strlen(path) + 1), dataLength = 0;
    return vcdeID(0, position.data(), nullptr, &dataLength, 0, key.data(), &keyLength, kKeyBuffer, 0, record.data());
  }
  std::array<uint8_t, 128> position{};
  std::array<uint8_t, 32> record{};
};

std::array<uint8_t, kKeyBuffer> keyOf(uint32_t index) {
  std::array<uint8_t, kKeyBuffer> key{};
  std::vector<uint8_t> r = vcde::ctl::makeRecord(1, index, kRecordLength);
  std::copy(r.begin(), r.begin() + kKeyLength, key.begin());
  return key;
}

void BM_VcdeGetEqual(benchmark::State& state) {
  world();
  Client client(1);
  if (client.open(kLookupFile) != 0) {
    state.SkipWithError("open failed");
    return;
  }
  std::mt19937 random(7);
  std::vector<uint8_t> data(kRecordLength);
  for (auto _ : state) {
    std::array<uint8_t, kKeyBuffer> key = keyOf(random() % kRecords);
    uint32_t dataLength = kRecordLength, keyLength = kKeyBuffer;
    uint16_t status = vcdeID(5, client.position.data(), data.data(), &dataLength, kRecordLength, key.data(),
                             &keyLength, kKeyBuffer, 0, client.record.data());
    if (status != 0) {
      state.SkipWithError("get equal failed");
      break;
    }
  }
}
BENCHMARK(BM_VcdeGetEqual)->UseRealTime();

// The byte counts of one get-equal: the request frame as the library sends it and
// the reply as the engine answers it (the record and its 16-byte key).
size_t getEqualRequestBytes() {
  vcde::wire::RecordRequest r;
  r.data.resize(kRecordLength);
  r.key.resize(kKeyBuffer);
  return r.encodedSize();
}
constexpr size_t kGetEqualReplyBytes =
    vcde::wire::kReplyHeaderSize + vcde::wire::kRecordReplyFixedSize + kRecordLength + kKeyLength;

bool readExactly(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t got = ::read(fd, p, n);
    if (got <= 0) return false;
    p += got;
    n -= size_t(got);
  }
  return true;
}

void BM_UnixSocketEcho(benchmark::State& state) {
  World& w = world();
  const size_t requestBytes = getEqualRequestBytes();
  std::string path = w.root.path() + "/echo.sock";
  vcde::testing::PeerProcess echo(path, [requestBytes](int fd) {
    std::vector<uint8_t> in(requestBytes), out(kGetEqualReplyBytes, 0x42);
    while (readExactly(fd, in.data(), in.size()) && vcde::wire::sendFrame(fd, out)) {
    }
  });
  int fd = echo.ready() ? vcde::wire::connectTo(path) : -1;
  if (fd < 0) {
    state.SkipWithError("no echo peer");
    return;
  }
  std::vector<uint8_t> request(requestBytes, 0x41), reply(kGetEqualReplyBytes);
  for (auto _ : state) {
    if (!vcde::wire::sendFrame(fd, request) || !readExactly(fd, reply.data(), reply.size())) {
      state.SkipWithError("echo failed");
      break;
    }
  }
  ::close(fd);
}
BENCHMARK(BM_UnixSocketEcho)->UseRealTime();

// Inserts of fresh records; the index goes on across the benchmark's repetitions.
void insertLoop(benchmark::State& state, Client& client, uint32_t seed) {
  static uint32_t next[3] = {0, 0, 0};
  for (auto _ : state) {
    std::vector<uint8_t> record = vcde::ctl::makeRecord(seed, next[seed]++, kRecordLength);
    uint32_t dataLength = kRecordLength, keyLength = kKeyBuffer;
    std::array<uint8_t, kKeyBuffer> key{};
    uint16_t status = vcdeID(2, client.position.data(), record.data(), &dataLength, kRecordLength, key.data(),
                             &keyLength, kKeyBuffer, 0, client.record.data());
    if (status != 0) {
      state.SkipWithError("insert failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_VcdeInsert(benchmark::State& state) {
  world();
  Client client(2);
  if (client.open(kInsertFile) != 0) {
    state.SkipWithError("no insert file");
    return;
  }
  insertLoop(state, client, 1);
}
BENCHMARK(BM_VcdeInsert)->UseRealTime();

void BM_SqliteInsert(benchmark::State& state) {
  World& w = world();
  std::string path = w.root.path() + "/sqlite.sock";
  std::string database = w.root.path() + "/records.db";
  vcde::testing::PeerProcess peer(path, [database](int fd) { vcde::testing::serveSqliteRecords(fd, database); });
  std::string engineSocket = std::getenv("VCDE_SOCKET");
  ::setenv("VCDE_SOCKET", path.c_str(), 1);
  {
    Client client(3);
    if (!peer.ready() || client.open("sqlite") != 0) {
      state.SkipWithError("no SQLite peer");
    } else {
      insertLoop(state, client, 2);
    }
  }
  ::setenv("VCDE_SOCKET", engineSocket.c_str(), 1);
}
BENCHMARK(BM_SqliteInsert)->UseRealTime();

}  // namespace

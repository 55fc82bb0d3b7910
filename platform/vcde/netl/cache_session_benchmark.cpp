// Cache sessions against the record interface on the same engine process:
// - a sub-code 2 fetch of a 4 KB page through nlTransactRequestWithProcessID, against
//   op 5 (get equal) of a 100-byte record through vcdeID;
// - a change (an update through vcdeID) to its push frame on the session's notify
//   connection, reported as p50 and p99 in microseconds.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/vcde/client/vcif_api.h"
#include "platform/vcde/ctl/engine_file.h"
#include "platform/vcde/netl/netl_abi.h"
#include "platform/vcde/netl/testing/server_request.h"
#include "platform/vcde/store/file_spec.h"
#include "platform/vcde/store/testing/spec_maker.h"
#include "platform/vcde/testing/engine_process.h"
#include "platform/vcde/wire/frame.h"
#include "platform/win32/testing/temp_root.h"

namespace {

namespace sr = vcde::netl::testing;
namespace wire = vcde::wire;

constexpr const char* kFile = "C:\\bench\\pages.dat";
constexpr uint16_t kRecordLength = 100;
constexpr uint32_t kRecords = 200;
// Room for a request and for its reply, which overwrites it in the same buffer.
constexpr uint32_t kCapacity = 65536;

// The id fills the first four bytes, which the file's key covers; the rest is fill.
std::vector<uint8_t> recordOf(uint32_t id, uint8_t fill) {
  std::vector<uint8_t> r(kRecordLength, fill);
  wire::putU32(r.data(), id);
  return r;
}

// The engine process and the file that the benchmarks share. root is declared before engine
// because engine is constructed from it. A failed step aborts, since no figure would mean anything
// without the full setup.
struct World {
  World() : engine(root) {
    ::mkdir((root.drive_c() + "/bench").c_str(), 0700);
    if (!engine.start()) std::abort();
    vcde::store::FileSpec spec = vcde::store::testing::makeSpec(
        kRecordLength, 4096, {{vcde::store::testing::keySegment(1, 4, vcde::store::kKeyTypeUnsignedBinary)}});
    spec.version = 0x70;
    if (vcde::ctl::EngineFile::create(kFile, spec.serialise()) != 0) std::abort();
    vcde::ctl::EngineFile file;
    if (file.open(kFile) != 0) std::abort();
    // Ids run from 1 to kRecords without gaps, so a lookup of any id in that range finds a record.
    for (uint32_t id = 1; id <= kRecords; ++id) {
      if (file.insert(recordOf(id, 'r')) != 0) std::abort();
    }
    if (nlInitialize(uint32_t(::getpid())) != 0) std::abort();
  }
  vqwin::testing::TempRoot root;
  vcde::testing::EngineProcess engine;
};

// Built on the first call and never destroyed, so all benchmarks of a run work on one engine and
// one file.
World& world() {
  static World* w = new World;
  return *w;
}

// A cache session with a server cursor on the file.
struct Session {
  // world() comes first: it starts the engine and calls nlInitialize for this process id, which
  // the session is then opened with. run() is usable here because buffer is initialised before the
  // constructor body.
  Session() {
    world();
    if (nlOpenSessionByNameWithProcessID(&handle, "LOCAL", 0, 0, 0, uint32_t(::getpid())) != 0) std::abort();
    std::vector<uint8_t> reply = run(sr::buildServerRequest(6, 0, sr::openExtra(0, "", kFile)));
    // The open reply carries the file's id at offset 4; later requests name the file by it.
    fileId = wire::getU32(reply.data() + 4);
  }
  ~Session() { nlCloseSession(handle); }
  // Sends block and returns the reply's data as a separate vector, so the next call may overwrite
  // buffer. block must not exceed kCapacity bytes. A failed call, an unreadable reply and a
  // non-zero status all abort.
  std::vector<uint8_t> run(const std::vector<uint8_t>& block) {
    std::copy(block.begin(), block.end(), buffer.begin());
    sr::ServerReply reply;
    if (nlTransactRequestWithProcessID(handle, buffer.data(), buffer.data(), kCapacity, 1) != 0 ||
        !sr::readServerReply(buffer, &reply) || reply.status != 0) {
      std::abort();
    }
    return reply.data;
  }
  uint32_t handle = 0;
  uint32_t fileId = 0;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(kCapacity);
};

// A record client with a cursor on the file.
struct Client {
  Client() {
    world();
    record[31] = 3;
    std::array<uint8_t, 255> key{};
    std::memcpy(key.data(), kFile, std::strlen(kFile));
    // The length counts the terminating zero, which the zero-filled key supplies: 18 characters
    // give 19.
    uint32_t keyLength = uint32_t(std::strlen(kFile) + 1), dataLength = 0;
    if (vcdeID(0, position.data(), nullptr, &dataLength, 0, key.data(), &keyLength, 255, 0, record.data()) != 0) {
      std::abort();
    }
  }
  // Passes only the client record, the same one that every other call of this client carries.
  ~Client() { vcdeID(25, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, record.data()); }
  // Leaves the found record's place in position, which update() relies on. The size of data is the
  // room offered for the record.
  uint16_t getEqual(uint32_t id, std::vector<uint8_t>& data) {
    std::array<uint8_t, 255> key{};
    wire::putU32(key.data(), id);
    uint32_t keyLength = 4, dataLength = uint32_t(data.size());
    return vcdeID(5, position.data(), data.data(), &dataLength, dataLength, key.data(), &keyLength, 255, 0,
                  record.data());
  }
  // Changes the record that position stands on, with no key to name it, so a successful getEqual()
  // must come first.
  uint16_t update(std::vector<uint8_t>& data) {
    std::array<uint8_t, 255> key{};
    uint32_t keyLength = 255, dataLength = uint32_t(data.size());
    return vcdeID(3, position.data(), data.data(), &dataLength, dataLength, key.data(), &keyLength, 255, 0,
                  record.data());
  }
  std::array<uint8_t, 128> position{};
  std::array<uint8_t, 32> record{};
};

void BM_FetchPageThroughTheNetworkLayer(benchmark::State& state) {
  Session session;
  // Built once outside the loop; run() copies it into the session's buffer each time, because the
  // reply overwrites that buffer.
  std::vector<uint8_t> block =
      sr::buildServerRequest(2, session.fileId, sr::fetchPageExtra(sr::kFlagsPlain), {}, 1);
  for (auto _ : state) {
    std::vector<uint8_t> reply = session.run(block);
    // Makes sure a whole page came back, 4096 being the page size the file was created with.
    if (wire::getU32(reply.data() + 12) != 4096) std::abort();
    benchmark::DoNotOptimize(reply.data());
  }
}
// Wall-clock time, because the engine works in another process whose CPU time is not counted here.
BENCHMARK(BM_FetchPageThroughTheNetworkLayer)->UseRealTime();

void BM_GetEqualThroughTheClientInterface(benchmark::State& state) {
  Client client;
  std::vector<uint8_t> data(kRecordLength);
  uint32_t id = 0;
  for (auto _ : state) {
    // Cycles through the ids: 0 gives 1, 199 gives 200 and 200 gives 1 again.
    if (client.getEqual(id % kRecords + 1, data) != 0) std::abort();
    ++id;
    benchmark::DoNotOptimize(data.data());
  }
}
BENCHMARK(BM_GetEqualThroughTheClientInterface)->UseRealTime();

std::chrono::steady_clock::time_point g_pushedAt;
// Takes the time inside the callback, so what the wait does after it is not measured.
void pushed(uint32_t, uint32_t, const uint8_t*) { g_pushedAt = std::chrono::steady_clock::now(); }

void BM_ChangeToItsPushFrame(benchmark::State& state) {
  Session session;
  uint32_t notify = 0, flag = 0;
  // Opened before the first update, so that there is a connection for its push to arrive on.
  if (nlOpenSqlNotifySession(&notify, &notify, &flag, session.handle) != 0) std::abort();
  Client client;
  std::vector<uint8_t> data(kRecordLength);
  // Positions the client on record 50; the updates in the loop all go to that record.
  if (client.getEqual(50, data) != 0) std::abort();
  std::vector<double> micros;
  // A serial in the record, across runs too: an update to the bytes the record holds
  // already changes no page.
  static uint32_t serial = 0;
  for (auto _ : state) {
    data = recordOf(50, 'u');
    // Written behind the key's four bytes, so the record changes while its key stays 50.
    wire::putU32(data.data() + 4, ++serial);
    auto start = std::chrono::steady_clock::now();
    if (client.update(data) != 0) std::abort();
    uint32_t status;
    // A timeout only means that no push has come yet, so the wait is repeated; any other non-zero
    // status aborts.
    while ((status = nlWaitForVQRespond(session.handle, pushed)) == kNlStatusWaitTimedOut) {
    }
    if (status != 0) std::abort();
    micros.push_back(std::chrono::duration<double, std::micro>(g_pushedAt - start).count());
  }
  // Done while the session is still open; its destructor closes it when the function ends.
  nlCloseSqlNotifySession(session.handle);
  std::sort(micros.begin(), micros.end());
  // Without samples size() - 1 would wrap around. With 200 sorted samples p50 is element 100 and
  // p99 element 198.
  if (!micros.empty()) {
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  }
}
BENCHMARK(BM_ChangeToItsPushFrame)->UseRealTime();

}  // namespace

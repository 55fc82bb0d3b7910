// SQLGetDatabaseInfo round-robin over 1,000 registered names, the registry directory
// from the machine's settings, against its bare peer to the same engine stand-in in one
// run, interleaved: the requests one call makes, as the trace shows them (op 28 under a
// fresh identity, op 0 of dbnames.cfg, op 15, op 5 by the name, op 25 of the file and
// op 25 of the session), through bare vcdeID, the bare side keeping a live identity of
// its own as the library side keeps a live session (goal: at most 1.2). Beside it, the same calls against the management
// interface's VlGetDbDictionaryPath for the same names. Each reports both times per
// call and their ratio.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "backup/api/testing/vcdectl_install.h"
#include "platform/vcde/client/vcif_api.h"
#include "platform/vcde/testing/engine_process.h"
#include "platform/vcde/zmi/zmi_api.h"
#include "platform/win32/registry.h"
#include "platform/win32/testing/temp_root.h"
#include "platform/win32/utf.h"
#include "recmgr/client_identifier.h"
#include "recmgr/library_start.h"
#include "recmgr/rova_api.h"
#include "recmgr/testing/interleaved_benchmark.h"

namespace {

constexpr int kNames = 1000;
const std::string kDirectory = "C:\\BENCH\\names";
const std::string kFile = kDirectory + "\\dbnames.cfg";
constexpr char kOwner[] = "__NS____";

enum : uint32_t { kOpOpen = 0, kOpGetEqual = 5, kOpStat = 15, kOpStop = 25, kOpReset = 28 };

void setMachineText(const std::string& path, const char16_t* name, const std::string& text) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, vqwin::to_utf16(path).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    std::abort();
  }
  std::u16string data = vqwin::to_utf16(text);
  data.push_back(u'\0');
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.data()), DWORD(data.size() * 2));
  RegCloseKey(key);
}

std::string nameOf(int i) { return "BENCH" + std::to_string(i); }

struct World {
  World() : engine(root) {
    recmgr::testing::pinToOneProcessor();  // the engine inherits it
    setMachineText("Software\\Velqor Software\\Products\\Velqor.SQL NT Server\\InstallInfo", u"VersionLevel", "11");
    setMachineText("Software\\Velqor Software\\Database Names\\Version 11\\Settings", u"DBNamesDirectory",
                   kDirectory);
    if (!engine.start()) std::abort();
    std::string message;
    if (!vlbackupapi::testing::installWithVcdectl("", "", &message)) std::abort();
    if (RecmgrLibraryStart() != 0) std::abort();
    // A live application session, as a caller of the registry has: with it the client
    // interface stays loaded and connected between calls, as the bare side's stays
    // with its live identity.
    if (RovaBeginSession(&session, "alice", "pw", "DEMO") != 0) std::abort();
    for (int i = 0; i < kNames; ++i) {
      std::string name = nameOf(i), dictionary = "C:\\DICT\\" + name, data = "C:\\DATA\\" + name;
      if (SQLAddDatabaseName(name.c_str(), nullptr, dictionary.size(), dictionary.c_str(), data.size(),
                             data.c_str()) != 0) {
        std::abort();
      }
      names.push_back(name);
    }
    std::array<uint8_t, 128> position{};
    if (call(kOpReset, position.data(), nullptr, 0, nullptr, 0, 0, liveId.record()) != 0) std::abort();
  }
  static uint16_t call(uint32_t op, uint8_t* position, void* data, uint32_t dataLength, void* key, uint32_t keyLength,
                       int32_t keyNumber, uint8_t* clientRecord) {
    uint32_t length = dataLength;
    uint32_t keyInOut = keyLength;
    return vcdeID(op, position, data, &length, dataLength, key, &keyInOut, 255, keyNumber, clientRecord);
  }
  // One info call's requests.
  int32_t bare(const std::string& name) {
    CClientIdentifier fresh(0);
    std::array<uint8_t, 128> sessionPosition{}, filePosition{};
    std::array<uint8_t, 255> key{};
    std::array<uint8_t, 799> record{};
    std::array<uint8_t, 473> statistics{};
    char owner[sizeof kOwner];
    std::memcpy(owner, kOwner, sizeof kOwner);
    int32_t failed = call(kOpReset, sessionPosition.data(), nullptr, 0, key.data(), 0, 0, fresh.record());
    std::memcpy(key.data(), kFile.c_str(), kFile.size() + 1);
    failed |= call(kOpOpen, filePosition.data(), owner, sizeof owner, key.data(), uint32_t(kFile.size() + 1), 0,
                   fresh.record());
    failed |= call(kOpStat, filePosition.data(), statistics.data(), uint32_t(statistics.size()), key.data(), 0, -1,
                   fresh.record());
    std::string padded = name + std::string(20 - name.size(), ' ');
    std::memcpy(key.data(), padded.data(), 20);
    failed |= call(kOpGetEqual, filePosition.data(), record.data(), uint32_t(record.size()), key.data(), 20, 0,
                   fresh.record());
    failed |= call(kOpStop, filePosition.data(), nullptr, 0, key.data(), 0, 0, fresh.record());
    call(kOpStop, sessionPosition.data(), nullptr, 0, key.data(), 0, 0, fresh.record());
    return failed;
  }
  vqwin::testing::TempRoot root;
  vcde::testing::EngineProcess engine;
  uint32_t session = 0;
  CClientIdentifier liveId{0};
  std::vector<std::string> names;
};

World& world() {
  static World* w = new World;
  return *w;
}

int32_t info(const std::string& name) {
  uint8_t flags[2];
  char dictionary[256], data[513];
  uintptr_t dictionarySize = sizeof dictionary, dataSize = sizeof data;
  return SQLGetDatabaseInfo(name.c_str(), flags, &dictionarySize, dictionary, &dataSize, data);
}

void BM_DatabaseInfoAgainstBareRequests(benchmark::State& state) {
  World& w = world();
  size_t library = 0, bare = 0;
  recmgr::testing::interleaved(
      state, 2000, 1, [&] { return info(w.names[library++ % w.names.size()]); },
      [&] { return w.bare(w.names[bare++ % w.names.size()]); });
}
BENCHMARK(BM_DatabaseInfoAgainstBareRequests)->UseRealTime()->Iterations(1)->Repetitions(3);

void BM_DatabaseInfoAgainstDictionaryPath(benchmark::State& state) {
  World& w = world();
  size_t library = 0, bare = 0;
  recmgr::testing::interleaved(
      state, 2000, 1, [&] { return info(w.names[library++ % w.names.size()]); },
      [&] {
        char dictionary[256];
        uint32_t size = sizeof dictionary;
        return int32_t(VlGetDbDictionaryPath(-1, w.names[bare++ % w.names.size()].c_str(), &size, dictionary));
      });
}
BENCHMARK(BM_DatabaseInfoAgainstDictionaryPath)->UseRealTime()->Iterations(1)->Repetitions(3);

}  // namespace

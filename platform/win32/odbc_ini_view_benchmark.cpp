// Reading and writing a data source's text through the registry's view of unixODBC's
// files, each beside the same call on a key of the registry's own store. The ratio is
// the view's time over the store's (goal for reads: at most 2). BM_FileIdentity times
// the stat of the file that every view read makes, so that another process's change is
// seen at once: the least a view read can cost.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/win32/odbc_ini_file.h"
#include "platform/win32/registry.h"
#include "platform/win32/testing/temp_root.h"

namespace {

constexpr int kSources = 50;

// 50 data sources in the system file, and 50 keys of the same values in the store.
class Fixture {
 public:
  Fixture() {
    for (int i = 0; i < kSources; ++i) {
      std::u16string n = number(i);
      view_.push_back(make(u"SOFTWARE\\ODBC\\ODBC.INI\\DS" + n));
      store_.push_back(make(u"SOFTWARE\\Velqor Software\\Bench\\DS" + n));
    }
  }
  HKEY view(int i) const { return view_[i % kSources]; }
  HKEY store(int i) const { return store_[i % kSources]; }
  bool ok() const { return ok_; }

  static LSTATUS set(HKEY key, const std::u16string& text) {
    return RegSetValueExW(key, u"Description", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * 2));
  }

 private:
  static std::u16string number(int i) {
    std::string s = std::to_string(i);
    return std::u16string(s.begin(), s.end());
  }
  HKEY make(const std::u16string& path) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
            ERROR_SUCCESS ||
        RegSetValueExW(key, u"Driver", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"Velqor ODBC Engine Interface"),
                       58) != ERROR_SUCCESS ||
        set(key, u"The data source of the orders") != ERROR_SUCCESS) {
      ok_ = false;
    }
    return key;
  }

  vqwin::testing::TempRoot root_;
  std::vector<HKEY> view_, store_;
  bool ok_ = true;
};

Fixture& fixture() {
  static Fixture* f = new Fixture;  // kept to the end: its keys serve every benchmark
  return *f;
}

void read(benchmark::State& state, HKEY (Fixture::*key)(int) const) {
  Fixture& f = fixture();
  if (!f.ok()) state.SkipWithError("cannot make the keys");
  int i = 0;
  for (auto _ : state) {
    WCHAR text[64];
    DWORD size = sizeof text, type = 0;
    if (RegQueryValueExW((f.*key)(i++), u"Description", nullptr, &type, reinterpret_cast<BYTE*>(text), &size) !=
        ERROR_SUCCESS) {
      state.SkipWithError("read failed");
      break;
    }
    benchmark::DoNotOptimize(text);
  }
}

void write(benchmark::State& state, HKEY (Fixture::*key)(int) const) {
  Fixture& f = fixture();
  if (!f.ok()) state.SkipWithError("cannot make the keys");
  int i = 0;
  const std::u16string texts[] = {u"The data source of the orders", u"The data source of the bills"};
  for (auto _ : state) {
    if (Fixture::set((f.*key)(i), texts[(i / kSources) % 2]) != ERROR_SUCCESS) {
      state.SkipWithError("write failed");
      break;
    }
    ++i;
  }
}

void BM_FileIdentity(benchmark::State& state) {
  fixture();
  std::string file = vqwin::OdbcIniPaths::current_system();
  struct stat st{};
  for (auto _ : state) {
    if (stat(file.c_str(), &st) != 0) {
      state.SkipWithError("no file");
      break;
    }
    benchmark::DoNotOptimize(st);
  }
}
BENCHMARK(BM_FileIdentity);

void BM_ViewRead(benchmark::State& state) { read(state, &Fixture::view); }
BENCHMARK(BM_ViewRead);
void BM_StoreRead(benchmark::State& state) { read(state, &Fixture::store); }
BENCHMARK(BM_StoreRead);
void BM_ViewWrite(benchmark::State& state) { write(state, &Fixture::view); }
BENCHMARK(BM_ViewWrite);
void BM_StoreWrite(benchmark::State& state) { write(state, &Fixture::store); }
BENCHMARK(BM_StoreWrite);

}  // namespace

// Look-ups in a bundle against the standard map, and the first creation of a bundle by
// program identifier against the first load of its library by hand; each pair in the
// same run, and the measured benchmark also times its peer for as many rounds: the
// counter "ratio" is its time over the peer's.
//
//   getString of a cached bundle (through the component's IVQResourceBundle) vs a
//   std::unordered_map<std::u16string, std::u16string> find that copies the text;
//   VQComClassIDFromProgID + VQComCreateObject + Release (registry, library, class
//   object, instance) vs dlopen + dlsym of the same library, each once in a new child
//   process where the library is not loaded yet (the fork is not timed).
//
// The creation benchmarks run first: a child starts with what this process holds, and
// getString loads the library here for good (the core never unloads a class object).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "classlib/i18n/locale.h"
#include "classlib/i18n/resource_bundle.h"
#include "classlib/i18n/string_bundle.h"
#include "classlib/reference.h"
#include "classlib/string.h"
#include "classlib/vqcl_init.h"
#include "core/vq_com.h"
#include "platform/win32/path_map.h"
#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/temp_root.h"

namespace {

using vq::Reference;
using vq::String;

constexpr char kLibrary[] = "libw64swehrb.so";
constexpr char16_t kProgID[] = u"Velqor.VlBackupEHMsg.StringBundle.en_US";
constexpr char16_t kKey[] = u"STR_POSTCRASH_ROLLIN_TIMEOUT";

// One stand-in root with the library registered, for the whole run. The class library
// started here is this program's, for getString; the bundle library starts its own
// copy as it loads, so both sides of a first creation time that start.
struct Setting {
  Setting() {
    VQCLLibInit();
    path = vqwin::testing::program_folder() + "/" + kLibrary;
    // Registered by a child, so that this process neither loads the library nor opens
    // the registry store (whose connection must not cross a fork) before the forks.
    vqwin::testing::HostChild child([this] {
      void* handle = dlopen(path.c_str(), RTLD_NOW);
      using Register = HRESULT (*)(const char16_t*);
      auto entry = handle ? reinterpret_cast<Register>(dlsym(handle, "VQDllRegisterServer")) : nullptr;
      return entry && entry(vqwin::windows_path(path).c_str()) >= 0 ? 0 : 1;
    });
    registered = child.wait() == 0;
  }
  vqwin::testing::TempRoot root;
  std::string path;
  bool registered = false;
};

Setting& setting() {
  static Setting* s = new Setting;  // lives to the end: objects point into the library
  return *s;
}

// The seconds `work` takes for `iterations` rounds.
template <class Work>
double secondsFor(benchmark::IterationCount iterations, Work&& work) {
  const auto start = std::chrono::steady_clock::now();
  for (benchmark::IterationCount i = 0; i < iterations; ++i) work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The measured work and, after it, its peer for as many rounds, each timed the same
// way: "ratio" is the work's time over the peer's.
template <class Work, class Peer>
void measureAgainst(benchmark::State& state, Work&& work, Peer&& peer) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) work();
  const double own = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // After the loop, outside the framework's timing.
  const double other = secondsFor(state.iterations(), peer);
  state.counters["ratio"] = other > 0 ? own / other : 0;
}

// The library is not loaded in this process, so a child's first load is a real one.
bool libraryUnloaded() {
  void* loaded = dlopen(setting().path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (loaded) dlclose(loaded);
  return !loaded;
}

// The nanoseconds `work` takes once in a new child process, told through a pipe; -1
// when it fails there.
template <class Work>
int64_t nanosecondsInChild(Work&& work) {
  int ends[2];
  if (pipe(ends) != 0) return -1;
  vqwin::testing::HostChild child([&] {
    const auto start = std::chrono::steady_clock::now();
    const bool done = work();
    const int64_t ns = std::chrono::nanoseconds(std::chrono::steady_clock::now() - start).count();
    return done && write(ends[1], &ns, sizeof ns) == sizeof ns ? 0 : 1;
  });
  close(ends[1]);
  int64_t ns = -1;
  if (read(ends[0], &ns, sizeof ns) != sizeof ns) ns = -1;
  close(ends[0]);
  return child.wait() == 0 ? ns : -1;
}

bool createByProgID() {
  CLSID clsid{};
  void* object = nullptr;
  if (VQComClassIDFromProgID(kProgID, &clsid) < 0 ||
      VQComCreateObject(&clsid, nullptr, &IID_IVQResourceBundle, &object) < 0) {
    return false;
  }
  static_cast<IVQResourceBundle*>(object)->Release();
  return true;
}

bool dlopenDlsym() {
  void* handle = dlopen(setting().path.c_str(), RTLD_NOW);
  return handle && dlsym(handle, "DllGetClassObject");
}

// Each round forks one child for the creation and one for its peer; only the
// creation's time is the benchmark's.
void BM_CreateByProgID(benchmark::State& state) {
  if (!setting().registered) return state.SkipWithError("not registered");
  if (!libraryUnloaded()) return state.SkipWithError("library already loaded: run before the getString benchmark");
  double own = 0;
  double other = 0;
  for (auto _ : state) {
    const int64_t created = nanosecondsInChild(createByProgID);
    const int64_t loaded = nanosecondsInChild(dlopenDlsym);
    if (created < 0 || loaded < 0) {
      state.SkipWithError("creation or load failed in the child");
      break;
    }
    state.SetIterationTime(created * 1e-9);
    own += created;
    other += loaded;
  }
  state.counters["ratio"] = other > 0 ? own / other : 0;
}
BENCHMARK(BM_CreateByProgID)->UseManualTime();

void BM_DlopenDlsym(benchmark::State& state) {
  if (!libraryUnloaded()) return state.SkipWithError("library already loaded: run before the getString benchmark");
  for (auto _ : state) {
    const int64_t loaded = nanosecondsInChild(dlopenDlsym);
    if (loaded < 0) {
      state.SkipWithError("load failed in the child");
      break;
    }
    state.SetIterationTime(loaded * 1e-9);
  }
}
BENCHMARK(BM_DlopenDlsym)->UseManualTime();

// 45 texts like the set's, the measured key's text among them.
std::unordered_map<std::u16string, std::u16string> peerTexts() {
  std::unordered_map<std::u16string, std::u16string> texts;
  for (int i = 0; i < 44; ++i) texts[u"STR_KEY_" + std::u16string(1, char16_t(u'A' + i))] = u"text";
  texts[kKey] = u"Timeout rolling in delta file for {0}. The delta file will continue to grow if database changes "
                u"are made to the original file until you roll in the delta file.";
  return texts;
}

void BM_BundleGetString(benchmark::State& state) {
  if (!setting().registered) return state.SkipWithError("not registered");
  Reference<vq::i18n::Locale> english(new vq::i18n::Locale(u"en_US"));
  Reference<vq::i18n::StringBundle> bundle = vq::i18n::StringBundle::getBundle(String(u"VlBackupEHMsg"), english.get());
  const String key(kKey);
  const auto texts = peerTexts();
  const std::u16string peerKey(kKey);
  measureAgainst(
      state,
      [&] {
        String text = bundle->getString(key);
        benchmark::DoNotOptimize(text.getData());
      },
      [&] {
        std::u16string text = texts.find(peerKey)->second;
        benchmark::DoNotOptimize(text.data());
      });
}
BENCHMARK(BM_BundleGetString);

void BM_UnorderedMapCopy(benchmark::State& state) {
  const auto texts = peerTexts();
  const std::u16string key(kKey);
  for (auto _ : state) {
    std::u16string text = texts.find(key)->second;
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_UnorderedMapCopy);

}  // namespace

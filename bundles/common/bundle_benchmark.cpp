// Look-ups in a bundle against the standard map, and creation of a bundle by program
// identifier against opening the library by hand; each pair in the same run, and the
// measured benchmark also times its peer for as many rounds: the counter "ratio" is
// its time over the peer's.
//
//   getString of a cached bundle (through the component's IVQResourceBundle) vs a
//   std::unordered_map<std::u16string, std::u16string> find that copies the text;
//   VQComClassIDFromProgID + VQComCreateObject (registry, library, class object,
//   instance) vs dlopen + dlsym + dlclose of the same, already loaded, library.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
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

// One stand-in root with the library registered, for the whole run.
struct Setting {
  Setting() {
    VQCLLibInit();
    path = vqwin::testing::program_folder() + "/" + kLibrary;
    handle = dlopen(path.c_str(), RTLD_NOW);
    auto entry = reinterpret_cast<HRESULT (*)(const char16_t*)>(dlsym(handle, "VQDllRegisterServer"));
    registered = entry && entry(vqwin::windows_path(path).c_str()) >= 0;
  }
  vqwin::testing::TempRoot root;
  std::string path;
  void* handle = nullptr;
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

void BM_CreateByProgID(benchmark::State& state) {
  if (!setting().registered) return state.SkipWithError("not registered");
  const std::string& path = setting().path;
  bool failed = false;
  measureAgainst(
      state,
      [&] {
        CLSID clsid{};
        void* object = nullptr;
        if (VQComClassIDFromProgID(kProgID, &clsid) < 0 ||
            VQComCreateObject(&clsid, nullptr, &IID_IVQResourceBundle, &object) < 0) {
          failed = true;
          return;
        }
        static_cast<IVQResourceBundle*>(object)->Release();
      },
      [&] {
        void* handle = dlopen(path.c_str(), RTLD_NOW);
        benchmark::DoNotOptimize(dlsym(handle, "DllGetClassObject"));
        dlclose(handle);
      });
  if (failed) state.SkipWithError("creation failed");
}
BENCHMARK(BM_CreateByProgID);

void BM_DlopenDlsym(benchmark::State& state) {
  const std::string& path = setting().path;
  for (auto _ : state) {
    void* handle = dlopen(path.c_str(), RTLD_NOW);
    benchmark::DoNotOptimize(dlsym(handle, "DllGetClassObject"));
    dlclose(handle);
  }
}
BENCHMARK(BM_DlopenDlsym);

}  // namespace

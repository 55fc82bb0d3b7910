// Collections against their standard-library peers: string-keyed lookups, HashMap
// through the default comparator, ArrayList append and get.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "classlib/collections/array_list.h"
#include "classlib/collections/hash_map.h"
#include "classlib/collections/string_hash_map.h"
#include "classlib/integer32.h"
#include "classlib/string.h"
#include "classlib/vqcl_init.h"

namespace {

using namespace vq;
using namespace vq::collections::pcom;

// The key generators multiply an int below this by 7919. The largest product is 99999 * 7919 =
// 791892081; a count beyond about 271000 would overflow int.
constexpr int kKeys = 100000;

// Ties the library's lifetime to a namespace-scope object, so it is initialised before main runs
// the benchmarks and shut down after main has returned.
struct Library {
  Library() { VQCLLibInit(); }
  ~Library() { VQCLLibUninit(); }
};
const Library kLibrary;

std::vector<std::u16string> makeKeys() {
  std::vector<std::u16string> keys;
  for (int i = 0; i < kKeys; ++i) {
    std::u16string key = u"key/";
    // The digits are ASCII, so widening each char gives the same character: i = 2 yields
    // key/15838.
    for (char c : std::to_string(i * 7919)) key.push_back(static_cast<char16_t>(c));
    keys.push_back(key);
  }
  return keys;
}

void BM_StringHashMapGet(benchmark::State& state) {
  auto keys = makeKeys();
  Reference<collections::StringHashMap> map(new collections::StringHashMap(101, 0.75f));
  Reference<Object> value(new Object());
  // Filling the map happens before the state loop and is not timed. All keys share one value
  // object, so lookups differ only in their key.
  for (auto& k : keys) map->put(String(k.c_str(), static_cast<int32_t>(k.size())), value.get());
  for (auto _ : state) {
    for (auto& k : keys) benchmark::DoNotOptimize(map->get(k.c_str(), static_cast<int32_t>(k.size())));
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_StringHashMapGet);

void BM_StdUnorderedMapGet(benchmark::State& state) {
  auto keys = makeKeys();
  std::unordered_map<std::u16string, Reference<Object>> map;
  Reference<Object> value(new Object());
  for (auto& k : keys) map[k] = value;
  for (auto _ : state) {
    for (auto& k : keys) {
      auto it = map.find(k);
      // The copy raises and drops a reference count, so that the standard map also pays for
      // handing out a counted reference. The iterator is used unchecked because every key was
      // inserted above.
      Reference<Object> copy = it->second;
      benchmark::DoNotOptimize(copy);
    }
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_StdUnorderedMapGet);

void BM_HashMapGetDefaultComparator(benchmark::State& state) {
  std::vector<Reference<Integer32>> keys;
  for (int i = 0; i < kKeys; ++i) keys.emplace_back(new Integer32(i * 7919));
  Reference<HashMap> map(new HashMap(101, 0.75f));
  // Each key is its own value, and the timed loop looks up with the very objects stored as keys.
  for (auto& k : keys) map->put(asElement(k.get()), asElement(k.get()));
  for (auto _ : state) {
    for (auto& k : keys) benchmark::DoNotOptimize(map->get(asElement(k.get())));
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_HashMapGetDefaultComparator);

void BM_StdUnorderedMapIntGet(benchmark::State& state) {
  std::vector<Reference<Integer32>> keys;
  for (int i = 0; i < kKeys; ++i) keys.emplace_back(new Integer32(i * 7919));
  std::unordered_map<int32_t, Reference<Integer32>> map;
  for (auto& k : keys) map[k->intValue()] = k;
  for (auto _ : state) {
    for (auto& k : keys) {
      Reference<Integer32> copy = map.find(k->intValue())->second;
      benchmark::DoNotOptimize(copy);
    }
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_StdUnorderedMapIntGet);

void BM_ArrayListAppendGet(benchmark::State& state) {
  Reference<Object> value(new Object());
  for (auto _ : state) {
    // The list is built and released inside the timed loop, so growth of the array and the release
    // of its references are part of the result.
    Reference<ArrayList> list(new ArrayList());
    for (int i = 0; i < kKeys; ++i) list->add(asElement(value.get()));
    for (int i = 0; i < kKeys; ++i) benchmark::DoNotOptimize(list->get(i));
  }
  // One item is an append together with a get, not a single call.
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_ArrayListAppendGet);

void BM_StdVectorAppendGet(benchmark::State& state) {
  Reference<Object> value(new Object());
  for (auto _ : state) {
    std::vector<Reference<Object>> list;
    for (int i = 0; i < kKeys; ++i) list.push_back(value);
    for (int i = 0; i < kKeys; ++i) {
      Reference<Object> copy = list[static_cast<size_t>(i)];
      benchmark::DoNotOptimize(copy);
    }
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_StdVectorAppendGet);

}  // namespace

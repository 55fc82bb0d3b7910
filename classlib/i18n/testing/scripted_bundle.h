// Test helpers of the string-bundle tests: a string map built from pairs, and a
// map bundle that counts the IVQResourceBundle calls made to it and fails them on
// request, to stand as a parent bundle or as a message-set component.
//
// The counters and failure switches are atomics, so threads may call the bundle
// while a test reads them. Nothing blocks beyond the map bundle's own key list.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "classlib/collections/string_hash_map.h"
#include "classlib/i18n/locale.h"
#include "classlib/i18n/string_bundle.h"
#include "classlib/i18n/string_map_bundle.h"
#include "classlib/reference.h"
#include "classlib/string.h"

namespace vq::i18n::testing {

using Texts = std::vector<std::pair<std::u16string, std::u16string>>;

inline std::u16string textOf(const String& s) {
  return std::u16string(s.getData(), static_cast<size_t>(s.getLength()));
}

inline Reference<collections::StringHashMap> mapOf(const Texts& texts) {
  Reference<collections::StringHashMap> map(new collections::StringHashMap(101, 0.75f));
  for (const auto& [key, text] : texts) {
    Reference<String> value(new String(text.c_str()));
    map->put(String(key.c_str()), value.get());
  }
  return map;
}

// A map bundle with a parent (null allowed) set at construction.
class MapBundle : public StringMapBundle {
 public:
  MapBundle(const Texts& texts, StringBundle* parent = nullptr)
      : StringMapBundle(mapOf(texts).get(), Reference<Locale>(new Locale(u"en_US")).get()) {
    setParent(parent);
  }
};

class ScriptedBundle : public MapBundle {
 public:
  using MapBundle::MapBundle;

  HRESULT GetCount(int32_t* count) override {
    ++getCountCalls;
    if (failGetCount.load() < 0) {
      if (count) *count = 0;
      return failGetCount.load();
    }
    return MapBundle::GetCount(count);
  }
  HRESULT GetResource(int32_t index, IVQCharBuffer* key, IVQCharBuffer* value) override {
    ++getResourceCalls;
    if (index == failGetResourceAt.load()) return getResourceFailure;
    return MapBundle::GetResource(index, key, value);
  }
  HRESULT LoadCharBuffer(const char16_t* key, IVQCharBuffer* out) override {
    if (failLoad.load()) return E_FAIL;
    return MapBundle::LoadCharBuffer(key, out);
  }

  std::atomic<int32_t> getCountCalls{0};
  std::atomic<int32_t> getResourceCalls{0};
  // A negative code makes GetCount answer it.
  std::atomic<HRESULT> failGetCount{S_OK};
  // GetResource at this index answers getResourceFailure (-1: none).
  std::atomic<int32_t> failGetResourceAt{-1};
  HRESULT getResourceFailure = static_cast<HRESULT>(0x80070005);
  std::atomic<bool> failLoad{false};
};

}  // namespace vq::i18n::testing

// The fixture bundle library of the string-bundle tests (see fixture_bundles.h).
#include "classlib/i18n/testing/fixture_bundles.h"

#include <atomic>
#include <cstring>

#include "classlib/collections/string_hash_map.h"
#include "classlib/com_barrier.h"
#include "classlib/i18n/locale.h"
#include "classlib/i18n/string_bundle.h"
#include "classlib/i18n/string_map_bundle.h"
#include "classlib/reference.h"
#include "classlib/string.h"
#include "core/com_interfaces.h"

#define FIXTURE_EXPORT extern "C" __attribute__((visibility("default")))

namespace vq::i18n::testing {
namespace {

constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111);

// The factory is made of the core's own view of the class-factory interface: the
// core calls it through that type, and the sanitizer's type check of those calls
// wants the factory to derive from it.
using vq::core::IComClassFactory;
using vq::core::IComUnknown;
using vq::core::IID_IClassFactory;
using vq::core::IID_IUnknown;

bool same(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

struct Row {
  const char16_t* key;
  const char16_t* text;
};

const Row kEnglish[] = {{kHelloKey, kHelloEnglish},
                        {kByeKey, kByeEnglish},
                        {kEnglishOnlyKey, kEnglishOnlyText},
                        {kBlankKey, kBlankEnglish},
                        {nullptr, nullptr}};
const Row kJapanese[] = {{kHelloKey, kHelloJapanese},
                         {kByeKey, kByeJapanese},
                         {kJapaneseOnlyKey, kJapaneseOnlyText},
                         {kBlankKey, u""},
                         {nullptr, nullptr}};

Reference<collections::StringHashMap> buildMap(const Row* rows) {
  Reference<collections::StringHashMap> map(new collections::StringHashMap(101, 0.75f));
  for (; rows->key; ++rows) {
    Reference<String> text(new String(rows->text));
    map->put(String(rows->key), text.get());
  }
  return map;
}

// One map per class, made at the class's first construction and shared by every
// later one.
collections::StringHashMap* englishMap() {
  static const Reference<collections::StringHashMap> map = buildMap(kEnglish);
  return map.get();
}

collections::StringHashMap* japaneseMap() {
  static const Reference<collections::StringHashMap> map = buildMap(kJapanese);
  return map.get();
}

class EnglishBundle : public StringMapBundle {
 public:
  EnglishBundle() : StringMapBundle(englishMap(), Reference<Locale>(new Locale(u"en_US")).get()) {}
};

class JapaneseBundle : public StringMapBundle {
 public:
  JapaneseBundle() : StringMapBundle(japaneseMap(), Reference<Locale>(new Locale(u"ja_JP")).get()) {
    Reference<Locale> english(new Locale(u"en_US"));
    setParent(StringBundle::getBundle(String(kFixtureSet), english.get()).get());
  }
};

// Lives as long as the process and counts nothing: trivially destructible, so the
// core may still release it after this library's static objects are gone.
class Factory final : public IComClassFactory {
 public:
  using Maker = StringBundle* (*)();
  constexpr explicit Factory(Maker make) : m_make(make) {}

  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    if (same(iid, IID_IUnknown) || same(iid, IID_IClassFactory)) {
      *object = static_cast<IComClassFactory*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }

  HRESULT CreateInstance(IComUnknown* outer, const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return comBarrier([&] {
      Reference<StringBundle> bundle(m_make());
      return bundle->QueryInterface(iid, object);
    });
  }
  HRESULT LockServer(int16_t) override { return S_OK; }

 private:
  Maker m_make;
};

Factory englishFactory([]() -> StringBundle* { return new EnglishBundle(); });
Factory japaneseFactory([]() -> StringBundle* { return new JapaneseBundle(); });

}  // namespace
}  // namespace vq::i18n::testing

using namespace vq::i18n::testing;

FIXTURE_EXPORT HRESULT DllGetClassObject(const CLSID* clsid, const IID* iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (same(*clsid, CLSID_FixtureEnglish)) return englishFactory.QueryInterface(*iid, object);
  if (same(*clsid, CLSID_FixtureJapanese)) return japaneseFactory.QueryInterface(*iid, object);
  return CLASS_E_CLASSNOTAVAILABLE;
}

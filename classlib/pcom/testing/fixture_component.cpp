// The fixture component library (see fixture_component.h).
#include "classlib/pcom/testing/fixture_component.h"

#include "classlib/class_registry.h"
#include "classlib/collections/string_hash_map.h"
#include "classlib/i18n/locale.h"
#include "classlib/i18n/string_map_bundle.h"
#include "classlib/object.h"
#include "classlib/pcom/cached_object.h"
#include "classlib/pcom/class_data.h"
#include "classlib/pcom/dll_exports.h"
#include "classlib/pcom/dll_module.h"
#include "classlib/pcom/object_creator.h"
#include "classlib/reference.h"
#include "classlib/string.h"

namespace vq::pcom::testing {
namespace {

// The texts of the bundle class, shared by all its objects; made on first use.
collections::StringHashMap* fixtureTexts() {
  static const Reference<collections::StringHashMap> map = [] {
    Reference<collections::StringHashMap> texts(new collections::StringHashMap(101, 0.75f));
    texts->put(String(kGreetingKey), Reference<String>(new String(kGreetingText)).get());
    texts->put(String(kFarewellKey), Reference<String>(new String(kFarewellText)).get());
    return texts;
  }();
  return map.get();
}

class FixtureBundle : public i18n::StringMapBundle {
 public:
  FixtureBundle() : StringMapBundle(fixtureTexts(), Reference<i18n::Locale>(new i18n::Locale(u"en_US")).get()) {}
};

// A plain object that only a started class library can make: its constructor asks
// the class registry, which the start fills, for the class of vq::Object
// (vq::ClassNotFoundException, so CreateInstance fails, when it is not there).
class FixturePlain : public Object {
 public:
  FixturePlain() { ClassRegistry::forName(u"CVQObject"); }
};

const char16_t* bundleProgID() { return kFixtureBundleProgID; }
const char16_t* bundleDescription() { return kFixtureBundleDescription; }
const char16_t* bundleVip() { return kFixtureBundleVip; }
const char16_t* plainProgID() { return kFixturePlainProgID; }
const char16_t* noText() { return nullptr; }

ClassData g_classTable[] = {
    {&CLSID_FixtureBundle, &ObjectCreator<FixtureBundle>::CreateInstance, &CachedObject<>::CreateFactory,
     &bundleProgID, &bundleDescription, &bundleVip, &noText},
    {&CLSID_FixturePlain, &ObjectCreator<FixturePlain>::CreateInstance, &CachedObject<>::CreateFactory, &plainProgID,
     &noText, &noText, &noText},
    {},
};

DllModule g_module(g_classTable);

}  // namespace
}  // namespace vq::pcom::testing

VQ_DLL_MODULE_EXPORTS(vq::pcom::testing::g_module)

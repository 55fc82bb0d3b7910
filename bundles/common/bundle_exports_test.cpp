// The exports of each bundle class's library called directly, as the core runtime
// calls them: the class object, DllCanUnloadNow as instances and client-held class
// objects come and go, aggregation with an outer object, and the answers to bad
// requests.
#include <gtest/gtest.h>

#include <string>

#include "bundles/common/testing/bundle_classes.h"
#include "bundles/common/testing/bundle_libraries.h"
#include "classlib/i18n/resource_bundle.h"
#include "classlib/pcom/class_factory_interface.h"
#include "classlib/pcom/testing/counting_outer.h"
#include "classlib/testing/library_environment.h"
#include "platform/win32/testing/temp_root.h"

namespace vq::bundles::testing {
namespace {

using pcom::CLASS_E_CLASSNOTAVAILABLE;
using pcom::CLASS_E_NOAGGREGATION;

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

using CanUnloadNow = HRESULT (*)();
using GetClassObject = HRESULT (*)(const CLSID*, const IID*, void**);

class BundleExportsTest : public ::testing::TestWithParam<ExpectedClass> {
 protected:
  void SetUp() override {
    // The Japanese COPYBOOKEXECMSG class finds its parent through the registry.
    ASSERT_EQ(registerInProcess(GetParam().library), S_OK);
    m_canUnloadNow = reinterpret_cast<CanUnloadNow>(entryOf(GetParam().library, "DllCanUnloadNow"));
    m_getClassObject = reinterpret_cast<GetClassObject>(entryOf(GetParam().library, "DllGetClassObject"));
    ASSERT_NE(m_canUnloadNow, nullptr);
    ASSERT_NE(m_getClassObject, nullptr);
    m_heldElsewhere = parentKeepsLibrary() || m_canUnloadNow() == S_FALSE;
  }

  IVQClassFactory* factory() {
    const CLSID clsid = GetParam().id();
    void* object = nullptr;
    EXPECT_EQ(m_getClassObject(&clsid, &IID_IVQClassFactory, &object), S_OK);
    return static_cast<IVQClassFactory*>(object);
  }

  // The parent of the Japanese COPYBOOKEXECMSG class comes through the core runtime,
  // whose cache keeps the English class object, and with it the library, until the
  // process ends: from then on (in this process) the library cannot say 0.
  bool parentKeepsLibrary() const {
    return std::u16string(GetParam().set) == u"COPYBOOKEXECMSG" && std::u16string(GetParam().locale) == u"ja_JP";
  }

  vqwin::testing::TempRoot m_root;
  CanUnloadNow m_canUnloadNow = nullptr;
  GetClassObject m_getClassObject = nullptr;
  bool m_heldElsewhere = false;
};

TEST_P(BundleExportsTest, DllCanUnloadNowFollowsInstancesAndClassObjects) {
  IVQClassFactory* first = factory();
  ASSERT_NE(first, nullptr);
  IVQClassFactory* second = factory();
  EXPECT_EQ(first, second) << "one class object per class";
  second->Release();
  EXPECT_EQ(m_canUnloadNow(), S_FALSE) << "a client holds the class object";

  void* object = nullptr;
  ASSERT_EQ(first->CreateInstance(nullptr, IID_IVQResourceBundle, &object), S_OK);
  first->Release();
  EXPECT_EQ(m_canUnloadNow(), S_FALSE) << "an instance lives";
  auto* bundle = static_cast<IVQResourceBundle*>(object);
  int32_t count = 0;
  EXPECT_EQ(bundle->GetCount(&count), S_OK);
  EXPECT_GT(count, 0);
  IVQLocale* locale = nullptr;
  ASSERT_EQ(bundle->GetLocale(&locale), S_OK);
  ASSERT_NE(locale, nullptr);
  locale->Release();
  EXPECT_EQ(bundle->Release(), 0u);
  if (!m_heldElsewhere) {
    EXPECT_EQ(m_canUnloadNow(), S_OK);
  }
}

TEST_P(BundleExportsTest, BadRequestsAnswerTheirCodesAndLeaveNothing) {
  constexpr CLSID kUnknown = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  const CLSID clsid = GetParam().id();
  void* object = this;
  EXPECT_EQ(m_getClassObject(&kUnknown, &IID_IVQClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(m_getClassObject(&clsid, &IID_IVQClassFactory, nullptr), E_POINTER);
  object = this;
  EXPECT_EQ(m_getClassObject(&clsid, &IID_IVQResourceBundle, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);

  IVQClassFactory* bundles = factory();
  ASSERT_NE(bundles, nullptr);
  EXPECT_EQ(bundles->CreateInstance(nullptr, IID_IVQResourceBundle, nullptr), E_POINTER);
  object = this;
  EXPECT_EQ(bundles->CreateInstance(nullptr, IID_IVQClassFactory, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  pcom::testing::CountingOuter outer;
  object = this;
  EXPECT_EQ(bundles->CreateInstance(&outer, IID_IVQResourceBundle, &object), E_INVALIDARG);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(outer.count, 1u);
  bundles->Release();
  if (!m_heldElsewhere) {
    EXPECT_EQ(m_canUnloadNow(), S_OK) << "no refused request left anything alive";
  }
}

// Aggregated, the instance answers its outer object through its own IVQUnknown, and
// every interface it hands out counts on and asks the outer object.
TEST_P(BundleExportsTest, AnAggregatedInstanceDelegatesToItsOuterObject) {
  IVQClassFactory* bundles = factory();
  ASSERT_NE(bundles, nullptr);
  pcom::testing::CountingOuter outer;
  void* object = nullptr;
  ASSERT_EQ(bundles->CreateInstance(&outer, IID_IVQUnknown, &object), S_OK);
  bundles->Release();
  auto* inner = static_cast<IVQUnknown*>(object);
  EXPECT_EQ(outer.count, 1u) << "the outer object is not referenced by its instance";

  void* answer = nullptr;
  ASSERT_EQ(inner->QueryInterface(IID_IVQResourceBundle, &answer), S_OK);
  auto* bundle = static_cast<IVQResourceBundle*>(answer);
  EXPECT_EQ(outer.count, 2u) << "the interface counts on the outer object";
  int32_t count = 0;
  EXPECT_EQ(bundle->GetCount(&count), S_OK);
  EXPECT_GT(count, 0);

  void* identity = nullptr;
  ASSERT_EQ(bundle->QueryInterface(IID_IVQUnknown, &identity), S_OK);
  EXPECT_EQ(identity, static_cast<IVQUnknown*>(&outer)) << "asked through the outer object";
  EXPECT_EQ(outer.queries, 1);
  static_cast<IVQUnknown*>(identity)->Release();
  bundle->Release();
  EXPECT_EQ(outer.count, 1u);

  void* again = nullptr;
  ASSERT_EQ(inner->QueryInterface(IID_IVQUnknown, &again), S_OK);
  EXPECT_EQ(again, object) << "the inner identity is its non-delegating part";
  EXPECT_EQ(inner->Release(), 1u);
  EXPECT_EQ(inner->Release(), 0u);
  if (!m_heldElsewhere) {
    EXPECT_EQ(m_canUnloadNow(), S_OK);
  }
}

INSTANTIATE_TEST_SUITE_P(Classes, BundleExportsTest, ::testing::ValuesIn(expectedClasses()),
                         [](const ::testing::TestParamInfo<ExpectedClass>& info) { return info.param.title(); });

}  // namespace
}  // namespace vq::bundles::testing

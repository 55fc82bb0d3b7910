// vq::pcom::AggObject over a small class with one interface: alone, the instance is
// its own controlling object and counts in its module while it lives; aggregated, its
// IVQUnknown is the non-delegating part and every other interface counts on and asks
// the outer object; refused requests leave nothing alive.
#include "classlib/pcom/agg_object.h"

#include <gtest/gtest.h>

#include <atomic>

#include "classlib/object.h"
#include "classlib/pcom/class_factory_interface.h"
#include "classlib/pcom/interface_data.h"
#include "classlib/pcom/module.h"
#include "classlib/pcom/testing/counting_outer.h"
#include "classlib/result_exception.h"
#include "classlib/testing/library_environment.h"

namespace vq::pcom {
namespace {

// The variable exists only so that the registration runs during static initialisation, before the
// tests start. GoogleTest owns the environment and deletes it, so nothing here may delete it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

struct IVQProbe : IVQUnknown {
  virtual int32_t GetValue() = 0;

 protected:
  // Protected and non-virtual: an interface pointer cannot be deleted, so an instance ends only
  // through Release.
  ~IVQProbe() = default;
};

// {6D1E2A74-0B9C-4F35-A8E2-7C41D05B9E13}
constexpr IID IID_IVQProbe = {0x6D1E2A74, 0x0B9C, 0x4F35, {0xA8, 0xE2, 0x7C, 0x41, 0xD0, 0x5B, 0x9E, 0x13}};

std::atomic<int> g_liveProbes{0};
bool g_refuseConstruction = false;

class Probe : public Object, public IVQProbe {
 public:
  Probe() {
    // Thrown before the count goes up. The destructor does not run for an object whose constructor
    // throws, so counting first would leave g_liveProbes one too high.
    if (g_refuseConstruction) throw ResultException(E_ACCESSDENIED);
    ++g_liveProbes;
  }
  ~Probe() override { --g_liveProbes; }

  VQ_DECLARE_INTERFACE_MAP()
  int32_t GetValue() override { return 42; }
};

VQ_BEGIN_INTERFACE_MAP(Probe)
  VQ_INTERFACE_ENTRY(IVQProbe, IID_IVQProbe)
  VQ_CHAIN_TO_OBJECT()
VQ_END_INTERFACE_MAP()

using vq::pcom::testing::CountingOuter;

class AggObjectTest : public ::testing::Test {
 protected:
  // Runs after each test, while m_module still exists. The flag is reset here as well, because a
  // fatal assertion can leave a test early and the next one must be able to construct a Probe.
  void TearDown() override {
    g_refuseConstruction = false;
    EXPECT_EQ(g_liveProbes, 0) << "an instance outlived its last reference";
    EXPECT_EQ(m_module.getLockCount(), 0);
  }

  Module m_module;
};

TEST_F(AggObjectTest, AloneTheInstanceControlsItselfAndCountsInItsModule) {
  void* object = nullptr;
  ASSERT_EQ(AggObject<Probe>::CreateInstance(&m_module, nullptr, IID_IVQProbe, &object), S_OK);
  auto* probe = static_cast<IVQProbe*>(object);
  EXPECT_EQ(probe->GetValue(), 42);
  EXPECT_EQ(m_module.getLockCount(), 1);

  void* identity = nullptr;
  // Each successful query adds a reference: object is the first, identity the second, again the
  // third and probeAgain the fourth.
  ASSERT_EQ(probe->QueryInterface(IID_IVQUnknown, &identity), S_OK);
  void* again = nullptr;
  ASSERT_EQ(static_cast<IVQUnknown*>(identity)->QueryInterface(IID_IVQUnknown, &again), S_OK);
  EXPECT_EQ(again, identity) << "one identity";
  // The cast to IVQUnknown picks the base inside IVQProbe, whose address must differ from the
  // pointer the instance gives as its identity.
  EXPECT_NE(identity, static_cast<void*>(static_cast<IVQUnknown*>(probe))) << "the identity is the non-delegating part";
  void* probeAgain = nullptr;
  ASSERT_EQ(static_cast<IVQUnknown*>(identity)->QueryInterface(IID_IVQProbe, &probeAgain), S_OK);
  EXPECT_EQ(probeAgain, object);

  // Four references on one count, whichever part they were taken through.
  EXPECT_EQ(probe->AddRef(), 5u);
  EXPECT_EQ(probe->Release(), 4u);
  // These two releases take the count from 4 to 2, so the one through identity answers 1 and the
  // last one through probe answers 0.
  static_cast<IVQProbe*>(probeAgain)->Release();
  static_cast<IVQUnknown*>(again)->Release();
  EXPECT_EQ(static_cast<IVQUnknown*>(identity)->Release(), 1u);
  // The module counts the instance and not its references, so one remaining reference still shows
  // as 1.
  EXPECT_EQ(m_module.getLockCount(), 1);
  EXPECT_EQ(probe->Release(), 0u);
}

TEST_F(AggObjectTest, AggregatedEveryInterfaceButTheIdentityDelegatesToTheOuterObject) {
  CountingOuter outer;
  void* object = nullptr;
  ASSERT_EQ(AggObject<Probe>::CreateInstance(&m_module, &outer, IID_IVQUnknown, &object), S_OK);
  auto* inner = static_cast<IVQUnknown*>(object);
  // The outer object starts at 1. A reference held by the inner instance would make a cycle in
  // which neither count could reach zero.
  EXPECT_EQ(outer.count, 1u) << "the instance holds no reference on its outer object";
  EXPECT_EQ(m_module.getLockCount(), 1);

  void* answer = nullptr;
  ASSERT_EQ(inner->QueryInterface(IID_IVQProbe, &answer), S_OK);
  auto* probe = static_cast<IVQProbe*>(answer);
  EXPECT_EQ(outer.count, 2u) << "an interface handed out counts on the outer object";
  EXPECT_EQ(probe->GetValue(), 42);

  void* identity = nullptr;
  ASSERT_EQ(probe->QueryInterface(IID_IVQUnknown, &identity), S_OK);
  EXPECT_EQ(identity, static_cast<IVQUnknown*>(&outer)) << "asked of the outer object";
  EXPECT_EQ(outer.queries, 1);
  // Set to a non-null value first, so that finding null afterwards proves the failed query cleared
  // it.
  void* notOffered = this;
  EXPECT_EQ(probe->QueryInterface(IID_IVQClassFactory, &notOffered), E_NOINTERFACE);
  EXPECT_EQ(notOffered, nullptr);
  EXPECT_EQ(outer.queries, 2);
  // With probe and identity held the outer count is 3, since the refused query adds nothing; these
  // two releases bring it back to 1.
  static_cast<IVQUnknown*>(identity)->Release();
  probe->Release();
  EXPECT_EQ(outer.count, 1u);

  void* again = nullptr;
  ASSERT_EQ(inner->QueryInterface(IID_IVQUnknown, &again), S_OK);
  EXPECT_EQ(again, object) << "the inner identity stays the non-delegating part";
  // The inner count is separate from the outer one. It stands at 2, from object and again, which
  // are the same pointer, so two releases through inner end the instance and leave outer.count at
  // 1.
  EXPECT_EQ(inner->Release(), 1u);
  EXPECT_EQ(m_module.getLockCount(), 1);
  EXPECT_EQ(inner->Release(), 0u);
  EXPECT_EQ(outer.count, 1u);
}

TEST_F(AggObjectTest, RefusedRequestsAnswerTheirCodesAndLeaveNothing) {
  CountingOuter outer;
  struct Case {
    const char* what;
    IVQUnknown* outer;
    const IID* iid;
    bool refuseConstruction;
    HRESULT expected;
  };
  const Case cases[] = {
      {"an outer object asking for another interface", &outer, &IID_IVQProbe, false, CLASS_E_NOAGGREGATION},
      {"an interface the class lacks", nullptr, &IID_IVQClassFactory, false, E_NOINTERFACE},
      {"a constructor that throws", nullptr, &IID_IVQProbe, true, E_ACCESSDENIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_refuseConstruction = c.refuseConstruction;
    // Not null on purpose, so each refusal must write null itself.
    void* object = this;
    EXPECT_EQ(AggObject<Probe>::CreateInstance(&m_module, c.outer, *c.iid, &object), c.expected);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(g_liveProbes, 0);
    EXPECT_EQ(m_module.getLockCount(), 0);
  }
  // Construction is allowed again, so the null result pointer is the only reason left for a
  // refusal.
  g_refuseConstruction = false;
  EXPECT_EQ(AggObject<Probe>::CreateInstance(&m_module, nullptr, IID_IVQProbe, nullptr), E_POINTER);
  EXPECT_EQ(outer.count, 1u);
  EXPECT_EQ(outer.queries, 0);
}

}  // namespace
}  // namespace vq::pcom

// vq::pcom::Module and DllModule with their cached class factories: one factory per
// class, the lock count as factories, objects and server locks come and go, the
// factory's refusals, and the registry keys that registration writes and
// unregistration removes.
#include "classlib/pcom/dll_module.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "classlib/comparable.h"
#include "classlib/object.h"
#include "classlib/pcom/cached_object.h"
#include "classlib/pcom/class_factory_interface.h"
#include "classlib/pcom/object_creator.h"
#include "classlib/pcom/testing/registry_tree.h"
#include "classlib/testing/library_environment.h"
#include "core/vq_core.h"
#include "platform/win32/library.h"
#include "platform/win32/testing/temp_root.h"

namespace vq::pcom {
namespace {

using testing::RegistryTree;

// Runs during static initialisation, since googletest wants environments added before the tests
// run; it also takes ownership of the object, so nothing here deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

// {6B1C2F3A-0D4E-4A5B-9C6D-7E8F90A1B2C3}
constexpr CLSID kVersionedClsid = {0x6B1C2F3A, 0x0D4E, 0x4A5B, {0x9C, 0x6D, 0x7E, 0x8F, 0x90, 0xA1, 0xB2, 0xC3}};
// Used as part of exact key names in registeredKeys, so the braces and the upper-case digits have
// to match what registration writes.
constexpr char16_t kVersionedText[] = u"{6B1C2F3A-0D4E-4A5B-9C6D-7E8F90A1B2C3}";
// {0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9}
constexpr CLSID kPlainClsid = {0x0F1E2D3C, 0x4B5A, 0x4978, {0x86, 0x95, 0xA4, 0xB3, 0xC2, 0xD1, 0xE0, 0xF9}};
constexpr char16_t kPlainText[] = u"{0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9}";
// {11111111-2222-3333-4444-555555555555}
constexpr CLSID kOverlongClsid = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
// Stands in neither table, so a lookup walks every row and reaches the end.
constexpr CLSID kUnknownClsid = {0xDEADBEEF, 0x0001, 0x0002, {0, 1, 2, 3, 4, 5, 6, 7}};

constexpr char16_t kServerPath[] = u"C:\\Program Files\\Velqor\\pcomtest.dll";

// Goes up and down with each Counted object. Every test must bring it back to 0, which TearDown
// checks.
std::atomic<int> g_live{0};

// An object of the table's classes that counts the live ones.
class Counted : public vq::Object {
 public:
  Counted() { ++g_live; }
  ~Counted() override { --g_live; }
};

const char16_t* versionedProgID() { return u"Velqor.PcomTest.Versioned.2"; }
const char16_t* versionedDescription() { return u"Pcom test versioned class"; }
const char16_t* versionedVip() { return u"Velqor.PcomTest.Versioned"; }
const char16_t* plainProgID() { return u"Velqor.PcomTest.Plain"; }
const char16_t* overlongProgID() {
  // 7 + 300 = 307 characters, beyond the 255 a key path may have. The string is static because the
  // caller gets a bare pointer into it.
  static const std::u16string text = u"Velqor." + std::u16string(300, u'x');
  return text.c_str();
}
// A getter that is present but has no text, as opposed to a null getter in the row. Registration
// must treat both as no text.
const char16_t* noText() { return nullptr; }

std::atomic<int> g_factoriesMade{0};
std::atomic<HRESULT> g_factoryAnswer{S_OK};

// The shared creator, counted, or failing with g_factoryAnswer when that is negative.
HRESULT countingFactoryCreator(Module* module, InstanceCreator creator, const IID& iid, void** object) {
  // Counted before the failure check, so a refused attempt counts as well.
  ++g_factoriesMade;
  if (g_factoryAnswer < 0) {
    *object = nullptr;
    return g_factoryAnswer;
  }
  return CachedObject<>::CreateFactory(module, creator, iid, object);
}

constexpr InstanceCreator kCountedCreator = &ObjectCreator<Counted>::CreateInstance;

// Shared by the tests and changed by them through the cached factories. Each module clears those
// when it is destroyed, so the next test starts with empty caches; two modules alive over this
// table at once would break that. Only the first row goes through the counting creator, so
// requests for the plain class leave g_factoriesMade alone. The empty last row, with its null
// clsid, ends every walk.
ClassData g_table[] = {
    {&kVersionedClsid, kCountedCreator, &countingFactoryCreator, &versionedProgID, &versionedDescription,
     &versionedVip, &noText},
    {&kPlainClsid, kCountedCreator, &CachedObject<>::CreateFactory, &plainProgID, &noText, nullptr, nullptr},
    {},
};

// The plain class, then one whose program identifier cannot be written, then the other.
ClassData g_failingTable[] = {
    {&kPlainClsid, kCountedCreator, &CachedObject<>::CreateFactory, &plainProgID, &noText, nullptr, nullptr},
    {&kOverlongClsid, kCountedCreator, &CachedObject<>::CreateFactory, &overlongProgID, &noText, nullptr, nullptr},
    {&kVersionedClsid, kCountedCreator, &CachedObject<>::CreateFactory, &versionedProgID, &versionedDescription,
     &versionedVip, nullptr},
    {},
};

class ModuleTest : public ::testing::Test {
 protected:
  // The creator's count and its prepared answer are globals, so a failure set up by one test would
  // otherwise reach the next.
  void SetUp() override {
    g_factoriesMade = 0;
    g_factoryAnswer = S_OK;
  }
  // Runs after the test body has returned, when its local module is already destroyed and has
  // released the table's factories.
  void TearDown() override { EXPECT_EQ(g_live.load(), 0); }

  // The caller owns the reference it gets and must release it. A failed request is reported here
  // and returns null, so callers check the pointer before using it.
  IVQClassFactory* factoryOf(Module& module, const CLSID& clsid) {
    void* factory = nullptr;
    EXPECT_EQ(module.GetClassObject(clsid, IID_IVQClassFactory, &factory), S_OK);
    return static_cast<IVQClassFactory*>(factory);
  }
};

TEST_F(ModuleTest, TheSameFactoryTwiceAndOnlyReferencesBeyondTheTablesKeepTheLibrary) {
  DllModule module(g_table);
  EXPECT_EQ(module.CanUnloadNow(), S_OK);
  IVQClassFactory* first = factoryOf(module, kVersionedClsid);
  IVQClassFactory* second = factoryOf(module, kVersionedClsid);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(g_factoriesMade.load(), 1);
  EXPECT_EQ(module.getLockCount(), 1) << "one factory held by a client, whatever the number of its references";
  // One client reference is left after this, so the lock count stays at 1 and the library must not
  // be unloaded yet.
  first->Release();
  EXPECT_EQ(module.CanUnloadNow(), S_FALSE);
  second->Release();
  EXPECT_EQ(module.CanUnloadNow(), S_OK) << "the table's own reference does not count";
  // Both client references are gone, but the table's own keeps the factory alive, so the pointer
  // can still be cast. The cast goes down to ClassFactory and up through ComObject because the
  // cache holds the IVQUnknown of the ComObject sub-object, whose address may differ from that of
  // the IVQClassFactory interface.
  EXPECT_EQ(g_table[0].cachedFactory.load(), static_cast<IVQUnknown*>(static_cast<ComObject*>(
                                                 static_cast<ClassFactory*>(first))));
  // Asked for IVQUnknown, the same factory again.
  void* unknown = nullptr;
  ASSERT_EQ(module.GetClassObject(kVersionedClsid, IID_IVQUnknown, &unknown), S_OK);
  EXPECT_EQ(unknown, g_table[0].cachedFactory.load());
  EXPECT_EQ(module.CanUnloadNow(), S_FALSE);
  static_cast<IVQUnknown*>(unknown)->Release();
  EXPECT_EQ(module.CanUnloadNow(), S_OK);
}

TEST_F(ModuleTest, LockServerHoldsTheLibraryUntilTheMatchingUnlock) {
  DllModule module(g_table);
  IVQClassFactory* factory = factoryOf(module, kPlainClsid);
  ASSERT_NE(factory, nullptr);
  // The lock count runs 1 for the client's factory, 2 with this server lock, 1 after the release,
  // 2 when the factory is fetched again, 1 after the unlock and 0 after the last release.
  EXPECT_EQ(factory->LockServer(1), S_OK);
  factory->Release();
  EXPECT_EQ(module.CanUnloadNow(), S_FALSE);
  factory = factoryOf(module, kPlainClsid);
  EXPECT_EQ(factory->LockServer(0), S_OK);
  factory->Release();
  EXPECT_EQ(module.CanUnloadNow(), S_OK);
}

TEST_F(ModuleTest, ObjectsKeepTheLibraryWhileTheyLive) {
  DllModule module(g_table);
  IVQClassFactory* factory = factoryOf(module, kVersionedClsid);
  ASSERT_NE(factory, nullptr);
  void* comparable = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IVQComparable, &comparable), S_OK);
  ASSERT_NE(comparable, nullptr);
  EXPECT_EQ(g_live.load(), 1);
  EXPECT_EQ(module.getLockCount(), 2);  // the object and the client's factory
  // Takes the count from 2 to 1; the object alone now keeps the library loaded.
  factory->Release();
  EXPECT_EQ(module.CanUnloadNow(), S_FALSE);
  static_cast<IVQComparable*>(comparable)->Release();
  EXPECT_EQ(g_live.load(), 0);
  EXPECT_EQ(module.CanUnloadNow(), S_OK);
}

TEST_F(ModuleTest, TheFactoryRefusesAggregationAndNullOutPointers) {
  DllModule module(g_table);
  IVQClassFactory* factory = factoryOf(module, kPlainClsid);
  ASSERT_NE(factory, nullptr);
  vq::Object outerObject;
  // Goes through ComObject to name one particular IVQUnknown sub-object, the one that
  // QueryInterfaceMap answers for IID_IVQUnknown.
  IVQUnknown* outer = static_cast<ComObject*>(&outerObject);
  struct Case {
    const char* what;
    IVQUnknown* outer;
    const IID* iid;
    HRESULT answer;
  };
  // The first two rows fix the order of the checks: with an outer object the requested interface
  // is judged first, and only a request for IVQUnknown gets as far as the aggregation answer. The
  // last row has no outer object and fails on the interface alone.
  const Case cases[] = {
      {"an outer object asking for another interface than IVQUnknown", outer, &IID_IVQComparable, E_INVALIDARG},
      {"an outer object asking for IVQUnknown: the class cannot be aggregated", outer, &IID_IVQUnknown,
       CLASS_E_NOAGGREGATION},
      {"an interface the object lacks", nullptr, &IID_IVQClassFactory, E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    void* object = &outerObject;  // any value: it must come back null
    EXPECT_EQ(factory->CreateInstance(c.outer, *c.iid, &object), c.answer) << c.what;
    EXPECT_EQ(object, nullptr) << c.what;
    EXPECT_EQ(g_live.load(), 0) << c.what << ": nothing is left alive";
  }
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IVQUnknown, nullptr), E_POINTER);
  // The refused calls must not have kept a reference to the outer object, which lives on the stack
  // and was never counted.
  EXPECT_EQ(outerObject.getRefCount(), 0);
  factory->Release();
  EXPECT_EQ(module.CanUnloadNow(), S_OK);
}

TEST_F(ModuleTest, GetClassObjectFailures) {
  DllModule module(g_table);
  // Starts as a non-null value, so the null seen afterwards proves that the failing call cleared
  // it.
  void* object = &module;
  EXPECT_EQ(module.GetClassObject(kUnknownClsid, IID_IVQClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(module.GetClassObject(kVersionedClsid, IID_IVQClassFactory, nullptr), E_POINTER);
  // The class is there; the interface is not. The first row answers that itself.
  object = &module;
  // The factory is made and cached by this call although the answer is a failure. The client got
  // no reference, so the lock count is still 0 and CanUnloadNow below answers S_OK.
  EXPECT_EQ(module.GetClassObject(kVersionedClsid, IID_IVQComparable, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(module.CanUnloadNow(), S_OK);

  // A module without a table refuses every class before looking at a row, and its destructor has
  // nothing to release.
  Module empty;
  EXPECT_EQ(empty.GetClassObject(kVersionedClsid, IID_IVQClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(empty.CanUnloadNow(), S_OK);
}

TEST_F(ModuleTest, AFailedFactoryCreationCachesNothingAndIsTriedAgain) {
  DllModule module(g_table);
  g_factoryAnswer = E_OUTOFMEMORY;
  void* object = nullptr;
  EXPECT_EQ(module.GetClassObject(kVersionedClsid, IID_IVQClassFactory, &object), E_OUTOFMEMORY);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(g_table[0].cachedFactory.load(), nullptr);
  // Lets the creator succeed from here on; the second request reaches it only because the failure
  // left the cache null.
  g_factoryAnswer = S_OK;
  IVQClassFactory* factory = factoryOf(module, kVersionedClsid);
  ASSERT_NE(factory, nullptr);
  // One failed attempt and one successful one.
  EXPECT_EQ(g_factoriesMade.load(), 2);
  factory->Release();
}

// The module goes first (a library's static module at process exit, before the core
// runtime drops the factory it cached): the last Release must not touch the module.
TEST_F(ModuleTest, TheLastReferenceToAFactoryMayOutliveTheModule) {
  // On the heap so that the module can be destroyed while the test still holds a factory.
  auto* module = new DllModule(g_table);
  IVQClassFactory* factory = factoryOf(*module, kPlainClsid);
  ASSERT_NE(factory, nullptr);
  delete module;
  EXPECT_EQ(g_table[1].cachedFactory.load(), nullptr) << "the module released the table's reference";
  // The table's reference went with the module, so the client's is the last and the count drops to
  // 0.
  EXPECT_EQ(factory->Release(), 0u);
}

class RegistrationTest : public ModuleTest {
 protected:
  // Made anew with the fixture for each test. The tests compare the whole classes root, so keys
  // left by another test would make them fail.
  vqwin::testing::TempRoot m_root;
};

RegistryTree registeredKeys(const std::u16string& path) {
  const std::u16string versioned = std::u16string(u"CLSID\\") + kVersionedText;
  const std::u16string plain = std::u16string(u"CLSID\\") + kPlainText;
  return {
      {u"CLSID", u"<none>"},
      // Steps 3 to 5 and the server key for both classes.
      {u"Velqor.PcomTest.Versioned.2", u"Pcom test versioned class"},
      {u"Velqor.PcomTest.Versioned.2\\CLSID", kVersionedText},
      {versioned, u"Velqor.PcomTest.Versioned.2"},
      {versioned + u"\\ProgID", u"Velqor.PcomTest.Versioned.2"},
      {versioned + u"\\InprocServer32", path},
      {u"Velqor.PcomTest.Plain", u""},  // no description: the empty text
      {u"Velqor.PcomTest.Plain\\CLSID", kPlainText},
      {plain, u"Velqor.PcomTest.Plain"},
      {plain + u"\\ProgID", u"Velqor.PcomTest.Plain"},
      {plain + u"\\InprocServer32", path},
      // Only the class with a version-independent identifier has these.
      {u"Velqor.PcomTest.Versioned", u"Pcom test versioned class"},
      {u"Velqor.PcomTest.Versioned\\CLSID", kVersionedText},
      {u"Velqor.PcomTest.Versioned\\CurVer", u"Velqor.PcomTest.Versioned.2"},
      {versioned + u"\\VersionIndependentProgID", u"Velqor.PcomTest.Versioned"},
  };
}

TEST_F(RegistrationTest, ExactlyTheKeysOfEachClassAndNoneLeftAfterUnregistration) {
  DllModule module(g_table);
  ASSERT_EQ(module.RegisterServer(kServerPath), S_OK);
  EXPECT_EQ(testing::classesRootTree(), registeredKeys(kServerPath));
  // Registering again changes nothing.
  ASSERT_EQ(module.RegisterServer(kServerPath), S_OK);
  EXPECT_EQ(testing::classesRootTree(), registeredKeys(kServerPath));

  ASSERT_EQ(module.UnregisterServer(), S_OK);
  // Of the 15 keys, 14 go with their classes. CLSID itself stays, since unregistration deletes
  // only the class keys below it.
  EXPECT_EQ(testing::classesRootTree(), (RegistryTree{{u"CLSID", u"<none>"}}));
  // Nothing left to delete: the first deletion fails and ends it.
  EXPECT_EQ(module.UnregisterServer(), VQ_E_NOT_FOUND);
}

TEST_F(RegistrationTest, APlainModuleWritesNoServerKey) {
  Module module(g_table);
  ASSERT_EQ(module.RegisterServer(kServerPath), S_OK);
  // Starts from the DllModule's tree and takes out the two InprocServer32 keys, which leaves 13.
  RegistryTree expected = registeredKeys(kServerPath);
  expected.erase(std::u16string(u"CLSID\\") + kVersionedText + u"\\InprocServer32");
  expected.erase(std::u16string(u"CLSID\\") + kPlainText + u"\\InprocServer32");
  EXPECT_EQ(testing::classesRootTree(), expected);
}

TEST_F(RegistrationTest, TheFirstFailingClassEndsTheRunAndWhatWasWrittenStays) {
  DllModule module(g_failingTable);
  // The second row fails on its program identifier, the first key it writes, so no part of that
  // class appears below. The third row is never reached. What remains is the plain class's five
  // keys and their CLSID parent.
  EXPECT_EQ(module.RegisterServer(kServerPath), E_INVALIDARG) << "a key path over 255 characters";
  const std::u16string plain = std::u16string(u"CLSID\\") + kPlainText;
  EXPECT_EQ(testing::classesRootTree(), (RegistryTree{
                                            {u"CLSID", u"<none>"},
                                            {u"Velqor.PcomTest.Plain", u""},
                                            {u"Velqor.PcomTest.Plain\\CLSID", kPlainText},
                                            {plain, u"Velqor.PcomTest.Plain"},
                                            {plain + u"\\ProgID", u"Velqor.PcomTest.Plain"},
                                            {plain + u"\\InprocServer32", kServerPath},
                                        }));
}

TEST_F(RegistrationTest, RegisteringByModuleHandleNamesTheModulesFile) {
  DllModule module(g_table);
  char16_t program[4096];
  // A null module means the running program here and in GetModuleHandleW below, so both calls name
  // the same file.
  ASSERT_GT(GetModuleFileNameW(nullptr, program, 4096), 0u);
  ASSERT_EQ(module.RegisterServer(GetModuleHandleW(nullptr)), S_OK);
  EXPECT_EQ(testing::classesRootTree(), registeredKeys(program));
}

TEST_F(RegistrationTest, BadInput) {
  DllModule module(g_table);
  // A handle that names no loaded module has no file name to register.
  EXPECT_EQ(module.RegisterServer(reinterpret_cast<HMODULE>(0x10)), E_FAIL);
  // The cast selects the overload that takes a path; a bare nullptr would fit the HMODULE one
  // equally well.
  EXPECT_EQ(module.RegisterServer(static_cast<const char16_t*>(nullptr)), E_POINTER);
  EXPECT_EQ(module.RegisterClass(nullptr, kServerPath), E_POINTER);
  EXPECT_EQ(module.RegisterClass(&g_table[0], nullptr), E_POINTER);
  EXPECT_EQ(module.UnregisterClass(nullptr), E_POINTER);
  // Every refusal comes before a key is opened, so not even the CLSID parent was created.
  EXPECT_EQ(testing::classesRootTree(), RegistryTree{});
}

}  // namespace
}  // namespace vq::pcom

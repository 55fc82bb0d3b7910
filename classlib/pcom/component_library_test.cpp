// A component library built on vq::pcom::DllModule (the fixture library), end to end:
// registered with vqregsvr, created by program identifier from another process that
// reads its string-map bundle, and unregistered, leaving the classes root as it was;
// and in this process, its exports: DllCanUnloadNow as objects, client-held factories
// and server locks come and go, and the answers to bad requests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "classlib/i18n/resource_bundle.h"
#include "classlib/pcom/class_factory_interface.h"
#include "classlib/pcom/testing/fixture_component.h"
#include "classlib/pcom/testing/registry_tree.h"
#include "platform/win32/library.h"
#include "platform/win32/path_map.h"
#include "platform/win32/registry.h"
#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/temp_root.h"
#include "platform/win32/utf.h"

namespace vq::pcom::testing {
namespace {

using vqwin::testing::HostChild;
using vqwin::testing::program_folder;

// The library is looked for beside the test program, so both must be built into the same folder.
std::string libraryHostPath() { return program_folder() + "/libvqcl_pcom_fixture.so"; }
// The same file as a Windows path, the form in which registration writes it and vqregsvr prints
// it.
std::u16string libraryWindowsPath() { return vqwin::windows_path(libraryHostPath()); }

// A file that cannot be opened reads as empty text, so a missing output file shows up as a failed
// comparison in the test and not as an error here.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Returns nothing because the ASSERT macros need a void function. A failure leaves only this
// helper; the calling test goes on.
void setDefault(const std::u16string& path, const std::u16string& text) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The size is in bytes and includes the terminating null: "Another class" has 13 characters, so
  // (13 + 1) * 2 = 28 bytes.
  ASSERT_EQ(RegSetValueExW(key, u"", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// The keys the fixture's two classes add to the classes root.
RegistryTree fixtureKeys() {
  // The two classes differ on purpose. The bundle class has a description and a
  // version-independent identifier; the plain one has neither, so its program identifier key has
  // an empty default value and no VersionIndependentProgID or CurVer key is expected.
  const std::u16string bundle = std::u16string(u"CLSID\\") + kFixtureBundleClsidText;
  const std::u16string plain = std::u16string(u"CLSID\\") + kFixturePlainClsidText;
  const std::u16string server = libraryWindowsPath();
  const std::u16string progID = kFixtureBundleProgID;
  const std::u16string vip = kFixtureBundleVip;
  return {
      {progID, kFixtureBundleDescription},
      {progID + u"\\CLSID", kFixtureBundleClsidText},
      {bundle, progID},
      {bundle + u"\\ProgID", progID},
      {bundle + u"\\VersionIndependentProgID", vip},
      {bundle + u"\\InprocServer32", server},
      {vip, kFixtureBundleDescription},
      {vip + u"\\CLSID", kFixtureBundleClsidText},
      {vip + u"\\CurVer", progID},
      {kFixturePlainProgID, u""},
      {std::u16string(kFixturePlainProgID) + u"\\CLSID", kFixturePlainClsidText},
      {plain, kFixturePlainProgID},
      {plain + u"\\ProgID", kFixturePlainProgID},
      {plain + u"\\InprocServer32", server},
  };
}

class ComponentLibraryTest : public ::testing::Test {
 protected:
  struct Result {
    int status;
    std::string out;
    std::string err;
  };

  // Runs a program from the test's folder to its end and returns its exit status with both
  // outputs. Each call reuses the same two files, so their text is copied into the result before
  // the next run can replace it.
  Result run(const std::string& program, const std::vector<std::string>& args) {
    std::string out = m_root.path() + "/out.txt";
    std::string err = m_root.path() + "/err.txt";
    HostChild child(program_folder() + "/" + program, args, out, err);
    // EXPECT and not ASSERT, since a function that returns a value cannot use the fatal form.
    EXPECT_TRUE(child.started()) << child.spawn_error();
    // The files are read only after the child has ended, when its output is complete.
    int status = child.wait();
    return {status, readFile(out), readFile(err)};
  }

  // Hands the client a program identifier, the string key to look up and the library's Windows
  // path, the texts converted to UTF-8 for the command line.
  Result client(const std::u16string& progID) {
    return run("vqcl_pcom_fixture_client",
               {vqwin::to_utf8_replacing(progID), "Greeting", vqwin::to_utf8_replacing(libraryWindowsPath())});
  }

  vqwin::testing::TempRoot m_root;
};

TEST_F(ComponentLibraryTest, RegisteredCreatedFromAnotherProcessAndUnregisteredWithoutTrace) {
  // A machine that already serves another class, which must stay untouched.
  setDefault(u"Velqor.Other", u"Another class");
  setDefault(u"Velqor.Other\\CLSID", u"{01234567-89AB-CDEF-0123-456789ABCDEF}");
  setDefault(u"CLSID\\{01234567-89AB-CDEF-0123-456789ABCDEF}", u"Velqor.Other");
  // Taken after the other class is written and before the library registers, so both later
  // comparisons also show that the other class is unchanged.
  const RegistryTree before = classesRootTree();

  Result registered = run("vqregsvr", {libraryHostPath()});
  ASSERT_EQ(registered.status, 0) << registered.err;
  EXPECT_EQ(registered.out,
            "vqregsvr: DllRegisterServer in " + vqwin::to_utf8_replacing(libraryWindowsPath()) + " succeeded\n");
  // Whole trees are compared, so a key too many fails the test just as a missing one does.
  RegistryTree expected = before;
  expected.merge(fixtureKeys());
  EXPECT_EQ(classesRootTree(), expected);

  // The object answers through its string-map bundle. Its release alone does not let
  // the library go: the client's core runtime caches the class factory until it shuts
  // down, and that reference counts.
  const std::string answers = "text Hello from the fixture component\ncount 2\nheld 1\nreleased 1\n";
  // Both identifiers lead to the same class, so the client must print the same answers for each.
  for (const std::u16string& progID : {std::u16string(kFixtureBundleProgID), std::u16string(kFixtureBundleVip)}) {
    Result created = client(progID);
    EXPECT_EQ(created.status, 0) << created.err;
    EXPECT_EQ(created.out, answers);
  }
  // 0x80004002 is E_NOINTERFACE: the class is found through its registration, but its object does
  // not answer the bundle interface the client asks for.
  Result plain = client(kFixturePlainProgID);
  EXPECT_EQ(plain.status, 1);
  EXPECT_EQ(plain.err, "VQComCreateObject failed with 0x80004002\n") << "a plain object is no bundle";

  Result unregistered = run("vqregsvr", {"-u", libraryHostPath()});
  ASSERT_EQ(unregistered.status, 0) << unregistered.err;
  // Equal to the first snapshot: unregistering removed the fixture's keys and nothing else.
  EXPECT_EQ(classesRootTree(), before);
  // The client now fails one step earlier than with the plain class, at the lookup of the program
  // identifier, because that key is gone.
  Result gone = client(kFixtureBundleProgID);
  EXPECT_EQ(gone.status, 1);
  EXPECT_EQ(gone.err, "VQComClassIDFromProgID failed with 0x80040154\n");
}

// The library's exports called directly, without the core runtime's cache.
class ExportsTest : public ::testing::Test {
 protected:
  using CanUnloadNow = HRESULT (*)();
  using GetClassObject = HRESULT (*)(const CLSID*, const IID*, void**);
  using RegisterWithPath = HRESULT (*)(const char16_t*);

  // Finds the exports by name, as a client of the library would. The assertions are fatal because
  // the tests call these pointers without checking them.
  void SetUp() override {
    m_library = LoadLibraryW(libraryWindowsPath().c_str());
    ASSERT_NE(m_library, nullptr);
    m_canUnloadNow = reinterpret_cast<CanUnloadNow>(GetProcAddress(m_library, "DllCanUnloadNow"));
    m_getClassObject = reinterpret_cast<GetClassObject>(GetProcAddress(m_library, "DllGetClassObject"));
    m_registerWithPath = reinterpret_cast<RegisterWithPath>(GetProcAddress(m_library, "VQDllRegisterServer"));
    ASSERT_NE(m_canUnloadNow, nullptr);
    ASSERT_NE(m_getClassObject, nullptr);
    ASSERT_NE(m_registerWithPath, nullptr);
    // These two are only checked for presence; the tests of this fixture never call them.
    for (const char* name : {"DllRegisterServer", "DllUnregisterServer"}) {
      ASSERT_NE(GetProcAddress(m_library, name), nullptr) << name;
    }
    // Tests that run in one process share the loaded library and its module, so a reference left
    // behind by an earlier test would show here.
    ASSERT_EQ(m_canUnloadNow(), S_OK);
  }
  // Kept loaded: objects of this process may still point into it until exit.

  IVQClassFactory* factory(const CLSID& clsid) {
    // The returned factory carries a reference that the caller must release. After a failed
    // request the result is null, as DllGetClassObject clears it first.
    void* object = nullptr;
    EXPECT_EQ(m_getClassObject(&clsid, &IID_IVQClassFactory, &object), S_OK);
    return static_cast<IVQClassFactory*>(object);
  }

  HMODULE m_library = nullptr;
  CanUnloadNow m_canUnloadNow = nullptr;
  GetClassObject m_getClassObject = nullptr;
  RegisterWithPath m_registerWithPath = nullptr;
};

TEST_F(ExportsTest, DllCanUnloadNowFollowsObjectsFactoriesAndServerLocks) {
  IVQClassFactory* first = factory(CLSID_FixtureBundle);
  ASSERT_NE(first, nullptr);
  // The second request adds a reference to the same factory, so two are now held and the Release
  // below gives back only one.
  EXPECT_EQ(first, factory(CLSID_FixtureBundle)) << "the same factory twice";
  first->Release();
  EXPECT_EQ(m_canUnloadNow(), S_FALSE) << "a client holds the factory";

  void* object = nullptr;
  ASSERT_EQ(first->CreateInstance(nullptr, IID_IVQResourceBundle, &object), S_OK);
  // The last client reference to the factory goes while the object lives, so from here only the
  // object keeps the library in use.
  first->Release();
  EXPECT_EQ(m_canUnloadNow(), S_FALSE) << "an object lives";
  auto* bundle = static_cast<IVQResourceBundle*>(object);
  char16_t text[64];
  // Goes in as the capacity of text, counted in characters and not in bytes.
  uint32_t length = 64;
  ASSERT_EQ(bundle->LoadStringW(kFarewellKey, text, &length), S_OK);
  EXPECT_EQ(std::u16string(text), kFarewellText);
  int32_t count = 0;
  EXPECT_EQ(bundle->GetCount(&count), S_OK);
  EXPECT_EQ(count, 2);
  bundle->Release();
  // The class table still holds its cached factory, but that reference does not count, so the
  // library may go.
  EXPECT_EQ(m_canUnloadNow(), S_OK);

  IVQClassFactory* plain = factory(CLSID_FixturePlain);
  // The lock counts in the module and not in the factory pointer, so it outlasts the Release that
  // follows.
  ASSERT_EQ(plain->LockServer(1), S_OK);
  plain->Release();
  EXPECT_EQ(m_canUnloadNow(), S_FALSE) << "locked";
  // A newly requested factory can undo the lock, because LockServer(0) releases the same module
  // that LockServer(1) counted in.
  plain = factory(CLSID_FixturePlain);
  ASSERT_EQ(plain->LockServer(0), S_OK);
  plain->Release();
  EXPECT_EQ(m_canUnloadNow(), S_OK);
}

TEST_F(ExportsTest, BadRequestsAnswerTheirCodes) {
  constexpr CLSID kUnknown = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  // Set to a non-null value before the refused calls, so that null afterwards proves the export
  // cleared it.
  void* object = this;
  EXPECT_EQ(m_getClassObject(&kUnknown, &IID_IVQClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  // The result pointer is checked before the identifiers, as there is nowhere to write null.
  EXPECT_EQ(m_getClassObject(&CLSID_FixtureBundle, &IID_IVQClassFactory, nullptr), E_POINTER);
  object = this;
  EXPECT_EQ(m_getClassObject(nullptr, &IID_IVQClassFactory, &object), E_INVALIDARG);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(m_getClassObject(&CLSID_FixtureBundle, nullptr, &object), E_INVALIDARG);

  IVQClassFactory* bundles = factory(CLSID_FixtureBundle);
  ASSERT_NE(bundles, nullptr);
  IVQClassFactory* outer = factory(CLSID_FixturePlain);  // any foreign object will do
  object = this;
  // Refused by the factory itself: with an outer object only IID_IVQUnknown may be asked for, so
  // the instance creator never runs.
  EXPECT_EQ(bundles->CreateInstance(outer, IID_IVQResourceBundle, &object), E_INVALIDARG);
  EXPECT_EQ(object, nullptr);
  // This request passes the factory's own check and reaches the instance creator, which refuses
  // aggregation for this class.
  EXPECT_EQ(bundles->CreateInstance(outer, IID_IVQUnknown, &object), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(bundles->CreateInstance(nullptr, IID_IVQClassFactory, &object), E_NOINTERFACE);
  EXPECT_EQ(bundles->CreateInstance(nullptr, IID_IVQResourceBundle, nullptr), E_POINTER);
  // Both factories must be released before the last check, or their references alone would make it
  // answer S_FALSE.
  outer->Release();
  bundles->Release();
  EXPECT_EQ(m_canUnloadNow(), S_OK) << "no refused request left anything alive";
}

TEST_F(ExportsTest, VQDllRegisterServerRegistersTheGivenPath) {
  vqwin::testing::TempRoot root;
  // The null path is refused before any key is written, so the tree compared next is still empty.
  EXPECT_EQ(m_registerWithPath(nullptr), E_POINTER);
  EXPECT_EQ(classesRootTree(), RegistryTree{});
  // Differs from the path the library was loaded from, so finding it in the registry shows that
  // the argument was used and not the library's own location.
  const std::u16string path = u"C:\\Program Files\\Velqor\\fixture.dll";
  ASSERT_EQ(m_registerWithPath(path.c_str()), S_OK);
  RegistryTree tree = classesRootTree();
  // Both classes are checked, since one call must write the given path for every row of the class
  // table.
  EXPECT_EQ(tree[std::u16string(u"CLSID\\") + kFixtureBundleClsidText + u"\\InprocServer32"], path);
  EXPECT_EQ(tree[std::u16string(u"CLSID\\") + kFixturePlainClsidText + u"\\InprocServer32"], path);
}

}  // namespace
}  // namespace vq::pcom::testing

// Attach and detach of a component library (VQ_DLL_MODULE_EXPORTS), seen from a
// process that has not started any class library itself: loading the fixture library
// starts the class library it uses before any export is called, what that start
// made survives the library's own static initialisation, and unloading stops it
// again; a second load starts afresh. Both builds of the fixture: the one carrying its
// own static copy of the class library, and the one importing the shared library.
//
// The start is seen through the thread's new-handler: the class library's start
// installs its own (an address inside the class library in use) and its stop puts
// back the one it found. What the start made and the library's own static
// initialisation then wiped would go unreleased at the stop: the leak check at exit
// reports it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "classlib/i18n/resource_bundle.h"
#include "classlib/pcom/class_factory_interface.h"
#include "classlib/pcom/testing/fixture_component.h"
#include "core/vq_core.h"
#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/temp_root.h"

namespace vq::pcom::testing {
namespace {

void testHandler() {}

// The handler now installed on this thread, left installed.
VQNewHandler currentHandler() {
  VQNewHandler current = VQSetNewHandler(&testHandler);
  VQSetNewHandler(current);
  return current;
}

const void* libraryOf(const void* address) {
  Dl_info info{};
  return dladdr(address, &info) ? info.dli_fbase : nullptr;
}

struct FixtureBuild {
  const char* file;
  // The library whose class library the fixture starts (the fixture itself, or the
  // shared class library it imports), and a name it exports.
  const char* classLibrary;
  const char* exported;
};

class DllExportsTest : public ::testing::TestWithParam<FixtureBuild> {
 protected:
  void SetUp() override { m_kept = VQSetNewHandler(&testHandler); }
  void TearDown() override { VQSetNewHandler(m_kept); }

  std::string path(const char* file) const { return vqwin::testing::program_folder() + "/" + file; }

  vqwin::testing::TempRoot m_root;
  VQNewHandler m_kept = nullptr;
};

TEST_P(DllExportsTest, LoadingStartsTheClassLibraryAndUnloadingStopsIt) {
  const std::string fixture = path(GetParam().file);
  ASSERT_EQ(dlopen(fixture.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "loaded before the test";
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("load " + std::to_string(round));
    void* library = dlopen(fixture.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto getClassObject =
        reinterpret_cast<HRESULT (*)(const CLSID*, const IID*, void**)>(dlsym(library, "DllGetClassObject"));
    auto canUnloadNow = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllCanUnloadNow"));
    ASSERT_NE(getClassObject, nullptr);
    ASSERT_NE(canUnloadNow, nullptr);

    // Before any export is called.
    void* classLibrary = dlopen(path(GetParam().classLibrary).c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(classLibrary, nullptr);
    const void* expected = libraryOf(dlsym(classLibrary, GetParam().exported));
    ASSERT_NE(expected, nullptr);
    dlclose(classLibrary);
    EXPECT_EQ(libraryOf(reinterpret_cast<const void*>(currentHandler())), expected)
        << "the class library's handler is installed at attach";

    // The plain class asks the class registry that the start filled.
    void* object = nullptr;
    ASSERT_EQ(getClassObject(&CLSID_FixturePlain, &IID_IVQClassFactory, &object), S_OK);
    auto* plains = static_cast<IVQClassFactory*>(object);
    object = nullptr;
    EXPECT_EQ(plains->CreateInstance(nullptr, IID_IVQUnknown, &object), S_OK);
    if (object) static_cast<IVQUnknown*>(object)->Release();
    plains->Release();

    ASSERT_EQ(getClassObject(&CLSID_FixtureBundle, &IID_IVQClassFactory, &object), S_OK);
    auto* bundles = static_cast<IVQClassFactory*>(object);
    object = nullptr;
    ASSERT_EQ(bundles->CreateInstance(nullptr, IID_IVQResourceBundle, &object), S_OK);
    bundles->Release();
    auto* bundle = static_cast<IVQResourceBundle*>(object);
    char16_t text[64] = {};
    uint32_t length = 64;
    EXPECT_EQ(bundle->LoadStringW(kGreetingKey, text, &length), S_OK);
    EXPECT_EQ(std::u16string(text), kGreetingText);
    bundle->Release();
    EXPECT_EQ(canUnloadNow(), S_OK);

    ASSERT_EQ(dlclose(library), 0);
    ASSERT_EQ(dlopen(fixture.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "still loaded: no detach";
    EXPECT_EQ(currentHandler(), &testHandler) << "the stop at detach puts the handler it found back";
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, DllExportsTest,
                         ::testing::Values(FixtureBuild{"libvqcl_pcom_fixture_static.so", "libvqcl_pcom_fixture_static.so",
                                                        "DllGetClassObject"},
                                           FixtureBuild{"libvqcl_pcom_fixture.so", "libw64vqcl3.so", "VQCLLibInit"}),
                         [](const ::testing::TestParamInfo<FixtureBuild>& info) {
                           return std::string(info.index == 0 ? "OwnStaticCopy" : "SharedLibrary");
                         });

}  // namespace
}  // namespace vq::pcom::testing

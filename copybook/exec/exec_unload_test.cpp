// DllCanUnloadNow of libw64copybookexec100.so follows its instances, a refused
// creation leaving nothing. A program of its own: the core's class-factory cache of
// any earlier creation in the process would hold the library.
#include <gtest/gtest.h>

#include "classlib/pcom/class_factory_interface.h"
#include "classlib/testing/library_environment.h"
#include "copybook/exec/copybook_executor.h"
#include "platform/win32/library.h"
#include "platform/win32/path_map.h"
#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/temp_root.h"

namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

// {0C2D7F0B-77C1-4E55-9F5A-3C1A2B4D5E6F}: an interface the executor does not have.
constexpr IID kOtherIID = {0x0C2D7F0B, 0x77C1, 0x4E55, {0x9F, 0x5A, 0x3C, 0x1A, 0x2B, 0x4D, 0x5E, 0x6F}};

std::string library() { return vqwin::testing::program_folder() + "/libw64copybookexec100.so"; }

TEST(ExecUnloadTest, CanUnloadNowFollowsInstances) {
  vqwin::testing::TempRoot root;
  HMODULE module = LoadLibraryW(vqwin::windows_path(library()).c_str());
  ASSERT_NE(module, nullptr);
  using CanUnloadNow = HRESULT (*)();
  using GetClassObject = HRESULT (*)(const CLSID*, const IID*, void**);
  auto canUnloadNow = reinterpret_cast<CanUnloadNow>(GetProcAddress(module, "DllCanUnloadNow"));
  auto getClassObject = reinterpret_cast<GetClassObject>(GetProcAddress(module, "DllGetClassObject"));
  ASSERT_TRUE(canUnloadNow && getClassObject);
  EXPECT_EQ(canUnloadNow(), S_OK);
  IVQClassFactory* factory = nullptr;
  ASSERT_EQ(getClassObject(&CLSID_CopybookExec, &IID_IVQClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  void* object = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(factory->CreateInstance(nullptr, kOtherIID, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_ICopybookExecutor, &object), S_OK);
  factory->Release();
  EXPECT_EQ(canUnloadNow(), S_FALSE) << "an instance lives";
  static_cast<ICopybookExecutor*>(object)->Release();
  EXPECT_EQ(canUnloadNow(), S_OK) << "nothing left, not even of the refused creation";
  // Kept loaded: the process may still hold what it made.
}

}  // namespace

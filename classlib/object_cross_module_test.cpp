// Objects handed between two modules that each contain the class library: through the
// shared library, and (built with VQ_FIXTURE_STATIC) as two hidden static copies, the
// way backup deliverables link it. The program itself sees only IVQUnknown.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "classlib/comparable.h"
#include "classlib/testing/cross_module_fixture.h"

namespace {

std::u16string toString(IVQUnknown* object) {
  char16_t buffer[128];
  size_t length = user_to_string(object, buffer, 128);
  return std::u16string(buffer, length);
}

class CrossModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(maker_start(), S_OK);
    ASSERT_EQ(user_start(), S_OK);
  }
  void TearDown() override {
    EXPECT_EQ(user_stop(), S_OK);
    EXPECT_EQ(maker_stop(), S_OK);
  }
};

TEST_F(CrossModuleTest, MadeInOneModuleReleasedInTheOther) {
  IVQUnknown* tracked = maker_new_tracked();
  EXPECT_EQ(maker_live(), 1);
  EXPECT_EQ(maker_module_locks(), 1);
  ASSERT_EQ(user_is_object(tracked), 1);
  EXPECT_EQ(user_release(tracked), 0u);
  EXPECT_EQ(maker_live(), 0);
  EXPECT_EQ(maker_module_locks(), 0);
}

TEST_F(CrossModuleTest, HeldByTheOtherModuleOutlivesTheMakersReference) {
  IVQUnknown* tracked = maker_new_tracked();
  ASSERT_EQ(user_hold(tracked), 1);
  EXPECT_EQ(tracked->Release(), 1u);
  EXPECT_EQ(maker_live(), 1);
  user_drop();
  EXPECT_EQ(maker_live(), 0);
  EXPECT_EQ(maker_module_locks(), 0);
}

TEST_F(CrossModuleTest, RunTimeCastAndToStringOfAForeignModulesObjects) {
  IVQUnknown* plain = maker_new_plain();
  IVQUnknown* tracked = maker_new_tracked();
  EXPECT_EQ(user_is_object(plain), 1);
  EXPECT_EQ(toString(plain).substr(0, 10), u"CVQObject@");
  EXPECT_EQ(toString(tracked).substr(0, 7), u"Object@");  // not a registered class
  // Through IVQComparable the maker's code casts the user's object: the subclass's
  // compareTo answers only when that cast found a vq::Object.
  IVQUnknown* other = user_new_plain();
  IVQComparable* comparable = nullptr;
  ASSERT_EQ(tracked->QueryInterface(IID_IVQComparable, reinterpret_cast<void**>(&comparable)), S_OK);
  int32_t result = 0;
  EXPECT_EQ(comparable->CompareTo(other, &result), S_OK);
  EXPECT_EQ(result, 42);
  comparable->Release();
  EXPECT_EQ(user_release(other), 0u);
  EXPECT_EQ(user_release(plain), 0u);
  EXPECT_EQ(user_release(tracked), 0u);
  EXPECT_EQ(maker_live(), 0);
}

TEST_F(CrossModuleTest, ForeignInterfacesAreNoObjects) {
  struct Foreign : IVQUnknown {
    HRESULT QueryInterface(const IID&, void** out) override {
      *out = this;
      return S_OK;
    }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
  } foreign;
  EXPECT_EQ(user_is_object(&foreign), 0);
  EXPECT_EQ(user_is_object(nullptr), 0);
}

#ifdef VQ_FIXTURE_STATIC
TEST(StaticCopyTest, EachModulesCopyIsHidden) {
  for (const char* library : {"libvqcl_fixture_maker_static.so", "libvqcl_fixture_user_static.so"}) {
    void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr) << library;
    EXPECT_EQ(dlsym(handle, "VQCLLibInit"), nullptr) << library;
    EXPECT_EQ(dlsym(handle, "_ZTIN2vq6ObjectE"), nullptr) << library;  // typeinfo for vq::Object
    EXPECT_NE(dlsym(handle, "maker_start") ? dlsym(handle, "maker_start") : dlsym(handle, "user_start"), nullptr);
    dlclose(handle);
  }
}
#endif

}  // namespace

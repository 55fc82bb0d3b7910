// Start-up and shut-down of the library: the count, the locale, the new-handler, the
// global lock and the registered classes. Each test leaves the library stopped.
#include "classlib/vqcl_init.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <limits>
#include <string>

#include "classlib/class_registry.h"
#include "classlib/exceptions.h"
#include "classlib/global_lock.h"
#include "classlib/out_of_memory_exception.h"
#include "classlib/string.h"
#include "core/vq_core.h"

// Huge requests must fail with null under the sanitizers, as they do without them.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}
extern "C" __attribute__((visibility("default"), used)) const char* __tsan_default_options() {
  return "allocator_may_return_null=1";
}

namespace {

std::u16string text(const vq::String& s) { return std::u16string(s.getData(), s.getLength()); }

bool started() {
  try {
    vq::ClassRegistry::forName(u"CVQObject");
    return true;
  } catch (const vq::ClassNotFoundException&) {
    return false;
  }
}

TEST(VQCLLibInitTest, CountsNestedStarts) {
  EXPECT_EQ(VQCLLibUninit(), E_FAIL);  // not started
  ASSERT_EQ(VQCLLibInit(), S_OK);
  ASSERT_EQ(VQCLLibInit(), S_OK);
  EXPECT_TRUE(started());
  EXPECT_EQ(VQCLLibUninit(), S_OK);
  EXPECT_TRUE(started());  // one start is left
  EXPECT_NE(vq::detail::globalLock(), VQ_NO_HANDLE);
  EXPECT_EQ(VQCLLibUninit(), S_OK);
  EXPECT_FALSE(started());
  EXPECT_EQ(vq::detail::globalLock(), VQ_NO_HANDLE);
  EXPECT_EQ(VQCLLibUninit(), E_FAIL);
  // And it starts again after a full stop.
  ASSERT_EQ(VQCLLibInit(), S_OK);
  EXPECT_TRUE(started());
  EXPECT_EQ(VQCLLibUninit(), S_OK);
}

TEST(VQCLLibInitTest, ToStringNamesTheClassOnlyWhileStarted) {
  vq::Object plain;
  const std::u16string before = text(plain.toString());
  EXPECT_EQ(before.substr(0, 7), u"Object@");
  ASSERT_EQ(VQCLLibInit(), S_OK);
  EXPECT_EQ(text(plain.toString()).substr(0, 10), u"CVQObject@");
  EXPECT_EQ(text(plain.toString()).substr(9), before.substr(6));  // same hash
  EXPECT_EQ(VQCLLibUninit(), S_OK);
  EXPECT_EQ(text(plain.toString()), before);
}

TEST(VQCLLibInitTest, LocaleFromTheEnvironmentButNumbersInC) {
  const char* saved = std::getenv("LC_ALL");
  std::string savedValue = saved ? saved : "";
  setenv("LC_ALL", "C.UTF-8", 1);
  ASSERT_EQ(VQCLLibInit(), S_OK);
  std::string ctype = std::setlocale(LC_CTYPE, nullptr);
  std::string numeric = std::setlocale(LC_NUMERIC, nullptr);
  EXPECT_EQ(VQCLLibUninit(), S_OK);
  if (saved) {
    setenv("LC_ALL", savedValue.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(ctype, "C.UTF-8");
  EXPECT_EQ(numeric, "C");
}

int g_previousCalls = 0;
void previousHandler() { ++g_previousCalls; }
void laterHandler() {}

TEST(VQCLLibInitTest, NewHandlerIsInstalledAndTheKeptOnePutBack) {
  VQSetNewHandler(&previousHandler);
  ASSERT_EQ(VQCLLibInit(), S_OK);
  EXPECT_THROW(vqcore::operator new(std::numeric_limits<size_t>::max() / 2), vq::OutOfMemoryException);
  EXPECT_EQ(g_previousCalls, 0);
  EXPECT_EQ(VQCLLibUninit(), S_OK);
  EXPECT_EQ(VQSetNewHandler(nullptr), &previousHandler);
}

TEST(VQCLLibInitTest, AHandlerInstalledAfterOursStays) {
  ASSERT_EQ(VQCLLibInit(), S_OK);
  VQNewHandler ours = VQSetNewHandler(&laterHandler);
  EXPECT_NE(ours, nullptr);
  EXPECT_EQ(VQCLLibUninit(), S_OK);
  EXPECT_EQ(VQSetNewHandler(nullptr), &laterHandler);
}

TEST(VQCLLibInitTest, GlobalLockIsRecursiveWhileStarted) {
  { vq::detail::GlobalLockGuard nothing; }  // not started: takes nothing
  ASSERT_EQ(VQCLLibInit(), S_OK);
  {
    vq::detail::GlobalLockGuard outer;
    vq::detail::GlobalLockGuard inner;
    // The registry is made under it on first use; nested use must not block.
    vq::ClassRegistry::registerClass(u"Test::UnderLock", typeid(int), nullptr);
  }
  EXPECT_EQ(VQCLLibUninit(), S_OK);
}

}  // namespace

// The alert text, the fault handler in a child process and the exception barrier.
#include "clcache/support/messages/exception_alert.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>

#include <stdexcept>

#include "core/vq_system.h"
#include "platform/win32/library.h"

namespace {

std::string narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

TEST(ExceptionAlert, TextNamesTheHostAndTheCode) {
  char16_t path[1024];
  DWORD length = GetModuleFileNameW(nullptr, path, 1024);
  ASSERT_GT(length, 0u);
  std::u16string text = VcdeExceptionAlertText(kVcdeAccessViolation, nullptr, nullptr);
  EXPECT_EQ(text.substr(0, length), std::u16string(path, length));
  EXPECT_NE(narrow(text).find(": Unexpected Exception c0000005: exr "), std::string::npos) << narrow(text);
}

TEST(ExceptionAlertDeathTest, AFaultWritesTheAlertAndDiesByTheSignal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // A page without access stands in for null: the sanitizers would catch a null
        // store before the processor does.
        void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        VcdeInstallFaultHandler();
        *static_cast<volatile int*>(page) = 1;
      },
      ::testing::KilledBySignal(SIGSEGV), "VCDE Exception Alert: .*: Unexpected Exception c0000005: exr 0x");
}

TEST(ExceptionAlertDeathTest, BarrierAlertsForeignExceptionsAndTerminates) {
  EXPECT_EQ(VcdeExceptionBarrier([]() -> uint16_t { throw std::bad_alloc(); }), 101);
  EXPECT_EQ(VcdeExceptionBarrier([]() -> uint16_t { return 7; }), 7);
  VQErrorAlertSetMethod(9);
  EXPECT_DEATH(VcdeExceptionBarrier([]() -> uint16_t { throw std::runtime_error("x"); }),
               "VCDE Exception Alert: .*Unexpected Exception e0564345");
}

}  // namespace

// Start-up count, allocator and new-handler rules, on the static copy of the core that a
// program starts and stops itself.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <thread>

#include "core/vq_core.h"

// Huge requests must fail with null under AddressSanitizer, as they do without it.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}

namespace {

TEST(CoreStartupTest, OnlyTheFirstInitAndLastUninitWork) {
  EXPECT_EQ(VQCoreLibUninit(), E_FAIL);  // count 0
  ASSERT_EQ(VQCoreLibInit(), 0);
  EXPECT_EQ(VQCoreLibInit(), 0);
  EXPECT_EQ(VQCoreLibUninit(), 0);
  EXPECT_EQ(VQCoreLibUninit(), 0);
  EXPECT_EQ(VQCoreLibUninit(), E_FAIL);
  // A second life builds everything again.
  ASSERT_EQ(VQCoreLibInit(), 0);
  EXPECT_EQ(VQCoreLibUninit(), 0);
}

TEST(CoreStartupTest, ResultFromNativeTable) {
  const std::pair<uint32_t, VQRESULT> cases[] = {
      {0, 0},
      {2, VQ_E_NOT_FOUND},
      {3, VQ_E_NOT_FOUND},
      {5, E_ACCESSDENIED},
      {6, E_HANDLE},
      {8, E_FAIL},
      {14, E_OUTOFMEMORY},
      {183, VQ_E_ALREADY_EXISTS},
      {0xFFFFFFFF, E_FAIL},
  };
  for (auto [native, code] : cases) EXPECT_EQ(VQResultFromNative(native), code) << native;
}

int handler_calls = 0;
void counting_handler() { ++handler_calls; }
void other_handler() {}

TEST(CoreAllocatorTest, FailureCallsTheHandlerOnceAndThrowsBadAllocation) {
  handler_calls = 0;
  VQSetNewHandler(counting_handler);
  const size_t huge = std::numeric_limits<size_t>::max() / 2;
  try {
    vqcore::operator new(huge);
    FAIL() << "allocation of a huge block succeeded";
  } catch (const std::bad_alloc& e) {
    EXPECT_STREQ(e.what(), "bad allocation");
  }
  EXPECT_EQ(handler_calls, 1);
  VQSetNewHandler(nullptr);
  EXPECT_THROW(vqcore::operator new(huge), std::bad_alloc);
  EXPECT_EQ(handler_calls, 1);
}

TEST(CoreAllocatorTest, BlocksRoundTripAndNullDeleteIsHarmless) {
  void* block = vqcore::operator new(64);
  ASSERT_NE(block, nullptr);
  std::memset(block, 0xAB, 64);
  vqcore::operator delete(block);
  vqcore::operator delete(nullptr);
  void* empty = vqcore::operator new(0);  // a zero-byte block is still a block
  EXPECT_NE(empty, nullptr);
  vqcore::operator delete(empty);
}

TEST(CoreAllocatorTest, SetNewHandlerAnswersThePreviousOneAndIsPerThread) {
  EXPECT_EQ(VQSetNewHandler(counting_handler), nullptr);
  EXPECT_EQ(VQSetNewHandler(counting_handler), counting_handler);
  EXPECT_EQ(VQSetNewHandler(other_handler), counting_handler);
  VQNewHandler seen_by_other_thread = counting_handler;
  std::thread([&] { seen_by_other_thread = VQSetNewHandler(nullptr); }).join();
  EXPECT_EQ(seen_by_other_thread, nullptr);
  // A handler can always be restored: the class library puts back the one it found.
  EXPECT_EQ(VQSetNewHandler(nullptr), other_handler);
}

}  // namespace

// The callback slot: calls at once on several threads with no lock held, and clearing
// that waits for the calls in flight.
#include "platform/vcde/hook/hook_callback_slot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace vcde::hook {
namespace {

// A guard against a hang, never a timing check.
constexpr auto kGuard = std::chrono::seconds(20);

std::atomic<int> g_inside{0};
std::atomic<int> g_mostInside{0};
std::atomic<bool> g_release{false};
HookCallbackSlot* g_slot = nullptr;

template <typename Condition>
bool waitFor(Condition condition) {
  auto deadline = std::chrono::steady_clock::now() + kGuard;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Stays inside until two calls are inside at once (or the guard ends), then returns
// the number it saw.
uint32_t meetAnother(EngineRequestBlock*) {
  int now = ++g_inside;
  int most = g_mostInside.load();
  while (now > most && !g_mostInside.compare_exchange_weak(most, now)) {
  }
  waitFor([] { return g_mostInside.load() >= 2; });
  --g_inside;
  return uint32_t(g_mostInside.load());
}

uint32_t blockUntilReleased(EngineRequestBlock*) {
  ++g_inside;
  waitFor([] { return g_release.load(); });
  --g_inside;
  return 7;
}

uint32_t unregisterItself(EngineRequestBlock*) { return g_slot->clear(&unregisterItself) ? 1 : 0; }

uint32_t answerOne(EngineRequestBlock*) { return 1; }
uint32_t answerTwo(EngineRequestBlock*) { return 2; }

class HookCallbackSlotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_inside = 0;
    g_mostInside = 0;
    g_release = false;
    g_slot = &slot_;
  }
  HookCallbackSlot slot_;
};

TEST_F(HookCallbackSlotTest, CallsRunOnSeveralThreadsAtOnce) {
  slot_.set(&meetAnother);
  uint32_t results[2] = {};
  std::thread a([&] {
    EngineRequestBlock b{};
    slot_.call(b, &results[0]);
  });
  std::thread c([&] {
    EngineRequestBlock b{};
    slot_.call(b, &results[1]);
  });
  a.join();
  c.join();
  EXPECT_EQ(results[0], 2u);
  EXPECT_EQ(results[1], 2u);
}

TEST_F(HookCallbackSlotTest, ClearWaitsForTheCallsInFlight) {
  slot_.set(&blockUntilReleased);
  uint32_t result = 0;
  std::thread caller([&] {
    EngineRequestBlock b{};
    slot_.call(b, &result);
  });
  ASSERT_TRUE(waitFor([] { return g_inside.load() == 1; }));
  std::atomic<bool> cleared{false};
  std::thread clearer([&] {
    slot_.clear(&blockUntilReleased);
    cleared = true;
  });
  // The slot is empty at once: no new call starts.
  ASSERT_TRUE(waitFor([&] { return slot_.current() == nullptr; }));
  EngineRequestBlock b{};
  uint32_t unused = 0;
  EXPECT_FALSE(slot_.call(b, &unused));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(cleared.load()) << "cleared while a call was still inside";
  g_release = true;
  caller.join();
  clearer.join();
  EXPECT_TRUE(cleared.load());
  EXPECT_EQ(result, 7u);
}

TEST_F(HookCallbackSlotTest, ACallbackMayUnregisterItself) {
  slot_.set(&unregisterItself);
  EngineRequestBlock b{};
  uint32_t result = 0;
  ASSERT_TRUE(slot_.call(b, &result));
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(slot_.current(), nullptr);
}

TEST_F(HookCallbackSlotTest, ASecondRegistrationReplacesTheFirst) {
  EXPECT_FALSE(slot_.set(&answerOne));
  EXPECT_FALSE(slot_.set(&answerOne));  // the same one again replaces nothing
  EXPECT_TRUE(slot_.set(&answerTwo));
  EngineRequestBlock b{};
  uint32_t result = 0;
  ASSERT_TRUE(slot_.call(b, &result));
  EXPECT_EQ(result, 2u);
  // Clearing the replaced one leaves the current one.
  EXPECT_FALSE(slot_.clear(&answerOne));
  EXPECT_EQ(slot_.current(), &answerTwo);
  EXPECT_TRUE(slot_.clear(&answerTwo));
  EXPECT_FALSE(slot_.call(b, &result));
}

}  // namespace
}  // namespace vcde::hook

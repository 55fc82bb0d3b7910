// vq::pcom::Module under threads: many threads asking at once for one class's factory
// make it once and all get that one; a running library thread keeps the module from
// being unloaded.
#include "classlib/pcom/module.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "classlib/object.h"
#include "classlib/pcom/cached_object.h"
#include "classlib/pcom/class_factory_interface.h"
#include "classlib/pcom/object_creator.h"
#include "classlib/reference.h"
#include "classlib/sync/gate.h"
#include "classlib/sync/runnable.h"
#include "classlib/sync/thread.h"
#include "classlib/testing/library_environment.h"

namespace vq::pcom {
namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

constexpr CLSID kClsid = {0x5A5A5A5A, 0x1234, 0x4321, {0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88}};

// Atomic because, if the module ever made the factory more than once, several threads could count
// here at the same time.
std::atomic<int> g_factoriesMade{0};

HRESULT slowCountingFactoryCreator(Module* module, InstanceCreator creator, const IID& iid, void** object) {
  ++g_factoriesMade;
  std::this_thread::yield();  // widens the window in which others arrive
  return CachedObject<>::CreateFactory(module, creator, iid, object);
}

ClassData g_table[] = {
    {&kClsid, &ObjectCreator<vq::Object>::CreateInstance, &slowCountingFactoryCreator, nullptr, nullptr, nullptr,
     nullptr},
    {},
};

TEST(ModuleThreadsTest, EightThreadsAskingAtOnceMakeTheFactoryOnce) {
  constexpr int kThreads = 8;
  // Each round starts with a new module and a zero count and expects one creation again, so a
  // factory kept from an earlier round would fail it.
  for (int round = 0; round < 25; ++round) {
    g_factoriesMade = 0;
    Module module(g_table);
    std::vector<void*> answers(kThreads, nullptr);
    std::vector<HRESULT> results(kThreads, E_FAIL);
    // The last of the eight arrivals frees all of them, so thread start-up time does not spread
    // the calls out.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      // The index is captured by value because the loop changes it; each thread writes only its
      // own slots, which are read after the joins.
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        results[i] = module.GetClassObject(kClsid, IID_IVQClassFactory, &answers[i]);
      });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_EQ(g_factoriesMade.load(), 1) << "round " << round;
    for (int i = 0; i < kThreads; ++i) {
      ASSERT_EQ(results[i], S_OK);
      ASSERT_EQ(answers[i], answers[0]);
    }
    // Eight references to one factory count as one lock on the module, and the lock goes with the
    // last Release below.
    EXPECT_EQ(module.getLockCount(), 1);
    for (void* answer : answers) static_cast<IVQClassFactory*>(answer)->Release();
    EXPECT_EQ(module.CanUnloadNow(), S_OK);
  }
}

// Runs until its gate opens.
class Blocked : public vq::Object, public exec::IRunnable {
 public:
  // Takes its own reference, so the gate lives as long as the runnable that waits on it.
  explicit Blocked(sync::Gate* gate) : m_gate(gate) {}
  HRESULT QueryInterface(const IID& iid, void** object) override { return vq::Object::QueryInterface(iid, object); }
  uint32_t AddRef() override { return InternalAddRef(); }
  uint32_t Release() override { return InternalRelease(); }
  int32_t run() override {
    m_gate->wait();
    return 0;
  }

 private:
  Reference<sync::Gate> m_gate;
};

TEST(ModuleThreadsTest, ALibraryThreadStillRunningKeepsTheModuleLoaded) {
  Module module(g_table);
  const int32_t before = exec::Thread::getLiveCount();
  // The count covers the whole program: a leftover thread would explain S_FALSE by itself and keep
  // the final wait from ending.
  ASSERT_EQ(before, 0) << "no other library thread runs in this test program";
  Reference<sync::Gate> gate(new sync::Gate());
  {
    // The inner scope destroys the Thread object while run() still waits at the closed gate.
    exec::Thread thread(new Blocked(gate.get()));
    thread.start();
    EXPECT_EQ(module.CanUnloadNow(), S_FALSE);
  }
  EXPECT_EQ(module.CanUnloadNow(), S_FALSE) << "the thread runs on without its object";
  // With the Thread object gone there is nothing to join, so the test polls the live count until
  // it reaches zero.
  gate->open();
  while (exec::Thread::getLiveCount() != 0) exec::Thread::sleep(1);
  EXPECT_EQ(module.CanUnloadNow(), S_OK);
}

}  // namespace
}  // namespace vq::pcom

// Counting from many threads: references and module locks change atomically, the last
// Release deletes exactly once, and lookups of the started registry need no lock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "classlib/class_registry.h"
#include "classlib/object.h"
#include "classlib/pcom/module.h"
#include "classlib/reference.h"
#include "classlib/testing/library_environment.h"

namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

class Counted : public vq::Object {
 public:
  // Atomic because the last Release, and so the destructor, runs on whichever thread finishes
  // last.
  explicit Counted(std::atomic<int>* deleted) : m_deleted(deleted) {}
  ~Counted() override { m_deleted->fetch_add(1); }

 private:
  std::atomic<int>* m_deleted;
};

TEST(ObjectThreadTest, ReferencesFromManyThreadsDeleteOnce) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  vq::pcom::Module module;
  std::atomic<int> deleted{0};
  auto* object = new Counted(&deleted);
  object->setOwnerModule(&module);
  vq::Reference<Counted> first(object);
  std::vector<std::thread> threads;
  // Each thread's reference is taken before any thread starts. Dropping the first one then leaves
  // 8, so the object cannot die before the last thread is done with it.
  std::vector<vq::Reference<Counted>> handed(kThreads, first);
  first = nullptr;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value, since the loop goes on changing it.
    threads.emplace_back([&, t] {
      // Each thread empties only its own slot, so the vector needs no lock and holds no reference
      // afterwards.
      vq::Reference<Counted> mine = std::move(handed[t]);
      for (int i = 0; i < kRounds; ++i) {
        vq::Reference<vq::Object> copy(mine);
        static_cast<IVQComparable*>(copy.get())->AddRef();
        static_cast<IVQComparable*>(copy.get())->Release();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(deleted.load(), 1);
  EXPECT_EQ(module.getLockCount(), 0);
}

TEST(ObjectThreadTest, ConcurrentLookupsOfTheStartedRegistry) {
  std::vector<std::thread> threads;
  std::atomic<int> found{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        vq::Class* cls = vq::ClassRegistry::forName(u"CVQObject");
        // Counts only when lookup by type and by name give the same object; 4 threads of 2000
        // rounds make 8000.
        if (vq::ClassRegistry::forType(typeid(vq::Object)) == cls) found.fetch_add(1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(found.load(), 8000);
}

}  // namespace

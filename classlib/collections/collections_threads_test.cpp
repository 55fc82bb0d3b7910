// The lazily made shared objects of the collections under racing first calls.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "classlib/collections/comparator.h"
#include "classlib/collections/hash_set.h"
#include "classlib/integer32.h"
#include "classlib/testing/library_environment.h"

namespace {

[[maybe_unused]] auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

}  // namespace

TEST(CollectionsThreads, FirstCallsShareOneDefaultComparatorAndMarker) {
  constexpr int kThreads = 8;
  std::atomic<bool> go{false};
  std::vector<IVQComparator*> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      seen[i] = CVQCollections::getDefaultComparator().get();
      // Each thread its own set: the marker is made by whichever adds first.
      vq::Reference<vq::collections::pcom::HashSet> set(new vq::collections::pcom::HashSet());
      vq::Reference<vq::Integer32> value(new vq::Integer32(i));
      EXPECT_TRUE(set->add(vq::collections::pcom::asElement(value.get())));
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  for (IVQComparator* c : seen) EXPECT_EQ(c, seen[0]);
}

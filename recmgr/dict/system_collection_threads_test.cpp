// Eight threads finding elements by name while one adds and removes others: every
// find holds the list lock, so the finders always see the stable elements whole.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "recmgr/dict/system_collection.h"
#include "recmgr/dict/testing/counted_element.h"
#include "recmgr/testing/library_environment.h"

namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new recmgr::testing::LibraryEnvironment);

using recmgr::testing::CountedElement;

// The five stable elements fill indexes 0 to 4 and the changer works only behind them, so a finder
// that misses one has seen the list in the middle of a change.
TEST(SystemCollectionThreads, FindersSeeTheStableElementsWhileTheListChanges) {
  RecmgrArray* list = RecmgrNewElementList(false);
  ASSERT_NE(list, nullptr);
  std::vector<CountedElement*> stable;
  for (int id = 1; id <= 5; ++id) {
    stable.push_back(new CountedElement(id, nullptr));
    ASSERT_EQ(RecmgrAddElement(list, stable.back()), 0);
  }
  std::atomic<bool> done{false};
  std::atomic<int> misses{0};
  std::vector<std::thread> finders;
  for (int t = 0; t < 8; ++t) {
    finders.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        const int id = 1 + (i + t) % 5;
        CSystemInfo* found = RecmgrFindByName(list, ("ELEMENT" + std::to_string(id)).c_str());
        if (found != stable[size_t(id - 1)]) ++misses;
        // The result is dropped on purpose: the changer may already have deleted that element.
        RecmgrFindByName(list, "Element1000");  // one of the changing ones, or none
      }
    });
  }
  std::thread changer([&] {
    for (int i = 0; i < 2000; ++i) {
      auto* element = new CountedElement(1000 + i % 3, nullptr);
      RecmgrAddElement(list, element);
      // One lock spans count, read and removal, so the index stays valid. The last element is the
      // one just added, as no other thread changes the list; it is deleted only once finders can
      // no longer reach it.
      RecmgrArrayLock(list);
      CSystemInfo* last = nullptr;
      const int32_t at = RecmgrArrayCount(list) - 1;
      RecmgrArrayGetAt(list, &last, at);
      RecmgrArrayRemoveAt(list, at);
      RecmgrArrayUnlock(list);
      delete last;
    }
    done = true;
  });
  changer.join();
  // The finders must be finished before the stable elements and the list are destroyed.
  for (std::thread& f : finders) f.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(misses, 0);
  for (CountedElement* element : stable) delete element;
  RecmgrArrayDestroy(list);
}

}  // namespace

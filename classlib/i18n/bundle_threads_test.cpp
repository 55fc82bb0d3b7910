// Bundles asked from eight threads at once: the key list is built once and every
// thread gets that one list; texts are read concurrently.
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "classlib/i18n/com_string_bundle.h"
#include "classlib/i18n/string_map_bundle.h"
#include "classlib/i18n/testing/scripted_bundle.h"
#include "classlib/reference.h"
#include "classlib/string.h"
#include "classlib/testing/library_environment.h"

namespace {

using vq::Reference;
using vq::String;
using vq::i18n::ComStringBundle;
using vq::i18n::StringBundle;
using vq::i18n::testing::MapBundle;
using vq::i18n::testing::ScriptedBundle;
using vq::i18n::testing::textOf;
using vq::i18n::testing::Texts;

// Registered before the tests run, so the library is set up before any bundle or thread is made;
// googletest owns the object.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

// Also serves as a range of entry indexes in the last test, so it must not exceed the 30 texts
// made there.
constexpr int kThreads = 8;

// `count` keys "<prefix><n>", each with its own text.
Texts manyTexts(const char16_t* prefix, int count) {
  // With prefix STR_T_ the fourth entry is key STR_T_3 with text "text of STR_T_3"; numbering
  // starts at 0, so keys within one set never repeat.
  Texts texts;
  for (int i = 0; i < count; ++i) {
    std::string digits = std::to_string(i);
    // The digits are plain ASCII, so widening them one by one to char16_t is correct.
    std::u16string key = prefix + std::u16string(digits.begin(), digits.end());
    texts.emplace_back(key, u"text of " + key);
  }
  return texts;
}

// Every thread asks at the same moment; answers the lists each was given.
std::vector<vq::collections::Collection<String>*> keysFromAllThreads(StringBundle* bundle) {
  std::latch start(kThreads);
  // Sized before any thread starts; each thread then writes only its own slot, so no lock is
  // needed.
  std::vector<Reference<vq::collections::Collection<String>>> lists(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Holds each thread until all eight have arrived, so that the first calls to getKeys
      // overlap.
      start.arrive_and_wait();
      lists[static_cast<size_t>(t)] = bundle->getKeys();
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<vq::collections::Collection<String>*> out;
  // The references end with this function, so the returned pointers stay usable only while the
  // bundle itself holds the list.
  for (const auto& list : lists) out.push_back(list.get());
  return out;
}

TEST(BundleThreadsTest, AMapBundlesKeyListIsBuiltOnceForAllThreads) {
  Reference<ScriptedBundle> parent(new ScriptedBundle(manyTexts(u"STR_PARENT_", 40)));
  Reference<StringBundle> bundle(new MapBundle(manyTexts(u"STR_OWN_", 60), parent.get()));
  // Taken after construction, so that calls made while building the bundle are not counted below.
  int32_t parentCounts = parent->getCountCalls;

  std::vector<vq::collections::Collection<String>*> lists = keysFromAllThreads(bundle.get());
  ASSERT_NE(lists[0], nullptr);
  for (auto* list : lists) EXPECT_EQ(list, lists[0]);
  // 60 own keys and 40 from the parent; the prefixes differ, so none coincide.
  EXPECT_EQ(lists[0]->getSize(), 100);
  EXPECT_EQ(parent->getCountCalls.load() - parentCounts, 1);
  // One read per parent key; a second build of the list would make it 80.
  EXPECT_EQ(parent->getResourceCalls.load(), 40);
}

TEST(BundleThreadsTest, AComBundleReadsTheComponentsKeysOnceForAllThreads) {
  Reference<ScriptedBundle> component(new ScriptedBundle(manyTexts(u"STR_KEY_", 50)));
  Reference<StringBundle> bundle(new ComStringBundle(component.get(), nullptr));

  std::vector<vq::collections::Collection<String>*> lists = keysFromAllThreads(bundle.get());
  ASSERT_NE(lists[0], nullptr);
  for (auto* list : lists) EXPECT_EQ(list, lists[0]);
  EXPECT_EQ(lists[0]->getSize(), 50);
  EXPECT_EQ(component->getResourceCalls.load(), 50);
  // getKeys asks for the count on every call, before it turns to the cached list, hence one call
  // per thread although the 50 keys are read once.
  EXPECT_EQ(component->getCountCalls.load(), kThreads);
}

TEST(BundleThreadsTest, TextsAndEntriesAreReadConcurrently) {
  Texts texts = manyTexts(u"STR_T_", 30);
  Reference<StringBundle> bundle(new MapBundle(texts));
  std::latch start(kThreads);
  // One counter per thread, read only after the joins, so plain ints are enough.
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (const auto& [key, text] : texts) {
        if (textOf(bundle->getString(String(key.c_str()))) != text) ++mismatches[static_cast<size_t>(t)];
        String entryKey;
        String value;
        // The thread number doubles as the entry index, 0 to 7.
        if (bundle->GetResource(t, &entryKey, &value) != S_OK) ++mismatches[static_cast<size_t>(t)];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
}

}  // namespace

// Eight threads at once: making the first instances of every bundle class in a fresh
// process (each class's map is built by one of them and shared by all), and asking a
// fresh shared message map for its map (all get the one map built).
#include <gtest/gtest.h>

#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include "bundles/common/message_entry.h"
#include "bundles/common/shared_message_map.h"
#include "bundles/common/testing/bundle_classes.h"
#include "bundles/common/testing/bundle_libraries.h"
#include "classlib/i18n/resource_bundle.h"
#include "classlib/pcom/class_factory_interface.h"
#include "classlib/testing/library_environment.h"
#include "platform/win32/testing/temp_root.h"

namespace vq::bundles::testing {
namespace {

// gtest takes ownership of the environment and sets it up before the first test runs; registering
// it from a static initializer does that without a main of its own.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

constexpr int kThreads = 8;

// A key that the class's set holds.
const char16_t* keyOf(const ExpectedClass& c) {
  const std::u16string set = c.set;
  if (set == u"COPYBOOKEXECMSG") return u"SCHEMAEXEC_MSG_N1";
  if (set == u"VlBackupCommonMsg") return u"STR_STATUS";
  if (set == u"VlBackupEHMsg") return u"STR_BACKUPON";
  if (set == u"Vaultcore") return u"VCDE_STR_2110";
  return u"STR_BU_ON";
}

using GetClassObject = HRESULT (*)(const CLSID*, const IID*, void**);

TEST(BundleThreadsTest, EightThreadsMakeTheFirstInstancesOfEveryClassAtOnce) {
  vqwin::testing::TempRoot root;
  for (const std::string& library : bundleLibraryNames()) ASSERT_EQ(registerInProcess(library), S_OK);
  std::vector<GetClassObject> entries;
  for (const ExpectedClass& c : expectedClasses()) {
    // One entry per class, in the order of expectedClasses(), so the same index serves both;
    // entries 0 to 5 all come from libw64vlbackuprb.so.
    entries.push_back(reinterpret_cast<GetClassObject>(entryOf(c.library, "DllGetClassObject")));
    ASSERT_NE(entries.back(), nullptr);
  }

  // Per thread and class: the number of keys its instance lists and the text of one
  // key, which every thread must see alike.
  std::vector<std::vector<int32_t>> counts(kThreads, std::vector<int32_t>(entries.size(), -1));
  // Sized before the threads start, and thread t writes only row t, so no lock is needed. A failed
  // step leaves -1 or an empty text behind.
  std::vector<std::vector<std::u16string>> firsts(kThreads, std::vector<std::u16string>(entries.size()));
  // Holds the threads until all eight have arrived; otherwise an early one could build the maps
  // before the others start.
  std::barrier start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it; the rest is captured by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (size_t i = 0; i < entries.size(); ++i) {
        const CLSID clsid = expectedClasses()[i].id();
        void* object = nullptr;
        // A failure only skips the class here; the checks after the join report it, as -1 is not
        // greater than 0.
        if (entries[i](&clsid, &IID_IVQClassFactory, &object) < 0) continue;
        auto* factory = static_cast<IVQClassFactory*>(object);
        void* made = nullptr;
        HRESULT result = factory->CreateInstance(nullptr, IID_IVQResourceBundle, &made);
        factory->Release();
        if (result < 0) continue;
        auto* bundle = static_cast<IVQResourceBundle*>(made);
        bundle->GetCount(&counts[t][i]);
        char16_t text[512] = {};
        uint32_t length = 512;
        if (bundle->LoadStringW(keyOf(expectedClasses()[i]), text, &length) >= 0) firsts[t][i] = text;
        bundle->Release();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (int t = 0; t < kThreads; ++t) {
    for (size_t i = 0; i < entries.size(); ++i) {
      EXPECT_GT(counts[t][i], 0) << "thread " << t << ", " << expectedClasses()[i].title();
      // Thread 0 is the yardstick. Equality alone would pass if all threads failed alike, hence
      // the checks for a positive count and a text that is not empty.
      EXPECT_EQ(counts[t][i], counts[0][i]) << expectedClasses()[i].title();
      EXPECT_FALSE(firsts[t][i].empty()) << "thread " << t << ", " << expectedClasses()[i].title();
      EXPECT_EQ(firsts[t][i], firsts[0][i]) << expectedClasses()[i].title();
    }
  }
}

// The empty row ends the table for buildMap, so the map gets two entries.
constinit const MessageEntry kTable[] = {
    {vqStrLit(u"ONE"), vqStrLit(u"first")},
    {vqStrLit(u"TWO"), vqStrLit(u"second")},
    {},
};

TEST(BundleThreadsTest, EightThreadsAskingAFreshMapAllGetTheOneMapBuilt) {
  SharedMessageMap shared(kTable);
  std::vector<collections::StringHashMap*> seen(kThreads, nullptr);
  std::barrier start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      seen[t] = shared.get();
    });
  }
  for (std::thread& thread : threads) thread.join();

  ASSERT_NE(seen[0], nullptr);
  for (collections::StringHashMap* map : seen) EXPECT_EQ(map, seen[0]);
  // get() lends its pointer without adding a reference, so eight calls still leave the count at 1.
  EXPECT_EQ(seen[0]->getRefCount(), 1) << "one reference, held by the shared map";
  EXPECT_EQ(seen[0]->getSize(), 2);
  EXPECT_EQ(shared.get(), seen[0]);
}

}  // namespace
}  // namespace vq::bundles::testing

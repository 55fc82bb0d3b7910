// One suite for both registry stores, plus the SQLite store's own file checks.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/win32/memory_registry_store.h"
#include "platform/win32/registry.h"
#include "platform/win32/sqlite_registry_store.h"
#include "platform/win32/testing/temp_root.h"
#include "platform/win32/utf.h"

namespace vqwin {
namespace {

using namespace std::string_view_literals;
using Bytes = std::vector<BYTE>;
using Names = std::vector<std::u16string_view>;

// Taking a string_view lets the "..."sv literals in the tests carry embedded zero bytes:
// "\x07\0\0\0"sv yields four bytes, where a plain char pointer would end at the first zero and
// yield one.
Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Tells the typed suite how to build a backend and how to get a second view of the same data. Each
// backend needs its own specialization, because the primary template has no body and an unlisted
// store fails to compile.
template <class Store>
struct Maker;

template <>
struct Maker<MemoryRegistryStore> {
  static std::shared_ptr<RegistryStore> make(const std::string&) { return std::make_shared<MemoryRegistryStore>(); }
  // The memory store is its own only view.
  static std::shared_ptr<RegistryStore> second_view(const std::shared_ptr<RegistryStore>& first, const std::string&) {
    return first;
  }
};

template <>
struct Maker<SqliteRegistryStore> {
  // Opening reports failure through a non-fatal EXPECT, since a function that returns a value
  // cannot use ASSERT. A null store may then be returned, and callers check for it before going
  // on.
  static std::shared_ptr<RegistryStore> make(const std::string& folder) {
    std::shared_ptr<SqliteRegistryStore> store;
    std::string message;
    EXPECT_EQ(SqliteRegistryStore::open(folder, store, message), ERROR_SUCCESS) << message;
    return store;
  }
  // Another connection to the same file, as another process has.
  static std::shared_ptr<RegistryStore> second_view(const std::shared_ptr<RegistryStore>&, const std::string& folder) {
    // A second open of the same folder gives a store object of its own, so whatever it sees of the
    // first one's changes has to come through the shared file.
    return make(folder);
  }
};

// Fixture of the suite that runs once per backend. Its helpers wrap the store calls and expect
// success, so a test calls the store directly only where the status, a null argument or the buffer
// size is the point. Test bodies write `this->` because the base class depends on the template
// parameter.
template <class Store>
class RegistryStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = Maker<Store>::make(root_.path());
    // A fatal failure in SetUp makes googletest skip the test body, so no test dereferences a null
    // store.
    ASSERT_TRUE(store_);
  }

  KeyRef lm() const { return RegistryStore::root(Hive::kLocalMachine); }

  // Names is taken by value so that tests can pass a braced list. On failure the expectation is
  // recorded and a KeyRef from a failed call comes back, so the checks that follow in the test may
  // fail too.
  KeyRef create(const KeyRef& base, Names names, bool* created = nullptr) {
    KeyRef out;
    bool made = false;
    EXPECT_EQ(store_->create_key(base, names, out, made), ERROR_SUCCESS);
    if (created) *created = made;
    return out;
  }

  void set(const KeyRef& key, std::u16string_view name, DWORD type, const Bytes& data) {
    EXPECT_EQ(store_->set_value(key, name, type, data.data(), static_cast<DWORD>(data.size())), ERROR_SUCCESS);
  }

  // The value's type and bytes, or nullopt with the error in `status`.
  std::optional<std::pair<DWORD, Bytes>> get(const KeyRef& key, std::u16string_view name, LSTATUS* status = nullptr) {
    DWORD type = 0, size = 0;
    LSTATUS r = store_->query_value(key, name, &type, nullptr, 0, size);
    if (status) *status = r;
    if (r) return std::nullopt;
    Bytes data(size);
    DWORD again = 0;
    EXPECT_EQ(store_->query_value(key, name, &type, data.data(), size, again), ERROR_SUCCESS);
    EXPECT_EQ(again, size);
    return std::make_pair(type, data);
  }

  // The loop stops at the first status other than success, so a deleted key looks the same here as
  // a key with no subkeys. Tests that need to tell them apart call enum_key themselves.
  std::vector<std::u16string> subkeys(const KeyRef& key) {
    std::vector<std::u16string> out;
    std::u16string name;
    uint64_t t;
    for (DWORD i = 0; store_->enum_key(key, i, name, t) == ERROR_SUCCESS; ++i) out.push_back(name);
    return out;
  }

  // Lists names in enumeration order, which lets a test check both which values exist and where
  // they stand. As in subkeys(), any error ends the list.
  std::vector<std::u16string> values(const KeyRef& key) {
    std::vector<std::u16string> out;
    std::u16string name;
    DWORD type;
    Bytes data;
    for (DWORD i = 0; store_->enum_value(key, i, name, type, data) == ERROR_SUCCESS; ++i) out.push_back(name);
    return out;
  }

  bool exists(const KeyRef& base, Names names) {
    KeyRef out;
    return store_->open_key(base, names, out) == ERROR_SUCCESS;
  }

  // Declared before store_, so it is destroyed after it: the store lets go of its files while the
  // folder object still exists.
  testing::TempRoot root_;
  std::shared_ptr<RegistryStore> store_;
};

using Stores = ::testing::Types<MemoryRegistryStore, SqliteRegistryStore>;
TYPED_TEST_SUITE(RegistryStoreTest, Stores);

TYPED_TEST(RegistryStoreTest, KeysOpenWithoutRegardToAsciiCaseAndKeepTheirCase) {
  bool created = false;
  KeyRef vendor = this->create(this->lm(), {u"Software", u"Vendor"}, &created);
  EXPECT_TRUE(created);
  // Creating an existing path under other casing must find the same key: same id, and `created`
  // turned back to false from the true left by the first call.
  KeyRef again = this->create(this->lm(), {u"SOFTWARE", u"vendor"}, &created);
  EXPECT_FALSE(created);
  EXPECT_EQ(again.id, vendor.id);
  KeyRef opened;
  ASSERT_EQ(this->store_->open_key(this->lm(), Names{u"software", u"VENDOR"}, opened), ERROR_SUCCESS);
  EXPECT_EQ(opened.id, vendor.id);
  // The second create spelled it "SOFTWARE", yet the listing still shows the first spelling, so
  // the folded name serves for comparing and the original one for display.
  EXPECT_THAT(this->subkeys(this->lm()), ::testing::ElementsAre(u"Software"));
  // Only ASCII folds: É and é are different names.
  this->create(this->lm(), {u"\u00C9t\u00E9"});
  // Here the two accented letters have swapped case, so the name differs. The next line changes
  // only the ASCII "t", which folds to "T" on both sides and matches.
  EXPECT_FALSE(this->exists(this->lm(), {u"\u00E9T\u00C9"}));
  EXPECT_TRUE(this->exists(this->lm(), {u"\u00C9T\u00E9"}));
}

TYPED_TEST(RegistryStoreTest, OpenFromAnOpenedKeyAndMissingKeys) {
  KeyRef software = this->create(this->lm(), {u"Software"});
  KeyRef vendor = this->create(software, {u"Vendor", u"App"});
  KeyRef out;
  ASSERT_EQ(this->store_->open_key(software, Names{u"vendor", u"app"}, out), ERROR_SUCCESS);
  EXPECT_EQ(out.id, vendor.id);
  // The first step, "Vendor", exists and only the last is missing, so the whole path has to be
  // resolved before success is answered.
  EXPECT_EQ(this->store_->open_key(software, Names{u"Vendor", u"Nope"}, out), ERROR_FILE_NOT_FOUND);
  // An empty list names the base key itself, and its id comes back unchanged.
  ASSERT_EQ(this->store_->open_key(software, Names{}, out), ERROR_SUCCESS);
  EXPECT_EQ(out.id, software.id);
}

TYPED_TEST(RegistryStoreTest, HivesAreSeparate) {
  this->create(this->lm(), {u"Shared"});
  EXPECT_FALSE(this->exists(RegistryStore::root(Hive::kCurrentUser), {u"Shared"}));
  EXPECT_FALSE(this->exists(RegistryStore::root(Hive::kClassesRoot), {u"Shared"}));
  // The value goes on one root and is looked up on another. Both roots have the same empty path,
  // so only the hive and the id keep them apart.
  this->set(RegistryStore::root(Hive::kCurrentUser), u"v", REG_BINARY, bytes("cu"));
  LSTATUS status;
  EXPECT_FALSE(this->get(this->lm(), u"v", &status));
  EXPECT_EQ(status, ERROR_FILE_NOT_FOUND);
}

TYPED_TEST(RegistryStoreTest, ValuesKeepTheirFirstNameAndPlaceWhenOverwritten) {
  KeyRef key = this->create(this->lm(), {u"K"});
  this->set(key, u"Alpha", REG_BINARY, bytes("one"));
  this->set(key, u"Beta", REG_BINARY, bytes("two"));
  // Overwrites under another casing and with another type. The type and bytes are replaced, while
  // the name stays "Alpha" and keeps its place before "Beta".
  this->set(key, u"ALPHA", REG_DWORD, bytes("\x07\0\0\0"sv));
  EXPECT_THAT(this->values(key), ::testing::ElementsAre(u"Alpha", u"Beta"));
  auto v = this->get(key, u"alpha");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->first, REG_DWORD);
  EXPECT_EQ(v->second, bytes("\x07\0\0\0"sv));
}

TYPED_TEST(RegistryStoreTest, QueryCopiesOnlyWhenTheBufferHoldsTheValue) {
  KeyRef key = this->create(this->lm(), {u"K"});
  this->set(key, u"v", REG_BINARY, bytes("12345"));
  BYTE buf[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
  DWORD type = 0, size = 0;
  // A capacity of 4 against 5 stored bytes still answers ERROR_SUCCESS at this level, with size 5
  // and the buffer untouched. Reporting that the buffer is too small is left to the caller, who
  // has to compare the two numbers.
  ASSERT_EQ(this->store_->query_value(key, u"V", &type, buf, 4, size), ERROR_SUCCESS);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(buf[0], 'x');
  // Capacity equal to the size is enough: the limit is inclusive. The null type pointer shows that
  // the type is optional.
  ASSERT_EQ(this->store_->query_value(key, u"V", nullptr, buf, 5, size), ERROR_SUCCESS);
  EXPECT_EQ(std::string(buf, buf + 5), "12345");
}

TYPED_TEST(RegistryStoreTest, EmptyDataAndTheDefaultValue) {
  KeyRef key = this->create(this->lm(), {u"K"});
  LSTATUS status;
  // A new key has no default value until one is set; asking for it is an ordinary miss, not an
  // empty success.
  EXPECT_FALSE(this->get(key, u"", &status));
  EXPECT_EQ(status, ERROR_FILE_NOT_FOUND);
  this->set(key, u"", REG_SZ, bytes("d\0\0\0"sv));
  this->set(key, u"empty", REG_NONE, {});
  // A null pointer with size 0 must store an empty value. It must not be refused or turned into a
  // missing value, and it reads back the same as the empty vector stored above.
  ASSERT_EQ(this->store_->set_value(key, u"null", REG_BINARY, nullptr, 0), ERROR_SUCCESS);
  EXPECT_EQ(this->get(key, u"")->second, bytes("d\0\0\0"sv));
  EXPECT_EQ(this->get(key, u"empty")->second, Bytes{});
  EXPECT_EQ(this->get(key, u"null")->second, Bytes{});
  // The default value has no special place in the enumeration: it is listed under its empty name,
  // first only because it was made first.
  EXPECT_THAT(this->values(key), ::testing::ElementsAre(u"", u"empty", u"null"));
}

TYPED_TEST(RegistryStoreTest, SubkeysEnumerateInUpperCaseOrderValuesInCreationOrder) {
  KeyRef key = this->create(this->lm(), {u"K"});
  // The keys are made out of order so that creation order cannot pass for sorted order. Had names
  // folded to lower case, "a_b" would come before "aab", since '_' (0x5F) lies between 'A' (0x41)
  // and 'a' (0x61).
  for (std::u16string_view n : {u"b", u"\u00E9", u"a_b", u"AAB", u"A"}) this->create(key, {n});
  // Upper-case folding puts "AAB" before "A_B" ('A' < '_'), as Windows lists them.
  EXPECT_THAT(this->subkeys(key), ::testing::ElementsAre(u"A", u"AAB", u"a_b", u"b", u"\u00E9"));
  for (std::u16string_view n : {u"z", u"a", u"m"}) this->set(key, n, REG_NONE, {});
  EXPECT_THAT(this->values(key), ::testing::ElementsAre(u"z", u"a", u"m"));
  std::u16string name;
  uint64_t t;
  // Five subkeys fill indexes 0 to 4, so 5 is the first one past the end; for the three values
  // below it is 3.
  EXPECT_EQ(this->store_->enum_key(key, 5, name, t), ERROR_NO_MORE_ITEMS);
  DWORD type;
  Bytes data;
  EXPECT_EQ(this->store_->enum_value(key, 3, name, type, data), ERROR_NO_MORE_ITEMS);
}

TYPED_TEST(RegistryStoreTest, DeleteKeyRefusesKeysWithSubkeysAndRoots) {
  KeyRef parent = this->create(this->lm(), {u"P"});
  KeyRef child = this->create(parent, {u"C"});
  EXPECT_EQ(this->store_->delete_key(parent), ERROR_ACCESS_DENIED);
  EXPECT_EQ(this->store_->delete_key(child), ERROR_SUCCESS);
  // Values do not protect a key from delete_key, only subkeys do: once the child is gone, the
  // parent is deleted along with this value.
  this->set(parent, u"v", REG_NONE, {});
  EXPECT_EQ(this->store_->delete_key(parent), ERROR_SUCCESS);
  EXPECT_FALSE(this->exists(this->lm(), {u"P"}));
  // A root is refused by both calls although it has no subkeys left by now, so the refusal comes
  // from its being a root. delete_tree is asked with keep_key false, the form that would remove
  // the root itself.
  EXPECT_EQ(this->store_->delete_key(this->lm()), ERROR_ACCESS_DENIED);
  EXPECT_EQ(this->store_->delete_tree(this->lm(), false), ERROR_ACCESS_DENIED);
}

TYPED_TEST(RegistryStoreTest, DeleteTreeTakesOnlyWhatIsBelow) {
  KeyRef a = this->create(this->lm(), {u"a"});
  KeyRef ab = this->create(a, {u"b"});
  this->create(ab, {u"c", u"d"});
  // Siblings that share the prefix "a\b", sorting below and above "a\b\".
  for (std::u16string_view sibling : {u"bc", u"b_x", u"b]", u"b\u00E9"}) this->create(a, {sibling});
  // "ab" starts with the letters of "a" but is not below it. A deletion that matched the path "A"
  // as a bare prefix, without the separator, would take this key too.
  this->create(this->lm(), {u"ab"});
  this->set(ab, u"v", REG_NONE, {});
  this->set(a, u"v", REG_NONE, {});
  ASSERT_EQ(this->store_->delete_tree(ab, false), ERROR_SUCCESS);
  EXPECT_FALSE(this->exists(this->lm(), {u"a", u"b"}));
  EXPECT_FALSE(this->exists(this->lm(), {u"a", u"b", u"c", u"d"}));
  // All four siblings survive, in folded order: after the "B" come 'C' (0x43), ']' (0x5D), '_'
  // (0x5F) and U+00E9. The separator is 0x5C, so "b]" sits directly above the deleted range and
  // catches an upper bound set one too far.
  EXPECT_THAT(this->subkeys(a), ::testing::ElementsAre(u"bc", u"b]", u"b_x", u"b\u00E9"));
  EXPECT_TRUE(this->exists(this->lm(), {u"ab"}));
  // Keeping the key empties it.
  ASSERT_EQ(this->store_->delete_tree(a, true), ERROR_SUCCESS);
  EXPECT_TRUE(this->exists(this->lm(), {u"a"}));
  EXPECT_TRUE(this->subkeys(a).empty());
  EXPECT_TRUE(this->values(a).empty());
  EXPECT_TRUE(this->exists(this->lm(), {u"ab"}));
}

TYPED_TEST(RegistryStoreTest, EmptyingARootLeavesTheOtherHives) {
  this->create(this->lm(), {u"x", u"y"});
  this->set(this->lm(), u"v", REG_NONE, {});
  // The same path "x" in another hive. Emptying the local machine root must select by hive as well
  // as by path, or this key would go with it.
  KeyRef cu = this->create(RegistryStore::root(Hive::kCurrentUser), {u"x"});
  ASSERT_EQ(this->store_->delete_tree(this->lm(), true), ERROR_SUCCESS);
  EXPECT_TRUE(this->subkeys(this->lm()).empty());
  EXPECT_TRUE(this->values(this->lm()).empty());
  EXPECT_TRUE(this->exists(RegistryStore::root(Hive::kCurrentUser), {u"x"}));
  // Writes through the KeyRef taken before the other hive was emptied, which shows that this key
  // kept its id and was not deleted and made again.
  this->set(cu, u"still", REG_NONE, {});
}

TYPED_TEST(RegistryStoreTest, ADeletedKeyAnswersKeyDeletedEvenWhenMadeAgain) {
  KeyRef old = this->create(this->lm(), {u"Gone"});
  this->set(old, u"v", REG_NONE, {});
  ASSERT_EQ(this->store_->delete_tree(old, false), ERROR_SUCCESS);
  // The new key has the same hive and folded path as the old one, so only the id tells the two
  // references apart. Every call below has to check the id, because a lookup by path alone would
  // reach the new key.
  KeyRef fresh = this->create(this->lm(), {u"Gone"});
  EXPECT_NE(fresh.id, old.id);

  DWORD size, type;
  std::u16string name;
  uint64_t t;
  Bytes data;
  KeyInfo info;
  KeyRef out;
  bool created;
  EXPECT_EQ(this->store_->query_value(old, u"v", &type, nullptr, 0, size), ERROR_KEY_DELETED);
  // If the path were trusted here, the value would land in the new key; the last line of the test
  // checks that the new key has no values.
  EXPECT_EQ(this->store_->set_value(old, u"v", REG_NONE, nullptr, 0), ERROR_KEY_DELETED);
  EXPECT_EQ(this->store_->delete_value(old, u"v"), ERROR_KEY_DELETED);
  EXPECT_EQ(this->store_->enum_key(old, 0, name, t), ERROR_KEY_DELETED);
  EXPECT_EQ(this->store_->enum_value(old, 0, name, type, data), ERROR_KEY_DELETED);
  EXPECT_EQ(this->store_->key_info(old, info), ERROR_KEY_DELETED);
  // With no names there is no child to look up, so the base itself has to be checked for this to
  // answer anything but success.
  EXPECT_EQ(this->store_->open_key(old, Names{}, out), ERROR_KEY_DELETED);
  EXPECT_EQ(this->store_->create_key(old, Names{u"sub"}, out, created), ERROR_KEY_DELETED);
  EXPECT_EQ(this->store_->delete_key(old), ERROR_KEY_DELETED);
  EXPECT_EQ(this->store_->delete_tree(old, true), ERROR_KEY_DELETED);
  // A subkey made under the new key is not reachable through the old one.
  this->create(fresh, {u"sub"});
  // "GONE\SUB" now exists as a path. The base's id has to be checked before the joined path is
  // looked up, or the stale reference would find the new key's child.
  EXPECT_EQ(this->store_->open_key(old, Names{u"sub"}, out), ERROR_KEY_DELETED);
  EXPECT_TRUE(this->values(fresh).empty());
}

TYPED_TEST(RegistryStoreTest, KeyInfoCountsAndLongestNames) {
  KeyRef key = this->create(this->lm(), {u"K"});
  KeyInfo info;
  ASSERT_EQ(this->store_->key_info(key, info), ERROR_SUCCESS);
  // The fields are unsigned, so one check of the sum covers all five: it is zero here only if each
  // of them is.
  EXPECT_EQ(info.subkeys + info.values + info.max_subkey_name + info.max_value_name + info.max_value_data, 0u);
  EXPECT_GT(info.last_write, 0u);
  this->create(key, {u"ab"});
  this->create(key, {u"abcd"});
  this->set(key, u"x", REG_BINARY, bytes("123"));
  this->set(key, u"longer", REG_BINARY, bytes("1234567890"));
  ASSERT_EQ(this->store_->key_info(key, info), ERROR_SUCCESS);
  EXPECT_EQ(info.subkeys, 2u);
  // Lengths are in UTF-16 units without a terminator: "abcd" gives 4 and "longer" gives 6. The
  // data maximum is in bytes, the 10 digits stored under "longer".
  EXPECT_EQ(info.max_subkey_name, 4u);
  EXPECT_EQ(info.values, 2u);
  EXPECT_EQ(info.max_value_name, 6u);
  EXPECT_EQ(info.max_value_data, 10u);
}

TYPED_TEST(RegistryStoreTest, DeleteValue) {
  KeyRef key = this->create(this->lm(), {u"K"});
  for (std::u16string_view n : {u"a", u"b", u"c"}) this->set(key, n, REG_NONE, {});
  // Deletion folds the name like any lookup, so "B" removes "b" and the second attempt finds
  // nothing.
  EXPECT_EQ(this->store_->delete_value(key, u"B"), ERROR_SUCCESS);
  EXPECT_EQ(this->store_->delete_value(key, u"b"), ERROR_FILE_NOT_FOUND);
  EXPECT_THAT(this->values(key), ::testing::ElementsAre(u"a", u"c"));
  // A value that was deleted and made again goes to the end of the order, unlike an overwritten
  // one, which keeps its place.
  this->set(key, u"b", REG_NONE, {});
  EXPECT_THAT(this->values(key), ::testing::ElementsAre(u"a", u"c", u"b"));
}

TYPED_TEST(RegistryStoreTest, ASecondViewSeesTheChanges) {
  // For the SQLite store this is a second connection to the same file; for the memory store it is
  // the same object, so there the test only covers the shared behaviour.
  auto other = Maker<TypeParam>::second_view(this->store_, this->root_.path());
  ASSERT_TRUE(other);
  KeyRef key = this->create(this->lm(), {u"Shared"});
  this->set(key, u"v", REG_BINARY, bytes("abc"));
  KeyRef seen;
  // The second view finds the key by folded name and gets a KeyRef of its own. Root references
  // hold no connection state, so the one from lm() works with either view.
  ASSERT_EQ(other->open_key(this->lm(), Names{u"SHARED"}, seen), ERROR_SUCCESS);
  DWORD size = 0;
  ASSERT_EQ(other->query_value(seen, u"V", nullptr, nullptr, 0, size), ERROR_SUCCESS);
  EXPECT_EQ(size, 3u);
  ASSERT_EQ(other->delete_tree(seen, false), ERROR_SUCCESS);
  // The first store read nothing of the deletion, yet its earlier reference must already answer
  // ERROR_KEY_DELETED.
  EXPECT_EQ(this->store_->query_value(key, u"v", nullptr, nullptr, 0, size), ERROR_KEY_DELETED);
}

TYPED_TEST(RegistryStoreTest, ThreadsWriteAndReadAtOnce) {
  constexpr int kThreads = 4, kValues = 50;
  std::atomic<bool> stop{false};
  // Reads the root while the writers add keys under it. Its answers are not checked, since they
  // depend on timing; the point is that reads and writes overlap without breaking the final state.
  std::thread reader([&] {
    while (!stop) {
      KeyInfo info;
      this->store_->key_info(this->lm(), info);
      std::u16string name;
      uint64_t t;
      this->store_->enum_key(this->lm(), 0, name, t);
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kThreads; ++w) {
    writers.emplace_back([&, w] {
      std::u16string name = u"t" + std::u16string(1, static_cast<char16_t>(u'0' + w));
      KeyRef key;
      bool created;
      // ASSERT returns only from this lambda, so a failure ends one writer while the main thread
      // still joins every thread.
      ASSERT_EQ(this->store_->create_key(this->lm(), Names{name}, key, created), ERROR_SUCCESS);
      for (int i = 0; i < kValues; ++i) {
        DWORD v = static_cast<DWORD>(i);
        std::u16string value = u"v" + to_utf16(std::to_string(i));
        ASSERT_EQ(this->store_->set_value(key, value, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_SUCCESS);
        DWORD size = 0;
        // Each writer reads its value back at once, while the others are writing, so a finished
        // set_value must be visible to its own thread whatever else is in progress.
        ASSERT_EQ(this->store_->query_value(key, value, nullptr, nullptr, 0, size), ERROR_SUCCESS);
      }
    });
  }
  // The writers are joined before the flag is set, so the reader keeps going until the last write
  // is done. All threads have ended before the counts are taken.
  for (auto& t : writers) t.join();
  stop = true;
  reader.join();
  KeyInfo info;
  ASSERT_EQ(this->store_->key_info(this->lm(), info), ERROR_SUCCESS);
  EXPECT_EQ(info.subkeys, static_cast<DWORD>(kThreads));
  for (int w = 0; w < kThreads; ++w) {
    KeyRef key;
    // Opens with an upper-case "T" what the writers made with "t", so thread 2's key "t2" is found
    // as "T2". Each must hold its full 50 values.
    std::u16string name = u"T" + std::u16string(1, static_cast<char16_t>(u'0' + w));
    ASSERT_EQ(this->store_->open_key(this->lm(), Names{name}, key), ERROR_SUCCESS);
    EXPECT_EQ(this->values(key).size(), static_cast<size_t>(kValues));
  }
}

// What a transact() body does, and how it ends.
enum class BodyEnd { kSucceeds, kFails, kThrows };

// `end` picks how the body finishes and `kept` says whether its changes must still be there
// afterwards; `what` labels the failures of that case.
struct TransactCase {
  const char* what;
  BodyEnd end;
  bool kept;
};

const TransactCase kTransactCases[] = {
    {"Succeeds", BodyEnd::kSucceeds, true},
    {"Fails", BodyEnd::kFails, false},
    {"Throws", BodyEnd::kThrows, false},
};

TYPED_TEST(RegistryStoreTest, TransactKeepsEveryChangeOfItsBodyOrNone) {
  for (const TransactCase& c : kTransactCases) {
    SCOPED_TRACE(c.what);
    // The cases share one store, so each starts by emptying the hive; otherwise keys kept by the
    // first case would change the listing expected of the next.
    ASSERT_EQ(this->store_->delete_tree(this->lm(), true), ERROR_SUCCESS);
    KeyRef old = this->create(this->lm(), {u"Old", u"Below"});
    this->set(old, u"v", REG_BINARY, bytes("old"));
    KeyRef keep = this->create(this->lm(), {u"Keep"});
    this->set(keep, u"gone", REG_BINARY, bytes("1"));
    this->set(keep, u"changed", REG_BINARY, bytes("before"));

    // The body makes one change of each kind: new nested keys, a new value, an overwritten value,
    // a deleted value and a deleted tree. Rollback therefore has to restore removed data as well
    // as drop added data. The calls go through the same store on the same thread, which must not
    // block on the transaction it is in.
    auto body = [&]() -> LSTATUS {
      KeyRef made = this->create(this->lm(), {u"New", u"Deeper"});
      this->set(made, u"n", REG_BINARY, bytes("new"));
      this->set(keep, u"changed", REG_BINARY, bytes("after"));
      EXPECT_EQ(this->store_->delete_value(keep, u"gone"), ERROR_SUCCESS);
      KeyRef tree;
      EXPECT_EQ(this->store_->open_key(this->lm(), Names{u"Old"}, tree), ERROR_SUCCESS);
      // A call that fails inside the body undoes only itself.
      EXPECT_EQ(this->store_->delete_key(tree), ERROR_ACCESS_DENIED);
      EXPECT_EQ(this->store_->delete_tree(tree, false), ERROR_SUCCESS);
      // Thrown after all the changes, so there is something to undo. The exception must also reach
      // the caller of transact, not be turned into a status.
      if (c.end == BodyEnd::kThrows) throw std::runtime_error("body threw");
      return c.end == BodyEnd::kFails ? ERROR_INVALID_DATA : ERROR_SUCCESS;
    };
    // Stays ERROR_SUCCESS when the body throws, as transact then returns nothing; this lets the
    // one check below serve all three cases.
    LSTATUS r = ERROR_SUCCESS;
    if (c.end == BodyEnd::kThrows) {
      EXPECT_THROW(this->store_->transact(body), std::runtime_error);
    } else {
      r = this->store_->transact(body);
    }
    EXPECT_EQ(r, c.end == BodyEnd::kFails ? ERROR_INVALID_DATA : ERROR_SUCCESS);

    EXPECT_EQ(this->exists(this->lm(), {u"New", u"Deeper"}), c.kept);
    // The opposite of the line above: the body deleted this tree, so it must be back exactly when
    // the changes were not kept.
    EXPECT_EQ(this->exists(this->lm(), {u"Old", u"Below"}), !c.kept);
    LSTATUS status;
    EXPECT_EQ(this->get(keep, u"gone", &status).has_value(), !c.kept) << status;
    EXPECT_EQ(this->get(keep, u"changed")->second, bytes(c.kept ? "after" : "before"));
    // "Keep" sorts first in both outcomes, followed by "New" when the body was kept or "Old" when
    // it was undone. An exact list also catches leftovers of either kind.
    std::vector<std::u16string> top = {u"Keep", c.kept ? u"New" : u"Old"};
    EXPECT_EQ(this->subkeys(this->lm()), top);
  }
}

TYPED_TEST(RegistryStoreTest, ANestedTransactThatFailsUndoesOnlyItself) {
  // The inner failure is only an answer to the outer body, which goes on and succeeds. The outer
  // result decides about "Outer", while "Inner" is undone by itself.
  LSTATUS r = this->store_->transact([&] {
    this->create(this->lm(), {u"Outer"});
    EXPECT_EQ(this->store_->transact([&] {
      this->create(this->lm(), {u"Inner"});
      return static_cast<LSTATUS>(ERROR_INVALID_DATA);
    }),
              ERROR_INVALID_DATA);
    return static_cast<LSTATUS>(ERROR_SUCCESS);
  });
  EXPECT_EQ(r, ERROR_SUCCESS);
  EXPECT_EQ(this->subkeys(this->lm()), std::vector<std::u16string>{u"Outer"});
}

// --- the SQLite store's file ---

class SqliteStoreFileTest : public ::testing::Test {
 protected:
  // Checks for every caller that a store is handed out exactly when the status is success. The
  // store is held only by a local pointer, so tests that need it open afterwards call
  // SqliteRegistryStore::open directly.
  LSTATUS open(const std::string& folder, std::string& message) {
    std::shared_ptr<SqliteRegistryStore> store;
    LSTATUS r = SqliteRegistryStore::open(folder, store, message);
    EXPECT_EQ(r == ERROR_SUCCESS, store != nullptr);
    return r;
  }
  // The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type. If
  // stat fails the expectation is recorded and 0 comes back, which matches none of the expected
  // modes.
  static mode_t mode_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }
  std::string file() const { return root_.path() + "/registry.db"; }

  testing::TempRoot root_;
};

TEST_F(SqliteStoreFileTest, MakesAPrivateFolderAndFile) {
  mode_t old = umask(0);  // even with no umask the store is private
  std::string folder = root_.path() + "/new";
  std::string message;
  // Kept open through the checks below: SQLite removes the -wal and -shm files when the last
  // connection closes cleanly, so their modes could not be read after that.
  std::shared_ptr<SqliteRegistryStore> store;
  LSTATUS r = SqliteRegistryStore::open(folder, store, message);
  // Restored before the first ASSERT, because the umask belongs to the whole process and an early
  // return would leave it at 0 for the tests that follow.
  umask(old);
  ASSERT_EQ(r, ERROR_SUCCESS) << message;
  // A write makes SQLite create its write-ahead files, so that there is something to check beside
  // the main file.
  ASSERT_EQ(store->set_value(RegistryStore::root(Hive::kLocalMachine), u"v", REG_NONE, nullptr, 0), ERROR_SUCCESS);
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(folder + "/registry.db"), 0600u);
  // SQLite gives the files beside the store the store's own mode.
  EXPECT_EQ(mode_of(folder + "/registry.db-wal"), 0600u);
  EXPECT_EQ(mode_of(folder + "/registry.db-shm"), 0600u);
}

TEST_F(SqliteStoreFileTest, KeepsDataAcrossOpens) {
  std::string message;
  {
    std::shared_ptr<SqliteRegistryStore> store;
    ASSERT_EQ(SqliteRegistryStore::open(root_.path(), store, message), ERROR_SUCCESS);
    KeyRef key;
    bool created;
    ASSERT_EQ(store->create_key(RegistryStore::root(Hive::kCurrentUser), Names{u"Persist"}, key, created), 0);
    ASSERT_EQ(store->set_value(key, u"v", REG_BINARY, reinterpret_cast<const BYTE*>("x"), 1), 0);
  }
  // The first store went out of scope with the block above, so this one has to find the key and
  // value in the files. The lookup uses another casing, so the folded names must have been kept as
  // well.
  std::shared_ptr<SqliteRegistryStore> store;
  ASSERT_EQ(SqliteRegistryStore::open(root_.path(), store, message), ERROR_SUCCESS);
  KeyRef key;
  ASSERT_EQ(store->open_key(RegistryStore::root(Hive::kCurrentUser), Names{u"persist"}, key), ERROR_SUCCESS);
  DWORD size = 0;
  EXPECT_EQ(store->query_value(key, u"V", nullptr, nullptr, 0, size), ERROR_SUCCESS);
  EXPECT_EQ(size, 1u);
}

// A permission mode that must make open refuse; `folder` says whether it is put on the store's
// folder or on registry.db.
struct UnsafeMode {
  const char* what;
  bool folder;
  mode_t mode;
};

class SqliteStoreUnsafeTest : public SqliteStoreFileTest, public ::testing::WithParamInterface<UnsafeMode> {};

TEST_P(SqliteStoreUnsafeTest, RefusesAStoreOthersCanWrite) {
  std::string message;
  // The first open makes the store with proper modes, so the chmod below is the only thing wrong
  // when it is opened again.
  ASSERT_EQ(open(root_.path(), message), ERROR_SUCCESS) << message;
  const UnsafeMode& m = GetParam();
  std::string path = m.folder ? root_.path() : file();
  ASSERT_EQ(chmod(path.c_str(), m.mode), 0);
  EXPECT_EQ(open(root_.path(), message), ERROR_ACCESS_DENIED);
  EXPECT_THAT(message, ::testing::HasSubstr("can be written by group or others"));
  EXPECT_THAT(message, ::testing::HasSubstr(path));
  // Putting the mode back must make the store open again, which shows that the refusal came from
  // the mode alone and left the store usable.
  chmod(path.c_str(), m.folder ? 0700 : 0600);
  EXPECT_EQ(open(root_.path(), message), ERROR_SUCCESS) << message;
}

// Each mode adds write permission for one class: 0620 and 0770 for the group, 0602 and 0703 for
// others. The label becomes part of the test name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Modes, SqliteStoreUnsafeTest,
                         ::testing::Values(UnsafeMode{"FileGroup", false, 0620}, UnsafeMode{"FileOthers", false, 0602},
                                           UnsafeMode{"FolderGroup", true, 0770},
                                           UnsafeMode{"FolderOthers", true, 0703}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(SqliteStoreFileTest, ReadOnlyForOthersIsAccepted) {
  std::string message;
  // 0755 and 0644 let others read but contain neither write bit (0020 for the group, 0002 for
  // others), and only those bits are grounds for refusal.
  ASSERT_EQ(chmod(root_.path().c_str(), 0755), 0);
  EXPECT_EQ(open(root_.path(), message), ERROR_SUCCESS) << message;
  ASSERT_EQ(chmod(file().c_str(), 0644), 0);
  EXPECT_EQ(open(root_.path(), message), ERROR_SUCCESS) << message;
}

TEST_F(SqliteStoreFileTest, RefusesAStoreOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
  std::string message;
  ASSERT_EQ(open(root_.path(), message), ERROR_SUCCESS) << message;
  // Only the file changes owner; the folder still belongs to this process's user, so the refusal
  // has to come from a check of registry.db itself.
  ASSERT_EQ(chown(file().c_str(), 65534, 65534), 0);
  EXPECT_EQ(open(root_.path(), message), ERROR_ACCESS_DENIED);
  EXPECT_THAT(message, ::testing::HasSubstr("belongs to user 65534"));
}

TEST_F(SqliteStoreFileTest, AFileThatIsNoRegistryIsBadDb) {
  {
    // The stream lives in its own block so that the content is flushed and the file closed before
    // the store opens it.
    std::ofstream f(file());
    f << std::string(8192, 'x');
  }
  // Sets the mode explicitly, since under a loose umask the file could be group-writable and open
  // would answer ERROR_ACCESS_DENIED instead of judging the content.
  chmod(file().c_str(), 0600);
  std::string message;
  EXPECT_EQ(open(root_.path(), message), ERROR_BADDB);
  EXPECT_THAT(message, ::testing::HasSubstr(file()));
}

TEST_F(SqliteStoreFileTest, ANewerLayoutIsBadDb) {
  std::string message;
  ASSERT_EQ(open(root_.path(), message), ERROR_SUCCESS);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file().c_str(), &db), SQLITE_OK);
  // user_version is a number in the SQLite file header that is left to the application. Setting it
  // through a plain connection makes the file claim a layout the store does not know, while its
  // tables stay as they were.
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 7", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  EXPECT_EQ(open(root_.path(), message), ERROR_BADDB);
  EXPECT_THAT(message, ::testing::HasSubstr("version 7"));
}

TEST_F(SqliteStoreFileTest, ACheckpointLeavesEverythingInTheMainFile) {
  std::string message;
  std::shared_ptr<SqliteRegistryStore> store;
  ASSERT_EQ(SqliteRegistryStore::open(root_.path(), store, message), ERROR_SUCCESS) << message;
  KeyRef key;
  bool created;
  ASSERT_EQ(store->create_key(RegistryStore::root(Hive::kLocalMachine), Names{u"Copied"}, key, created), 0);
  ASSERT_EQ(store->set_value(key, u"v", REG_BINARY, reinterpret_cast<const BYTE*>("xyz"), 3), 0);
  // The copy holds what registry.db alone holds.
  auto copy_holds_value = [&] {
    // Copies only registry.db, without the write-ahead file beside it, into a folder of its own.
    // Opening that copy shows which commits have reached the main file.
    testing::TempRoot copy;
    std::filesystem::copy_file(file(), copy.path() + "/registry.db");
    chmod((copy.path() + "/registry.db").c_str(), 0600);
    std::shared_ptr<SqliteRegistryStore> copied;
    std::string why;
    EXPECT_EQ(SqliteRegistryStore::open(copy.path(), copied, why), ERROR_SUCCESS) << why;
    KeyRef seen;
    DWORD size = 0;
    // The short-circuit keeps a failed open from dereferencing a null store. True needs the key,
    // the value and its full size of 3 bytes.
    return copied && copied->open_key(RegistryStore::root(Hive::kLocalMachine), Names{u"COPIED"}, seen) == 0 &&
           copied->query_value(seen, u"V", nullptr, nullptr, 0, size) == 0 && size == 3;
  };
  // Checked before the checkpoint to prove that the copy can tell the difference. In write-ahead
  // mode a commit is appended to the -wal file and reaches the main file only at a checkpoint, and
  // these few writes are too small to start SQLite's automatic one.
  EXPECT_FALSE(copy_holds_value()) << "committed, but still in the write-ahead file";
  ASSERT_EQ(store->checkpoint(), ERROR_SUCCESS);
  EXPECT_TRUE(copy_holds_value());
  // The write-ahead file must be cut to zero length, not merely copied over, while the store is
  // still open.
  EXPECT_EQ(std::filesystem::file_size(file() + "-wal"), 0u);
}

// --- the SQLite store's read cache ---

class SqliteReadCacheTest : public SqliteStoreFileTest {
 protected:
  // Opens two stores on one file. Each is a separate object, so together they stand for two
  // processes that share only the file and the counters beside it.
  void SetUp() override {
    std::string message;
    ASSERT_EQ(SqliteRegistryStore::open(root_.path(), reader_, message), ERROR_SUCCESS) << message;
    ASSERT_EQ(SqliteRegistryStore::open(root_.path(), writer_, message), ERROR_SUCCESS) << message;
  }
  static KeyRef lm() { return RegistryStore::root(Hive::kLocalMachine); }
  // What `store` answers for LM\<key> value "v": the status, then the bytes.
  static std::pair<LSTATUS, std::string> read(SqliteRegistryStore& store, std::u16string_view key) {
    KeyRef ref;
    // Opening by name goes through the key lookup, so a cached answer for the path is exercised as
    // well as one for the value. A failed open gives its status and no bytes.
    if (LSTATUS r = store.open_key(lm(), Names{key}, ref)) return {r, ""};
    return read(store, ref);
  }
  // Reads through a reference the caller already holds. No name is looked up, so a deleted key
  // shows as ERROR_KEY_DELETED here, where the overload above would report a missing name.
  static std::pair<LSTATUS, std::string> read(SqliteRegistryStore& store, const KeyRef& ref) {
    // Values in these tests must fit 16 bytes: for a longer one query_value succeeds without
    // copying, and `size` would then exceed the buffer.
    char data[16] = {};
    DWORD size = 0;
    LSTATUS r = store.query_value(ref, u"v", nullptr, reinterpret_cast<BYTE*>(data), sizeof data, size);
    return {r, r ? "" : std::string(data, size)};
  }
  // create_key also opens a key that exists, so the same helper serves for the first write and for
  // later overwrites.
  void write(std::u16string_view key, std::string_view text) {
    KeyRef ref;
    bool created;
    ASSERT_EQ(writer_->create_key(lm(), Names{key}, ref, created), ERROR_SUCCESS);
    ASSERT_EQ(writer_->set_value(ref, u"v", REG_BINARY, reinterpret_cast<const BYTE*>(text.data()),
                                 static_cast<DWORD>(text.size())),
              ERROR_SUCCESS);
  }
  // Changes the value's bytes in the file without the store, so without its counters.
  void change_behind_the_counters(std::string_view text) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    // With no WHERE clause this changes every value in the file, so tests that use it keep just
    // one value in the store.
    ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE vals SET data=?1", -1, &s, nullptr), SQLITE_OK);
    // SQLITE_STATIC tells SQLite not to copy the bytes; `text` has to stay alive until the
    // statement is finalized, which it does here.
    sqlite3_bind_blob(s, 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
    sqlite3_finalize(s);
    sqlite3_close(db);
  }
  // As a writer that died after taking the write lock and before it ended.
  void leave_a_write_unended() {
    // The leading :: is needed because the fixture's own open() hides the system call.
    int fd = ::open((file() + "-gen").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    uint64_t begun = 0;
    // `begun` is the first of the two counters, hence offset 0. If both stand at 5, this leaves 6
    // and 5, and they stay unequal since no one adds the missing one. Reading and writing back in
    // two steps is fine because no store is writing at this point.
    ASSERT_EQ(pread(fd, &begun, sizeof begun, 0), static_cast<ssize_t>(sizeof begun));
    ++begun;
    ASSERT_EQ(pwrite(fd, &begun, sizeof begun, 0), static_cast<ssize_t>(sizeof begun));
    ::close(fd);
  }

  std::shared_ptr<SqliteRegistryStore> reader_, writer_;
};

// Each read first fills the reader's cache; the other store, as another process,
// then changes what it read, and the next read sees the change at once.
TEST_F(SqliteReadCacheTest, AnotherWritersChangeIsSeenByTheNextRead) {
  using Answer = std::pair<LSTATUS, std::string>;
  // Misses are cached too. The first read records that the key does not exist, the second may be
  // answered from that record, and the write that follows must make it void.
  EXPECT_EQ(read(*reader_, u"K"), Answer(ERROR_FILE_NOT_FOUND, "")) << "a missing key";
  EXPECT_EQ(read(*reader_, u"K"), Answer(ERROR_FILE_NOT_FOUND, ""));
  write(u"K", "one");
  EXPECT_EQ(read(*reader_, u"K"), Answer(ERROR_SUCCESS, "one")) << "the key made";
  EXPECT_EQ(read(*reader_, u"K"), Answer(ERROR_SUCCESS, "one"));
  write(u"K", "two");
  EXPECT_EQ(read(*reader_, u"K"), Answer(ERROR_SUCCESS, "two")) << "the value changed";

  // A reference held across the writer's changes. From here on the reader is asked by id, so its
  // cached answers about the value and about the key's existence have to be dropped, not just
  // those about the path.
  KeyRef held;
  ASSERT_EQ(reader_->open_key(lm(), Names{u"K"}, held), ERROR_SUCCESS);
  KeyRef gone;
  ASSERT_EQ(writer_->open_key(lm(), Names{u"K"}, gone), ERROR_SUCCESS);
  ASSERT_EQ(writer_->delete_value(gone, u"v"), ERROR_SUCCESS);
  EXPECT_EQ(read(*reader_, held), Answer(ERROR_FILE_NOT_FOUND, "")) << "the value deleted";
  EXPECT_EQ(read(*reader_, held), Answer(ERROR_FILE_NOT_FOUND, ""));
  ASSERT_EQ(writer_->delete_tree(gone, false), ERROR_SUCCESS);
  // The reader has just cached "no such value" for this key. Repeating that answer would give
  // ERROR_FILE_NOT_FOUND; noticing the new write gives the right one, that the key itself is gone.
  EXPECT_EQ(read(*reader_, held), Answer(ERROR_KEY_DELETED, "")) << "the key deleted under a handle";
  KeyRef below;
  // With no names to resolve, this asks only whether the key still exists.
  EXPECT_EQ(reader_->open_key(held, Names{}, below), ERROR_KEY_DELETED);
  // By name the answer is a plain miss, because the base is now the hive's root, which still
  // exists.
  EXPECT_EQ(read(*reader_, u"K"), Answer(ERROR_FILE_NOT_FOUND, ""));
}

// Reads are answered from the cache, not the file, while the counters stand still;
// a write left unended sends every read to the file.
TEST_F(SqliteReadCacheTest, AnUnendedWriteSendsEveryReadToTheFile) {
  using Answer = std::pair<LSTATUS, std::string>;
  write(u"K", "one");
  EXPECT_EQ(read(*reader_, u"K"), Answer(ERROR_SUCCESS, "one"));
  change_behind_the_counters("two");
  // The file already holds "two". The old answer proves that the cache was used, since this change
  // did not touch the counters.
  EXPECT_EQ(read(*reader_, u"K"), Answer(ERROR_SUCCESS, "one")) << "answered from the cache";
  leave_a_write_unended();
  EXPECT_EQ(read(*reader_, u"K"), Answer(ERROR_SUCCESS, "two"));
  change_behind_the_counters("three");
  // The bytes changed again with no counter moving, and the new ones are seen. So the read before
  // this one was not kept: while the counters differ, nothing is put into the cache.
  EXPECT_EQ(read(*reader_, u"K"), Answer(ERROR_SUCCESS, "three"));
  // A complete write adds one to each counter, so they remain one apart and reads keep going to
  // the file.
  write(u"K", "four");
  EXPECT_EQ(read(*reader_, u"K"), Answer(ERROR_SUCCESS, "four"));
}

// Inside its own transaction a store reads what the transaction changed, and after a
// rollback what stood before it.
TEST_F(SqliteReadCacheTest, AStoreReadsItsOwnTransactionAndItsRollback) {
  using Answer = std::pair<LSTATUS, std::string>;
  write(u"K", "one");
  // Fills the writer's own cache before the transaction, so a stale "one" would show inside it.
  EXPECT_EQ(read(*writer_, u"K"), Answer(ERROR_SUCCESS, "one"));
  LSTATUS r = writer_->transact([&] {
    // Changes the value through the same store inside the open transaction, and the next line must
    // see the uncommitted "two".
    write(u"K", "two");
    EXPECT_EQ(read(*writer_, u"K"), Answer(ERROR_SUCCESS, "two"));
    // Any answer other than ERROR_SUCCESS rolls the transaction back, and transact hands the same
    // number to its caller.
    return ERROR_CANTWRITE;
  });
  EXPECT_EQ(r, ERROR_CANTWRITE);
  // The "two" read inside the transaction must not have stayed in the cache, as it was never
  // committed.
  EXPECT_EQ(read(*writer_, u"K"), Answer(ERROR_SUCCESS, "one"));
  EXPECT_EQ(read(*reader_, u"K"), Answer(ERROR_SUCCESS, "one"));
}

TEST_F(SqliteReadCacheTest, CountersOthersCanWriteAreRefused) {
  write(u"K", "one");
  const std::string counters = file() + "-gen";
  // 0622 gives write permission to the group and to others. The counters decide whether cached
  // answers are still used, so they are held to the same rule as the store file, and the message
  // must name the counters file.
  ASSERT_EQ(chmod(counters.c_str(), 0622), 0);
  std::string message;
  EXPECT_EQ(open(root_.path(), message), ERROR_ACCESS_DENIED);
  EXPECT_THAT(message, ::testing::HasSubstr(counters));
}

TEST_F(SqliteStoreFileTest, AMissingParentFolderCannotOpen) {
  std::string message;
  // Open makes the last folder of the path but not its parents: "/new" under an existing folder
  // works in an earlier test, while here "/no" is missing as well.
  EXPECT_EQ(open(root_.path() + "/no/such", message), ERROR_CANTOPEN);
  EXPECT_THAT(message, ::testing::HasSubstr("/no/such"));
}

}  // namespace
}  // namespace vqwin

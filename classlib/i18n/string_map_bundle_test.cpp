// vq::i18n::StringMapBundle: texts from its map, the key list with and without a
// parent, IVQResourceBundle over it, and a failing parent that leaves nothing built.
#include "classlib/i18n/string_map_bundle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classlib/collections/typed_collections.h"
#include "classlib/integer32.h"
#include "classlib/i18n/testing/scripted_bundle.h"
#include "classlib/reference.h"
#include "classlib/result_exception.h"
#include "classlib/string.h"
#include "classlib/testing/library_environment.h"

namespace {

using vq::Reference;
using vq::String;
using vq::i18n::StringBundle;
using vq::i18n::StringMapBundle;
using vq::i18n::testing::MapBundle;
using vq::i18n::testing::mapOf;
using vq::i18n::testing::ScriptedBundle;
using vq::i18n::testing::textOf;
using vq::i18n::testing::Texts;

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

const Texts kOwn = {{u"STR_A", u"alpha"}, {u"STR_B", u"beta"}, {u"STR_C", u"gamma"}};
// Shares STR_B with kOwn; STR_X and STR_Y are the parent's alone.
const Texts kParent = {{u"STR_B", u"parent beta"}, {u"STR_X", u"parent x"}, {u"STR_Y", u"parent y"}};

std::vector<std::u16string> keysOf(const vq::collections::Collection<String>& keys) {
  std::vector<std::u16string> out;
  for (auto it = keys.createConstIterator(); it.hasNext();) out.push_back(textOf(*it.next()));
  return out;
}

// Keys and texts through GetCount and GetResource.
std::vector<std::pair<std::u16string, std::u16string>> entriesOf(IVQResourceBundle* bundle) {
  int32_t count = -1;
  EXPECT_EQ(bundle->GetCount(&count), S_OK);
  std::vector<std::pair<std::u16string, std::u16string>> out;
  for (int32_t index = 0; index < count; ++index) {
    String key;
    String value;
    EXPECT_EQ(bundle->GetResource(index, &key, &value), S_OK) << "index " << index;
    out.emplace_back(textOf(key), textOf(value));
  }
  return out;
}

// The keys of a map bundle's map, in the order the map's key set iterates.
std::vector<std::u16string> mapOrderOf(const Texts& texts) {
  return keysOf(*mapOf(texts)->createKeySet());
}

TEST(StringMapBundleTest, LooksUpTheMapsTextSharingItsCharacters) {
  Reference<vq::collections::StringHashMap> map = mapOf(kOwn);
  Reference<StringMapBundle> bundle(new StringMapBundle(map.get(), nullptr));
  String stored = *static_cast<String*>(map->get(String(u"STR_A")).get());

  String found = bundle->lookupString(String(u"STR_A"));
  EXPECT_EQ(textOf(found), u"alpha");
  EXPECT_EQ(found.getData(), stored.getData());
  EXPECT_EQ(bundle->lookupString(String(u"STR_ABSENT")).getLength(), 0);
  EXPECT_EQ(textOf(bundle->getString(String(u"STR_C"))), u"gamma");
}

TEST(StringMapBundleTest, WithoutParentTheKeysAreTheMapsInItsOrder) {
  Reference<StringBundle> bundle(new MapBundle(kOwn));
  std::vector<std::u16string> expected = mapOrderOf(kOwn);

  Reference<vq::collections::Collection<String>> keys = bundle->getKeys();
  EXPECT_EQ(keysOf(*keys), expected);
  // Built once: later calls answer the same list.
  EXPECT_EQ(bundle->getKeys().get(), keys.get());

  auto entries = entriesOf(bundle.get());
  ASSERT_EQ(entries.size(), expected.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].first, expected[i]);
    EXPECT_EQ(textOf(bundle->getString(String(entries[i].first.c_str()))), entries[i].second);
  }
}

TEST(StringMapBundleTest, WithParentTheParentsExtraKeysFollowTheOwn) {
  Reference<StringBundle> parent(new MapBundle(kParent));
  Reference<StringBundle> bundle(new MapBundle(kOwn, parent.get()));

  std::vector<std::u16string> expected = mapOrderOf(kOwn);
  for (const std::u16string& key : keysOf(*parent->getKeys())) {
    if (key != u"STR_B") expected.push_back(key);
  }
  EXPECT_EQ(keysOf(*bundle->getKeys()), expected);

  auto entries = entriesOf(bundle.get());
  ASSERT_EQ(entries.size(), 5u);
  for (const auto& [key, value] : entries) {
    if (key == u"STR_B") {
      EXPECT_EQ(value, u"beta");
    }
    if (key == u"STR_X") {
      EXPECT_EQ(value, u"parent x");
    }
  }
}

// A map bundle over a given map, with a parent.
class ParentedMapBundle : public StringMapBundle {
 public:
  ParentedMapBundle(vq::collections::StringHashMap* map, StringBundle* parent) : StringMapBundle(map, nullptr) {
    setParent(parent);
  }
};

// LoadCharBuffer reads the map by the key's characters, not through getString; it
// must still answer exactly as getString: the own text first, then the parent's,
// else "Resource not found" (E_FAIL, the buffer left alone), an empty text or a value
// that is not a text counting as none.
TEST(StringMapBundleTest, LoadCharBufferAnswersAsGetString) {
  Reference<vq::collections::StringHashMap> map = mapOf(kOwn);
  map->put(String(u"STR_EMPTY"), Reference<String>(new String()).get());
  map->put(String(u"STR_X"), Reference<vq::Integer32>(new vq::Integer32(7)).get());
  Reference<StringBundle> parent(new MapBundle(kParent));
  Reference<StringBundle> withParent(new ParentedMapBundle(map.get(), parent.get()));
  Reference<StringBundle> alone(new ParentedMapBundle(map.get(), nullptr));
  struct Case {
    const char16_t* key;
    StringBundle* bundle;
    HRESULT result;
    const char16_t* text;  // the buffer afterwards
  };
  const Case cases[] = {
      {u"STR_B", withParent.get(), S_OK, u"beta"},
      {u"STR_A", alone.get(), S_OK, u"alpha"},
      {u"STR_Y", withParent.get(), S_OK, u"parent y"},
      {u"STR_X", withParent.get(), S_OK, u"parent x"},
      {u"STR_X", alone.get(), E_FAIL, u"old"},
      {u"STR_EMPTY", alone.get(), E_FAIL, u"old"},
      {u"STR_ABSENT", withParent.get(), E_FAIL, u"old"},
      {u"", alone.get(), E_FAIL, u"old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case " << (&c - cases));
    String out(u"old");
    EXPECT_EQ(c.bundle->LoadCharBuffer(c.key, &out), c.result);
    EXPECT_EQ(textOf(out), c.text);
    if (c.result == S_OK) {
      EXPECT_EQ(textOf(c.bundle->getString(String(c.key))), c.text);
    }
  }
  String out;
  EXPECT_EQ(alone->LoadCharBuffer(nullptr, &out), E_POINTER);
  EXPECT_EQ(alone->LoadCharBuffer(u"STR_A", nullptr), E_POINTER);
}

TEST(StringMapBundleTest, GetResourceWithoutValueBufferCopiesOnlyTheKey) {
  Reference<StringBundle> bundle(new MapBundle(Texts{{u"STR_ONLY", u"only"}}));
  String key(u"old");
  EXPECT_EQ(bundle->GetResource(0, &key, nullptr), S_OK);
  EXPECT_EQ(textOf(key), u"STR_ONLY");
}

TEST(StringMapBundleTest, BadArgumentsAnswerCodes) {
  Reference<StringBundle> bundle(new MapBundle(kOwn));
  String key;
  EXPECT_EQ(bundle->GetCount(nullptr), E_POINTER);
  EXPECT_EQ(bundle->GetResource(0, nullptr, nullptr), E_POINTER);
  // Outside the list: the list's range error.
  EXPECT_EQ(bundle->GetResource(3, &key, nullptr), E_FAIL);
  EXPECT_EQ(bundle->GetResource(-1, &key, nullptr), E_FAIL);

  Reference<StringBundle> empty(new MapBundle(Texts{}));
  int32_t count = -1;
  EXPECT_EQ(empty->GetCount(&count), S_OK);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(empty->GetResource(0, &key, nullptr), E_FAIL);

  try {
    StringMapBundle noMap(nullptr, nullptr);
    ADD_FAILURE() << "made a bundle without a map";
  } catch (const vq::ResultException& e) {
    EXPECT_EQ(e.getResult(), E_POINTER);
  }
}

TEST(StringMapBundleTest, AFailingParentLeavesTheListUnbuiltUntilItAnswers) {
  Reference<ScriptedBundle> parent(new ScriptedBundle(kParent));
  Reference<StringBundle> bundle(new MapBundle(kOwn, parent.get()));

  parent->failGetCount = E_ACCESSDENIED;
  int32_t count = -1;
  EXPECT_EQ(bundle->GetCount(&count), E_ACCESSDENIED);
  EXPECT_EQ(count, 0);

  parent->failGetCount = S_OK;
  parent->failGetResourceAt = 1;
  try {
    bundle->getKeys();
    ADD_FAILURE() << "getKeys answered with a failing parent";
  } catch (const vq::ResultException& e) {
    EXPECT_EQ(e.getResult(), parent->getResourceFailure);
  }

  // Nothing half-built was kept: the whole list comes once the parent answers.
  parent->failGetResourceAt = -1;
  EXPECT_EQ(bundle->GetCount(&count), S_OK);
  EXPECT_EQ(count, 5);
  int32_t asked = parent->getCountCalls;
  EXPECT_EQ(bundle->GetCount(&count), S_OK);
  EXPECT_EQ(parent->getCountCalls.load(), asked);
}

}  // namespace

// vq::i18n::ComStringBundle over an in-process component: texts, the key list read
// once (and not kept when reading fails), and the component's count and entries.
#include "classlib/i18n/com_string_bundle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classlib/exception.h"
#include "classlib/i18n/locale.h"
#include "classlib/i18n/testing/scripted_bundle.h"
#include "classlib/reference.h"
#include "classlib/result_exception.h"
#include "classlib/string.h"
#include "classlib/testing/library_environment.h"

namespace {

using vq::Reference;
using vq::String;
using vq::i18n::ComStringBundle;
using vq::i18n::Locale;
using vq::i18n::StringBundle;
using vq::i18n::testing::ScriptedBundle;
using vq::i18n::testing::textOf;
using vq::i18n::testing::Texts;

// Initialised before main, so the environment is registered by the time GoogleTest starts the
// tests; GoogleTest owns the object and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

// The size matters below: with four texts the valid indices are 0 to 3, and a full read of the
// keys makes four GetResource calls.
const Texts kTexts = {{u"STR_A", u"alpha"}, {u"STR_B", u"beta"}, {u"STR_C", u"gamma"}, {u"STR_D", u"delta"}};

// Keeps the iteration order, so comparing two results checks the order of the keys as well as
// their texts.
std::vector<std::u16string> keysOf(const vq::collections::Collection<String>& keys) {
  std::vector<std::u16string> out;
  for (auto it = keys.createConstIterator(); it.hasNext();) out.push_back(textOf(*it.next()));
  return out;
}

// The component's keys in its index order.
std::vector<std::u16string> indexOrderOf(IVQResourceBundle* component) {
  int32_t count = 0;
  EXPECT_EQ(component->GetCount(&count), S_OK);
  std::vector<std::u16string> out;
  for (int32_t index = 0; index < count; ++index) {
    String key;
    // The value pointer is null because just the key is wanted.
    EXPECT_EQ(component->GetResource(index, &key, nullptr), S_OK);
    out.push_back(textOf(key));
  }
  return out;
}

class ComStringBundleTest : public ::testing::Test {
 protected:
  // Declaration order counts here: m_bundle is built from the two references above it, and is
  // released before them. Each test gets a new fixture, so a failure switched on in one does not
  // reach the next.
  Reference<ScriptedBundle> m_component{new ScriptedBundle(kTexts)};
  Reference<Locale> m_locale{new Locale(u"en_US")};
  Reference<StringBundle> m_bundle{new ComStringBundle(m_component.get(), m_locale.get())};
};

TEST_F(ComStringBundleTest, TextsAreTheComponents) {
  EXPECT_EQ(textOf(m_bundle->getString(String(u"STR_B"))), u"beta");
  // The same object is expected, not just an equal locale.
  EXPECT_EQ(m_bundle->getLocale().get(), m_locale.get());
  try {
    m_bundle->getString(String(u"STR_NONE"));
    ADD_FAILURE() << "found a text for a missing key";
  } catch (const vq::Exception& e) {
    EXPECT_EQ(textOf(e.getDescription()), u"Resource not found");
  }
}

TEST_F(ComStringBundleTest, AFailingComponentGivesNoText) {
  m_component->failLoad = true;
  // lookupString ignores the component's result code, so the failure shows only as an empty text;
  // LoadStringW then reports that as E_FAIL.
  EXPECT_EQ(m_bundle->lookupString(String(u"STR_A")).getLength(), 0);
  uint32_t length = 8;
  char16_t buffer[8];
  EXPECT_EQ(m_bundle->LoadStringW(u"STR_A", buffer, &length), E_FAIL);
}

TEST_F(ComStringBundleTest, ReadsTheKeysOnceAndAsksTheCountEveryTime) {
  std::vector<std::u16string> expected = indexOrderOf(m_component.get());
  // Taken after indexOrderOf, whose own calls to the component would otherwise be counted too.
  int32_t countCalls = m_component->getCountCalls;
  int32_t resourceCalls = m_component->getResourceCalls;

  Reference<vq::collections::Collection<String>> keys = m_bundle->getKeys();
  EXPECT_EQ(keysOf(*keys), expected);
  // The same pointer proves that the second call answers with the kept list. Over both calls the
  // count is asked twice, but the entries are read just once: 4 GetResource calls, not 8.
  EXPECT_EQ(m_bundle->getKeys().get(), keys.get());
  EXPECT_EQ(m_component->getCountCalls.load() - countCalls, 2);
  EXPECT_EQ(m_component->getResourceCalls.load() - resourceCalls, static_cast<int32_t>(expected.size()));

  // A count that fails later still fails the call.
  m_component->failGetCount = E_ACCESSDENIED;
  try {
    m_bundle->getKeys();
    ADD_FAILURE() << "getKeys answered with a failing count";
  } catch (const vq::ResultException& e) {
    EXPECT_EQ(e.getResult(), E_ACCESSDENIED);
  }
}

TEST_F(ComStringBundleTest, AFailedReadKeepsNothingHalfBuilt) {
  // Entries 0 and 1 are read before index 2 fails, so there is a partly filled list to drop.
  m_component->failGetResourceAt = 2;
  try {
    m_bundle->getKeys();
    ADD_FAILURE() << "getKeys answered with a failing entry";
  } catch (const vq::ResultException& e) {
    EXPECT_EQ(e.getResult(), m_component->getResourceFailure);
  }

  // No index is -1, so each entry answers again and the next getKeys can build the list from the
  // start.
  m_component->failGetResourceAt = -1;
  Reference<vq::collections::Collection<String>> keys = m_bundle->getKeys();
  // Keeping the two entries of the failed read would give 6 here.
  EXPECT_EQ(keys->getSize(), 4);
  EXPECT_EQ(keysOf(*keys), indexOrderOf(m_component.get()));
}

TEST_F(ComStringBundleTest, CountAndEntriesAreTheComponents) {
  int32_t count = -1;
  EXPECT_EQ(m_bundle->GetCount(&count), S_OK);
  EXPECT_EQ(count, 4);
  String key;
  String value;
  EXPECT_EQ(m_bundle->GetResource(1, &key, &value), S_OK);
  // Compared through the key, so the test does not depend on which text stands at index 1.
  EXPECT_EQ(textOf(value), textOf(m_bundle->getString(key)));
  EXPECT_EQ(m_bundle->GetResource(4, &key, nullptr), E_FAIL);

  m_component->failGetCount = E_ACCESSDENIED;
  EXPECT_EQ(m_bundle->GetCount(&count), E_ACCESSDENIED);
}

TEST(ComStringBundleLifeTest, HoldsTheComponentUntilItGoes) {
  Reference<ScriptedBundle> component(new ScriptedBundle(kTexts));
  int32_t before = component->getRefCount();
  {
    Reference<StringBundle> bundle(new ComStringBundle(component.get(), nullptr));
    EXPECT_EQ(component->getRefCount(), before + 1);
    // Makes the bundle build its key list, so that its destruction is tested with the list
    // present.
    bundle->getKeys();
  }
  // Back to the starting count: neither the bundle nor its key list leaves a reference behind.
  EXPECT_EQ(component->getRefCount(), before);

  try {
    ComStringBundle none(nullptr, nullptr);
    ADD_FAILURE() << "made a bundle without a component";
  } catch (const vq::ResultException& e) {
    EXPECT_EQ(e.getResult(), E_POINTER);
  }
}

}  // namespace

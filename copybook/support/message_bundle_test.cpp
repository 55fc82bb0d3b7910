// CMessageBundle: the keys it forms, its texts from the registered sets, the locale,
// and the key itself whenever a set is missing.
#include "copybook/support/message_bundle.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "classlib/i18n/testing/locale_variables.h"
#include "classlib/testing/library_environment.h"
#include "classlib/testing/string_text.h"
#include "copybook/testing/executor_root.h"
#include "copybook/testing/vlmsg_test_bundle.h"

namespace copybook::testing {
namespace {

// Initialized before main, which registers the library environment in time for the first test.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

std::u16string text(const vq::String& s) { return std::u16string(s.getData(), s.getLength()); }

struct KeyCase {
  int32_t number;
  const char16_t* execKey;
  const char16_t* statusKey;
};

TEST(MessageBundleKeys, NumbersBecomeKeys) {
  // The last number is the smallest int32_t, whose magnitude does not fit in 32 bits, so a key
  // made by negating first would go wrong. It is written as a subtraction because 2147483648 is
  // not an int literal.
  const KeyCase cases[] = {
      {-50, u"SCHEMAEXEC_MSG_N50", u"VQ_MSG_N50"},     {100, u"SCHEMAEXEC_MSG_100", u"VQ_MSG_100"},
      {-1303, u"SCHEMAEXEC_MSG_N1303", u"VQ_MSG_N1303"}, {5211, u"SCHEMAEXEC_MSG_5211", u"VQ_MSG_5211"},
      {0, u"SCHEMAEXEC_MSG_0", u"VQ_MSG_0"},           {-2147483647 - 1, u"SCHEMAEXEC_MSG_N2147483648", u"VQ_MSG_N2147483648"},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(text(CMessageBundle::execMessageKey(c.number)), c.execKey) << c.number;
    EXPECT_EQ(text(CMessageBundle::statusMessageKey(c.number)), c.statusKey) << c.number;
  }
}

class MessageBundleTest : public ::testing::Test {
 protected:
  // Built before each test body and destroyed after it, so it encloses the change of LANG in the
  // Japanese test.
  vq::i18n::testing::LocaleVariables m_locale;
};

TEST_F(MessageBundleTest, ExecMessagesFromTheRegisteredSet) {
  // Has to come before the bundle: CMessageBundle loads its sets on construction, so the library
  // must be registered by then.
  ExecutorRoot root({.installData = false, .messageBundle = true, .saxReader = false});
  vq::Reference<CMessageBundle> bundle(new CMessageBundle);
  // Starts with other text to show that a lookup replaces the string and does not append to it.
  vq::String out(u"before");
  bundle->getExecMessage(-50, out);
  // The placeholders come back unfilled; putting values in them is left to the caller.
  EXPECT_EQ(text(out), u"CB050 : {0} - doesn't exist at {1}");
  bundle->getExecMessage(-1, out);
  EXPECT_EQ(text(out), u"CB001 : Unknown error.");
  bundle->getExecMessage(100, out);
  EXPECT_EQ(text(out), u"CB100 : Schemaexec completed successfully");
  // A number the set has no text for gives its key.
  bundle->getExecMessage(-7777, out);
  EXPECT_EQ(text(out), u"SCHEMAEXEC_MSG_N7777");
}

TEST_F(MessageBundleTest, WithoutTheSetTheKeyIsTheText) {
  ExecutorRoot root({.installData = false, .messageBundle = false, .saxReader = false});
  // Construction succeeds although neither set can be loaded; the failure shows only in the texts.
  vq::Reference<CMessageBundle> bundle(new CMessageBundle);
  vq::String out;
  bundle->getExecMessage(-1, out);
  EXPECT_EQ(text(out), u"SCHEMAEXEC_MSG_N1");
  bundle->getStatusMessage(-1303, out);
  EXPECT_EQ(text(out), u"VQ_MSG_N1303");
}

TEST_F(MessageBundleTest, JapaneseLocaleGivesTheJapaneseText) {
  ExecutorRoot root({.installData = false, .messageBundle = true, .saxReader = false});
  // Set before the bundle is made, since the locale counts when the sets are loaded, not at each
  // lookup.
  setenv("LANG", "ja_JP.UTF-8", 1);
  vq::Reference<CMessageBundle> bundle(new CMessageBundle);
  vq::String out;
  bundle->getExecMessage(-1, out);
  EXPECT_EQ(text(out), u"CB001 : \u4E0D\u660E\u306A\u30A8\u30E9\u30FC\u3067\u3059\u3002");
}

TEST_F(MessageBundleTest, StatusMessagesFromTheVlmsgSet) {
  ExecutorRoot root({.installData = false, .messageBundle = false, .saxReader = false});
  // Registered after root exists, because registration goes into the current root. The executor's
  // own set stays out: status messages do not use it.
  registerLibrary(kVlmsgBundleLibrary);
  vq::Reference<CMessageBundle> bundle(new CMessageBundle);
  vq::String out;
  bundle->getStatusMessage(-1303, out);
  EXPECT_EQ(text(out), kVlmsgTextN1303);
  bundle->getStatusMessage(5211, out);
  EXPECT_EQ(text(out), kVlmsgText5211);
  bundle->getStatusMessage(-4, out);
  // The set is loaded but has no text for -4, so the key comes back just as it does for a missing
  // set.
  EXPECT_EQ(text(out), u"VQ_MSG_N4");
}

}  // namespace
}  // namespace copybook::testing

// StringBundle::getBundle against the fixture bundle library registered in each
// test's own stand-in registry: the look-up order, the failure "Resource not found",
// and a bundle whose parent lives in the component.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

#include "classlib/exception.h"
#include "classlib/i18n/locale.h"
#include "classlib/i18n/string_bundle.h"
#include "classlib/i18n/testing/fixture_bundles.h"
#include "classlib/i18n/testing/locale_variables.h"
#include "classlib/reference.h"
#include "classlib/result_exception.h"
#include "classlib/string.h"
#include "classlib/testing/library_environment.h"
#include "classlib/testing/string_text.h"
#include "core/vq_com.h"
#include "core/vq_registry.h"
#include "platform/win32/path_map.h"
#include "platform/win32/testing/temp_root.h"

namespace {

using vq::Reference;
using vq::String;
using vq::i18n::Locale;
using vq::i18n::StringBundle;
using namespace vq::i18n::testing;

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

using vq::testing::text;

std::u16string textOf(const GUID& guid) {
  char16_t buffer[VQ_GUID_BUFFER_SIZE] = {};
  VQComStringFromGUID(&guid, buffer, VQ_GUID_BUFFER_SIZE);
  return buffer;
}

// The fixture library lands beside the test in the build's bin folder.
std::u16string fixturePath() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  std::string path(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  return vqwin::windows_path(path.substr(0, path.rfind('/')) + "/libvqcl_i18n_fixture_bundles.so");
}

void setText(const std::u16string& key, const std::u16string& value) {
  ASSERT_EQ(VQRegistrySetValue(VQ_REG_CLASSES_ROOT, key.c_str(), u"", VQ_REG_TEXT, value.c_str(),
                               static_cast<uint32_t>((value.size() + 1) * sizeof(char16_t))),
            0)
      << std::string(key.begin(), key.end());
}

// The bundle text a test wants a message set of the fixture to answer for.
void registerBundle(const CLSID& clsid, const std::u16string& localeText) {
  std::u16string clsidText = textOf(clsid);
  setText(u"Velqor." + std::u16string(kFixtureSet) + u".StringBundle." + localeText + u"\\CLSID", clsidText);
  setText(u"CLSID\\" + clsidText + u"\\InprocServer32", fixturePath());
}

// The description of the vq::Exception that `call` throws, or "(none)".
template <class Call>
std::u16string failureOf(Call&& call) {
  try {
    call();
  } catch (const vq::Exception& e) {
    return text(e.getDescription());
  }
  return u"(none)";
}

class GetBundleTest : public ::testing::Test {
 protected:
  vqwin::testing::TempRoot m_root;
  LocaleVariables m_variables;
};

struct LookupCase {
  const char* title;
  std::vector<std::u16string> registered;  // locale texts of the English class
  const char16_t* asked;                   // null: no locale given
  const char* lang;                        // LANG; null: unset (the default is en_US)
  const char16_t* found;                   // the bundle's locale; null: "Resource not found"
};

void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.title; }

class LookupOrderTest : public GetBundleTest, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(LookupOrderTest, FindsTheFirstTextThatAnswers) {
  const LookupCase& c = GetParam();
  for (const std::u16string& localeText : c.registered) registerBundle(CLSID_FixtureEnglish, localeText);
  if (c.lang) setenv("LANG", c.lang, 1);
  Reference<Locale> asked(c.asked ? new Locale(c.asked) : nullptr);

  if (!c.found) {
    EXPECT_EQ(failureOf([&] { StringBundle::getBundle(String(kFixtureSet), asked.get()); }), u"Resource not found");
    return;
  }
  Reference<StringBundle> bundle = StringBundle::getBundle(String(kFixtureSet), asked.get());
  ASSERT_TRUE(bundle);
  ASSERT_TRUE(bundle->getLocale());
  EXPECT_EQ(text(bundle->getLocale()->toString()), c.found);
  EXPECT_EQ(text(bundle->getString(String(kHelloKey))), kHelloEnglish);
}

const std::u16string kOverLong(300, u'x');

INSTANTIATE_TEST_SUITE_P(
    Tables, LookupOrderTest,
    ::testing::Values(
        // The default ja_JP: ja_JP, ja, then en_US.
        LookupCase{"JapaneseFallsBackToEnglish", {u"en_US"}, nullptr, "ja_JP.UTF-8", u"en_US"},
        LookupCase{"JapaneseCutAtUnderscore", {u"ja", u"en_US"}, nullptr, "ja_JP.UTF-8", u"ja"},
        LookupCase{"JapaneseExact", {u"ja_JP", u"ja", u"en_US"}, nullptr, "ja_JP.UTF-8", u"ja_JP"},
        // Japanese chosen by the variable alone, though the machine may lack that locale.
        LookupCase{"JapaneseByVariable", {u"ja_JP", u"en_US"}, nullptr, "ja_JP.UTF-8", u"ja_JP"},
        // The at sign: cut there first, then at "_".
        LookupCase{"EuroCutAtAtSign", {u"de_DE", u"de", u"en_US"}, u"de_DE@euro", "ja_JP.UTF-8", u"de_DE"},
        LookupCase{"EuroCutAtUnderscore", {u"de", u"en_US"}, u"de_DE@euro", nullptr, u"de"},
        LookupCase{"CanadianFrench", {u"fr", u"en_US"}, u"fr_CA@x", nullptr, u"fr"},
        // The locale given goes before the default.
        LookupCase{"GivenBeforeDefault", {u"ja_JP", u"en_US"}, u"en_US", "ja_JP.UTF-8", u"en_US"},
        // An unknown locale: the default, then en_US.
        LookupCase{"UnknownToDefault", {u"de", u"en_US"}, u"xx_YY", "de_DE.UTF-8", u"de"},
        LookupCase{"UnknownToEnglish", {u"en_US"}, u"xx_YY", "de_DE.UTF-8", u"en_US"},
        LookupCase{"EnglishCutAtUnderscore", {u"en"}, u"xx_YY", nullptr, u"en"},
        // "C" with a codeset and "POSIX" mean en_US.
        LookupCase{"CLocaleIsEnglish", {u"ja_JP", u"en_US"}, nullptr, "C.UTF-8", u"en_US"},
        LookupCase{"PosixIsEnglish", {u"ja_JP", u"en_US"}, nullptr, "POSIX", u"en_US"},
        // Texts no program identifier can hold find nothing of their own.
        LookupCase{"MalformedLocale", {u"en_US"}, u"../x y\\z", "ja_JP.UTF-8", u"en_US"},
        LookupCase{"OverLongLocale", {u"en_US"}, kOverLong.c_str(), nullptr, u"en_US"},
        LookupCase{"NothingRegistered", {}, u"ja_JP", "ja_JP.UTF-8", nullptr},
        LookupCase{"OnlyOtherLocales", {u"fr", u"de_DE"}, u"ja_JP", "ja_JP.UTF-8", nullptr}),
    [](const ::testing::TestParamInfo<LookupCase>& info) { return std::string(info.param.title); });

TEST_F(GetBundleTest, AMissingSetIsNotFound) {
  registerBundle(CLSID_FixtureEnglish, u"en_US");
  for (const char16_t* set : {u"NoSuchSet", u"", u"Bad Set\\Name", u"I18nFixture.StringBundle"}) {
    EXPECT_EQ(failureOf([&] { StringBundle::getBundle(String(set)); }), u"Resource not found")
        << std::string(set, set + std::char_traits<char16_t>::length(set));
  }
}

TEST_F(GetBundleTest, ADefaultLocaleTheCoreCannotTellRaisesItsCode) {
  setenv("LANG", std::string(60, 'x').c_str(), 1);
  try {
    StringBundle::getBundle(String(kFixtureSet));
    ADD_FAILURE() << "found a bundle";
  } catch (const vq::ResultException& e) {
    EXPECT_LT(e.getResult(), 0);
  }
  // A locale that answers first never asks for the default.
  registerBundle(CLSID_FixtureEnglish, u"en_US");
  Reference<Locale> english(new Locale(u"en_US"));
  EXPECT_TRUE(StringBundle::getBundle(String(kFixtureSet), english.get()));
}

TEST_F(GetBundleTest, AKeyWithoutTextAsksTheParentInTheComponent) {
  registerBundle(CLSID_FixtureEnglish, u"en_US");
  registerBundle(CLSID_FixtureJapanese, u"ja_JP");
  setenv("LANG", "ja_JP.UTF-8", 1);

  Reference<StringBundle> bundle = StringBundle::getBundle(String(kFixtureSet));
  ASSERT_TRUE(bundle);
  EXPECT_EQ(text(bundle->getLocale()->toString()), u"ja_JP");
  EXPECT_EQ(text(bundle->getString(String(kHelloKey))), kHelloJapanese);
  EXPECT_EQ(text(bundle->getString(String(kJapaneseOnlyKey))), kJapaneseOnlyText);
  // Empty in Japanese, and absent from it: both come from the English parent.
  EXPECT_EQ(text(bundle->getString(String(kBlankKey))), kBlankEnglish);
  EXPECT_EQ(text(bundle->getString(String(kEnglishOnlyKey))), kEnglishOnlyText);
  EXPECT_EQ(failureOf([&] { bundle->getString(String(u"STR_NOWHERE")); }), u"Resource not found");

  char16_t buffer[32];
  uint32_t length = 32;
  EXPECT_EQ(bundle->LoadStringW(kBlankKey, buffer, &length), S_OK);
  EXPECT_EQ(std::u16string(buffer), kBlankEnglish);
  EXPECT_EQ(bundle->LoadStringW(u"STR_NOWHERE", buffer, &length), E_FAIL);
}

TEST_F(GetBundleTest, TheKeysOfABundleWithParentIncludeTheParentsExtraKeys) {
  registerBundle(CLSID_FixtureEnglish, u"en_US");
  registerBundle(CLSID_FixtureJapanese, u"ja_JP");
  Reference<Locale> japanese(new Locale(u"ja_JP.UTF-8"));

  Reference<StringBundle> bundle = StringBundle::getBundle(String(kFixtureSet), japanese.get());
  Reference<vq::collections::Collection<String>> keys = bundle->getKeys();
  std::vector<std::u16string> listed;
  for (auto it = keys->createConstIterator(); it.hasNext();) listed.push_back(text(*it.next()));

  // The Japanese map's four keys, then the one English key it lacks.
  ASSERT_EQ(listed.size(), 5u);
  EXPECT_EQ((std::set<std::u16string>(listed.begin(), listed.begin() + 4)),
            (std::set<std::u16string>{kHelloKey, kByeKey, kJapaneseOnlyKey, kBlankKey}));
  EXPECT_EQ(listed[4], kEnglishOnlyKey);

  int32_t count = 0;
  EXPECT_EQ(bundle->GetCount(&count), S_OK);
  EXPECT_EQ(count, 5);
  String key;
  String value;
  EXPECT_EQ(bundle->GetResource(4, &key, &value), S_OK);
  EXPECT_EQ(text(key), kEnglishOnlyKey);
  EXPECT_EQ(text(value), kEnglishOnlyText);
}

TEST_F(GetBundleTest, TheFoundLocaleComesThroughTheInterface) {
  registerBundle(CLSID_FixtureEnglish, u"en");
  Reference<Locale> asked(new Locale(u"en_GB"));
  Reference<StringBundle> bundle = StringBundle::getBundle(String(kFixtureSet), asked.get());

  Reference<IVQLocale> locale;
  ASSERT_EQ(static_cast<IVQResourceBundle*>(bundle.get())->GetLocale(locale.put()), S_OK);
  ASSERT_TRUE(locale);
  String name;
  EXPECT_EQ(locale->GetName(&name), S_OK);
  EXPECT_EQ(text(name), u"en");
}

}  // namespace

// vq::i18n::Locale: names taken apart, the object operations, IVQLocale and the
// default locale of messages.
#include "classlib/i18n/locale.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "classlib/exceptions.h"
#include "classlib/i18n/testing/locale_variables.h"
#include "classlib/reference.h"
#include "classlib/string.h"
#include "classlib/testing/library_environment.h"
#include "classlib/testing/string_text.h"

namespace {

using vq::Reference;
using vq::String;
using vq::i18n::Locale;
using vq::i18n::testing::LocaleVariables;

// Runs before main, so the library environment is in place for each test here.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

using vq::testing::text;

// One name and the parts expected from it. `built` is the name joined again from those parts, so
// it differs from `name` where an encoding or an empty part was dropped.
struct NameCase {
  const char16_t* name;
  const char16_t* language;
  const char16_t* country;
  const char16_t* variant;
  const char16_t* built;
};

// GoogleTest prints a failing case with this. A null name needs its own branch because its length
// cannot be taken; the other names are plain ASCII, so narrowing each character loses nothing.
void PrintTo(const NameCase& c, std::ostream* os) {
  *os << '"' << (c.name ? std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)) : "(null)") << '"';
}

class LocaleNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(LocaleNameTest, TakesTheNameApart) {
  const NameCase& c = GetParam();
  Reference<Locale> locale(new Locale(c.name));
  EXPECT_EQ(text(locale->getLanguage()), c.language);
  EXPECT_EQ(text(locale->getCountry()), c.country);
  EXPECT_EQ(text(locale->getVariant()), c.variant);
  EXPECT_EQ(text(locale->getName()), c.built);
  EXPECT_EQ(text(locale->toString()), c.built);
}

// The malformed names test the index limits. In ._@ the dot at 0 ends the country at once, the
// underscore at 1 lies beyond that end, and nothing follows the at sign, so all the parts are
// empty. In _US the language is empty but the country is kept, so the name is still _US.
INSTANTIATE_TEST_SUITE_P(
    Names, LocaleNameTest,
    ::testing::Values(NameCase{u"ja_JP.SJIS", u"ja", u"JP", u"", u"ja_JP"},
                      NameCase{u"en_US@euro", u"en", u"US", u"euro", u"en_US@euro"},
                      NameCase{u"de", u"de", u"", u"", u"de"},
                      NameCase{u"de_DE.UTF-8@euro", u"de", u"DE", u"euro", u"de_DE@euro"},
                      NameCase{u"fr_CA@x", u"fr", u"CA", u"x", u"fr_CA@x"},
                      NameCase{u"C.UTF-8", u"C", u"", u"", u"C"},
                      NameCase{u"sr@latin", u"sr", u"", u"latin", u"sr@latin"},
                      // Malformed names: taken apart without running off the text.
                      NameCase{u"", u"", u"", u"", u""},
                      NameCase{nullptr, u"", u"", u"", u""},
                      NameCase{u"_", u"", u"", u"", u""},
                      NameCase{u"@", u"", u"", u"", u""},
                      NameCase{u"._@", u"", u"", u"", u""},
                      NameCase{u"_US", u"", u"US", u"", u"_US"},
                      NameCase{u"ja_", u"ja", u"", u"", u"ja"},
                      // A "." or "_" after the at sign belongs to the variant.
                      NameCase{u"en@foo_bar.x", u"en", u"", u"foo_bar.x", u"en@foo_bar.x"},
                      NameCase{u"en.UTF_8", u"en", u"", u"", u"en"},
                      NameCase{u"en_US@", u"en", u"US", u"", u"en_US"}));

TEST(LocaleTest, EqualsComparesNamesWithCaseCounting) {
  Reference<Locale> a(new Locale(u"en_US"));
  Reference<Locale> b(new Locale(u"en_US.UTF-8"));
  Reference<Locale> lower(new Locale(u"en_us"));
  // Holds the same text as the locale's name, to show that the type of the object is checked
  // before any text is compared.
  Reference<String> notALocale(new String(u"en_US"));

  EXPECT_TRUE(a->equals(a.get()));
  EXPECT_TRUE(a->equals(b.get()));
  EXPECT_FALSE(a->equals(lower.get()));
  EXPECT_FALSE(a->equals(notALocale.get()));
  EXPECT_FALSE(a->equals(nullptr));
}

TEST(LocaleTest, CompareToOrdersByNameAndRefusesOtherObjects) {
  Reference<Locale> de(new Locale(u"de_DE"));
  Reference<Locale> en(new Locale(u"en_US"));
  Reference<Locale> alsoEn(new Locale(u"en_US.SJIS"));
  Reference<String> notALocale(new String(u"en_US"));

  EXPECT_EQ(en->compareTo(en.get()), 0);
  // The encoding is dropped on construction, so both names are en_US and compare as 0.
  EXPECT_EQ(en->compareTo(alsoEn.get()), 0);
  // Just the sign is checked for names that differ; the size of the result is not relied on.
  EXPECT_LT(de->compareTo(en.get()), 0);
  EXPECT_GT(en->compareTo(de.get()), 0);
  EXPECT_THROW(en->compareTo(notALocale.get()), vq::CastFailedException);
  EXPECT_THROW(en->compareTo(nullptr), vq::CastFailedException);
}

TEST(LocaleTest, InterfaceGivesEveryPartIntoTheCallersBuffer) {
  Reference<Locale> locale(new Locale(u"de_DE.UTF-8@euro"));
  Reference<IVQLocale> face;
  ASSERT_EQ(locale->QueryInterface(IID_IVQLocale, face.putVoid()), S_OK);

  // Pointers to interface members let one loop call the getters through IVQLocale, as another
  // module would.
  struct Part {
    HRESULT (IVQLocale::*get)(IVQCharBuffer*);
    const char16_t* expected;
  };
  for (const Part& part : {Part{&IVQLocale::GetLanguage, u"de"}, Part{&IVQLocale::GetCountry, u"DE"},
                           Part{&IVQLocale::GetVariant, u"euro"}, Part{&IVQLocale::GetName, u"de_DE@euro"}}) {
    // The old text must be gone afterwards, which shows that the copy replaces the buffer's
    // content and does not append to it.
    String out(u"old text");
    EXPECT_EQ((face.get()->*part.get)(&out), S_OK);
    EXPECT_EQ(text(out), part.expected);
    EXPECT_EQ((face.get()->*part.get)(nullptr), E_POINTER);
  }
}

TEST(LocaleTest, ReservedOperationsAnswerFailAndWriteNothing) {
  Reference<Locale> locale(new Locale(u"ja_JP"));
  IVQLocale* face = locale.get();
  String out(u"untouched");
  EXPECT_EQ(face->Reserved1(&out), E_FAIL);
  EXPECT_EQ(face->Reserved1In(face, &out), E_FAIL);
  EXPECT_EQ(face->Reserved2(&out), E_FAIL);
  EXPECT_EQ(face->Reserved2In(face, &out), E_FAIL);
  EXPECT_EQ(face->Reserved3(&out), E_FAIL);
  // Null arguments get the same answer, because the reserved operations use none of their
  // parameters.
  EXPECT_EQ(face->Reserved3In(nullptr, &out), E_FAIL);
  EXPECT_EQ(face->Reserved4(nullptr), E_FAIL);
  EXPECT_EQ(face->Reserved4In(nullptr, nullptr), E_FAIL);
  EXPECT_EQ(text(out), u"untouched");
}

TEST(LocaleTest, AnswersComparableAndUnknownThroughItsMap) {
  Reference<Locale> locale(new Locale(u"ja_JP"));
  Reference<IVQComparable> comparable;
  // Locale's own map lists just IVQLocale, so this answer comes through the row that chains to the
  // map of vq::Object.
  EXPECT_EQ(locale->QueryInterface(IID_IVQComparable, comparable.putVoid()), S_OK);
  Reference<IVQUnknown> unknown;
  EXPECT_EQ(locale->QueryInterface(IID_IVQUnknown, unknown.putVoid()), S_OK);
  // A locale has two IVQUnknown bases, one through ComObject and one through IVQLocale, so a
  // direct cast would be ambiguous. COM identity requires one fixed pointer for this interface,
  // and here it is the one on the ComObject side.
  EXPECT_EQ(unknown.get(), static_cast<IVQUnknown*>(static_cast<vq::ComObject*>(locale.get())));
}

// A null variable means that the case sets nothing and expects the default.
struct DefaultCase {
  const char* variable;
  const char* value;
  const char16_t* expected;
};

void PrintTo(const DefaultCase& c, std::ostream* os) {
  *os << (c.variable ? c.variable : "nothing") << "=" << (c.value ? c.value : "");
}

class DefaultLocaleTest : public ::testing::TestWithParam<DefaultCase> {
 protected:
  // As a fixture member it is built before the test body calls setenv and destroyed after it. The
  // case that sets nothing relies on no locale variable from the surrounding shell being seen.
  LocaleVariables m_variables;
};

TEST_P(DefaultLocaleTest, FollowsTheEnvironment) {
  const DefaultCase& c = GetParam();
  if (c.variable) setenv(c.variable, c.value, 1);
  Reference<Locale> locale = Locale::getDefault();
  // Stops the test here on a null reference, before the next line would use it.
  ASSERT_TRUE(locale);
  // The text has been through the Locale constructor, so de_DE.UTF-8@euro is expected as
  // de_DE@euro.
  EXPECT_EQ(text(locale->toString()), c.expected);
}

// Japanese is selected by the variable alone, whether or not the machine has that
// locale generated.
INSTANTIATE_TEST_SUITE_P(Environment, DefaultLocaleTest,
                         ::testing::Values(DefaultCase{nullptr, nullptr, u"en_US"},
                                           DefaultCase{"LANG", "ja_JP.UTF-8", u"ja_JP"},
                                           DefaultCase{"LANG", "C.UTF-8", u"en_US"},
                                           DefaultCase{"LANG", "POSIX", u"en_US"},
                                           DefaultCase{"LC_MESSAGES", "de_DE.UTF-8@euro", u"de_DE@euro"},
                                           DefaultCase{"LC_ALL", "fr_CA", u"fr_CA"}));

}  // namespace

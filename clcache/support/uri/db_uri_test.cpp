// Database URIs through the flat functions of both classes: the grammar table, the
// query rules, unescaping (strict and lenient), escaping, the password replacement,
// the buffer rules of the getters, the masked text for logs, a property test of
// reparsing and a canary that no diagnostic path shows a password.
#include "clcache/support/uri/db_uri.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "classlib/exception.h"
#include "classlib/exceptions.h"
#include "classlib/text/charset/charset_exceptions.h"
#include "classlib/testing/library_environment.h"
#include "clcache/support/uri/testing/uri_key_fixture.h"
#include "clcache/support/uri/uri_grammar.h"
#include "clcache/support/uri/uri_password_codec.h"
#include "clcache/support/uri/uri_text_for_log.h"

namespace {

const auto* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

constexpr HRESULT kAbsent = static_cast<HRESULT>(0x805503E9);
constexpr HRESULT kTooSmall = static_cast<HRESULT>(0x80004009);
constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005);

using Parts = std::map<int32_t, std::u16string>;  // the present parts and their texts

std::string narrow(const std::u16string& text) {
  vq::String s(text.data(), static_cast<int32_t>(text.size()));
  return s.getBytes(u"UTF-8");
}

// Every part 0-16 of a URI through a getter of the given flat form; the parse status.
template <class Uri, class Parse, class Get>
HRESULT partsOf(const std::string& text, Parse parse, Get get, Parts* parts) {
  Uri* uri = nullptr;
  const HRESULT status = parse(text.c_str(), u"UTF-8", &uri);
  if (status < 0) return status;
  for (int32_t part = 0; part <= 16; ++part) {
    int32_t count = 0;
    const HRESULT sized = get(uri, part, nullptr, &count);
    if (sized == kAbsent) continue;
    if (sized < 0) {
      (*parts)[part] = u"<failed>";  // a malformed escape
      continue;
    }
    std::u16string buffer(static_cast<size_t>(count), u'#');
    EXPECT_EQ(get(uri, part, buffer.data(), &count), 0);
    buffer.resize(static_cast<size_t>(count - 1));
    (*parts)[part] = buffer;
  }
  DbUriRelease(uri);
  return 0;
}

HRESULT parts1(const std::string& text, Parts* parts) {
  return partsOf<DBURI::CUri1>(text, DbUriParse, DbUriGetPartW, parts);
}
HRESULT parts2(const std::string& text, Parts* parts) {
  return partsOf<DBURI::CUri>(text, DbUri2Parse, DbUri2GetPartW, parts);
}

class DbUriTest : public uri_testing::UriKeyTest {};

TEST_F(DbUriTest, GrammarTableThroughBothClasses) {
  struct Case {
    const char* text;
    Parts parts;  // exactly the present parts
  };
  const Case cases[] = {
      {"tvrn://user:pw@srv:3351/db?table=T1&FILE=c%3A%5Cd%5Cx.dat",
       {{0, u"tvrn"}, {2, u"user:pw@srv:3351"}, {3, u"srv"}, {4, u"user"}, {5, u"3351"}, {6, u"db"},
        {8, u"db"}, {9, u"T1"}, {10, u"c:\\d\\x.dat"}}},
      {"tvrn:", {{0, u"tvrn"}, {1, u""}}},
      {"tvrn:db?table=x", {{0, u"tvrn"}, {1, u"db?table=x"}}},
      {"tvrn://srv", {{0, u"tvrn"}, {1, u"//srv"}, {2, u"srv"}, {3, u"srv"}}},
      {"tvrn://srv?x=1", {{0, u"tvrn"}, {1, u"//srv?x=1"}, {2, u"srv"}, {3, u"srv"}, {7, u"x=1"}}},
      {"tvrn://[fe80::1]:99/db",
       {{0, u"tvrn"}, {1, u"//[fe80::1]:99/db"}, {2, u"[fe80::1]:99"}, {3, u"[fe80::1]"}, {5, u"99"}, {6, u"db"}, {8, u"db"}}},
      {"tvrn://srv/db", {{0, u"tvrn"}, {1, u"//srv/db"}, {2, u"srv"}, {3, u"srv"}, {6, u"db"}, {8, u"db"}}},
      {"tvrn://u@/", {{0, u"tvrn"}, {1, u"//u@/"}, {2, u"u@"}, {4, u"u"}, {6, u""}, {8, u""}}},
      {"tvrn:/db?TABLE=X", {{0, u"tvrn"}, {6, u"db"}, {8, u"db"}, {9, u"X"}}},
      {"/p?appid=%41&oemid=%C3%A9&prompt=1&dbfile=f",
       {{6, u"p"}, {8, u"p"}, {13, u"\u00e9"}, {14, u"A"}, {16, u"1"}, {12, u"f"}}},
      {"x:/d?v=%F0%9F%98%80", {{0, u"x"}, {6, u"d"}, {8, u"d"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Parts one, two;
    ASSERT_EQ(parts1(c.text, &one), 0);
    ASSERT_EQ(parts2(c.text, &two), 0);
    for (Parts* got : {&one, &two}) {
      for (const auto& [part, text] : c.parts) {
        ASSERT_TRUE(got->count(part)) << "part " << part;
        EXPECT_EQ((*got)[part], text) << "part " << part;
      }
      for (const auto& [part, text] : *got) {
        EXPECT_TRUE(part == 1 || part == 7 || c.parts.count(part)) << "unexpected part " << part;
      }
    }
  }
  // A supplementary character decodes to a surrogate pair in both classes.
  Parts one, two;
  ASSERT_EQ(parts1("x:/d?table=%F0%9F%98%80", &one), 0);
  ASSERT_EQ(parts2("x:/d?table=%F0%9F%98%80", &two), 0);
  EXPECT_EQ(one[9], u"\U0001F600");
  EXPECT_EQ(two[9], u"\U0001F600");
  EXPECT_EQ(one[9], std::u16string({char16_t(0xD83D), char16_t(0xDE00)}));
}

TEST_F(DbUriTest, ParseFailuresLeaveTheOutPointerUntouched) {
  for (const char* text : {"tvrn://srv:abc/db", "tvrn://srv?file=C:/x", "tvrn://srv:/db", "tvrn://s:99999999999/d"}) {
    SCOPED_TRACE(text);
    auto* const marker = reinterpret_cast<DBURI::CUri1*>(0x1);
    DBURI::CUri1* uri = marker;
    EXPECT_EQ(DbUriParse(text, nullptr, &uri), kFail);
    EXPECT_EQ(uri, marker);
    auto* const marker2 = reinterpret_cast<DBURI::CUri*>(0x1);
    DBURI::CUri* uri2 = marker2;
    EXPECT_EQ(DbUri2Parse(text, nullptr, &uri2), kFail);
    EXPECT_EQ(uri2, marker2);
  }
}

// The "//" of an empty authority is kept, so the port and a path beginning with "/"
// survive the whole text.
TEST_F(DbUriTest, WholeTextKeepsAnEmptyAuthority) {
  for (const char* text : {"tvrn://:5/d", "tvrn:////x?a=1", "tvrn://", "tvrn://?x=1", "tvrn://u:p@h:1/p?q=1", "x?y=1"}) {
    SCOPED_TRACE(text);
    DBURI::CUri* uri = nullptr;
    ASSERT_EQ(DbUri2Parse(text, nullptr, &uri), 0);
    char whole[64];
    int32_t count = sizeof whole;
    ASSERT_EQ(DbUri2GetText(uri, whole, &count, nullptr), 0);
    DbUriRelease(uri);
    if (std::string(text) == "x?y=1") {
      EXPECT_STREQ(whole, "/x?y=1");  // a path without scheme gains its "/"
    } else {
      EXPECT_STREQ(whole, text);
    }
  }
}

TEST(QueryKeyTest, KeysMatchWithoutCaseAndTheComparatorWantsAKeyFirst) {
  vq::Reference<DBURI::QueryKey> upper(new DBURI::QueryKey(vq::String(u"TaBLE")));
  vq::Reference<DBURI::QueryKey> lower(new DBURI::QueryKey(vq::String(u"table")));
  vq::Reference<vq::String> plain(new vq::String(u"TABLE"));
  EXPECT_TRUE(upper->equals(lower.get()));
  EXPECT_TRUE(upper->equals(plain.get()));
  EXPECT_EQ(upper->compareTo(lower.get()), 0);
  EXPECT_EQ(upper->hashCode(), lower->hashCode());
  EXPECT_EQ(std::u16string(upper->getData()), u"TaBLE");  // the text stays as given

  vq::Reference<DBURI::QueryKeyComparator> comparator(new DBURI::QueryKeyComparator);
  int32_t result = 7;
  auto element = [](const vq::Object* o) { return vq::collections::pcom::asElement(o); };
  EXPECT_EQ(comparator->Compare(element(upper.get()), element(plain.get()), &result), 0);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(comparator->Compare(element(plain.get()), element(upper.get()), &result), kFail);  // a plain string first
  EXPECT_THROW(comparator->compare(vq::Reference<vq::Object>(plain.get()), vq::Reference<vq::Object>(upper.get())),
               vq::CastFailedException);
  vq::Reference<DBURI::QueryKeyComparator> other(new DBURI::QueryKeyComparator);
  vq::Reference<vq::util::Comparator> base(new vq::util::Comparator);
  EXPECT_TRUE(comparator->equals(other.get()));
  EXPECT_FALSE(comparator->equals(base.get()));
  EXPECT_THROW(comparator->clone(), vq::CloneNotSupportedException);
}

TEST_F(DbUriTest, QueryPiecesAndCaseBlindKeys) {
  DBURI::CUri1* one = nullptr;
  DBURI::CUri* two = nullptr;
  ASSERT_EQ(DbUriParse("tvrn://s/d?a&&b=&", nullptr, &one), 0);
  ASSERT_EQ(DbUri2Parse("tvrn://s/d?a&&b=&", nullptr, &two), 0);
  std::map<std::u16string, std::u16string> entries1, entries2;
  one->forEachQuery([&](auto k, auto v) { entries1[std::u16string(k)] = std::u16string(v); });
  two->forEachQuery([&](auto k, auto v) { entries2[std::u16string(k)] = std::u16string(v); });
  const std::map<std::u16string, std::u16string> expected = {{u"a", u"a"}, {u"", u""}, {u"b", u""}};
  EXPECT_EQ(entries1, expected);
  EXPECT_EQ(entries2, expected);
  EXPECT_TRUE(one->containsKey(u"A"));
  EXPECT_TRUE(two->containsKey(u"A"));
  one->remove(u"a");
  one->remove(u"B");
  EXPECT_TRUE(one->has(DBURI::grammar::kQuery));
  one->remove(u"");
  EXPECT_FALSE(one->has(DBURI::grammar::kQuery));
  DbUriRelease(one);
  DbUriRelease(two);
}

TEST_F(DbUriTest, StrictUnescapeOfTheLightClassAndLenientOneOfTheOther) {
  struct Case {
    const char* value;
    const char16_t* strict;  // null: fails
    const char* failure;     // the strict failure's description ("" for E_FAIL)
  };
  const Case cases[] = {
      {"%41", u"A", nullptr},
      {"%C3%A9", u"\u00e9", nullptr},
      {"%A9", nullptr, "Invalid UTF-8 byte sequence"},
      {"%C0%80", nullptr, "Invalid UTF-8 byte sequence"},
      {"x.dat%C0%80.evil", nullptr, "Invalid UTF-8 byte sequence"},
      {"%FF", nullptr, "Invalid UTF-8 byte sequence"},
      {"%E9", nullptr, ""},
      {"%E9x", nullptr, ""},
      {"%4", nullptr, ""},
      {"%zz", nullptr, ""},
      {"%ED%A0%80", nullptr, "Invalid byte sequence (decoded chars in surrogate range)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const std::u16string text(c.value, c.value + std::strlen(c.value));
    if (c.strict) {
      EXPECT_EQ(DBURI::grammar::unescapeStrict(text), c.strict);
      continue;
    }
    try {
      DBURI::grammar::unescapeStrict(text);
      ADD_FAILURE() << "no failure";
    } catch (const vq::text::charset::InvalidCharacterException& e) {
      EXPECT_EQ(narrow(std::u16string(e.getDescription().getData())), c.failure);
    } catch (const vq::Exception& e) {
      EXPECT_STREQ(c.failure, "");
      EXPECT_EQ(e.getResult(), kFail);
    }
  }
  // The getter of the light class fails; the other one decodes leniently.
  DBURI::CUri1* one = nullptr;
  DBURI::CUri* two = nullptr;
  ASSERT_EQ(DbUriParse("tvrn://s/d?file=x.dat%C0%80.evil", nullptr, &one), 0);
  ASSERT_EQ(DbUri2Parse("tvrn://s/d?file=x.dat%C0%80.evil", nullptr, &two), 0);
  int32_t count = 0;
  EXPECT_EQ(DbUriGetPartW(one, 10, nullptr, &count), kFail);
  char16_t buffer[64];
  count = 64;
  ASSERT_EQ(DbUri2GetPartW(two, 10, buffer, &count), 0);
  EXPECT_EQ(std::u16string(buffer).find(u'\0'), std::u16string::npos);
  EXPECT_NE(std::u16string(buffer), u"x.dat");
  DbUriRelease(one);
  DbUriRelease(two);
  EXPECT_THROW(DBURI::grammar::unescapeLenient(u"ab%4"), vq::Exception);
}

TEST_F(DbUriTest, EscapeAsAQueryComponent) {
  using DBURI::grammar::escape;
  EXPECT_EQ(escape(u"a b&c=d/\u00e9", true, true), u"a%20b%26c%3Dd%2F%c3%a9");
  EXPECT_EQ(escape(u"a b&c=d/\u00e9", true, false), u"a%20b%26c%3Dd%2F%c3%a9");
  EXPECT_EQ(escape(u"~", true, true), u"~");
  EXPECT_EQ(escape(u"\x7f", true, true), u"%7F");
  EXPECT_EQ(escape(u"\"\\`#%<>[]^{|}", false, true), u"%22%5C%60%23%25%3C%3E%5B%5D%5E%7B%7C%7D");
  EXPECT_EQ(escape(u"$&+,/:;=?@", false, true), u"$&+,/:;=?@");
  EXPECT_EQ(escape(u"\U0001F600", true, true), u"%f0%9f%98%80");
  EXPECT_EQ(escape(u"\U0001F600", true, false), u"%ef%bf%bd%ef%bf%bd");

  DBURI::CUri* uri = nullptr;
  ASSERT_EQ(DbUri2Parse("tvrn://s/d?pwd=secret", nullptr, &uri), 0);
  ASSERT_EQ(DbUri2SetQueryValue(uri, u"EPWD", u"NOTSHOWN"), 0);
  char text[128];
  int32_t count = sizeof text;
  ASSERT_EQ(DbUri2GetText(uri, text, &count, nullptr), 0);
  EXPECT_EQ(std::string(text), "tvrn://s/d?epwd=NOTSHOWN");
  ASSERT_EQ(DbUri2SetQueryValue(uri, u"a b", u"c&d"), 0);
  count = sizeof text;
  ASSERT_EQ(DbUri2GetText(uri, text, &count, nullptr), 0);
  EXPECT_NE(std::string(text).find("a%20b=c%26d"), std::string::npos);
  DbUriRelease(uri);
}

TEST_F(DbUriTest, PlainPasswordBecomesEpwdInBothClasses) {
  DBURI::CUri1* one = nullptr;
  DBURI::CUri* two = nullptr;
  ASSERT_EQ(DbUriParse("tvrn://s/d?PWD=s%65cret", nullptr, &one), 0);
  ASSERT_EQ(DbUri2Parse("tvrn://s/d?PWD=s%65cret", nullptr, &two), 0);
  for (const char16_t* key : {u"pwd", u"PWD", u"Pwd"}) {
    EXPECT_FALSE(one->containsKey(key));
    EXPECT_FALSE(two->containsKey(key));
  }
  vq::Str1 epwd;
  ASSERT_TRUE(one->get(u"EPWD", epwd));
  EXPECT_EQ(std::u16string(epwd.getData(), epwd.getLength()), u"REHRURV7QTESK");
  ASSERT_TRUE(two->get(u"epwd"));
  EXPECT_EQ(std::u16string(two->get(u"epwd")->getData()), u"REHRURV7QTESK");
  char16_t buffer[16];
  int32_t count = 16;
  ASSERT_EQ(DbUriGetPartW(one, 11, buffer, &count), 0);
  EXPECT_EQ(std::u16string(buffer), u"secret");
  count = 16;
  ASSERT_EQ(DbUri2GetPartW(two, 11, buffer, &count), 0);
  EXPECT_EQ(std::u16string(buffer), u"secret");
  EXPECT_NE(narrow(std::u16string(UriTextForLog(*one).getData())).find("epwd=NOTSHOWN"), std::string::npos);
  EXPECT_NE(narrow(std::u16string(UriTextForLog(*two).getData())).find("epwd=NOTSHOWN"), std::string::npos);
  // A broken epwd: the light class answers a fixed text, the other one fails.
  ASSERT_EQ(DbUri2SetQueryValue(two, u"epwd", u"AAAA"), 0);
  count = 16;
  EXPECT_EQ(DbUri2GetPartW(two, 11, buffer, &count), kFail);
  one->put(u"epwd", u"AAAA", true);
  count = 32;
  char16_t longer[32];
  ASSERT_EQ(DbUriGetPartW(one, 11, longer, &count), 0);
  EXPECT_EQ(std::u16string(longer), u"DECRYPTION_ERROR");
  DbUriRelease(one);
  DbUriRelease(two);

  ASSERT_EQ(DbUriParse("tvrn://s/d?table=x", nullptr, &one), 0);
  count = 16;
  EXPECT_EQ(DbUriGetPartW(one, 11, buffer, &count), kAbsent);
  EXPECT_EQ(count, 16);
  DbUriRelease(one);
}

TEST_F(DbUriTest, WideGetterWritesOnlyWhatFitsWithItsTerminator) {
  DBURI::CUri1* one = nullptr;
  DBURI::CUri* two = nullptr;
  ASSERT_EQ(DbUriParse("tvrn://s/d?table=T1", nullptr, &one), 0);
  ASSERT_EQ(DbUri2Parse("tvrn://s/d?table=T1", nullptr, &two), 0);
  auto check = [](auto get, auto* uri) {
    int32_t count = 99;
    EXPECT_EQ(get(uri, 9, nullptr, &count), 0);
    EXPECT_EQ(count, 3);
    char16_t buffer[4] = {u'#', u'#', u'#', u'#'};
    count = 3;
    EXPECT_EQ(get(uri, 9, buffer, &count), 0);
    EXPECT_EQ(std::u16string(buffer, 4), std::u16string(u"T1\0#", 4));
    char16_t guarded[4] = {u'#', u'#', u'#', u'#'};
    count = 2;
    EXPECT_EQ(get(uri, 9, guarded, &count), kTooSmall);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(std::u16string(guarded, 4), u"####");
    count = 7;
    EXPECT_EQ(get(uri, 15, guarded, &count), kAbsent);
    EXPECT_EQ(count, 7);
  };
  check(DbUriGetPartW, one);
  check(DbUri2GetPartW, two);
  DbUriRelease(one);
  DbUriRelease(two);
}

TEST_F(DbUriTest, NarrowGettersConvertAndMeasure) {
  DBURI::CUri1* one = nullptr;
  DBURI::CUri* two = nullptr;
  ASSERT_EQ(DbUriParse("tvrn://s/d?table=%C3%A9", nullptr, &one), 0);
  ASSERT_EQ(DbUri2Parse("tvrn://s/d?table=%C3%A9", nullptr, &two), 0);
  char buffer[4] = {'#', '#', '#', '#'};
  int32_t count = 3;
  ASSERT_EQ(DbUriGetPartA(one, 9, buffer, &count, u"UTF-8"), 0);
  EXPECT_EQ(std::string(buffer, 4), std::string("\xC3\xA9\0#", 4));
  EXPECT_EQ(count, 3);
  count = 2;
  EXPECT_EQ(DbUriGetPartA(one, 9, buffer, &count, u"UTF-8"), kTooSmall);
  EXPECT_EQ(count, 3);
  count = 0;
  EXPECT_EQ(DbUriGetPartA(one, 9, nullptr, &count, u"UTF-8"), 0);
  EXPECT_EQ(count, 3);
  count = 2;
  EXPECT_EQ(DbUriGetPartA(one, 9, buffer, &count, u"ISO-8859-1"), 0);
  EXPECT_EQ(std::string(buffer, 2), std::string("\xE9\0", 2));

  char guarded[4] = {'#', '#', '#', '#'};
  count = 2;
  EXPECT_EQ(DbUri2GetPartA(two, 9, guarded, &count, u"UTF-8"), kTooSmall);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(std::string(guarded, 4), "####");
  count = 3;
  ASSERT_EQ(DbUri2GetPartA(two, 9, guarded, &count, u"UTF-8"), 0);
  EXPECT_EQ(std::string(guarded, 4), std::string("\xC3\xA9\0#", 4));
  count = 3;
  EXPECT_EQ(DbUri2GetPartA(two, 10, guarded, &count, u"UTF-8"), kAbsent);
  DbUriRelease(one);
  DbUriRelease(two);
}

TEST_F(DbUriTest, TextForLogHidesTheUserPasswordAndHiddenValues) {
  DBURI::CUri1* one = nullptr;
  DBURI::CUri* two = nullptr;
  const char* text = "tvrn://user:pw@srv:3351/db?table=T1&prompt=yes";
  ASSERT_EQ(DbUriParse(text, nullptr, &one), 0);
  ASSERT_EQ(DbUri2Parse(text, nullptr, &two), 0);
  for (const std::string& shown :
       {narrow(std::u16string(UriTextForLog(*one).getData())), narrow(std::u16string(UriTextForLog(*two).getData()))}) {
    EXPECT_EQ(shown.rfind("tvrn://user:NOTSHOWN@srv:3351/db?", 0), 0u) << shown;
    EXPECT_NE(shown.find("prompt=NOTSHOWN"), std::string::npos);
    EXPECT_NE(shown.find("table=T1"), std::string::npos);
    EXPECT_EQ(shown.find(":pw@"), std::string::npos);
  }
  DbUriRelease(one);
  DbUriRelease(two);
}

// Texts over the URI metacharacters: nothing crashes, and every text that parses
// reparses from its whole text to the same parts.
TEST_F(DbUriTest, PropertyReparsingTheWholeTextGivesTheSameParts) {
  const std::string alphabet = ":/?#[]@!$&'()*+,;=%-._~aZ09 \xC3\xA9";
  std::mt19937 random(59);
  int parsed = 0;
  for (int round = 0; round < 10000; ++round) {
    std::string text;
    const size_t length = random() % 301;
    for (size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    if (random() % 2) text = "tvrn://" + text;
    Parts one;
    parts1(text, &one);
    DBURI::CUri* uri = nullptr;
    if (DbUri2Parse(text.c_str(), u"UTF-8", &uri) < 0) continue;
    ++parsed;
    int32_t count = 0;
    ASSERT_EQ(DbUri2GetText(uri, nullptr, &count, u"UTF-8"), 0);
    std::string whole(static_cast<size_t>(count), '\0');
    ASSERT_EQ(DbUri2GetText(uri, whole.data(), &count, u"UTF-8"), 0);
    whole.resize(static_cast<size_t>(count - 1));
    DbUriRelease(uri);
    Parts first, again;
    ASSERT_EQ(parts2(text, &first), 0);
    ASSERT_EQ(parts2(whole, &again), 0) << text << " -> " << whole;
    first.erase(1);  // the query's order may differ
    again.erase(1);
    first.erase(7);
    again.erase(7);
    ASSERT_EQ(first, again) << text << " -> " << whole;
  }
  EXPECT_GT(parsed, 1000);
}

TEST_F(DbUriTest, CanaryNoDiagnosticPathShowsThePasswords) {
  const char* text = "tvrn://u:Zq7pw@s/d?pwd=Zq7secret";
  vq::Str1 plain, epwd;
  plain.copy(u"Zq7secret");
  ASSERT_EQ(EncryptUriPassword(epwd, plain), 0);
  const std::string epwdText = narrow(std::u16string(epwd.getData(), epwd.getLength()));
  std::vector<std::string> shown;
  DBURI::CUri1* one = nullptr;
  DBURI::CUri* two = nullptr;
  ASSERT_EQ(DbUriParse(text, nullptr, &one), 0);
  ASSERT_EQ(DbUri2Parse(text, nullptr, &two), 0);
  shown.push_back(narrow(std::u16string(UriTextForLog(*one).getData())));
  shown.push_back(narrow(std::u16string(UriTextForLog(*two).getData())));
  // Failures of every kind carry fixed texts only.
  for (const char* bad : {"tvrn://u:Zq7pw@s:Zq7/d?pwd=Zq7secret", "tvrn://u:Zq7pw@s/d?pwd=Zq7secret%C0%80",
                          "tvrn://u:Zq7pw@s/d?pwd=Zq7secret%E9"}) {
    for (auto parse : {+[](const char* t) {
                         DBURI::CUri1* u = nullptr;
                         return DbUriParse(t, nullptr, &u);
                       }}) {
      EXPECT_LT(parse(bad), 0);
    }
    try {
      DBURI::CUri1 uri;
      vq::Str1 wide;
      wide.appendA(bad, -1, nullptr);
      uri.parse(wide);
      uri.replacePassword();
      uri.getPart(11);
    } catch (const vq::Exception& e) {
      shown.push_back(narrow(std::u16string(e.getDescription().getData())));
    }
  }
  try {
    DecryptUriPasswordText(vq::String(u"Zq7secretZq7secret"));
  } catch (const vq::Exception& e) {
    shown.push_back(narrow(std::u16string(e.getDescription().getData())));
  }
  shown.insert(shown.end(), uri_testing::g_recorded.begin(), uri_testing::g_recorded.end());
  for (const std::string& s : shown) {
    SCOPED_TRACE(s);
    EXPECT_EQ(s.find("Zq7pw"), std::string::npos);
    EXPECT_EQ(s.find("Zq7secret"), std::string::npos);
    EXPECT_EQ(s.find(epwdText), std::string::npos);
    EXPECT_EQ(s.find("000102030405"), std::string::npos);
  }
  DbUriRelease(one);
  DbUriRelease(two);
}

}  // namespace

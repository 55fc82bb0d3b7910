/*
 * Compares the answers of a registered message set with the rows a test expects. bundleFor finds
 * the bundle and checks its locale, keysOf and textOf reduce it to sorted keys and UTF-8 texts,
 * and scan picks out the parts a translation has to keep. The expect functions build on these and
 * return early on a null bundle, which they would otherwise dereference. A class library exception
 * becomes a test failure or a bracketed text, so one missing key does not end the loop over the
 * others.
 */
#include "bundles/common/testing/message_texts.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "classlib/exception.h"
#include "classlib/i18n/locale.h"
#include "classlib/string.h"
#include "classlib/testing/string_text.h"
#include "platform/win32/utf.h"

namespace vq::bundles::testing {

std::string lines(std::initializer_list<const char*> parts) {
  std::string joined;
  // A flag decides on the separator because joined may still be empty after the first part: {"",
  // "a"} has to give a line feed followed by "a".
  bool first = true;
  for (const char* part : parts) {
    if (!first) joined += '\n';
    joined += part;
    first = false;
  }
  return joined;
}

Reference<i18n::StringBundle> bundleFor(const char16_t* set, const char16_t* locale) {
  Reference<i18n::Locale> asked(new i18n::Locale(locale));
  Reference<i18n::StringBundle> bundle;
  try {
    bundle = i18n::StringBundle::getBundle(String(set), asked.get());
  } catch (const Exception& e) {
    ADD_FAILURE() << "no bundle: " << vqwin::to_utf8_replacing(vq::testing::text(e.getDescription()));
    return nullptr;
  }
  // A bundle without a locale is refused as well, and that test has to come first because toString
  // is called on the locale.
  if (!bundle->getLocale() || vq::testing::text(bundle->getLocale()->toString()) != locale) {
    ADD_FAILURE() << "the bundle found is not the one of the locale asked for";
    return nullptr;
  }
  return bundle;
}

std::vector<std::u16string> keysOf(const i18n::StringBundle& bundle) {
  std::vector<std::u16string> keys;
  Reference<collections::Collection<String>> listed = bundle.getKeys();
  for (auto it = listed->createConstIterator(); it.hasNext();) keys.push_back(vq::testing::text(*it.next()));
  // Sorting takes the listing order out of the comparison but keeps duplicates, so a key listed
  // twice differs from rows that name it once.
  std::sort(keys.begin(), keys.end());
  return keys;
}

std::vector<std::u16string> keysOf(const std::vector<ExpectedText>& rows) {
  std::vector<std::u16string> keys;
  for (const ExpectedText& row : rows) keys.emplace_back(row.key);
  std::sort(keys.begin(), keys.end());
  return keys;
}

std::string textOf(const i18n::StringBundle& bundle, const char16_t* key) {
  try {
    return vqwin::to_utf8_replacing(vq::testing::text(bundle.getString(String(key))));
  } catch (const Exception& e) {
    // The angle brackets set an exception apart from a real text: expectNotFound compares with
    // them, and expectTranslation takes a leading '<' as a failed look-up.
    return "<" + vqwin::to_utf8_replacing(vq::testing::text(e.getDescription())) + ">";
  }
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The placeholders "{n}" (`placeholders` true) or the digit runs outside them.
std::vector<std::string> scan(const std::string& text, bool placeholders) {
  std::vector<std::string> found;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '{') {
      size_t end = i + 1;
      while (end < text.size() && isDigit(text[end])) ++end;
      // At least one digit and a closing brace are needed. For "{}", "{x}" or "{1" only the brace
      // is skipped, so the 1 of "{1" then counts as a number.
      if (end > i + 1 && end < text.size() && text[end] == '}') {
        if (placeholders) found.push_back(text.substr(i, end + 1 - i));
        // Both modes jump over the placeholder, so its digits are not taken for a number: "CB007
        // :{0}" gives "{0}" in one mode and "007" in the other.
        i = end + 1;
        continue;
      }
    }
    if (!placeholders && isDigit(text[i])) {
      size_t end = i;
      while (end < text.size() && isDigit(text[end])) ++end;
      found.push_back(text.substr(i, end - i));
      i = end;
      continue;
    }
    ++i;
  }
  // A translation may change the word order, so position is ignored, but a placeholder used twice
  // still has to occur twice.
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

std::vector<std::string> placeholdersOf(const std::string& text) { return scan(text, true); }

std::vector<std::string> numbersOf(const std::string& text) { return scan(text, false); }

void expectSet(const char16_t* set, const char16_t* locale, const std::vector<ExpectedText>& rows) {
  Reference<i18n::StringBundle> bundle = bundleFor(set, locale);
  ASSERT_TRUE(bundle);
  // Comparing the key lists catches surplus keys, which the loop over the rows would not notice.
  EXPECT_EQ(keysOf(*bundle), keysOf(rows));
  for (const ExpectedText& row : rows) {
    EXPECT_EQ(textOf(*bundle, row.key), row.text) << vqwin::to_utf8_replacing(row.key);
  }
}

void expectNotFound(const char16_t* set, std::initializer_list<const char16_t*> keys) {
  for (const char16_t* locale : {u"en_US", u"ja_JP"}) {
    SCOPED_TRACE(vqwin::to_utf8_replacing(locale));
    Reference<i18n::StringBundle> bundle = bundleFor(set, locale);
    ASSERT_TRUE(bundle);
    for (const char16_t* key : keys) {
      EXPECT_EQ(textOf(*bundle, key), "<Resource not found>") << vqwin::to_utf8_replacing(key);
    }
  }
}

void expectTranslation(const char16_t* set, const std::vector<ExpectedText>& english,
                       const std::vector<ExpectedText>& given, const std::vector<std::string>& latinNames) {
  Reference<i18n::StringBundle> bundle = bundleFor(set, u"ja_JP");
  ASSERT_TRUE(bundle);
  EXPECT_EQ(keysOf(*bundle), keysOf(english));
  for (const ExpectedText& row : english) {
    const std::string key = vqwin::to_utf8_replacing(row.key);
    const std::string text = textOf(*bundle, row.key);
    // Leaves the function on an empty text, since front() below needs at least one character.
    ASSERT_FALSE(text.empty()) << key;
    EXPECT_NE(text.front(), '<') << key << ": " << text;
    // In UTF-8 each byte of a non-ASCII character is 0x80 or above. The cast is needed because a
    // signed char would hold such bytes as negative values.
    EXPECT_TRUE(std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        << key << " is not translated: " << text;
    EXPECT_EQ(placeholdersOf(text), placeholdersOf(row.text)) << key << ": " << text;
    EXPECT_EQ(numbersOf(text), numbersOf(row.text)) << key << ": " << text;
    // Building a string from one key makes == compare characters; two plain pointers would compare
    // addresses.
    const bool fixed = std::any_of(given.begin(), given.end(),
                                   [&](const ExpectedText& g) { return std::u16string(g.key) == row.key; });
    for (const std::string& name : latinNames) {
      // A name is asked for only where the English text holds it, and rows of given are left to
      // the exact comparison below.
      if (!fixed && row.text.find(name) != std::string::npos) {
        EXPECT_NE(text.find(name), std::string::npos) << key << " lost \"" << name << "\": " << text;
      }
    }
  }
  for (const ExpectedText& row : given) {
    EXPECT_EQ(textOf(*bundle, row.key), row.text) << vqwin::to_utf8_replacing(row.key);
  }
}

}  // namespace vq::bundles::testing

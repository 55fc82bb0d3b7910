// The message set Vaultcore of libw64vcderb.so looked up through vq::i18n::StringBundle
// after registration in a fresh stand-in root: a text for every engine message number
// with as many placeholders as the message has arguments, one distinct display name
// for every setting number, and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bundles/common/testing/bundle_libraries.h"
#include "bundles/common/testing/message_texts.h"
#include "classlib/i18n/string_bundle.h"
#include "classlib/reference.h"
#include "classlib/testing/library_environment.h"

namespace vq::bundles::testing {
namespace {

// Initialised at namespace scope so that it is registered before RUN_ALL_TESTS starts, as
// googletest requires. Googletest owns the environment and deletes it, so the pointer must not be
// deleted here.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

// Message number -> number of arguments the engine passes.
const std::map<int, int> kMessages = {
    {104, 3}, {110, 3}, {115, 3}, {116, 3}, {125, 3}, {126, 3}, {127, 3}, {157, 1}, {185, 3}, {186, 3},
    {190, 3}, {191, 3}, {192, 3}, {193, 3}, {194, 3}, {195, 3}, {196, 3}, {197, 3}, {198, 3}, {200, 3},
    {201, 3}, {202, 3}, {215, 3}, {230, 3}, {231, 3}, {2000, 1}, {2001, 1}, {2005, 1}, {2008, 1}, {2010, 1},
    {2012, 1}, {2013, 1}, {2015, 1}, {2027, 1}, {2028, 1}, {2037, 0}, {2038, 0}, {2039, 2}, {2054, 1},
    {2083, 2}, {2110, 1}, {2111, 3}, {2113, 1}, {2116, 1}, {2117, 1}, {2118, 1}, {2119, 2}, {2120, 3},
    {2121, 2}, {2122, 1}, {2133, 1}, {2137, 3}, {5020, 0}, {5024, 2}, {5032, 1},
};

// These numbers must not overlap with those of kMessages: the exact key test joins both tables,
// and a shared number would be expected twice.
const int kSettings[] = {1003, 1005, 1007, 1008, 1010, 1011, 1012, 1013, 1014, 1015, 1016, 1018, 1019, 1021,
                         1023, 1024, 1025, 1026, 1027, 1028, 1029, 1030, 1031, 1032, 1033, 1100, 1104, 1105,
                         1201, 1202, 1203, 1206, 1207, 1208, 1209, 1302, 1307, 1350, 1351, 1400, 1401, 1402,
                         1403, 1404, 1405, 1420, 1430, 1440, 1442, 1443, 1444, 1445, 1450, 1451, 1465, 1802,
                         1803, 1804, 1809, 1810, 1812, 1813, 1815, 1816, 3001, 3002, 3006, 3007, 3009};

std::u16string keyOf(int n) {
  std::string digits = std::to_string(n);
  // Decimal digits are ASCII, so widening each char gives the same character in UTF-16:
  // keyOf(2000) is "VCDE_STR_2000".
  return u"VCDE_STR_" + std::u16string(digits.begin(), digits.end());
}

// A string literal cannot be a template argument for a const char* parameter, so the name needs an
// array with static storage.
constexpr char kLibrary[] = "libw64vcderb.so";
using VcdeRbTest = RegisteredLibraryTest<kLibrary>;

TEST_F(VcdeRbTest, EveryMessageHasATextTakingItsArguments) {
  Reference<i18n::StringBundle> bundle = bundleFor(u"Vaultcore", u"en_US");
  ASSERT_TRUE(bundle);
  for (auto [number, arguments] : kMessages) {
    SCOPED_TRACE(number);
    // The temporary string of keyOf lives until the end of this statement, so the pointer stays
    // valid during the call.
    std::string text = textOf(*bundle, keyOf(number).c_str());
    ASSERT_FALSE(text.empty());
    std::vector<std::string> expected;
    for (int i = 0; i < arguments; ++i) expected.push_back("{" + std::to_string(i) + "}");
    std::vector<std::string> found = placeholdersOf(text);
    // placeholdersOf returns a sorted list, which puts equal entries side by side as std::unique
    // needs. A text may therefore use {0} twice, but three arguments still demand exactly {0}, {1}
    // and {2}.
    found.erase(std::unique(found.begin(), found.end()), found.end());
    EXPECT_EQ(found, expected) << text;
  }
  EXPECT_EQ(textOf(*bundle, u"VCDE_STR_2000"), "Error- Thread WaitSubmitSem rc={0}");
}

TEST_F(VcdeRbTest, EverySettingHasItsOwnName) {
  Reference<i18n::StringBundle> bundle = bundleFor(u"Vaultcore", u"en_US");
  ASSERT_TRUE(bundle);
  std::set<std::string> names;
  for (int setting : kSettings) {
    std::string name = textOf(*bundle, keyOf(setting).c_str());
    EXPECT_FALSE(name.empty()) << setting;
    EXPECT_EQ(name.find('\\'), std::string::npos) << "a registry value name: " << name;
    // insert reports false when the name is already in the set, so the message names the later of
    // two settings that share a name.
    EXPECT_TRUE(names.insert(name).second) << setting << " repeats " << name;
  }
}

TEST_F(VcdeRbTest, TheSetHoldsExactlyTheseKeys) {
  Reference<i18n::StringBundle> bundle = bundleFor(u"Vaultcore", u"en_US");
  ASSERT_TRUE(bundle);
  std::vector<std::u16string> expected;
  for (auto [number, arguments] : kMessages) expected.push_back(keyOf(number));
  for (int setting : kSettings) expected.push_back(keyOf(setting));
  // keysOf sorts as text, not by number, so this list needs the same order: "VCDE_STR_1003" comes
  // before "VCDE_STR_104".
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(keysOf(*bundle), expected);
}

}  // namespace
}  // namespace vq::bundles::testing

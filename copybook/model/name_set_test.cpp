// NameSet against the walk it stands for: growth through many names, names equal
// without regard to case, non-ASCII names on either side, and taking out the name
// added last (what a table does when its list refuses the field).
#include "copybook/model/name_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classlib/string.h"
#include "classlib/testing/library_environment.h"

namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

using copybook::model::NameSet;

bool walkFinds(const std::vector<std::u16string>& names, const std::u16string& name) {
  for (const std::u16string& stored : names) {
    if (vq::String(stored.c_str()).equals(vq::String(name.c_str()), true)) return true;
  }
  return false;
}

TEST(NameSet, AnswersAsTheCaseBlindWalkThroughGrowth) {
  NameSet set;
  std::vector<std::u16string> added;
  for (int i = 0; i < 3000; ++i) {
    std::u16string name = u"Field_" + std::u16string(1, char16_t(u'A' + i % 26)) + std::u16string(i % 5, u'x');
    for (int n = i; n > 0; n /= 10) name += char16_t(u'0' + n % 10);
    if (i % 500 == 7) name += u"\u00E9";  // a few non-ASCII names among them
    EXPECT_TRUE(set.add(name));
    added.push_back(name);
  }
  const std::u16string probes[] = {u"FIELD_A", u"field_bx1", u"FIELD_CXX2", u"Field_H7\u00C9", u"field_h7\u00E9",
                                   u"FIELD_ZXXXX999", u"nothing", u"", u"\u212Aey"};
  for (const std::u16string& probe : probes) {
    EXPECT_EQ(set.contains(probe), walkFinds(added, probe)) << vq::String(probe.c_str()).getBytes();
  }
  for (const std::u16string& name : added) {
    std::u16string upper = name;
    for (char16_t& c : upper) {
      if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
    }
    ASSERT_TRUE(set.contains(upper)) << vq::String(upper.c_str()).getBytes();
  }
}

TEST(NameSet, AnAsciiNameTwiceIsAddedOnceAndTheLastAddCanBeTakenOut) {
  NameSet set;
  EXPECT_TRUE(set.add(u"Key"));
  EXPECT_FALSE(set.add(u"KEY"));
  EXPECT_TRUE(set.add(u"\u212Aey"));  // another name for the walk: kept apart
  EXPECT_TRUE(set.contains(u"kEY"));

  set.remove(u"\u212Aey");
  EXPECT_TRUE(set.contains(u"key"));
  EXPECT_EQ(set.contains(u"\u212AEY"), walkFinds({u"Key"}, u"\u212AEY"));

  for (int i = 0; i < 40; ++i) EXPECT_TRUE(set.add(u"N" + std::u16string(size_t(i + 1), u'n')));
  EXPECT_TRUE(set.add(u"LAST"));
  set.remove(u"LAST");
  EXPECT_FALSE(set.contains(u"last"));
  EXPECT_TRUE(set.add(u"last"));
  EXPECT_TRUE(set.contains(u"KEY"));
  for (int i = 0; i < 40; ++i) EXPECT_TRUE(set.contains(u"n" + std::u16string(size_t(i + 1), u'N')));
}

}  // namespace

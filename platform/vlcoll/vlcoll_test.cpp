// The library's four entries as the client cache calls them.
#include "platform/vlcoll/vlcoll.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Fills up to the 16 units ISROpen2 reads: "BINARY" gets ten blanks.
std::u16string padded(std::u16string name) {
  name.resize(16, u' ');
  return name;
}

int32_t compare(uintptr_t handle, std::string_view a, std::string_view b) {
  return ISRstrcmpEx(reinterpret_cast<const uint8_t*>(a.data()), uint32_t(a.size()),
                     reinterpret_cast<const uint8_t*>(b.data()), uint32_t(b.size()), handle, 0);
}

TEST(VlcollTest, OpensComparesAndCloses) {
  EXPECT_EQ(ISRInitVcde(nullptr, 7), 0);
  uintptr_t handle = 0;
  // The value, -1 here and 12 below, is only recorded and has no effect on the order.
  ASSERT_EQ(ISROpen2(padded(u"CASEFOLD").c_str(), -1, &handle), 0);
  EXPECT_EQ(compare(handle, "abc", "ABB"), 1);
  EXPECT_EQ(compare(handle, "abc", "ABD"), -1);
  EXPECT_EQ(compare(handle, "ABC", "abc"), -1);
  EXPECT_EQ(compare(handle, "abc", "ABCD"), -1);
  uintptr_t binary = 0;
  ASSERT_EQ(ISROpen2(padded(u"BINARY").c_str(), 12, &binary), 0);
  EXPECT_NE(binary, handle);
  // The opposite of the CASEFOLD answer above: unmapped, 'a' (0x61) comes after 'A' (0x41).
  EXPECT_EQ(compare(binary, "abc", "ABD"), 1);
  EXPECT_EQ(ISRClose(handle), 0);
  EXPECT_EQ(ISRClose(handle), -1) << "closed once";
  EXPECT_EQ(ISRClose(binary), 0);
}

TEST(VlcollTest, UnknownNamesAnswerMinusOne) {
  // A marker value: the last check shows that failed opens leave the caller's handle as it was.
  uintptr_t handle = 99;
  EXPECT_EQ(ISROpen2(padded(u"NOSUCH").c_str(), -1, &handle), -1);
  EXPECT_EQ(ISROpen2(padded(u"casefold").c_str(), -1, &handle), -1);
  // The last letter is above 0x7F, so this is refused before the name is looked up.
  EXPECT_EQ(ISROpen2(padded(u"CASEFOLD\u00e9").c_str(), -1, &handle), -1);
  EXPECT_EQ(ISROpen2(nullptr, -1, &handle), -1);
  EXPECT_EQ(handle, 99u);
}

}  // namespace

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "recmgr/rova_api.h"
#include "recmgr/status_codes.h"

namespace {

constexpr int32_t kUntouched = int32_t(0xDEADBEEF);

struct Info {
  int32_t result;
  std::vector<uint8_t> bytes;  // the buffer after the call
  int32_t length;
};

Info info(int32_t id, int32_t size = 32) {
  Info out{0, std::vector<uint8_t>(32, 0xAA), kUntouched};
  out.result = RovaGetInfo(0, id, out.bytes.data(), size, &out.length);
  return out;
}

std::vector<uint8_t> le(uint32_t value, size_t width) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < width; ++i) bytes.push_back(uint8_t(value >> (8 * i)));
  return bytes;
}

TEST(RovaGetInfo, AnswersFromItsTable) {
  struct Case {
    int32_t id;
    std::vector<uint8_t> answer;  // what the buffer starts with
    int32_t length;
  };
  auto text = [](const char* t) {
    std::vector<uint8_t> bytes(t, t + std::strlen(t) + 1);
    return bytes;
  };
  const Case cases[] = {
      {2, text("W3SQLDRV.DLL"), 12}, {112, text("Velqor.SQL"), 10}, {113, text("7.5"), 3},
      {114, text("DATABASE"), 8},    {101, le(32767, 4), 4},        {131, le(7935, 4), 4},
      {132, le(778495, 4), 4},       {115, le(3, 4), 4},            {1, le(0, 2), 2},
      {108, le(20, 2), 2},           {3, le(1, 2), 2},              {134, le(1, 2), 2},
      {116, le(10, 4), 4},           {117, le(2, 4), 4},            {130, le(0, 4), 4},
  };
  for (const Case& c : cases) {
    Info i = info(c.id);
    EXPECT_EQ(i.result, 0) << c.id;
    EXPECT_EQ(std::vector<uint8_t>(i.bytes.begin(), i.bytes.begin() + c.answer.size()), c.answer) << c.id;
    EXPECT_EQ(i.bytes[c.answer.size()], 0xAA) << c.id << ": nothing past the answer";
    EXPECT_EQ(i.length, c.length) << c.id;
  }
}

TEST(RovaGetInfo, IdsWithoutAnAnswerLeaveBufferAndLength) {
  for (int32_t id : {5, 50, 0, 7, 99, 135, -1}) {
    Info i = info(id);
    EXPECT_EQ(i.result, 0) << id;
    EXPECT_EQ(i.bytes, std::vector<uint8_t>(32, 0xAA)) << id;
    EXPECT_EQ(i.length, id == 5 ? 4 : kUntouched) << id;
  }
}

TEST(RovaGetInfo, NothingIsWrittenPastTheBufferSize) {
  Info cut = info(112, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(cut.bytes.data())), "Vel");
  EXPECT_EQ(cut.length, 3);
  EXPECT_EQ(cut.bytes[4], 0xAA);
  Info narrow = info(101, 3);
  EXPECT_EQ(narrow.length, 0);
  EXPECT_EQ(narrow.bytes, std::vector<uint8_t>(32, 0xAA));
  int32_t length = kUntouched;
  EXPECT_EQ(RovaGetInfo(0, 2, nullptr, 100, &length), 0);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(RovaGetInfo(0, 2, nullptr, 100, nullptr), 0);
}

// The option names walk one position for the whole process: this is the one test
// that moves it.
TEST(RovaGetInfo, OptionNamesWalkTheListAndStartAgainAfterTheEnd) {
  int32_t length = 0;
  char name[32];
  while (RovaGetInfo(0, 6, name, sizeof name, &length) == 0) {
  }
  const std::vector<std::string> expected = {"DefaultDirectory", "Legacy",       "OpenMode",
                                             "File Version",     "UseBookmarks", "MSAccessCompatible"};
  for (const std::string& want : expected) {
    ASSERT_EQ(RovaGetInfo(0, 6, name, sizeof name, &length), 0);
    EXPECT_EQ(name, want);
    EXPECT_EQ(length, int32_t(want.size()));
  }
  std::memset(name, 'x', sizeof name);
  length = kUntouched;
  EXPECT_EQ(RovaGetInfo(0, 6, name, sizeof name, &length), kRecmgrNoFurtherEntry);
  EXPECT_EQ(name[0], 'x');
  EXPECT_EQ(length, kUntouched);
  ASSERT_EQ(RovaGetInfo(0, 6, name, sizeof name, &length), 0);
  EXPECT_STREQ(name, "DefaultDirectory");
  // A buffer of 4 gets the next name cut to 3 characters.
  std::memset(name, 'x', sizeof name);
  ASSERT_EQ(RovaGetInfo(0, 6, name, 4, &length), 0);
  EXPECT_STREQ(name, "Leg");
  EXPECT_EQ(length, 3);
  EXPECT_EQ(name[4], 'x');
}

}  // namespace

/*
 * Checks the version answer byte by byte and the text form of records in both directions. Requests
 * start with a buffer full of 0xEE, so bytes the engine left alone differ from the zeros it
 * writes, and the answer is cut to the data length it reports. The tests that answer requests make
 * their own EngineVersion instead of using the shared instance, so a set() in one cannot reach
 * another.
 */
#include "platform/vcde/server/engine_version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace vcde::server {
namespace {

EngineRequest versionRequest(uint32_t bufferSize) {
  EngineRequest r;
  r.op = 26;
  r.dataBufferSize = bufferSize;
  // Keeps one byte even for a declared size of 0, so the refused cases can look at data[0].
  r.data.assign(std::max<uint32_t>(bufferSize, 1), 0xEE);
  return r;
}

std::vector<uint8_t> answered(const EngineRequest& r) {
  return std::vector<uint8_t>(r.data.begin(), r.data.begin() + r.dataLength);
}

TEST(EngineVersionTest, TheDefaultIs1130NAndTwoZeroRecords) {
  EngineVersion version;
  EngineRequest r = versionRequest(15);
  ASSERT_EQ(version.answer(r), 0);
  EXPECT_EQ(answered(r), (std::vector<uint8_t>{11, 0, 30, 0, 'N', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(EngineVersionTest, AnswersTheWholeRecordsTheBufferHolds) {
  EngineVersion version;
  version.set({VersionRecord{11, 30, 'N'}, VersionRecord{}, VersionRecord{11, 30, 'T'}});
  struct Case {
    uint32_t bufferSize;
    uint16_t status;
    uint32_t length;
  } cases[] = {{0, 22, 0}, {4, 22, 0}, {5, 0, 5}, {14, 0, 10}, {15, 0, 15}, {473, 0, 15}};
  for (const Case& c : cases) {
    EngineRequest r = versionRequest(c.bufferSize);
    EXPECT_EQ(version.answer(r), c.status) << c.bufferSize;
    EXPECT_EQ(r.dataLength, c.length) << c.bufferSize;
    if (c.status != 0) {
      EXPECT_EQ(r.data[0], 0xEE) << "untouched";
    }
  }
  EngineRequest r = versionRequest(15);
  ASSERT_EQ(version.answer(r), 0);
  // The third record starts at byte 2 * 5 = 10.
  EXPECT_EQ(std::vector<uint8_t>(r.data.begin() + 10, r.data.begin() + 15), (std::vector<uint8_t>{11, 0, 30, 0, 'T'}));
}

TEST(EngineVersionTest, RecordsReadAsVersionRevisionAndLetter) {
  struct Case {
    const char* text;
    std::optional<VersionRecord> record;
  } cases[] = {
      {"11.30.N", VersionRecord{11, 30, 'N'}},
      {"8.50.w", VersionRecord{8, 50, 'w'}},
      {"0", VersionRecord{}},
      {"0.0.0", VersionRecord{}},
      {"65535.65535.Z", VersionRecord{65535, 65535, 'Z'}},
      {"", std::nullopt},
      {"11.30", std::nullopt},
      {"11.30.", std::nullopt},
      {"11.30.NT", std::nullopt},
      {"11.30.1", std::nullopt},
      {"11..N", std::nullopt},
      {".30.N", std::nullopt},
      {"-1.30.N", std::nullopt},
      {"65536.30.N", std::nullopt},
      {"11.30.N.1", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VersionRecord::parse(c.text), c.record) << c.text;
    if (c.record) {
      // Compares records, not texts, because "0" is written back as "0.0.0".
      EXPECT_EQ(VersionRecord::parse(c.record->text()), c.record) << "its text reads back: " << c.text;
    }
  }
}

}  // namespace
}  // namespace vcde::server

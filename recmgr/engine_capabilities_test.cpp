/*
 * Checks the version rules on hand-built answers, then the once-only decision with fake queries.
 * The decision is shared by the whole process, so the tests that make one forget it first and
 * again at the end; otherwise the result of an earlier test would stand and the new queries would
 * not run.
 */
#include "recmgr/engine_capabilities.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace {

struct Version {
  uint16_t version;
  uint16_t revision;
  char platform;
};

// Writes each 16-bit field low byte first, the layout the rules read, whatever the byte order of
// the machine.
std::array<uint8_t, 15> answer(Version a, Version b, Version c) {
  std::array<uint8_t, 15> bytes{};
  const Version all[] = {a, b, c};
  for (int i = 0; i < 3; ++i) {
    bytes[5 * i] = uint8_t(all[i].version);
    bytes[5 * i + 1] = uint8_t(all[i].version >> 8);
    bytes[5 * i + 2] = uint8_t(all[i].revision);
    bytes[5 * i + 3] = uint8_t(all[i].revision >> 8);
    bytes[5 * i + 4] = uint8_t(all[i].platform);
  }
  return bytes;
}

TEST(EngineCapabilities, RulesOnTheVersionRecords) {
  constexpr Version kNone{0, 0, 0};
  struct Case {
    Version second;
    Version third;
    bool uri;
    bool local;
  };
  // In the low-byte cases, 0x108 and 0x132 reduce to 8 and 50, which passes as 8.50, while 0x207
  // and 0x050 reduce to 7 and 80, which is too old.
  const Case cases[] = {
      {kNone, kNone, false, false},
      {{8, 40, 'W'}, kNone, false, false},
      {{8, 50, 'W'}, kNone, true, true},
      {{9, 0, 'W'}, kNone, true, true},
      {{11, 30, 'W'}, kNone, true, true},
      {kNone, {8, 40, 'T'}, false, false},
      {kNone, {8, 50, 'T'}, true, false},
      {kNone, {9, 0, 'T'}, true, false},
      {kNone, {11, 30, 'T'}, true, false},
      // The third record decides when its version byte is set, even against the second.
      {{11, 30, 'W'}, {8, 40, 'T'}, false, true},
      // A third record not all zero (high version byte or a revision) keeps the second out.
      {{11, 30, 'W'}, {0x100, 0, 'T'}, false, true},
      {{11, 30, 'W'}, {0, 1, 'T'}, false, true},
      {{11, 30, 'W'}, {0, 0x100, 'T'}, false, true},
      // Only the low bytes count.
      {{0x108, 0x132, 'W'}, kNone, true, true},
      {{0x207, 0x050, 'W'}, kNone, false, false},
  };
  for (const Case& c : cases) {
    // The first record is 11.30 in every case, so the cases expecting false also prove that
    // neither rule reads it.
    auto bytes = answer({11, 30, 'N'}, c.second, c.third);
    SCOPED_TRACE(testing::Message() << c.second.version << "." << c.second.revision << " / " << c.third.version
                                    << "." << c.third.revision);
    EXPECT_EQ(TvrnVersionSupportsUri(bytes.data()), c.uri);
    EXPECT_EQ(TvrnVersionIsLocal850(bytes.data()), c.local);
  }
}

TEST(EngineCapabilities, DecidedOnceEvenByRacingThreads) {
  TvrnForgetCapabilities();
  auto uriAnswer = answer({11, 30, 'N'}, {11, 30, 'W'}, {0, 0, 0});
  std::atomic<int> queries{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      TvrnDecideCapabilities([&](uint8_t* out, uint16_t length) -> uint16_t {
        ++queries;
        std::copy_n(uriAnswer.begin(), std::min<size_t>(length, uriAnswer.size()), out);
        return 0;
      });
      // Holds in the losing threads too, because call_once returns only after the winner has
      // stored both flags.
      EXPECT_TRUE(TvrnSupportsUri());
      EXPECT_TRUE(TvrnIsVersion850());
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(queries.load(), 2) << "one query for each flag, once";
  TvrnForgetCapabilities();
  EXPECT_FALSE(TvrnSupportsUri());
}

TEST(EngineCapabilities, AFailingQueryLeavesItsFlagOff) {
  TvrnForgetCapabilities();
  auto uriAnswer = answer({11, 30, 'N'}, {11, 30, 'W'}, {0, 0, 0});
  int call = 0;
  TvrnDecideCapabilities([&](uint8_t* out, uint16_t) -> uint16_t {
    std::copy(uriAnswer.begin(), uriAnswer.end(), out);
    // The first query serves the URI flag and fails although it has filled the area, so the status
    // alone must keep that flag off. The second succeeds and sets the other flag.
    return ++call == 1 ? 3019 : 0;
  });
  EXPECT_FALSE(TvrnSupportsUri());
  EXPECT_TRUE(TvrnIsVersion850());
  TvrnForgetCapabilities();
}

}  // namespace

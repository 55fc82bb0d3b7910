/*
 * Checks how RequestFaults picks a fault for a request, counts its uses and refuses entries it
 * cannot honour. Each test arms its own local RequestFaults through add, then asks take with an
 * operation, a key number and a path, and compares the status or nullopt that comes back. A use is
 * spent by the take that matches, so the order of calls within a test matters once a fault has a
 * limited count. armed and needsPath are read around those calls to show when the set counts as
 * empty and when a caller has to look up a path.
 */
#include "platform/vcde/server/request_faults.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vcde::server {
namespace {

using Fault = RequestFaults::Fault;

// Leaves keyNumber and pathPattern at their defaults, which match whatever key and path a request
// has. A test sets them afterwards to narrow the fault.
Fault fault(uint32_t op, uint16_t status, uint32_t times = RequestFaults::kAlways) {
  Fault f;
  f.operation = op;
  f.status = status;
  f.times = times;
  return f;
}

// The three faults have no use limit, so the cases don't influence one another and each row stands
// for itself.
TEST(RequestFaultsTest, AFaultMatchesItsOperationKeyAndPath) {
  Fault keyed = fault(0, 170);
  keyed.keyNumber = 255;  // the unsigned form of -1
  Fault pathed = fault(2, 84);
  pathed.pathPattern = u"data\\*.dat";  // relative: from C:\ on
  RequestFaults faults;
  std::string error;
  ASSERT_TRUE(faults.add(fault(14, 26), &error)) << error;
  ASSERT_TRUE(faults.add(keyed, &error)) << error;
  ASSERT_TRUE(faults.add(pathed, &error)) << error;
  // One fault with a pattern among the three is enough to make the whole set need paths.
  EXPECT_TRUE(faults.needsPath());

  struct Case {
    uint32_t op;
    int32_t key;
    const char16_t* path;
    std::optional<uint16_t> status;
  } cases[] = {
      {14, -1, u"", 26},
      {114, 0, u"C:\\a.dat", 26},  // a bias is not looked at
      {15, -1, u"", std::nullopt},
      {0, -1, u"C:\\a.dat", 170},
      {0, 255, u"", 170},
      {0, 0, u"C:\\a.dat", std::nullopt},
      {2, 0, u"c:\\DATA\\A.DAT", 84},
      {2, 0, u"C:\\data\\sub\\a.dat", std::nullopt},
      {2, 0, u"", std::nullopt},
      {3, 0, u"C:\\data\\a.dat", std::nullopt},
  };
  // Key 255 and key -1 both hit the keyed fault, while key 0 misses it. The pattern ignores case,
  // its star stops at a backslash (data\sub\a.dat misses), and an empty path never satisfies it.
  for (const Case& c : cases) {
    EXPECT_EQ(faults.take(c.op, c.key, c.path), c.status) << c.op << " " << c.key;
  }
}

TEST(RequestFaultsTest, UsesAreCountedAndTheFirstMatchingFaultAnswers) {
  RequestFaults faults;
  std::string error;
  // Both faults match operation 14, so the answers run 26, 59, 59 and then nullopt: the first
  // added is used up before the second gets a turn.
  ASSERT_TRUE(faults.add(fault(14, 26, 1), &error));
  ASSERT_TRUE(faults.add(fault(14, 59, 2), &error));
  EXPECT_FALSE(faults.needsPath());
  EXPECT_EQ(faults.take(14, -1, u""), 26);
  EXPECT_EQ(faults.take(14, -1, u""), 59);
  EXPECT_EQ(faults.take(14, -1, u""), 59);
  EXPECT_EQ(faults.take(14, -1, u""), std::nullopt) << "all used up";
  EXPECT_FALSE(faults.armed());

  // With the default count a fault outlives its takes, so only clear disarms it.
  ASSERT_TRUE(faults.add(fault(5, 84), &error));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(faults.take(5, 0, u""), 84) << "until cleared";
  faults.clear();
  EXPECT_EQ(faults.take(5, 0, u""), std::nullopt);
  EXPECT_FALSE(faults.armed());
}

TEST(RequestFaultsTest, RefusesWhatCouldNotMatchOrWouldReportSuccess) {
  RequestFaults faults;
  Fault badPattern = fault(0, 170);
  badPattern.pathPattern = u"C:\\[a";
  // Operation 100 is refused because requests are matched without their bias (114 counts as 14),
  // status 0 because it would read as success, and the third for its unclosed bracket.
  for (const Fault& f : {fault(100, 26), fault(14, 0), badPattern}) {
    std::string error;
    EXPECT_FALSE(faults.add(f, &error)) << f.operation << " " << f.status;
    EXPECT_FALSE(error.empty());
  }
  EXPECT_FALSE(faults.armed());
}

// The threads make 8 * 500 = 4000 takes against 1000 uses, so 3000 must come back empty. A lost or
// doubled decrement would move the hit count away from 1000.
TEST(RequestFaultsTest, ThreadsAtOnceUseAFaultExactlyItsTimes) {
  constexpr int kThreads = 8, kTakes = 500;
  constexpr uint32_t kTimes = 1000;
  RequestFaults faults;
  std::string error;
  Fault f = fault(2, 84, kTimes);
  f.pathPattern = u"C:\\**";
  ASSERT_TRUE(faults.add(f, &error));
  std::atomic<uint32_t> hits{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kTakes; ++i) {
        if (faults.take(2, 0, u"C:\\d\\a.dat")) ++hits;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(hits.load(), kTimes);
  EXPECT_FALSE(faults.armed());
}

}  // namespace
}  // namespace vcde::server

#include "core/vq_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// The record as a comparable count of seconds (calendar arithmetic of the C library).
time_t as_utc_seconds(const VQTimeRecord& r) {
  tm t{};
  t.tm_year = r.year - 1900;
  t.tm_mon = r.month - 1;
  t.tm_mday = r.day;
  t.tm_hour = r.hour;
  t.tm_min = r.minute;
  t.tm_sec = r.second;
  return timegm(&t);
}

void expect_plausible(const VQTimeRecord& r) {
  EXPECT_GE(r.year, 2024);
  EXPECT_GE(r.month, 1);
  EXPECT_LE(r.month, 12);
  EXPECT_GE(r.day, 1);
  EXPECT_LE(r.day, 31);
  EXPECT_LE(r.day_of_week, 6);
  EXPECT_LE(r.hour, 23);
  EXPECT_LE(r.minute, 59);
  EXPECT_LE(r.second, 60);
  EXPECT_LE(r.millisecond, 999);
  // The day of the week agrees with the date.
  time_t seconds = as_utc_seconds(r);
  tm check{};
  gmtime_r(&seconds, &check);
  EXPECT_EQ(r.day_of_week, check.tm_wday);
}

// Sets TZ for one test and puts the old value back.
class ZoneGuard {
 public:
  explicit ZoneGuard(const char* zone) {
    if (const char* old = std::getenv("TZ")) {
      saved_ = old;
      had_ = true;
    }
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneGuard() {
    if (had_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::string saved_;
  bool had_ = false;
};

TEST(CoreTimeTest, SystemTimeIsUniversalTimeNow) {
  // The precise clock, as the call reads it: time() follows a coarse clock that can
  // still show the second before.
  auto seconds_now = [] {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return t.tv_sec;
  };
  VQTimeRecord r{};
  time_t before = seconds_now();
  ASSERT_EQ(VQTimeGetSystem(&r), 0);
  time_t after = seconds_now();
  expect_plausible(r);
  time_t seconds = as_utc_seconds(r);
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);
}

TEST(CoreTimeTest, LocalTimeFollowsTheZone) {
  // A fixed zone without daylight saving time: local is UTC plus 5:30, always.
  ZoneGuard zone("IST-5:30");
  VQTimeRecord local{};
  VQTimeRecord universal{};
  ASSERT_EQ(VQTimeGetSystem(&universal), 0);
  ASSERT_EQ(VQTimeGetLocal(&local), 0);
  expect_plausible(local);
  time_t offset = as_utc_seconds(local) - as_utc_seconds(universal);
  EXPECT_GE(offset, 5 * 3600 + 30 * 60);
  EXPECT_LE(offset, 5 * 3600 + 30 * 60 + 2);  // the two calls may straddle a second
}

TEST(CoreTimeTest, NullRecordAnswersInvalidArg) {
  EXPECT_EQ(VQTimeGetLocal(nullptr), E_INVALIDARG);
  EXPECT_EQ(VQTimeGetSystem(nullptr), E_INVALIDARG);
}

}  // namespace

// The setting readers over the store twin with the engine's messages recorded, the
// option-suffix parser, the hash-size rule, the capacity table and the settings record.
#include "clcache/settings/setting_helpers.h"

#include <gtest/gtest.h>

#include "clcache/support/messages/testing/message_twins.h"

namespace {

using Entries = std::vector<std::pair<int32_t, std::string>>;
using Type = VcdeStoredSetting::Type;

class SettingReadersTest : public ::testing::Test {
 protected:
  VcdeNumberValue& value(uint16_t id) { return settings_.value(id); }
  // The unit comes from the setting's own table entry, so a test stores values as the store holds
  // them and expects results in engine units.
  uint32_t readNumber(uint16_t id) {
    return VcdeReadNumberSetting(store_, id, value(id), VcdeFindSetting(id)->unit);
  }
  // Goes through put, which does not count as a write, so writes() afterwards counts what the
  // reader itself wrote back.
  void storeNumber(uint16_t id, uint32_t v) { store_.put(id, {Type::kNumber, v, {}}); }
  std::optional<uint32_t> stored(uint16_t id) {
    auto v = store_.read(id);
    return v ? std::optional(v->number) : std::nullopt;
  }

  MapMessageTexts texts_{{{u"VCDE_STR_2110", u"Bad setting {0}"},
                          {u"VCDE_STR_1307", u"Lock Wait Time"},
                          {u"VCDE_STR_1031", u"Transfer Block Size"}}};
  RecordingMessageLog log_;
  ManualEngineClock clock_;
  VcdeEngineMessages messages_{texts_, log_, clock_};
  // Declared after messages_ and therefore destroyed before it, so the override ends while the
  // messages object still exists. Keep this order when adding members.
  VcdeMessagesOverride scope_{messages_};
  InMemorySettingStore store_;
  VcdeEngineSettings settings_{uint64_t(4) << 30};
};

TEST_F(SettingReadersTest, MissingNumberTakesTheDefaultWrittenBackWithOneMessage) {
  // The default of 15000 divided by the unit of 1000 gives the 15 found in the store, and reading
  // that 15 again would give 15000.
  EXPECT_EQ(readNumber(1307), 15000u);  // 15 s in engine units
  EXPECT_EQ(stored(1307), 15u);         // default ÷ unit
  EXPECT_EQ(log_.entries(), (Entries{{1, "Bad setting Lock Wait Time"}}));
}

TEST_F(SettingReadersTest, ValuesAreScaledByTheirUnit) {
  // 20480 × 1024 = 20971520, which fits 32 bits, so the scaled value is taken.
  storeNumber(1024, 20480);
  EXPECT_EQ(readNumber(1024), 20971520u);
  storeNumber(1104, 0xFFFFFFF0);  // the product would overflow: taken unchanged
  EXPECT_EQ(readNumber(1104), 0xFFFFFFF0u);
  // Neither the scaled value nor the one taken unchanged counts as bad, so nothing is written or
  // logged.
  EXPECT_EQ(store_.writes(), 0);
  EXPECT_TRUE(log_.entries().empty());
}

TEST_F(SettingReadersTest, OutOfRangeValuesWriteBackTheDefaultWithoutMessage) {
  storeNumber(1302, 0);  // below the minimum of 1
  EXPECT_EQ(readNumber(1302), 32u);
  EXPECT_EQ(stored(1302), 32u);
  storeNumber(1010, 250);  // above the maximum of 100
  // The caller gets the maximum while the store gets the default, so the value in use and the
  // stored one differ after this read.
  EXPECT_EQ(readNumber(1010), 100u);
  EXPECT_EQ(stored(1010), 60u);
  // 16777215 × 1000 is far above 4294967295, so the stored number itself is checked against the
  // range and stays in the store.
  storeNumber(1307, 0xFFFFFF);  // x 1000 overflows: taken unchanged, within the range
  EXPECT_EQ(readNumber(1307), 0xFFFFFFu);
  EXPECT_EQ(stored(1307), 0xFFFFFFu);
  EXPECT_TRUE(log_.entries().empty());
}

TEST_F(SettingReadersTest, SettingsThatAreNeverWrittenBack) {
  storeNumber(1014, 100);
  EXPECT_EQ(readNumber(1014), 5000u);
  EXPECT_EQ(stored(1014), 100u);
  // A second, empty store covers the missing value; the one above covers a stored value that is
  // rejected. Both give 5000 and leave their store as it was.
  InMemorySettingStore empty;
  EXPECT_EQ(VcdeReadNumberSetting(empty, 1014, value(1014), 1), 5000u);
  EXPECT_EQ(empty.writes(), 0);
  EXPECT_FALSE(empty.read(1014));
  EXPECT_TRUE(log_.entries().empty());
}

TEST_F(SettingReadersTest, Setting1033IsWrittenBackUndividedWithoutMessage) {
  // A text entry carries the number 0, so the reader has to go by the type and treat the entry
  // like a missing value.
  store_.put(1033, {Type::kText, 0, "many"});  // not a number
  EXPECT_EQ(readNumber(1033), 256u);
  EXPECT_EQ(stored(1033), 256u);
  EXPECT_TRUE(log_.entries().empty());
}

TEST_F(SettingReadersTest, ChoiceOutsideTheListFallsBackWithMessage) {
  const VcdeSettingSpec* spec = VcdeFindSetting(1031);
  // The list is not copied: allowed points into the table entry, and count must match its length.
  VcdeChoiceValue choice{0, uint16_t(spec->defaultValue), uint16_t(spec->allowed.size()), spec->allowed.data()};
  storeNumber(1031, 2048);
  EXPECT_EQ(VcdeReadChoiceSetting(1031, choice, store_), 2048);
  EXPECT_EQ(store_.writes(), 0);
  // 3000 is not moved to a neighbouring choice such as 2048; a value outside the list gives the
  // default.
  storeNumber(1031, 3000);
  EXPECT_EQ(VcdeReadChoiceSetting(1031, choice, store_), 512);
  EXPECT_EQ(stored(1031), 512u);
  EXPECT_EQ(log_.entries(), (Entries{{1, "Bad setting Transfer Block Size"}}));
}

TEST_F(SettingReadersTest, SwitchesAreWrittenAsYesOrNo) {
  VcdeWriteSwitch(store_, 1400, true);
  EXPECT_EQ(store_.read(1400)->text, "YES");
  VcdeWriteSwitch(store_, 1400, false);
  EXPECT_EQ(store_.read(1400)->text, "NO");
}

TEST(ParseEqualsNumber, DigitsAfterAnEqualsSignOrColon) {
  const struct {
    const char* text;
    uint32_t number;
    bool found;
    // Offset from the start of the text. "x=" ends at 2 because the sign is consumed even without
    // a digit, while "x12" stays at 0, so success shows in found and not in the cursor.
    size_t cursorAfter;
  } cases[] = {
      {"x=12y", 12, true, 4}, {"x12", 0, false, 0}, {"x=", 0, false, 2}, {"x:7", 7, true, 3},
      {"x=99999999999", 0xFFFFFFFF, true, 13}, {"", 0, false, 0},
  };
  for (const auto& c : cases) {
    const char* cursor = c.text;
    // Starts as true so that the cases expecting false prove that the parser clears it.
    bool found = true;
    EXPECT_EQ(VcdeParseEqualsNumber(&cursor, &found), c.number) << c.text;
    EXPECT_EQ(found, c.found) << c.text;
    EXPECT_EQ(size_t(cursor - c.text), c.cursorAfter) << c.text;
  }
}

TEST(HashPrime, LargestOddPrimeNotAboveNeverBelowSeven) {
  // 10 gives 7 because 9 is 3 × 3 and 8 is even; 0 shows the floor of 7, and 11 and 13 show that a
  // prime is its own result. The last case is the largest prime below 2^32.
  const std::pair<uint32_t, uint32_t> cases[] = {{0, 7},    {10, 7},   {11, 11},        {12, 11},
                                                 {100, 97}, {16384, 16381}, {13, 13}, {0xFFFFFFFF, 4294967291u}};
  for (auto [n, prime] : cases) EXPECT_EQ(VcdeHashPrime(n), prime) << n;
}

TEST(PageCapacities, FromTheSizeGiven) {
  VcdePageCapacities table{};
  uint32_t mark = 4096;
  VcdeFillPageCapacities(1024, &mark, &table);
  EXPECT_EQ(mark, 4096u);  // raised only, and the table still comes from 1024
  // 1048576 ÷ 512 − 1 = 2047, rounded down to 2046. For 1536 the quotient is cut to 682, less one
  // is 681, hence 680.
  EXPECT_EQ(table.of(512), 2046u);
  EXPECT_EQ(table.of(1536), 680u);
  EXPECT_EQ(table.of(16384), 62u);
  // 8388608 × 1024 is 2^33 and does not fit 32 bits, so the other formula applies: 8388608 ÷ 512 ×
  // 1024 − 2 = 16777214.
  VcdeFillPageCapacities(8388608, &mark, &table);
  EXPECT_EQ(mark, 8388608u);
  EXPECT_EQ(table.of(512), 16777214u);
  EXPECT_EQ(table.of(16384), 524286u);
  EXPECT_EQ(table.of(1000), 0u);
}

TEST(EngineSettings, ComputedDefaults) {
  VcdeEngineSettings small(uint64_t(256) << 20);  // 256 MiB
  // Bytes ÷ 5120 is a fifth of the memory in KB: 52428 for 256 MiB. At 1 GiB the same sum gives
  // 209715, so the cap of 65536 applies.
  EXPECT_EQ(small.get(1100), (256u << 20) / 5120);
  EXPECT_EQ(small.get(1206), (256u << 20) / 256);
  EXPECT_EQ(small.value(1207).defaultValue, 2 * ((256u << 20) / 256));
  EXPECT_EQ(VcdeEngineSettings(uint64_t(1) << 30).get(1100), 65536u);  // 20 % capped
  VcdeEngineSettings large(uint64_t(64) << 30);
  EXPECT_EQ(large.get(1100), 65536u);
  // 64 GiB ÷ 256 would be 256 MiB, so this default is capped at 8 MiB, and 1207 is again twice
  // 1206.
  EXPECT_EQ(large.get(1206), 8u << 20);
  EXPECT_EQ(large.get(1207), 16u << 20);
  EXPECT_EQ(large.get(1307), 15000u);
  EXPECT_TRUE(large.on(1451));
  EXPECT_EQ(large.text(1813), "0.0.0.0");
  EXPECT_EQ(large.protocols(), std::vector<uint16_t>{4});
  EXPECT_TRUE(large.tracedOperations()[99]);
}

TEST(EngineSettings, TheTableHoldsEverySettingOnce) {
  size_t count = 0;
  for (const VcdeSettingSpec& spec : VcdeSettingTable()) {
    // Comparing addresses also catches a duplicate id: the lookup can return just one of the two
    // entries, so the other one fails here.
    EXPECT_EQ(VcdeFindSetting(spec.id), &spec);
    EXPECT_LE(spec.minimum, spec.maximum) << spec.id;
    ++count;
  }
  EXPECT_EQ(count, 69u);
  EXPECT_EQ(VcdeFindSetting(1017), nullptr);
}

}  // namespace

// The event-log writer: cutting, splitting, the verbose text and when nothing is written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keld/drivers/cache/event_log.h"
#include "keld/drivers/cache/testing/cache_probe.h"
#include "keld/drivers/testing/keld_machine_test.h"

namespace keld::testing {
namespace {

constexpr ULONG kId = KELD_EVENT_SYSTEM_ERROR;

// Each test starts with the cache loaded and the load's own events taken away, so the counts below
// cover only what the test logs. Loading also settles the logging switch; before that,
// EnableEventLogging 0 would not silence anything.
class EventLogTest : public KeldMachineTest {
 protected:
  void SetUp() override {
    KeldMachineTest::SetUp();
    SetTestProfile();
    ASSERT_EQ(LoadCache(), STATUS_SUCCESS);
    TakeEvents();
  }
  // The strings of the only event logged since the last call.
  std::vector<std::u16string> OnlyEvent() {
    const std::vector<ksim::LoggedEvent> events = TakeEvents();
    EXPECT_EQ(events.size(), 1u);
    return events.empty() ? std::vector<std::u16string>{} : events[0].strings;
  }
};

TEST_F(EventLogTest, ALongTextKeepsItsFirstFiftyOneCharacters) {
  const std::string text(60, 'x');
  KcLogEvent(kId, 7, "%s", text.c_str());
  const std::vector<ksim::LoggedEvent> events = TakeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].strings, std::vector<std::u16string>{std::u16string(51, u'x')});
  EXPECT_EQ(events[0].unique_value, 7u);
}

TEST_F(EventLogTest, LineFeedsSplitTheText) {
  struct Row {
    const char* text;
    std::vector<std::u16string> strings;
  };
  // The rows cover an empty string between two line feeds, a closing line feed that adds no
  // string, a text without any, and a lone space, which still counts as a string.
  const Row rows[] = {{"a\nbc\n\nd", {u"a", u"bc", u"", u"d"}},
                      {"size\nname\n", {u"size", u"name"}},
                      {"one", {u"one"}},
                      {" ", {u" "}}};
  for (const Row& row : rows) {
    KcLogEvent(kId, 0, "%s", row.text);
    EXPECT_EQ(OnlyEvent(), row.strings) << row.text;
  }
}

TEST_F(EventLogTest, TheVerboseTextNeedsLoggingLevelTwo) {
  struct Row {
    ULONG level;
    const char* text;
    std::u16string logged;
  };
  // Level 3 shows that 2 is a threshold and not an exact match; a null text falls back to the
  // space even when verbose.
  const Row rows[] = {{2, "Write-back failed", u" Verbose: Write-back failed"},
                      {3, "more", u" Verbose: more"},
                      {2, nullptr, u" "},
                      {1, "Write-back failed", u" "}};
  for (const Row& row : rows) {
    KcSettings.EnableEventLogging = row.level;
    KcLogEventText(kId, 0, row.text);
    EXPECT_EQ(OnlyEvent(), std::vector<std::u16string>{row.logged}) << row.level;
  }
  // Puts the level back to 1, so the last row's setting is not left to chance if rows are added.
  KcSettings.EnableEventLogging = 1;
}

TEST_F(EventLogTest, NothingIsWrittenWhenLoggingIsOffAtDispatchOrWithoutAnEntry) {
  KcSettings.EnableEventLogging = 0;
  KcLogEventId(kId);
  KcSettings.EnableEventLogging = 1;
  const KIRQL old_irql = KeRaiseIrqlToDpcLevel();
  KcLogEventId(kId);
  KeLowerIrql(old_irql);
  // Refuses one packet allocation. The call after the empty check succeeds, which shows that a
  // refused entry stops only its own event.
  machine().FailErrorLogEntries(1);
  KcLogEventId(kId);
  EXPECT_TRUE(TakeEvents().empty());
  KcLogEventId(kId);
  EXPECT_EQ(OnlyEvent(), std::vector<std::u16string>{u" "});
}

TEST_F(EventLogTest, RangeAndAllocationEventsFormatTheirValues) {
  KcLogEventRange(KELD_EVENT_COERCED_DEFAULT, "PolicyGlobal", -3, 0, 255, 4);
  // The five strings with their four line feeds take 23 characters, well inside the limit of 51.
  EXPECT_EQ(OnlyEvent(), (std::vector<std::u16string>{u"PolicyGlobal", u"-3", u"0", u"255", u"4"}));
  KcLogEventAlloc(KELD_EVENT_ALLOCATION_FAILED, "Disks", 32768);
  EXPECT_EQ(OnlyEvent(), (std::vector<std::u16string>{u"32768", u"Disks"}));
}

}  // namespace
}  // namespace keld::testing

// Reading the settings: coercion of each value into its range, the cache size's
// bounds, what reads as absent, and failing reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keld/drivers/cache/testing/cache_probe.h"
#include "keld/drivers/testing/keld_machine_test.h"

namespace keld::testing {
namespace {

// A value written to the KELD key before the load.
struct Value {
  std::u16string name;
  ULONG value;
};

// A word expected in the settings block after the load. The offset is in bytes, so neighbouring
// words differ by 4: 16 is PolicyPagefile, 20 PolicyDynamic and 36 PolicyGlobal.
struct Word {
  size_t offset;
  ULONG value;
};

struct CoercionCase {
  const char* label;
  std::vector<Value> values;
  std::vector<Word> words;
  // Compared as a whole list, so both the order and the absence of further events count.
  std::vector<EventRecord> events;  // before the start event
};

// The strings follow the order of the event's insertions: name, rejected value, low bound, high
// bound, replacement. They are text because the records hold the numbers as printed, such as "-1"
// for 0xFFFFFFFF.
EventRecord Range(ULONG id, std::u16string name, std::u16string value, std::u16string low, std::u16string high,
                  std::u16string replacement) {
  return {id, {std::move(name), std::move(value), std::move(low), std::move(high), std::move(replacement)}};
}

// For a value outside its range that is replaced by a fixed one rather than by the nearer bound: a
// BlocksPerChunk of 100 becomes 8192, not 512.
EventRecord Default(std::u16string name, std::u16string value, std::u16string low, std::u16string high,
                    std::u16string replacement) {
  return Range(KELD_EVENT_COERCED_DEFAULT, std::move(name), std::move(value), std::move(low), std::move(high),
               std::move(replacement));
}

// The sizes follow from a 3000 MB machine: four fifths is 2400 MB, or 614400 pages, and with 8192
// blocks a chunk that is 614400 * 8 / 8192 = 600 chunks. Word 116 is pages / 8 * ratio, so ratio 2
// gives 153600 and ratio 8 gives 614400. A configured 10 MB is 2560 pages, whose 2.5 chunks round
// down to 2.
const std::vector<CoercionCase>& CoercionCases() {
  // Several cases list their values in another order than their events, which shows that the
  // driver's checking order decides. PolicyTvrn is checked before the other six policies and falls
  // back to 242 where they take 4. MinFreeChunks comes before MaxFreeChunks because it sets that
  // range: 200 is replaced by 16, so 128 is then judged against 17 to 116 and becomes 21. The
  // function-local static is built on the first call, so the instantiation and the tests share one
  // list.
  static const std::vector<CoercionCase> cases = {
      {"PolicyGlobalWithoutAMode", {{u"PolicyGlobal", 3}}, {{36, 4}}, {Default(u"PolicyGlobal", u"3", u"0", u"255", u"4")}},
      {"PolicyTvrnFallsBackToItsDefault", {{u"PolicyTvrn", 7}}, {{40, 242}},
       {Default(u"PolicyTvrn", u"7", u"0", u"255", u"242")}},
      {"PolicyDynamicAbove255", {{u"PolicyDynamic", 0x108}}, {{20, 4}},
       {Default(u"PolicyDynamic", u"264", u"0", u"255", u"4")}},
      {"PolicyDynamicWithTwoModes", {{u"PolicyDynamic", 5}}, {{20, 4}},
       {Default(u"PolicyDynamic", u"5", u"0", u"255", u"4")}},
      {"ValidPoliciesStay", {{u"PolicyPagefile", 0x81}, {u"PolicyWritethroughFlag", 0xF2}}, {{16, 0x81}, {32, 0xF2}}, {}},
      {"PoliciesInTheirOrder",
       {{u"PolicyGlobal", 0}, {u"PolicyWritethroughFlag", 0}, {u"PolicyNoIntermediateBufferingFlag", 0},
        {u"PolicyUntracked", 0}, {u"PolicyDynamic", 0}, {u"PolicyPagefile", 0}, {u"PolicyTvrn", 0}},
       {{16, 4}, {20, 4}, {24, 4}, {28, 4}, {32, 4}, {36, 4}, {40, 242}},
       {Default(u"PolicyTvrn", u"0", u"0", u"255", u"242"), Default(u"PolicyPagefile", u"0", u"0", u"255", u"4"),
        Default(u"PolicyDynamic", u"0", u"0", u"255", u"4"), Default(u"PolicyUntracked", u"0", u"0", u"255", u"4"),
        Default(u"PolicyNoIntermediateBufferingFlag", u"0", u"0", u"255", u"4"),
        Default(u"PolicyWritethroughFlag", u"0", u"0", u"255", u"4"),
        Default(u"PolicyGlobal", u"0", u"0", u"255", u"4")}},
      {"MinFreeChunksThenMaxFreeChunks", {{u"MinFreeChunks", 200}, {u"MaxFreeChunks", 128}}, {{144, 16}, {148, 21}},
       {Default(u"MinFreeChunks", u"200", u"3", u"100", u"16"),
        Default(u"MaxFreeChunks", u"128", u"17", u"116", u"21")}},
      {"MaxFreeChunksFollowsMinFreeChunks", {{u"MinFreeChunks", 100}, {u"MaxFreeChunks", 200}}, {{144, 100}, {148, 200}},
       {}},
      {"BlocksPerChunkTooSmall", {{u"BlocksPerChunk", 100}}, {{152, 8192}},
       {Default(u"BlocksPerChunk", u"100", u"512", u"16384", u"8192")}},
      {"RatioTooLarge", {{u"EstimatedCompressionRatio", 9}}, {{68, 2}, {116, 153600}},
       {Default(u"EstimatedCompressionRatio", u"9", u"2", u"8", u"2")}},
      // The cache sizes its table without the MaxHashSize cap.
      {"RatioRaisesTheHashTable", {{u"EstimatedCompressionRatio", 8}}, {{68, 8}, {116, 614400}}, {}},
      {"FlushThreadIntervalTooShort", {{u"FlushThreadInterval", 100}}, {{56, 200}},
       {Default(u"FlushThreadInterval", u"100", u"200", u"5000", u"200")}},
      {"NegativeIntervalPrintsSigned", {{u"DMThreadInterval", 0xFFFFFFFF}}, {{52, 2000}},
       {Default(u"DMThreadInterval", u"-1", u"1000", u"120000", u"2000")}},
      {"ThreadValuesInTheirOrder",
       {{u"EstimatedCompressionRatio", 1}, {u"FlushLookAhead", 1}, {u"FlushMonitorInterval", 1},
        {u"PageTrimGoal", 1}},
       {{68, 2}, {64, 10000}, {60, 250}, {80, 128}},
       {Default(u"PageTrimGoal", u"1", u"128", u"256", u"128"),
        Default(u"FlushMonitorInterval", u"1", u"200", u"5000", u"250"),
        Default(u"FlushLookAhead", u"1", u"10000", u"600000", u"10000"),
        Default(u"EstimatedCompressionRatio", u"1", u"2", u"8", u"2")}},
      {"EmptyTrackedFileDatabaseTakesItsDefaultSilently", {{u"TrackedFileDatabaseSizeKB", 0}}, {{88, 512}}, {}},
      {"IgnoreFlushKeepsItsValue", {{u"IgnoreFlush", 1}}, {{84, 1}}, {}},
      {"PlainValuesAreStored",
       {{u"FastCodec", 1}, {u"EnforceExactMatch", 0}, {u"MaxPAEMemMB", 64}, {u"MaxHashSize", 1000}},
       {{8, 1}, {160, 0}, {156, 64}, {76, 1000}, {116, 153600}}, {}},
      {"CacheBelowOneChunk", {{u"MaxCacheSizeMB", 3}}, {{136, 1024}, {140, 1}},
       {Range(KELD_EVENT_COERCED_MINIMUM, u"MaxCacheSizeMB", u"3", u"4", u"2400", u"4")}},
      {"CacheAboveTheLimit", {{u"MaxCacheSizeMB", 3000}}, {{136, 614400}, {140, 600}},
       {Range(KELD_EVENT_COERCED_MAXIMUM, u"MaxCacheSizeMB", u"3000", u"4", u"2400", u"2400")}},
      {"ConfiguredCacheOnChangedMemory", {{u"MaxCacheSizeMB", 10}, {u"InstalledMemoryMB", 2048}},
       {{136, 2560}, {140, 2}}, {{KELD_EVENT_MEMORY_CHANGED, {u"2048", u"3000", u"10"}}}},
      {"ConfiguredCacheOnTheSameMemory", {{u"MaxCacheSizeMB", 10}, {u"InstalledMemoryMB", 3000}},
       {{136, 2560}, {140, 2}}, {}},
      {"SmallChunksStillMakeOneChunk", {{u"MaxCacheSizeMB", 0}, {u"BlocksPerChunk", 512}, {u"InstalledMemoryMB", 3000}}, {{136, 0}, {140, 1}}, {}},
  };
  return cases;
}

// The parameter is an index into CoercionCases, so a new case needs only a new row there.
class CoercionTest : public KeldMachineTest, public ::testing::WithParamInterface<size_t> {
 protected:
  const CoercionCase& Case() const { return CoercionCases()[GetParam()]; }
};

TEST_P(CoercionTest, EachValueIsCheckedInItsTurn) {
  // Without it MaxFreeChunks would read as 128, above the 116 allowed with the default minimum of
  // 16, and log an event of its own. It is written before the case's values so that a case naming
  // MaxFreeChunks overrides it.
  SetKeld(u"MaxFreeChunks", 21);  // leaves only the case's events
  for (const Value& value : Case().values) SetKeld(value.name, value.value);
  ASSERT_EQ(LoadCache(), STATUS_SUCCESS);
  std::vector<EventRecord> expected = Case().events;
  // The start event comes last, after whatever the settings logged.
  expected.push_back({KELD_EVENT_STARTED, {u" "}});
  EXPECT_EQ(Records(TakeEvents()), expected);
  for (const Word& word : Case().words) EXPECT_EQ(SettingsWord(word.offset), word.value) << "word " << word.offset;
}

INSTANTIATE_TEST_SUITE_P(Values, CoercionTest, ::testing::Range<size_t>(0, CoercionCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           // The label becomes part of the test's name, so it must be unique and
                           // hold only letters, digits and underscores.
                           return CoercionCases()[info.param].label;
                         });

using SettingsTest = KeldMachineTest;

// Compares the rendered text, where the two messages differ in more than a word: the minimum one
// has two spaces after the value, the maximum one has one.
TEST_F(SettingsTest, CacheSizeEventsRenderTheirSpaces) {
  struct Row {
    ULONG megabytes;
    std::u16string text;
  };
  const Row rows[] = {
      {3, u"Velqor KORDB KELD detected the parameter MaxCacheSizeMB has an invalid value 3.  \r\n"
          u"The legal range is 4 to 2400. \r\n"
          u"The current setting has been coerced to the minimum value 4.\r\n"},
      {3000, u"Velqor KORDB KELD detected the parameter MaxCacheSizeMB has an invalid value 3000. \r\n"
             u"The legal range is 4 to 2400. \r\n"
             u"The current setting has been coerced to the maximum value 2400.\r\n"},
  };
  for (const Row& row : rows) {
    SetKeld(u"MaxFreeChunks", 21);
    SetKeld(u"MaxCacheSizeMB", row.megabytes);
    ASSERT_EQ(LoadCache(), STATUS_SUCCESS);
    const std::vector<std::u16string> texts = RenderedEvents();
    // The range event and the start event. The second round expects two as well, so an event left
    // over from the first would fail here.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], row.text);
    // The driver must be gone before the next row loads it again with another size.
    UnloadCache();
  }
}

// The configured size, 10 MB, is legal and stays; the event only reports that the recorded 2048 MB
// no longer matches the machine's 3000 MB.
TEST_F(SettingsTest, TheMemoryChangeEventRendersBothSizesAndTheCache) {
  SetKeld(u"MaxFreeChunks", 21);
  SetKeld(u"MaxCacheSizeMB", 10);
  SetKeld(u"InstalledMemoryMB", 2048);
  ASSERT_EQ(LoadCache(), STATUS_SUCCESS);
  const std::vector<std::u16string> texts = RenderedEvents();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0],
            u"Velqor KORDB KELD detected that the installed memory size changed from 2048MB to 3000MB.  \r\n"
            u"The maximum cache size parameter (10MB) may need adjustment.\r\n");
}

TEST_F(SettingsTest, ValuesThatAreNotFourByteDwordsReadAsAbsent) {
  SetKeld(u"MaxFreeChunks", 21);
  // Eight bytes with the terminator. Its digits would be a legal BlocksPerChunk, so 8192 below
  // shows that the text was not converted.
  const char16_t text[] = u"512";
  SetKeldValue(u"BlocksPerChunk", REG_SZ, text, sizeof text);
  // The right type but only two bytes long. Read as a number, 512 would be above the limit of 100
  // and log an event.
  const uint16_t half = 512;
  SetKeldValue(u"MinFreeChunks", REG_DWORD, &half, sizeof half);
  // Taken as a DWORD, 3 would be an invalid policy and become 4 with an event. An absent
  // PolicyGlobal reads as 241 instead, with no event.
  const uint64_t quad = 3;
  SetKeldValue(u"PolicyGlobal", REG_QWORD, &quad, sizeof quad);
  ASSERT_EQ(LoadCache(), STATUS_SUCCESS);
  EXPECT_EQ(Records(TakeEvents()), (std::vector<EventRecord>{{KELD_EVENT_STARTED, {u" "}}}));
  EXPECT_EQ(SettingsWord(KELD_SETTINGS_BLOCKS_PER_CHUNK), 8192u);
  EXPECT_EQ(SettingsWord(KELD_SETTINGS_MIN_FREE_CHUNKS), 16u);
  EXPECT_EQ(SettingsWord(KELD_SETTINGS_POLICY_GLOBAL), 241u);
}

// Each stored value differs from its default, so one that got through would show in the words
// below.
TEST_F(SettingsTest, FailingRegistryReadsGiveEveryDefault) {
  SetKeld(u"BlocksPerChunk", 1024);
  SetKeld(u"MaxFreeChunks", 21);
  SetKeld(u"PolicyGlobal", 0x42);
  SetKeld(u"MaxCacheSizeMB", 100);
  SetKeld(u"IgnoreFlush", 1);
  // The count has to cover the reads of all settings; with a smaller one the last reads would
  // succeed and return stored values.
  machine().FailRegistryCalls(25);  // one open per value read
  ASSERT_EQ(LoadCache(), STATUS_SUCCESS);
  // The stored 21 is not seen, so MaxFreeChunks falls to its default of 128, which is itself out
  // of range.
  EXPECT_EQ(Records(TakeEvents()),
            (std::vector<EventRecord>{Default(u"MaxFreeChunks", u"128", u"17", u"116", u"21"),
                                      {KELD_EVENT_STARTED, {u" "}}}));
  EXPECT_EQ(SettingsWord(KELD_SETTINGS_BLOCKS_PER_CHUNK), 8192u);
  EXPECT_EQ(SettingsWord(KELD_SETTINGS_POLICY_GLOBAL), 241u);
  // The 2400 MB limit in pages; the stored 100 MB would have given 25600.
  EXPECT_EQ(SettingsWord(KELD_SETTINGS_MAX_CACHE_PAGES), 614400u);
  EXPECT_EQ(SettingsWord(KELD_SETTINGS_IGNORE_FLUSH), 0u);
}

}  // namespace
}  // namespace keld::testing

// Engine messages over twins (formatting, levels, beeps, the rate guard, dumps, the
// check-failure message) and over the real bundle library and product log.
#include "clcache/support/messages/engine_messages.h"

#include <gtest/gtest.h>

#include <string>

#include "bundles/common/testing/bundle_libraries.h"
#include "classlib/testing/library_environment.h"
#include "clcache/support/messages/testing/message_twins.h"
#include "core/vq_registry.h"
#include "platform/win32/testing/host_files.h"
#include "platform/win32/testing/temp_root.h"

namespace {

// Initialising this namespace-scope constant registers the environment before main runs the tests.
// GoogleTest takes ownership of the object, so nothing here deletes it.
const auto* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

using Entries = std::vector<std::pair<int32_t, std::string>>;

// Members are built in declaration order and destroyed in reverse, so messages_ must stay last: it
// is constructed from the other three.
class EngineMessagesTest : public ::testing::Test {
 protected:
  // The keys are "VCDE_STR_" plus the message number that the tests pass, so 2110 finds the first
  // text. A number without an entry, such as 9999, has no text.
  MapMessageTexts texts_{{{u"VCDE_STR_2110", u"Setting \"{0}\" is bad"},
                          {u"VCDE_STR_2137", u"Check {0} ({1}, line {2})"},
                          {u"VCDE_STR_2111", u"Code {0} op {1} file {2}"},
                          {u"VCDE_STR_2039", u"Client {0}: {1}"},
                          {u"VCDE_STR_2113", u"Refused"},
                          {u"VCDE_STR_5024", u"Version {0}.{1} {9} {x} {"}}};
  RecordingMessageLog log_;
  ManualEngineClock clock_;
  VcdeEngineMessages messages_{texts_, log_, clock_};
};

// Severities 2 and 8 both become level 1, 4 becomes level 2 and 22 becomes level 4. Of these only
// 22 beeps, which is why the count is checked before and after it.
TEST_F(EngineMessagesTest, SeveritiesMapToLevelsAndErrorsBeep) {
  messages_.log(2, 2110, {"Lock Wait Time"});
  messages_.log(8, 2110, {"a"});
  messages_.log(4, 2110, {"b"});
  EXPECT_EQ(messages_.beeps(), 0u);
  messages_.log(22, 2110, {"c"});
  EXPECT_EQ(messages_.beeps(), 1u);
  EXPECT_EQ(log_.entries(), (Entries{{1, "Setting \"Lock Wait Time\" is bad"},
                                     {1, "Setting \"a\" is bad"},
                                     {2, "Setting \"b\" is bad"},
                                     {4, "Setting \"c\" is bad"}}));
}

TEST_F(EngineMessagesTest, PlaceholdersTakeOnlyTheArgumentsGiven) {
  // {0} and {1} are filled in. {9} is a valid placeholder without an argument and vanishes,
  // leaving two blanks side by side, while {x} and the lone brace are no placeholders and stay as
  // they are.
  EXPECT_EQ(messages_.format(5024, {"11", "30"}), "Version 11.30  {x} {");
  EXPECT_EQ(messages_.format(2110, {}), "Setting \"\" is bad");
  EXPECT_EQ(messages_.format(9999, {"x"}), "");  // no text: an empty line
  std::string longArgument(5000, 'z');
  // The limit applies to the finished text, not to the argument: 5000 characters plus the words
  // around them come out at exactly kTextLimit bytes.
  EXPECT_EQ(messages_.format(2110, {longArgument}).size(), VcdeEngineMessages::kTextLimit);
  std::string multibyte;
  for (int i = 0; i < 600; ++i) multibyte += "\xC3\xA9";  // never cut inside a character
  std::string cut = messages_.format(2110, {multibyte});
  // At most, not exactly, the limit: dropping a split character can leave the text a byte short.
  // The nine bytes before the argument put each two-byte character at an odd offset, so an even
  // limit would fall inside one.
  EXPECT_LE(cut.size(), VcdeEngineMessages::kTextLimit);
  // A byte whose top two bits are both set starts a UTF-8 sequence. As the last byte it would mean
  // that its continuation was cut off.
  EXPECT_NE(uint8_t(cut.back()) & 0xC0, 0xC0);
}

TEST_F(EngineMessagesTest, BufferFormsCutAndTerminate) {
  // Eight bytes are an exact fit: seven letters and the terminator.
  char narrow[8];
  EXPECT_TRUE(messages_.text(2113, narrow, sizeof narrow));
  EXPECT_STREQ(narrow, "Refused");
  // The terminator takes one of the four places, so three letters remain. Cutting still counts as
  // success.
  char small[4];
  EXPECT_TRUE(messages_.text(2113, small, sizeof small));
  EXPECT_STREQ(small, "Ref");
  char16_t wide[4];
  // The capacity of the wide form is in characters, not bytes: 4 here, although the array takes 8
  // bytes.
  EXPECT_TRUE(messages_.text(2113, wide, 4));
  EXPECT_EQ(std::u16string(wide), u"Ref");
  EXPECT_FALSE(messages_.text(1, wide, 4));
  // The buffer still held "Ref" from the call before, so the zero shows that a missing text
  // empties it.
  EXPECT_EQ(wide[0], 0);
}

TEST_F(EngineMessagesTest, RateGuardDropsRepeatsAndTheEleventhMessageOfAWindow) {
  int client = 0;
  messages_.logClientError(2111, &client, "", "first");
  // The window lasts 60000 ms from its first message. One millisecond before its end the same
  // client and message number are still a repeat, even though the last argument differs.
  clock_.advance(59999);
  messages_.logClientError(2111, &client, "", "first again");  // same (client, value, message)
  EXPECT_EQ(log_.entries().size(), 1u);
  clock_.advance(1);
  // At 60000 ms the old window is over, so the very message that was just dropped passes and
  // counts as the first of the new window.
  messages_.logClientError(2111, &client, "", "after the window");  // a new window begins
  EXPECT_EQ(log_.entries().size(), 2u);
  // Twelve distinct addresses stand for twelve clients, so none of the messages below is a repeat
  // and only the limit per window can drop them.
  int others[12];
  for (int i = 0; i < 12; ++i) messages_.logClientError(i % 2 ? 2111 : 2039, &others[i], "c", "x");
  // The window's first message and nine others pass.
  EXPECT_EQ(log_.entries().size(), 11u);
  // The last argument fills {0}; {1} and {2} come out empty, which leaves the two blanks after
  // "op" and the one at the end.
  EXPECT_EQ(log_.entries()[1], (std::pair<int32_t, std::string>{4, "Code after the window op  file "}));
  // The loop starts with i = 0, an even number, so its first message is 2039.
  EXPECT_EQ(log_.entries()[2], (std::pair<int32_t, std::string>{4, "Client c: x"}));
  // One beep for each written entry, 1 + 10: dropped messages make no sound.
  EXPECT_EQ(messages_.beeps(), 11u);
}

TEST_F(EngineMessagesTest, ADumpShowsOffsetsNotAddresses) {
  // Twenty bytes give one full row of 16 and a second row of 4, so both row endings show: a full
  // row ends with its last digit, a short one keeps the blank after it.
  uint8_t bytes[20];
  for (int i = 0; i < 20; ++i) bytes[i] = uint8_t(i);
  messages_.logDump(false, 2113, bytes, sizeof bytes);
  EXPECT_EQ(log_.entries(),
            (Entries{{2, "Refused"},
                     {2, "        +0x0000: 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f"},
                     {2, "        +0x0010: 10 11 12 13 "}}));
  // The whole dump beeps once, not once per row.
  EXPECT_EQ(messages_.beeps(), 1u);
  // With true the dump goes through the rate guard. The first one passes although the same bytes
  // were just dumped with false, and adds three entries; the second is dropped whole, so 3 + 3
  // remain.
  messages_.logDump(true, 2113, bytes, sizeof bytes);
  messages_.logDump(true, 2113, bytes, sizeof bytes);  // a repeat within the window
  EXPECT_EQ(log_.entries().size(), 6u);
}

TEST_F(EngineMessagesTest, CheckFailuresOnlyWhenSwitchedOn) {
  // Check failures are off until switched on, so this call must leave no entry.
  messages_.checkFailure("page count", "clcache/pages/l1.cpp", 42);
  EXPECT_TRUE(log_.entries().empty());
  messages_.setCheckFailures(true);
  messages_.checkFailure("page count", "clcache/pages/l1.cpp", 42);
  // The directories are cut from the path and only the file name is shown.
  EXPECT_EQ(log_.entries(), (Entries{{4, "Check page count (l1.cpp, line 42)"}}));
  EXPECT_EQ(messages_.beeps(), 1u);
}

TEST_F(EngineMessagesTest, OverrideReplacesTheEngineMessagesForItsScope) {
  VcdeEngineMessages* engine = &VcdeMessages();
  {
    VcdeMessagesOverride scope(messages_);
    // The override is compared by address: inside the scope the accessor hands out the fixture's
    // object itself, and the end of the scope puts the earlier one back.
    EXPECT_EQ(&VcdeMessages(), &messages_);
  }
  EXPECT_EQ(&VcdeMessages(), engine);
}

// ---- the bundle library and the product log ---------------------------------------

constexpr char kBundle[] = "libw64vcderb.so";

class EngineMessagesProductLogTest : public vq::bundles::testing::RegisteredLibraryTest<kBundle> {
 protected:
  void SetUp() override {
    // The base class goes first, so that its preparation is done before the registry value is
    // written.
    RegisteredLibraryTest::SetUp();
    setenv("LC_ALL", "C", 1);
    std::u16string directory = u"C:\\Event";
    // The size is in bytes and includes the terminator: "C:\Event" has 8 characters, so (8 + 1) *
    // 2 = 18.
    ASSERT_EQ(VQRegistrySetValue(VQ_REG_LOCAL_MACHINE_64, u"SOFTWARE\\Velqor Software\\Event Log\\Version 11\\Settings",
                                 u"EventLogDirectory", VQ_REG_TEXT, directory.c_str(),
                                 uint32_t((directory.size() + 1) * 2)),
              0);
  }
  // The environment belongs to the whole process, so the variable is removed again for the tests
  // that follow.
  void TearDown() override { unsetenv("LC_ALL"); }
  std::string logText() { return vqwin::testing::read_file(m_root.drive_c() + "/Event/vlqr.log"); }
  // The whole line (ending in CR LF) that holds `part`; empty with a failure when none.
  static std::string lineWith(const std::string& text, const std::string& part) {
    size_t at = text.find(part);
    if (at == std::string::npos) {
      ADD_FAILURE() << "no line with " << part << " in\n" << text;
      return {};
    }
    size_t start = text.rfind('\n', at);
    // Without a line feed before the match it lies in the first line, which starts at 0; otherwise
    // the line starts just after the line feed.
    start = start == std::string::npos ? 0 : start + 1;
    size_t end = text.find("\r\n", at);
    EXPECT_NE(end, std::string::npos) << "a whole line";
    // The CR LF itself is left out. If it is missing, the check above has already failed the test
    // and the rest of the text is returned.
    return text.substr(start, end - start);
  }
};

TEST_F(EngineMessagesProductLogTest, MessagesReachTheProductLogAtTheirLevel) {
  int failures = 0;
  VcdeBundleTexts texts([&] { ++failures; });
  VcdeProductLog log;
  ManualEngineClock clock;
  VcdeEngineMessages messages(texts, log, clock);
  messages.log(2, 2110, {"Lock Wait Time"});
  messages.log(22, 2110, {"Trace File"});
  // No failure callback means that the texts below came from the real bundle.
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(messages.beeps(), 1u);
  std::string text = logText();
  // The component "VCDE" padded to its column, then the type: I for level 1, E for 4.
  std::string info = lineWith(text, "Setting \"Lock Wait Time\" was missing or not valid; its default value is used");
  EXPECT_NE(info.find(" VCDE "), std::string::npos) << info;
  EXPECT_NE(info.find(" I     Setting"), std::string::npos) << info;
  std::string error = lineWith(text, "Setting \"Trace File\"");
  EXPECT_NE(error.find(" E     Setting"), std::string::npos) << error;
}

class EngineMessagesWithoutBundleTest : public ::testing::Test {
 protected:
  vqwin::testing::TempRoot root_;
};

TEST_F(EngineMessagesWithoutBundleTest, AMissingBundleIsReportedOnceAndTextsAreEmpty) {
  RecordingMessageLog log;
  ManualEngineClock clock;
  // The texts need a callback into the messages and the messages need the texts, so the callback
  // goes through a pointer. It must be set before the first lookup, which is when the callback
  // dereferences it.
  VcdeEngineMessages* self = nullptr;
  VcdeBundleTexts texts([&] { self->reportBundleFailure(); });
  VcdeEngineMessages messages(texts, log, clock);
  self = &messages;
  messages.log(2, 2110, {"x"});
  messages.log(2, 2038);
  // The failure is reported during the first lookup and so stands before the message that caused
  // it. Both messages are still written, with empty text, and the second lookup does not report
  // again.
  EXPECT_EQ(log.entries(), (Entries{{4, VcdeEngineMessages::kBundleFailure}, {1, ""}, {1, ""}}));
  // The beep belongs to the level 4 report; severity 2 makes none.
  EXPECT_EQ(messages.beeps(), 1u);
  EXPECT_EQ(messages.text(2110), u"");
}

}  // namespace

// The handler log's line format: the columns, the ones left out, the widths that the
// module shares and that only grow, and the indented continuation lines.
#include "backup/eventhook/txt_log_writer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "classlib/io/string_writer.h"
#include "classlib/log/log_entry.h"
#include "classlib/reference.h"
#include "classlib/string.h"
#include "classlib/uinteger32.h"

namespace {

using vlqr::backup::TxtLogWriter;

// The fields of one entry, in the order the cases list them. An unset member is not put into the
// entry at all, which leaves its column out; an empty string is a present field and keeps its
// column.
struct Fields {
  std::optional<std::u16string> levelName;
  std::optional<uint32_t> thread;
  std::optional<std::u16string> timestamp;
  std::optional<std::u16string> text;
};

class TxtLogWriterTest : public ::testing::Test {
 protected:
  // The widths belong to the module and not to the writer, so a new writer alone would still see
  // those of an earlier test.
  void SetUp() override { TxtLogWriter::release(); }
  void TearDown() override { TxtLogWriter::release(); }

  // Builds an entry from the set fields and returns the line exactly as long as the writer made
  // it.
  std::u16string format(const Fields& fields) {
    vq::Reference<vq::log::LogEntry> entry(new vq::log::LogEntry());
    auto set = [&](const char16_t* name, vq::Object* value) {
      // Holds the new object just until setField has it; from then on the entry's own reference
      // keeps it alive.
      vq::Reference<vq::Object> held(value);
      entry->setField(vq::String(name), held.get());
    };
    if (fields.levelName) set(u"levelName", new vq::String(fields.levelName->c_str()));
    if (fields.thread) set(u"thread", new vq::UInteger32(*fields.thread));
    if (fields.timestamp) set(u"timestamp", new vq::String(fields.timestamp->c_str()));
    if (fields.text) set(u"text", new vq::String(fields.text->c_str()));
    vq::String line = writer_->format(entry.get());
    return std::u16string(line.getData(), static_cast<size_t>(line.getLength()));
  }

  // Declared before writer_, whose initializer takes it.
  vq::Reference<vq::io::StringWriter> sink_{new vq::io::StringWriter(0)};
  vq::Reference<TxtLogWriter> writer_{new TxtLogWriter(sink_.get())};
};

// 17 characters, so a first entry makes T 18 and the column 20 wide: three blanks follow the time.
const std::u16string kTime = u"03/05/24 07:08:09";

TEST_F(TxtLogWriterTest, FirstEntryColumnsAndTheOnesLeftOut) {
  struct Case {
    const char* name;
    Fields fields;
    std::u16string line;
  };
  // In the first case the level fills 3 places, "123" is padded to 4 + 2 = 6 and the time to 20.
  // "ERR" and "WARN" show that just the first letter is kept.
  const std::vector<Case> cases = {
      {"all", {u"INFO", 123, kTime, u"abc"}, u"I  123   03/05/24 07:08:09   abc\r\n"},
      {"warning", {u"WARN", 1, kTime, u"x"}, u"W  1     03/05/24 07:08:09   x\r\n"},
      {"error", {u"ERR", 1, kTime, u"x"}, u"E  1     03/05/24 07:08:09   x\r\n"},
      {"no level name", {std::nullopt, 123, kTime, u"abc"}, u"123   03/05/24 07:08:09   abc\r\n"},
      {"no thread", {u"DBG", std::nullopt, kTime, u"abc"}, u"D  03/05/24 07:08:09   abc\r\n"},
      {"no time", {u"INFO", 123, std::nullopt, u"abc"}, u"I  123   abc\r\n"},
      {"text only", {std::nullopt, std::nullopt, std::nullopt, u"abc"}, u"abc\r\n"},
      {"no text", {u"INFO", 123, kTime, std::nullopt}, u"I  123   03/05/24 07:08:09   \r\n"},
      {"empty text", {u"INFO", 7, u"t", u""}, u"I  7     t   \r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the initial widths. Otherwise the time "t" of the last case would be
    // padded to 20 and not to 2 + 2 = 4.
    TxtLogWriter::release();
    EXPECT_EQ(format(c.fields), c.line);
  }
}

// "12" is first padded to 6. The 7 digits of 1234567 raise W to 7, so the column becomes 9 wide
// and the last "12" gets 7 blanks.
TEST_F(TxtLogWriterTest, ThreadWidthGrowsToTheLongestIdentifier) {
  EXPECT_EQ(format({std::nullopt, 12, std::nullopt, u"a"}), u"12    a\r\n");
  EXPECT_EQ(format({std::nullopt, 1234567, std::nullopt, u"b"}), u"1234567  b\r\n");
  // Never shrinks again.
  EXPECT_EQ(format({std::nullopt, 12, std::nullopt, u"c"}), u"12       c\r\n");
}

// The column is T + 2 wide: 6 for the first two lines and 8 for the last two. The extra place is
// added only when T grows, so "abcd" is followed by 2 blanks and "abcde" by 3.
TEST_F(TxtLogWriterTest, TimeWidthBecomesOneMoreThanALongerText) {
  EXPECT_EQ(format({std::nullopt, std::nullopt, u"abc", u"1"}), u"abc   1\r\n");     // T = 4
  EXPECT_EQ(format({std::nullopt, std::nullopt, u"abcd", u"2"}), u"abcd  2\r\n");    // 4 is not longer
  EXPECT_EQ(format({std::nullopt, std::nullopt, u"abcde", u"3"}), u"abcde   3\r\n");  // T = 6
  EXPECT_EQ(format({std::nullopt, std::nullopt, u"ab", u"4"}), u"ab      4\r\n");
}

TEST_F(TxtLogWriterTest, LineFeedsInTheTextIndentTwoPastTheTextColumn) {
  // The text column starts at 3 + 6 + 20 = 29.
  const std::u16string indent(31, u' ');
  EXPECT_EQ(format({u"INFO", 123, kTime, u"one\ntwo"}),
            u"I  123   03/05/24 07:08:09   one\n" + indent + u"two\r\n");
  // Every line feed brings the indentation, also before an empty line and at the end of the text,
  // where the blanks stand right before CR LF.
  EXPECT_EQ(format({u"INFO", 123, kTime, u"a\n\nb\n"}),
            u"I  123   03/05/24 07:08:09   a\n" + indent + u"\n" + indent + u"b\n" + indent + u"\r\n");
  // With no other column the text starts at 0, so the indentation is 2.
  EXPECT_EQ(format({std::nullopt, std::nullopt, std::nullopt, u"x\ny"}), u"x\n  y\r\n");
}

// Goes through the base's process, which the other tests bypass by calling format directly.
TEST_F(TxtLogWriterTest, ProcessWritesTheLineToTheWriter) {
  vq::Reference<vq::log::LogEntry> entry(new vq::log::LogEntry());
  vq::Reference<vq::String> text(new vq::String(u"abc"));
  entry->setField(vq::String(u"text"), text.get());
  writer_->process(entry.get());
  EXPECT_EQ(std::u16string(sink_->toString().getData()), u"abc\r\n");
}

}  // namespace

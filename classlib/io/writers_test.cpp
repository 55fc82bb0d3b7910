// The writer base and the writers that need no converter of their own: filter, print,
// string and null writers. (The print writer decodes 8-bit text with the default
// encoding, so the library is started with its converters.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classlib/io/filter_writer.h"
#include "classlib/io/null_writer.h"
#include "classlib/io/print_writer.h"
#include "classlib/io/string_writer.h"
#include "classlib/reference.h"
#include "classlib/result_exception.h"
#include "classlib/string.h"
#include "classlib/testing/library_environment.h"
#include "classlib/testing/string_text.h"

namespace vq::io {
namespace {

// Static initialization registers the environment ahead of the first test; googletest deletes it.
const auto* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

using vq::testing::text;

// Records which operation of the writer each call reached, and the text of the
// counted writes.
class RecordingWriter : public Writer {
 public:
  // The qualified base call skips this override, but the base then reaches the counted write
  // virtually. One call therefore leaves two entries: write(u'c') records "character" and then
  // "counted 1".
  void write(const String& value) override {
    calls.push_back("string");
    Writer::write(value);
  }
  void write(const char16_t* value) override {
    calls.push_back("zero-terminated");
    Writer::write(value);
  }
  void write(const char16_t* value, int32_t count) override {
    calls.push_back("counted " + std::to_string(count));
    // A count of 0 or less is still recorded as a call; without the check, the cast would turn -3
    // into a huge length.
    if (count > 0) written.append(value, static_cast<size_t>(count));
  }
  void write(char16_t character) override {
    calls.push_back("character");
    Writer::write(character);
  }
  void flush() override { calls.push_back("flush"); }
  void close() override { calls.push_back("close"); }

  std::vector<std::string> calls;
  std::u16string written;
};

// The null text and the counts of 0 and -3 add nothing, and of "fgh" only two characters are
// taken, which gives "abcdefg".
TEST(WriterBase, EveryFormEndsInTheCountedWrite) {
  Reference<StringWriter> out(new StringWriter(0));
  out->write(String(u"ab"));
  out->write(u"cd");
  out->write(u'e');
  out->write(static_cast<const char16_t*>(nullptr));
  out->write(u"fgh", 2);
  out->write(u"xyz", 0);
  out->write(u"xyz", -3);
  EXPECT_EQ(text(out->toString()), u"abcdefg");
}

TEST(WriterBase, NullTextWithACountThrows) {
  Reference<StringWriter> out(new StringWriter(0));
  try {
    out->write(nullptr, 3);
    FAIL() << "no exception";
  } catch (const ResultException& exception) {
    EXPECT_EQ(exception.getResult(), E_POINTER);
  }
}

// The "string", "zero-terminated" and "character" entries show that the filter does not reduce
// those forms to the counted write itself; the "counted" entry after each comes from the target's
// own base class.
TEST(FilterWriter, HandsEachOperationToTheSameOperationOfTheWrappedWriter) {
  Reference<RecordingWriter> target(new RecordingWriter);
  Reference<FilterWriter> filter(new FilterWriter(target.get()));
  filter->write(String(u"s"));
  filter->write(u"z");
  filter->write(u"cc", 2);
  filter->write(u'c');
  filter->flush();
  filter->close();
  EXPECT_EQ(target->calls, (std::vector<std::string>{"string", "counted 1", "zero-terminated", "counted 1", "counted 2",
                                                     "character", "counted 1", "flush", "close"}));
  EXPECT_EQ(target->written, u"szccc");
}

TEST(FilterWriter, HoldsTheWrappedWriter) {
  Reference<RecordingWriter> target(new RecordingWriter);
  Reference<FilterWriter> filter(new FilterWriter(target.get()));
  // One reference is the test's and one the filter's; resetting the filter gives its one back.
  EXPECT_EQ(target->getRefCount(), 2);
  filter.reset();
  EXPECT_EQ(target->getRefCount(), 1);
  try {
    Reference<FilterWriter> none(new FilterWriter(nullptr));
    FAIL() << "no exception";
  } catch (const ResultException& exception) {
    EXPECT_EQ(exception.getResult(), E_POINTER);
  }
}

// The '|' marks separate the values in the expected text. The two bytes C3 A9 are UTF-8 for one
// character, U+00E9, and the null 8-bit text adds nothing between "é|" and "w|". The value
// -9000000000 does not fit in 32 bits, so a narrowing on the way would show.
TEST(PrintWriter, PrintsValuesAsText) {
  Reference<StringWriter> target(new StringWriter(0));
  Reference<PrintWriter> out(new PrintWriter(target.get(), false));
  out->print(String(u"s|"));
  out->print("caf\xC3\xA9|");
  out->print(static_cast<const char*>(nullptr));
  out->print(u"w|");
  out->print(1.5);
  out->print(u'|');
  out->print(0.25f);
  out->print(u'|');
  out->print(-9000000000L);
  out->print(u'|');
  out->print(-42);
  out->print(u'|');
  out->print(true);
  out->print(false);
  EXPECT_EQ(text(target->toString()), u"s|caf\u00E9|w|1.5|0.25|-9000000000|-42|truefalse");
}

// Ten println calls give ten flushes with autoFlush and none without. The doubled line feed at the
// end comes from the println without a value, which writes only the line end; 2.0 and 3.0f print
// without a decimal point.
TEST(PrintWriter, EndsEachLineWithOneLineFeedAndFlushesOnlyWhenAsked) {
  for (bool autoFlush : {false, true}) {
    Reference<RecordingWriter> target(new RecordingWriter);
    Reference<PrintWriter> out(new PrintWriter(target.get(), autoFlush));
    out->println(String(u"a"));
    out->println("b");
    out->println(u"c");
    out->println(2.0);
    out->println(3.0f);
    out->println(4L);
    out->println(5);
    out->println(u'6');
    out->println(true);
    out->println();
    EXPECT_EQ(target->written, u"a\nb\nc\n2\n3\n4\n5\n6\ntrue\n\n");
    int flushes = 0;
    // The comparison adds 1 for each "flush" entry and 0 for the others.
    for (const std::string& call : target->calls) flushes += call == "flush";
    EXPECT_EQ(flushes, autoFlush ? 10 : 0);
  }
}

// The string taken first shares its characters with the writer until the next write, which must
// leave it at "one". Neither flush nor close ends the collecting, so " three" is still appended.
// The 64 is room only: the text starts empty.
TEST(StringWriter, ToStringKeepsWhatWasCollected) {
  Reference<StringWriter> out(new StringWriter(64));
  out->write(u"one");
  String first = out->toString();
  out->write(u" two");
  out->flush();
  out->close();
  out->write(u" three");
  EXPECT_EQ(text(first), u"one");
  EXPECT_EQ(text(out->toString()), u"one two three");
}

// There is no output to compare, so the test passes when no call throws, the write after close
// included.
TEST(NullWriter, DropsEverything) {
  Reference<NullWriter> out(new NullWriter);
  out->write(String(u"abc"));
  out->write(u"abc");
  out->write(u"abc", 3);
  out->write(u'a');
  out->flush();
  out->close();
  out->write(u"abc");
}

}  // namespace
}  // namespace vq::io

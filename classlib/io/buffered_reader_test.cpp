// The buffered reader over a source whose reads end where each test says: line ends,
// reads, skip, mark and reset, and use after close.
#include "classlib/io/buffered_reader.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "classlib/io/io_exceptions.h"
#include "classlib/io/testing/scripted_streams.h"
#include "classlib/reference.h"
#include "classlib/result_exception.h"
#include "classlib/string.h"
#include "classlib/testing/library_environment.h"
#include "classlib/testing/string_text.h"

namespace vq::io {
namespace {

// The initialiser runs before main, so the environment is registered before any test starts.
// GoogleTest takes ownership of it, which is why nothing here deletes it.
const auto* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

using testing::ScriptedReader;

using vq::testing::text;
using vq::testing::messageOf;

// Every line readLine gives, each followed by its answer, then the final answer.
std::vector<std::u16string> allLines(BufferedReader& reader) {
  std::vector<std::u16string> lines;
  // The stale text lets the check at the end of input show that readLine empties the string even
  // when it answers -1.
  String line(u"left over");
  for (;;) {
    int32_t answer = reader.readLine(line);
    if (answer < 0) {
      EXPECT_EQ(answer, -1);
      EXPECT_EQ(line.getLength(), 0);
      return lines;
    }
    // The answer is the length without the terminator, so an empty line answers 0 and must not end
    // the loop; a negative answer does.
    EXPECT_EQ(answer, line.getLength());
    lines.push_back(text(line));
  }
}

struct LineCase {
  const char* label;
  std::u16string content;
  std::vector<int32_t> pieces;  // sizes of the source's reads
  int32_t bufferSize;
  std::vector<std::u16string> lines;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.label; }

class ReadLine : public ::testing::TestWithParam<LineCase> {};

// allLines drains the reader, then one more readLine shows that the end is answered again and not
// just once.
TEST_P(ReadLine, EndsLinesAtLineFeedCarriageReturnAndBoth) {
  const LineCase& c = GetParam();
  Reference<ScriptedReader> source(new ScriptedReader(c.content, c.pieces));
  Reference<BufferedReader> reader(new BufferedReader(source.get(), c.bufferSize));
  EXPECT_EQ(allLines(*reader), c.lines);
  String line;
  EXPECT_EQ(reader->readLine(line), -1);
}

// At 40 characters this is more than twice the 16-character buffer, so a line of it has to be
// pieced together from several fills.
const std::u16string kLong(40, u'x');

// The cases with a split CR LF need the reader to remember the CR across a boundary. In
// CrEndsTheBufferLfBeginsTheNextFill, 15 characters and the CR fill the 16 exactly, so the LF
// opens the next fill and must be swallowed; taken as a terminator of its own it would add an
// empty line before "y". NoInput expects no lines at all, not one empty line.
const LineCase kLineCases[] = {
    {"Mixed", u"a\r\nb\rc\n\nd", {1000}, 16, {u"a", u"b", u"c", u"", u"d"}},
    {"MixedOneByOne", u"a\r\nb\rc\n\nd", {1}, 16, {u"a", u"b", u"c", u"", u"d"}},
    {"CrEndsOneSourceReadLfBeginsTheNext", u"a\r\nb", {2, 1000}, 16, {u"a", u"b"}},
    {"CrEndsTheBufferLfBeginsTheNextFill",
     std::u16string(15, u'x') + u"\r\ny",
     {1000},
     16,
     {std::u16string(15, u'x'), u"y"}},
    {"CrAtTheVeryEnd", u"a\r", {1000}, 16, {u"a"}},
    {"TwoCarriageReturnsAreTwoLines", u"a\r\rb", {1000}, 16, {u"a", u"", u"b"}},
    {"LfCrIsTwoLineEnds", u"a\n\rb", {1000}, 16, {u"a", u"", u"b"}},
    {"EmptyLinesOnly", u"\n\n\r\n", {1000}, 16, {u"", u"", u""}},
    {"LastLineWithoutTerminator", u"one\ntwo", {3}, 16, {u"one", u"two"}},
    {"LineLongerThanTheBuffer", kLong + u"\n" + kLong, {7}, 16, {kLong, kLong}},
    {"NoInput", u"", {1000}, 16, {}},
};

// The label becomes part of the test's name, so a new case needs a unique label made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ReadLine, ::testing::ValuesIn(kLineCases),
                         [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.label; });

TEST(BufferedReader, SmallBufferActsAsSixteenAndReadsFillIt) {
  Reference<ScriptedReader> source(new ScriptedReader(std::u16string(100, u'z'), {1000}));
  Reference<BufferedReader> reader(new BufferedReader(source.get(), 4));
  EXPECT_EQ(reader->read(), u'z');
  // One character was asked for, yet the source sees a request for 16: the size of 4 was raised,
  // and a fill asks for the whole buffer.
  EXPECT_EQ(source->requests, (std::vector<int32_t>{16}));
}

TEST(BufferedReader, ReadsBufferedCharactersThenLargeRequestsStraightFromTheSource) {
  std::u16string content;
  // Neighbouring characters differ, so a read that starts at the wrong place shows up in the
  // comparisons with substr.
  for (int i = 0; i < 100; ++i) content += static_cast<char16_t>(u'A' + i % 26);
  Reference<ScriptedReader> source(new ScriptedReader(content, {1000}));
  Reference<BufferedReader> reader(new BufferedReader(source.get(), 16));
  char16_t chars[64];
  EXPECT_EQ(reader->read(chars, 3), 3);
  EXPECT_EQ(std::u16string(chars, 3), content.substr(0, 3));
  // 13 characters are buffered; the source has none available, so the read ends
  // with what the buffer held.
  EXPECT_EQ(reader->read(chars, 20), 13);
  EXPECT_EQ(std::u16string(chars, 13), content.substr(3, 13));
  EXPECT_EQ(reader->read(chars, 40), 40);
  EXPECT_EQ(std::u16string(chars, 40), content.substr(16, 40));
  // The read of 20 made no request, being answered from the buffer. The read of 40 found the
  // buffer empty and was larger than it, so its own count went to the source.
  EXPECT_EQ(source->requests, (std::vector<int32_t>{16, 40}));
  EXPECT_EQ(reader->read(chars, 0), 0);
  // 16 + 40 = 56 of the 100 characters are gone, which leaves 44 for a request of 64.
  EXPECT_EQ(reader->read(chars, 64), 44);
  EXPECT_EQ(reader->read(chars, 64), -1);
  EXPECT_EQ(reader->read(), -1);
}

TEST(BufferedReader, SkipsBufferedAndUnreadCharacters) {
  Reference<ScriptedReader> source(new ScriptedReader(u"0123456789abcdefghijklmnopqrstuvwxyz", {5}));
  Reference<BufferedReader> reader(new BufferedReader(source.get(), 16));
  EXPECT_EQ(reader->skip(0), 0);
  EXPECT_EQ(reader->skip(-4), 0);
  // The source hands out 5 characters at a time, so a skip of 12 has to go on over several fills
  // instead of stopping at the first.
  EXPECT_EQ(reader->skip(12), 12);
  EXPECT_EQ(reader->read(), u'c');
  // The skip of 12 and the read of 'c' used 13 of the 36 characters, so 23 are left and the skip
  // answers that instead of 100.
  EXPECT_EQ(reader->skip(100), 23);
  EXPECT_EQ(reader->read(), -1);
}

TEST(BufferedReader, AvailableCountsTheBufferedCharacters) {
  Reference<ScriptedReader> source(new ScriptedReader(u"abcdefgh", {6}));
  Reference<BufferedReader> reader(new BufferedReader(source.get(), 16));
  // Nothing is buffered before the first read; that read then brings in 6 characters and takes
  // one, leaving 5.
  EXPECT_EQ(reader->available(), 0);
  reader->read();
  EXPECT_EQ(reader->available(), 5);
}

TEST(BufferedReader, ResetGoesBackToTheMarkWithinTheLimit) {
  Reference<ScriptedReader> source(new ScriptedReader(u"0123456789abcdefghijklmnopqrstuvwxyz", {4}));
  Reference<BufferedReader> reader(new BufferedReader(source.get(), 16));
  EXPECT_TRUE(reader->markSupported());
  // A reset without any mark has its own message, different from that of a mark that was lost.
  EXPECT_EQ(messageOf([&] { reader->reset(); }), u"stream not marked");
  reader->skip(2);
  reader->mark(10);
  // Past two more fills of the source, still within the limit.
  EXPECT_EQ(reader->skip(9), 9);
  reader->reset();
  String line;
  // The mark stood at character 2, so the line read after the reset holds 36 - 2 = 34 characters.
  EXPECT_EQ(reader->readLine(line), 34);
  EXPECT_EQ(text(line), u"23456789abcdefghijklmnopqrstuvwxyz");
}

TEST(BufferedReader, MarkWithALimitBeyondTheBufferGrowsIt) {
  std::u16string content(100, u'.');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char16_t>(u'0' + i % 10);
  Reference<ScriptedReader> source(new ScriptedReader(content, {1000}));
  Reference<BufferedReader> reader(new BufferedReader(source.get(), 16));
  reader->read();
  reader->mark(50);
  // The mark is at character 1, and 45 characters beyond it do not fit in 16, so they come back
  // after reset only if the buffer has grown to keep them.
  EXPECT_EQ(reader->skip(45), 45);
  reader->reset();
  EXPECT_EQ(reader->read(), u'1');
}

TEST(BufferedReader, ReadingMoreThanTheLimitPastTheMarkInvalidatesIt) {
  Reference<ScriptedReader> source(new ScriptedReader(std::u16string(100, u'q'), {1000}));
  Reference<BufferedReader> reader(new BufferedReader(source.get(), 16));
  reader->read();
  reader->mark(4);
  // 40 characters pass both the limit of 4 and the 16-character buffer, so the marked place can no
  // longer be held.
  EXPECT_EQ(reader->skip(40), 40);
  EXPECT_EQ(messageOf([&] { reader->reset(); }), u"mark invalid");
  // A new mark is valid again.
  reader->mark(4);
  reader->read();
  reader->reset();
}

TEST(BufferedReader, EveryOperationButCloseRefusesAfterCloseAndCloseClosesTheSource) {
  Reference<ScriptedReader> source(new ScriptedReader(u"abc", {1000}));
  Reference<BufferedReader> reader(new BufferedReader(source.get(), 16));
  reader->close();
  EXPECT_EQ(source->closes, 1);
  char16_t chars[4];
  String line;
  EXPECT_EQ(messageOf([&] { reader->read(); }), u"stream closed");
  EXPECT_EQ(messageOf([&] { reader->read(chars, 4); }), u"stream closed");
  EXPECT_EQ(messageOf([&] { reader->readLine(line); }), u"stream closed");
  EXPECT_EQ(messageOf([&] { reader->skip(1); }), u"stream closed");
  EXPECT_EQ(messageOf([&] { reader->available(); }), u"stream closed");
  EXPECT_EQ(messageOf([&] { reader->mark(1); }), u"stream closed");
  EXPECT_EQ(messageOf([&] { reader->reset(); }), u"stream closed");
  // Even this plain query throws once the reader is closed.
  EXPECT_EQ(messageOf([&] { reader->markSupported(); }), u"stream closed");
  // A second close does not throw and is passed on to the source again, so the source counts 2.
  reader->close();
  EXPECT_EQ(source->closes, 2);
}

TEST(BufferedReader, BadArguments) {
  Reference<ScriptedReader> source(new ScriptedReader(u"abc", {1000}));
  Reference<BufferedReader> reader(new BufferedReader(source.get(), 16));
  try {
    reader->read(nullptr, 3);
    // FAIL returns from the test function, so a missing exception is reported here and the catch
    // block is not entered.
    FAIL() << "no exception";
  } catch (const ResultException& exception) {
    EXPECT_EQ(exception.getResult(), E_POINTER);
  }
  // A null array is accepted when no characters are asked for.
  EXPECT_EQ(reader->read(nullptr, 0), 0);
  try {
    Reference<BufferedReader> none(new BufferedReader(nullptr, 16));
    FAIL() << "no exception";
  } catch (const ResultException& exception) {
    EXPECT_EQ(exception.getResult(), E_POINTER);
  }
}

}  // namespace
}  // namespace vq::io

// The converting reader: sequences cut by the buffer's end at every position, by the
// source's reads and by the end of the stream, surrogate pairs read one character at
// a time, the buffer minimum, and use after close. A hang would be a failure: a
// watchdog ends the program.
#include "classlib/io/input_stream_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "classlib/io/buffered_reader.h"
#include "classlib/io/file_input_stream.h"
#include "classlib/io/io_exceptions.h"
#include "classlib/io/testing/hang_guard.h"
#include "classlib/io/testing/scripted_streams.h"
#include "classlib/reference.h"
#include "classlib/result_exception.h"
#include "classlib/string.h"
#include "classlib/testing/library_environment.h"
#include "classlib/testing/string_text.h"
#include "classlib/text/charset/charset_exceptions.h"
#include "core/vq_file.h"
#include "platform/win32/testing/host_files.h"
#include "platform/win32/testing/temp_root.h"

namespace vq::io {
namespace {

// Registered while the program's globals are initialised, so the environment is in place before
// the first test runs; googletest owns the object and deletes it.
const auto* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

using testing::HangGuard;
using testing::ScriptedInputStream;

// Also sets how many samples the file test writes for each encoding: 2048 where the prefix
// character takes one byte, 1024 where it takes two, 512 where it takes four.
constexpr int32_t kBufferSize = 2048;
constexpr auto kAllowed = std::chrono::seconds(120);

using vq::testing::text;
using vq::testing::messageOf;

// Reference forms of one code point in each encoding under test, written out here so
// that the expected bytes do not come from the library's own encoders.
enum class Form { kUtf8, kUtf16LE, kUtf16BE, kUtf32LE, kUtf32BE, kAmp7 };

// Appends the low `width` bytes of `value`: 0x20AC with a width of 2 gives AC 20 little-endian
// (shifts 0 and 8) and 20 AC big-endian (shifts 8 and 0).
void appendUnit(std::string& bytes, uint32_t value, int width, bool bigEndian) {
  for (int i = 0; i < width; ++i) {
    int shift = 8 * (bigEndian ? width - 1 - i : i);
    bytes += static_cast<char>((value >> shift) & 0xFF);
  }
}

std::string encode(Form form, uint32_t codePoint) {
  std::string bytes;
  switch (form) {
    case Form::kUtf8:
      if (codePoint < 0x80) {
        bytes += static_cast<char>(codePoint);
      } else if (codePoint < 0x800) {
        bytes += static_cast<char>(0xC0 | codePoint >> 6);
        bytes += static_cast<char>(0x80 | (codePoint & 0x3F));
      } else if (codePoint < 0x10000) {
        // 0x20AC splits into 2, 2 and 0x2C, which gives E2 82 AC.
        bytes += static_cast<char>(0xE0 | codePoint >> 12);
        bytes += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
        bytes += static_cast<char>(0x80 | (codePoint & 0x3F));
      } else {
        bytes += static_cast<char>(0xF0 | codePoint >> 18);
        bytes += static_cast<char>(0x80 | (codePoint >> 12 & 0x3F));
        bytes += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
        bytes += static_cast<char>(0x80 | (codePoint & 0x3F));
      }
      break;
    case Form::kUtf16LE:
    case Form::kUtf16BE: {
      bool bigEndian = form == Form::kUtf16BE;
      if (codePoint < 0x10000) {
        appendUnit(bytes, codePoint, 2, bigEndian);
      } else {
        // 0x1F600 less 0x10000 is 0xF600: its upper bits 0x3D and lower ten bits 0x200 give the
        // pair D83D DE00.
        appendUnit(bytes, 0xD800 + ((codePoint - 0x10000) >> 10), 2, bigEndian);
        appendUnit(bytes, 0xDC00 + ((codePoint - 0x10000) & 0x3FF), 2, bigEndian);
      }
      break;
    }
    case Form::kUtf32LE:
    case Form::kUtf32BE:
      appendUnit(bytes, codePoint, 4, form == Form::kUtf32BE);
      break;
    case Form::kAmp7:
      // An ampersand opens every escape, so it needs a form of its own. Printable ASCII, tab, LF
      // and CR stand for themselves; the rest is written in upper-case hex, so 0xE9 becomes &_E9;
      // and 0x1F600 becomes &_1F600;.
      if (codePoint == '&') {
        bytes = "&AMP;";
      } else if ((codePoint >= 0x20 && codePoint < 0x7F) || codePoint == '\t' || codePoint == '\n' ||
                 codePoint == '\r') {
        bytes += static_cast<char>(codePoint);
      } else {
        // Eight hex digits, the most a 32-bit value prints, make 11 characters and the terminator,
        // which fit in 16.
        char form7[16];
        std::snprintf(form7, sizeof form7, "&_%X;", codePoint);
        bytes = form7;
      }
      break;
  }
  return bytes;
}

// Builds the expected side of a sample in native UTF-16 units, with the same pair arithmetic as
// the UTF-16 forms above.
void appendChar(std::u16string& chars, uint32_t codePoint) {
  if (codePoint < 0x10000) {
    chars += static_cast<char16_t>(codePoint);
  } else {
    chars += static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10));
    chars += static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
  }
}

// A text and its bytes in one encoding.
struct Sample {
  std::u16string chars;
  std::string bytes;

  // Extends both members together, so that what a reader makes of `bytes` can be compared with
  // `chars`. With `times` 0, as for an empty prefix, it adds nothing.
  void add(Form form, uint32_t codePoint, int times = 1) {
    for (int i = 0; i < times; ++i) {
      appendChar(chars, codePoint);
      bytes += encode(form, codePoint);
    }
  }
};

// Characters of every length in every form: 1 to 4 bytes in UTF-8, one unit and
// pairs in UTF-16, the short and long AMP-7 forms. AMP-7 has no form from U+FFFFF on,
// and reads its form of U+FFFD as invalid.
std::vector<uint32_t> mixed(Form form) {
  std::vector<uint32_t> codePoints{0xE9, 0x20AC, 0x1F600, 'a', '&', 0x10000, 0x20AC, 0xE9, 0x1F600, 0x7FF};
  if (form != Form::kAmp7) codePoints.insert(codePoints.end(), {0xFFFD, 0x10FFFD});
  return codePoints;
}

// `prefix` single characters, then the mixed characters three times, then "end".
Sample sample(Form form, int prefix) {
  Sample s;
  s.add(form, 'x', prefix);
  for (int round = 0; round < 3; ++round) {
    for (uint32_t codePoint : mixed(form)) s.add(form, codePoint);
  }
  // In UTF-8 one round of the mixed characters takes 33 bytes, so a whole sample is the prefix
  // plus 3 * 33 + 3 = 102 bytes.
  for (char c : std::string("end")) s.add(form, static_cast<uint8_t>(c));
  return s;
}

// Everything the reader delivers, `count` characters asked at a time.
std::u16string readAll(Reader& reader, int32_t count) {
  // A read may answer fewer characters than asked, so each piece is appended by its own length
  // until -1. An answer of 0 is recorded as a failure but does not end the loop, so callers that
  // could meet it endlessly need a HangGuard.
  std::u16string chars;
  std::vector<char16_t> piece(static_cast<size_t>(count));
  for (int32_t got; (got = reader.read(piece.data(), count)) != -1;) {
    EXPECT_GT(got, 0);
    chars.append(piece.data(), static_cast<size_t>(got));
  }
  return chars;
}

// One row of the encoding tests. `name` goes to the reader and `form` picks the reference encoder,
// so the two must agree.
struct Encoding {
  const char* label;
  const char16_t* name;
  Form form;
  int unitBytes;  // the single characters of the prefix are this long
};

// googletest finds this by argument-dependent lookup and prints the label instead of the raw bytes
// of the struct.
void PrintTo(const Encoding& encoding, std::ostream* os) { *os << encoding.label; }

// `unitBytes` speaks of the prefix character alone: UTF-8 and AMP-7 have 1 because 'x' is one byte
// there, though other characters take more.
const Encoding kEncodings[] = {
    {"Utf8", u"UTF-8", Form::kUtf8, 1},          {"Utf16LE", u"UTF-16LE", Form::kUtf16LE, 2},
    {"Utf16BE", u"UTF-16BE", Form::kUtf16BE, 2}, {"Utf32LE", u"UTF-32LE", Form::kUtf32LE, 4},
    {"Utf32BE", u"UTF-32BE", Form::kUtf32BE, 4}, {"Amp7", u"AMP-7", Form::kAmp7, 1},
};

class EveryEncoding : public ::testing::TestWithParam<Encoding> {
 protected:
  // googletest builds a new fixture object for each test, so each encoding works in a TempRoot of
  // its own.
  vqwin::testing::TempRoot root_;
};

// The label ends up in the test's name, so a new row needs a unique one of letters, digits or
// underscores; "UTF-8" with its hyphen would be refused.
INSTANTIATE_TEST_SUITE_P(All, EveryEncoding, ::testing::ValuesIn(kEncodings),
                         [](const ::testing::TestParamInfo<Encoding>& info) { return info.param.label; });

TEST_P(EveryEncoding, FileWhoseSequencesStraddleEveryPositionOfTheBufferReadsExactly) {
  const Encoding& encoding = GetParam();
  HangGuard guard(std::string("reading ") + encoding.label + " files", kAllowed);
  const std::string host = root_.drive_c() + "/mixed.txt";
  // Each prefix moves the mixed characters one unit further, so that over all
  // prefixes the buffer's end falls at every byte of every form, and the
  // characters start at every position of the buffer.
  for (int prefix = 0; prefix * encoding.unitBytes < kBufferSize; ++prefix) {
    // The prefix stays below one buffer, since a longer one would only repeat the same positions
    // one buffer later.
    Sample s = sample(encoding.form, prefix);
    vqwin::testing::write_file(host, s.bytes);
    VQHANDLE handle = VQ_NO_HANDLE;
    // The same file by its other name: written through the host path, opened through the drive
    // path that the core understands.
    ASSERT_EQ(VQFileOpen(u"C:\\mixed.txt", VQ_FILE_READ, 0, &handle), S_OK);
    // The stream owns the handle and the reader holds a reference to the stream. Both go at the
    // end of the round, which closes the file before the next round writes it again.
    Reference<FileInputStream> file(new FileInputStream(handle, true));
    Reference<InputStreamReader> reader(new InputStreamReader(file.get(), encoding.name, kBufferSize));
    // An assertion that ends the test at the first failing prefix, since one fault could otherwise
    // print up to 2048 long mismatches.
    ASSERT_EQ(readAll(*reader, 4096), s.chars) << "prefix " << prefix;
  }
}

TEST_P(EveryEncoding, CharacterAtATimeHandsOutBothHalvesOfAPair) {
  const Encoding& encoding = GetParam();
  HangGuard guard(std::string("reading ") + encoding.label + " one character at a time", kAllowed);
  // Prefixes that put the mixed characters across the end of the first buffer.
  for (int prefix = kBufferSize / encoding.unitBytes - 40; prefix * encoding.unitBytes < kBufferSize; ++prefix) {
    // The prefix runs from 2008 to 2047 for one-byte prefix characters, from 984 to 1023 for
    // two-byte ones and from 472 to 511 for four-byte ones: 40 samples for each encoding.
    Sample s = sample(encoding.form, prefix);
    Reference<ScriptedInputStream> source(new ScriptedInputStream(s.bytes, {kBufferSize}));
    Reference<InputStreamReader> reader(new InputStreamReader(source.get(), encoding.name, kBufferSize));
    std::u16string chars;
    // Each call has room for one UTF-16 unit, so 0x1F600 has to arrive as D83D and then DE00; this
    // is what drives the reader through its held characters.
    for (int32_t c; (c = reader->read()) != -1;) chars += static_cast<char16_t>(c);
    ASSERT_EQ(chars, s.chars) << "prefix " << prefix;
  }
}

TEST_P(EveryEncoding, SourceReadsOfEverySmallSizeReadExactly) {
  const Encoding& encoding = GetParam();
  HangGuard guard(std::string("reading ") + encoding.label + " in small pieces", kAllowed);
  Sample s = sample(encoding.form, 3);
  // The longest form in the samples is the 8 bytes of &_1F600;, so pieces of 1 to 9 bytes include
  // some shorter than a form, which spread it over several source reads, and one longer than any.
  for (int32_t piece = 1; piece <= 9; ++piece) {
    // With 1 a pair never fits the caller's room; with 2, 3 or 5 it can meet a single free unit
    // behind other characters, and the reader must then return early without losing it.
    for (int32_t count : {1, 2, 3, 5, 4096}) {
      Reference<ScriptedInputStream> source(new ScriptedInputStream(s.bytes, {piece}));
      Reference<InputStreamReader> reader(new InputStreamReader(source.get(), encoding.name, kBufferSize));
      ASSERT_EQ(readAll(*reader, count), s.chars) << "pieces of " << piece << ", " << count << " at a time";
    }
  }
}

TEST_P(EveryEncoding, LinesThroughABufferedReader) {
  const Encoding& encoding = GetParam();
  HangGuard guard(std::string("reading ") + encoding.label + " lines", kAllowed);
  // Lines of 1 to 7 mixed characters ended by LF, CR or CR LF, with empty lines.
  const std::vector<uint32_t> characters = mixed(encoding.form);
  Sample s;
  std::vector<std::u16string> lines;
  for (size_t line = 0; line < 300; ++line) {
    Sample one;
    // Starting at a different character on each line varies which forms stand next to a line end
    // and at the buffer's end.
    for (size_t i = 0; i <= line % 7; ++i) one.add(encoding.form, characters[(line + i) % characters.size()]);
    lines.push_back(one.chars);
    // The expected text is kept line by line in `lines`; s.chars gathers just the line ends here
    // and is compared with nothing.
    s.bytes += one.bytes;
    s.add(encoding.form, line % 2 ? '\n' : '\r');
    if (line % 3 == 0) s.add(encoding.form, '\n');  // CR LF after a CR, an empty line after a LF
    if (line % 3 == 0 && line % 2) lines.push_back(u"");
  }
  Reference<ScriptedInputStream> source(new ScriptedInputStream(s.bytes, {kBufferSize}));
  Reference<InputStreamReader> reader(new InputStreamReader(source.get(), encoding.name, kBufferSize));
  Reference<BufferedReader> buffered(new BufferedReader(reader.get(), kBufferSize));
  String line;
  for (size_t i = 0; i < lines.size(); ++i) {
    // readLine answers the length without the line end, so an empty line gives 0 and stays
    // distinct from the -1 of the end.
    ASSERT_EQ(buffered->readLine(line), static_cast<int32_t>(lines[i].size())) << "line " << i;
    ASSERT_EQ(text(line), lines[i]) << "line " << i;
  }
  // The last line, number 299, ends in LF: that final line end must not produce one more empty
  // line.
  EXPECT_EQ(buffered->readLine(line), -1);
}

// Input whose last sequence is unfinished, and the text that the reader has to make of it.
struct Truncated {
  const char* label;
  const char16_t* encoding;
  // The UTF-16 and UTF-32 rows contain zero bytes and therefore pass an explicit length; without
  // it the string would stop at the first zero.
  std::string bytes;
  std::u16string chars;
};

void PrintTo(const Truncated& c, std::ostream* os) { *os << c.label; }

class TruncatedAtTheEnd : public ::testing::TestWithParam<Truncated> {};

INSTANTIATE_TEST_SUITE_P(Cases, TruncatedAtTheEnd,
                         ::testing::Values(Truncated{"Utf8ThreeOfFour", u"UTF-8", "ab\xF0\x9F\x98", u"ab\uFFFD"},
                                           Truncated{"Utf8TwoOfThree", u"UTF-8", "ab\xE2\x82", u"ab\uFFFD"},
                                           Truncated{"Utf8LeadAlone", u"UTF-8", "\xC3", u"\uFFFD"},
                                           Truncated{"Utf16OddByte", u"UTF-16LE", std::string("a\0b", 3), u"a\uFFFD"},
                                           Truncated{"Utf32ThreeBytes", u"UTF-32BE", std::string("\0\0\0a\0\0\0", 7),
                                                     u"a\uFFFD"},
                                           Truncated{"Amp7Hex", u"AMP-7", "x&_4", u"x\uFFFD"},
                                           Truncated{"Amp7Name", u"AMP-7", "x&AM", u"x\uFFFD"},
                                           Truncated{"Amp7Ampersand", u"AMP-7", "&", u"\uFFFD"}),
                         [](const ::testing::TestParamInfo<Truncated>& info) { return info.param.label; });

TEST_P(TruncatedAtTheEnd, BecomesOneSubstitution) {
  const Truncated& c = GetParam();
  HangGuard guard(std::string("reading truncated ") + c.label, kAllowed);
  // The two counts take different paths for the cut sequence: 1 is below the reader's held room,
  // so decodeIntoHeld is tried first and makes no progress, while 4096 goes straight to waiting
  // for the end and substituting.
  for (int32_t count : {1, 4096}) {
    Reference<ScriptedInputStream> source(new ScriptedInputStream(c.bytes, {kBufferSize}));
    Reference<InputStreamReader> reader(new InputStreamReader(source.get(), c.encoding, kBufferSize));
    EXPECT_EQ(readAll(*reader, count), c.chars) << count << " at a time";
    char16_t chars[4];
    // The end is lasting: the substituted bytes count as consumed, so reading on gives no second
    // substitution.
    EXPECT_EQ(reader->read(chars, 4), -1);
  }
}

TEST(InputStreamReader, AnswersWhatOneSourceReadGaveWhenNothingMoreIsAvailable) {
  Reference<ScriptedInputStream> source(new ScriptedInputStream("abcdefghij", {4}));
  Reference<InputStreamReader> reader(new InputStreamReader(source.get(), u"ASCII", kBufferSize));
  char16_t chars[64];
  EXPECT_EQ(reader->read(chars, 64), 4);
  EXPECT_EQ(std::u16string(chars, 4), u"abcd");
  // The source gave 4 bytes and then had none available, so the reader answered 4 of the 64 asked.
  // The single request recorded shows that it did not go back for more, and that it asked for a
  // whole buffer.
  EXPECT_EQ(source->requests, (std::vector<int32_t>{kBufferSize}));
}

TEST(InputStreamReader, BufferBelowTheMinimumActsAsTheMinimum) {
  // The size is twice the decoder's longest form, but at least 6: 12 for UTF-8 follows from a
  // longest form of 6 bytes and 16 for AMP-7 from one of 8, while ASCII stays at the minimum.
  for (auto [encoding, size] : {std::pair{u"ASCII", 6}, std::pair{u"UTF-8", 12}, std::pair{u"AMP-7", 16}}) {
    SCOPED_TRACE(size);
    Reference<ScriptedInputStream> source(new ScriptedInputStream("abcdefghijklmnopqrstuvwxyz", {100}));
    Reference<InputStreamReader> reader(new InputStreamReader(source.get(), encoding, 1));
    EXPECT_EQ(reader->read(), 'a');
    // The first request asks to fill the whole empty buffer, so it reveals the size that the
    // reader chose.
    EXPECT_EQ(source->requests, (std::vector<int32_t>{size}));
  }
}

TEST(InputStreamReader, AvailableDividesTheWaitingBytesByTheLongestForm) {
  for (auto [encoding, available] : {std::pair{u"ASCII", 6}, std::pair{u"UTF-8", 1}}) {
    Reference<ScriptedInputStream> source(new ScriptedInputStream("abcdefgh", {100}));
    Reference<InputStreamReader> reader(new InputStreamReader(source.get(), encoding, kBufferSize));
    // Nothing is buffered before the first read, so this answer rests on the source alone.
    EXPECT_EQ(reader->available(), 0);
    char16_t chars[2];
    EXPECT_EQ(reader->read(chars, 2), 2);
    // Of 8 bytes 2 are decoded and 6 wait: ASCII gives 6 / 1 = 6, and UTF-8, with its longest form
    // of 6, gives 6 / 6 = 1. It is a cautious count, as the six letters waiting would really
    // decode to six characters.
    EXPECT_EQ(reader->available(), available);
  }
}

// A stream that never delivers: answers 0 to every read.
class SilentInputStream : public InputStream {
 public:
  using InputStream::read;
  int32_t read(signed char*, int32_t) override { return 0; }
};

TEST(InputStreamReader, SourceThatDeliversNothingEndsTheInput) {
  HangGuard guard("reading a silent source", kAllowed);
  Reference<SilentInputStream> source(new SilentInputStream);
  Reference<InputStreamReader> reader(new InputStreamReader(source.get(), u"UTF-8", kBufferSize));
  // The 0 from the source sets the reader's end flag, so this read answers -1 by way of the
  // converter's flush, and the skip after it finds nothing.
  EXPECT_EQ(reader->read(), -1);
  EXPECT_EQ(reader->skip(10), 0);
}

TEST(InputStreamReader, EveryOperationButCloseRefusesAfterCloseAndCloseClosesTheSource) {
  Reference<ScriptedInputStream> source(new ScriptedInputStream("abc", {100}));
  // The null name selects the default encoding, which the next line expects to be UTF-8.
  Reference<InputStreamReader> reader(new InputStreamReader(source.get(), nullptr, kBufferSize));
  EXPECT_EQ(text(reader->getEncodingName()), u"UTF-8");
  reader->close();
  EXPECT_EQ(source->closes, 1);
  char16_t chars[4];
  EXPECT_EQ(messageOf([&] { reader->read(); }), u"stream closed");
  EXPECT_EQ(messageOf([&] { reader->read(chars, 4); }), u"stream closed");
  EXPECT_EQ(messageOf([&] { reader->skip(1); }), u"stream closed");
  EXPECT_EQ(messageOf([&] { reader->available(); }), u"stream closed");
  EXPECT_EQ(messageOf([&] { reader->getEncodingName(); }), u"stream closed");
  reader->close();
  // The reader has no guard against closing twice: it passes the second close on, and the source
  // counts both.
  EXPECT_EQ(source->closes, 2);
}

TEST(InputStreamReader, BadArguments) {
  Reference<ScriptedInputStream> source(new ScriptedInputStream("abc", {100}));
  Reference<InputStreamReader> reader(new InputStreamReader(source.get(), u"latin1", kBufferSize));
  // The name asked for is an alias, and the reader answers with the converter's own name for the
  // encoding.
  EXPECT_EQ(text(reader->getEncodingName()), u"ISO8859_1");
  // The count is tested before the array, so null with a count of 0 is accepted; the same null
  // with a count of 2 is refused below.
  EXPECT_EQ(reader->read(nullptr, 0), 0);
  try {
    reader->read(nullptr, 2);
    FAIL() << "no exception";
  } catch (const ResultException& exception) {
    EXPECT_EQ(exception.getResult(), E_POINTER);
  }
  try {
    Reference<InputStreamReader> none(new InputStreamReader(nullptr, u"ASCII", 16));
    FAIL() << "no exception";
  } catch (const ResultException& exception) {
    EXPECT_EQ(exception.getResult(), E_POINTER);
  }
  try {
    Reference<InputStreamReader> unknown(new InputStreamReader(source.get(), u"no-such-encoding", 16));
    FAIL() << "no exception";
  } catch (const text::charset::UnknownEncodingException& exception) {
    // The description carries the name as it was asked for, so a caller can report which encoding
    // was not found.
    EXPECT_EQ(text(exception.getDescription()), u"no-such-encoding");
  }
}

}  // namespace
}  // namespace vq::io

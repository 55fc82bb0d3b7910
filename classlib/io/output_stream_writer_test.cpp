// The converting writer: buffering, flush and close, use after close, the buffer
// minimum, and characters that the encoder cannot take (a hang would be a failure: a
// watchdog ends the program).
#include "classlib/io/output_stream_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "classlib/io/io_exceptions.h"
#include "classlib/io/print_writer.h"
#include "classlib/io/testing/hang_guard.h"
#include "classlib/io/testing/scripted_streams.h"
#include "classlib/reference.h"
#include "classlib/result_exception.h"
#include "classlib/string.h"
#include "classlib/testing/library_environment.h"
#include "classlib/testing/string_text.h"
#include "classlib/text/charset/charset_exceptions.h"

namespace vq::io {
namespace {

// AddGlobalTestEnvironment takes ownership, so nothing here deletes the environment. The constant
// exists so that the registration runs during static initialization, before the tests start.
const auto* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

using testing::HangGuard;
using testing::RecordingOutputStream;

using vq::testing::text;
using vq::testing::messageOf;

class OutputStreamWriterTest : public ::testing::Test {
 protected:
  // Each call builds a new writer over the same recorder, so two writers in one test would add to
  // one record.
  Reference<OutputStreamWriter> writer(const char16_t* encoding, int32_t bufferSize) {
    return Reference<OutputStreamWriter>(new OutputStreamWriter(out_.get(), encoding, bufferSize));
  }

  Reference<RecordingOutputStream> out_{new RecordingOutputStream};
};

TEST_F(OutputStreamWriterTest, PrintlnOnAnAutoFlushingPrintWriterGivesTheLettersAndOneLineFeed) {
  // The converting writer is a temporary; it outlives this statement because the PrintWriter holds
  // its own reference to it.
  Reference<PrintWriter> print(new PrintWriter(writer(u"ASCII", 2048).get(), true));
  print->println(String(u"ok"));
  EXPECT_EQ(out_->bytes, "ok\n");
  EXPECT_EQ(out_->flushes, 1);
}

TEST_F(OutputStreamWriterTest, HoldsBytesUntilTheBufferFillsOrFlush) {
  Reference<OutputStreamWriter> w = writer(u"ASCII", 2048);
  w->write(std::u16string(100, u'x').data(), 100);
  EXPECT_EQ(out_->bytes, "");
  w->flush();
  EXPECT_EQ(out_->bytes, std::string(100, 'x'));
  EXPECT_EQ(out_->flushes, 1);
  w->write(std::u16string(5000, u'y').data(), 5000);
  // The 100 is the earlier flush. The 5000 characters then fill the buffer twice, 2 * 2048 = 4096,
  // and the other 904 bytes still wait, so no third write of theirs appears.
  EXPECT_EQ(out_->writes, (std::vector<int32_t>{100, 2048, 2048}));
}

TEST_F(OutputStreamWriterTest, CloseFlushesWhatWaitsThenClosesTheStream) {
  Reference<OutputStreamWriter> w = writer(u"UTF-8", 2048);
  w->write(u"caf\u00E9");
  // No flush comes first: the five bytes can reach the recorder only through the flush inside
  // close, which runs before the buffer is released.
  w->close();
  EXPECT_EQ(out_->bytes, "caf\xC3\xA9");
  EXPECT_EQ(out_->flushes, 1);
  EXPECT_EQ(out_->closes, 1);
}

TEST_F(OutputStreamWriterTest, EveryOperationButCloseRefusesAfterClose) {
  Reference<OutputStreamWriter> w = writer(nullptr, 2048);
  w->close();
  EXPECT_EQ(messageOf([&] { w->write(u"a", 1); }), u"stream closed");
  EXPECT_EQ(messageOf([&] { w->write(String(u"a")); }), u"stream closed");
  EXPECT_EQ(messageOf([&] { w->write(u'a'); }), u"stream closed");
  EXPECT_EQ(messageOf([&] { w->flush(); }), u"stream closed");
  EXPECT_EQ(messageOf([&] { w->getEncodingName(); }), u"stream closed");
  // With the encoder already gone, a second close skips the flush but still passes the close on to
  // the stream, hence two closes recorded.
  w->close();
  EXPECT_EQ(out_->closes, 2);
}

TEST_F(OutputStreamWriterTest, BufferBelowTheMinimumActsAsTheMinimum) {
  // The requested 1 is raised to 6: five letters wait, and the sixth fills the buffer, so all six
  // go out in a single write.
  Reference<OutputStreamWriter> ascii = writer(u"ASCII", 1);
  ascii->write(u"abcde");
  EXPECT_EQ(out_->bytes, "");
  ascii->write(u'f');
  EXPECT_EQ(out_->writes, (std::vector<int32_t>{6}));

  // AMP-7 writes up to 8 bytes for one character: the buffer takes a whole form.
  Reference<RecordingOutputStream> amp(new RecordingOutputStream);
  Reference<OutputStreamWriter> amp7(new OutputStreamWriter(amp.get(), u"AMP-7", 1));
  HangGuard guard("AMP-7 writer with a one-byte buffer", std::chrono::seconds(20));
  // Each U+1F600 becomes 8 bytes and the ampersand 5, 21 in all, so the text has to leave in
  // several pieces without splitting or losing a form.
  amp7->write(u"\U0001F600\U0001F600&");
  amp7->flush();
  EXPECT_EQ(amp->bytes, "&_1F600;&_1F600;&AMP;");
}

TEST_F(OutputStreamWriterTest, LoneHighSurrogateEndsWithAnErrorNotAHang) {
  HangGuard guard("AMP-7 writer with a lone high surrogate", std::chrono::seconds(20));
  // With the empty tail the surrogate ends the input, which write must accept since its other half
  // could still come, so the error is left to flush. With "b" the following unit already shows
  // that the pair is broken.
  for (const char16_t* tail : {u"", u"b"}) {
    Reference<RecordingOutputStream> out(new RecordingOutputStream);
    Reference<OutputStreamWriter> w(new OutputStreamWriter(out.get(), u"AMP-7", 6));
    std::u16string input = std::u16string(u"a\xD83D") + tail;
    EXPECT_THROW(
        {
          w->write(input.data(), static_cast<int32_t>(input.size()));
          w->flush();
        },
        text::charset::InvalidCharacterException);
  }
}

TEST_F(OutputStreamWriterTest, SurrogatePairSplitOverTwoWritesIsOneCharacter) {
  Reference<OutputStreamWriter> w = writer(u"UTF-8", 2048);
  // The high surrogate is consumed but yields no bytes; the encoder keeps it between calls, and
  // the second write completes U+1F600 as four bytes.
  w->write(u'\xD83D');
  w->write(u'\xDE00');
  w->flush();
  EXPECT_EQ(out_->bytes, "\xF0\x9F\x98\x80");
}

TEST_F(OutputStreamWriterTest, AnswersTheCanonicalEncodingName) {
  // The answer is the encoder's own name, not the alias asked for; a null name selects the default
  // encoding, here UTF-8.
  EXPECT_EQ(text(writer(u"utf8", 16)->getEncodingName()), u"UTF-8");
  EXPECT_EQ(text(writer(u"latin1", 16)->getEncodingName()), u"ISO8859_1");
  EXPECT_EQ(text(writer(nullptr, 16)->getEncodingName()), u"UTF-8");
}

TEST_F(OutputStreamWriterTest, UnknownEncodingOrNullStreamFailsConstruction) {
  try {
    writer(u"no-such-encoding", 16);
    // FAIL returns from the test, so if this exception is missing the null-stream half does not
    // run.
    FAIL() << "no exception";
  } catch (const text::charset::UnknownEncodingException& exception) {
    EXPECT_EQ(text(exception.getDescription()), u"no-such-encoding");
  }
  try {
    Reference<OutputStreamWriter> none(new OutputStreamWriter(nullptr, u"ASCII", 16));
    FAIL() << "no exception";
  } catch (const ResultException& exception) {
    EXPECT_EQ(exception.getResult(), E_POINTER);
  }
}

TEST_F(OutputStreamWriterTest, UnmappableCharactersTakeTheEncodersSubstitution) {
  Reference<OutputStreamWriter> w = writer(u"ASCII", 16);
  // U+00E9 has no ASCII form, so one question mark replaces it and encoding goes on with the b;
  // unlike a broken surrogate pair, this throws nothing.
  w->write(u"a\u00E9b");
  w->flush();
  EXPECT_EQ(out_->bytes, "a?b");
}

}  // namespace
}  // namespace vq::io

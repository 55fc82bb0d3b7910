// The base-32 streams: symbol counts, bit order and zero fill, whole bytes only on
// reading, round trips through memory, and refused alphabets and symbols.
#include "classlib/io/alpha_num_streams.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "classlib/exceptions.h"
#include "classlib/io/byte_array_input_stream.h"
#include "classlib/io/byte_array_output_stream.h"
#include "classlib/io/io_exceptions.h"
#include "classlib/io/testing/scripted_streams.h"
#include "classlib/reference.h"

namespace vq::io {
namespace {

// Values follow position: 'A' is 0, 'Z' 25, '2' 26 and '7' 31.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// The flush is needed to get the last partial symbol out, and it must reach the sink exactly once.
std::string encode(const std::string& bytes) {
  Reference<testing::RecordingOutputStream> sink(new testing::RecordingOutputStream);
  Reference<AlphaNumOutputStream> out(new AlphaNumOutputStream(sink.get(), kAlphabet));
  out->write(bytes.data(), static_cast<int32_t>(bytes.size()));
  out->flush();
  EXPECT_EQ(sink->flushes, 1);
  return sink->bytes;
}

std::string decode(const std::string& symbols) {
  Reference<ByteArrayInputStream> source(new ByteArrayInputStream(symbols.data(), static_cast<int32_t>(symbols.size())));
  Reference<AlphaNumInputStream> in(new AlphaNumInputStream(source.get(), kAlphabet));
  std::string bytes;
  char piece[3];
  // Pieces of three bytes make the reader carry leftover bits from one read call to the next; the
  // loop ends at -1.
  for (int32_t n; (n = in->read(piece, 3)) > 0;) bytes.append(piece, static_cast<size_t>(n));
  return bytes;
}

// Each row is checked in both directions. "foobar" has 48 bits: nine full symbols and 3 bits left
// over, so ten symbols.
TEST(AlphaNumStreamsTest, MostSignificantBitFirstWithZeroFilledLastGroup) {
  struct Case {
    std::string bytes;
    std::string symbols;
  };
  const Case cases[] = {
      {"", ""},
      {"\xff", "74"},  // 11111 111(00)
      {std::string(1, '\0'), "AA"},
      {"\x08", "BA"},              // 00001 000(00)
      {"f", "MY"},
      {"fo", "MZXQ"},
      {"foobar", "MZXW6YTBOI"},
      {std::string("\x12\x34\x56\x78\x9a", 5), "CI2FM6E2"},  // 5 bytes: exactly 8 symbols
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode(c.bytes), c.symbols);
    EXPECT_EQ(decode(c.symbols), c.bytes);
  }
}

TEST(AlphaNumStreamsTest, CountsAreCeilingOfEightFifthsAndRoundTripsHold) {
  // A fixed seed gives the same bytes on each run.
  std::mt19937 random(7);
  // The longest input, 199 bytes, makes 319 symbols, well past the writer's 64-symbol run, so
  // output in several runs is covered too.
  for (size_t n = 0; n < 200; ++n) {
    std::string bytes(n, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    const std::string symbols = encode(bytes);
    // Adding 4 before dividing rounds up: 1 byte gives 12 / 5 = 2 symbols, 5 bytes give 44 / 5 =
    // 8.
    EXPECT_EQ(symbols.size(), (8 * n + 4) / 5);
    EXPECT_EQ(decode(symbols), bytes);
  }
}

TEST(AlphaNumStreamsTest, WritesInSeveralCallsEqualOneWrite) {
  Reference<testing::RecordingOutputStream> sink(new testing::RecordingOutputStream);
  Reference<AlphaNumOutputStream> out(new AlphaNumOutputStream(sink.get(), kAlphabet));
  const std::string text = "abcdefghijklmnopqrstuvwxyz0123456789-the-quick-brown-fox-jumps-over";
  // One byte per call, so the pending bits must survive between calls. The 67 bytes are 536 bits,
  // which leaves 1 bit for close to write as the 108th symbol.
  for (char c : text) out->write(static_cast<signed char>(c));
  out->close();
  EXPECT_EQ(sink->bytes, encode(text));
  EXPECT_EQ(sink->closes, 1);
}

TEST(AlphaNumStreamsTest, ReaderYieldsWholeBytesOnlyAndRefusesForeignSymbols) {
  EXPECT_EQ(decode("M"), "");  // 5 bits: no whole byte
  // 15 bits make one byte; the other 7 are dropped.
  EXPECT_EQ(decode("MZX"), "f");
  EXPECT_THROW(decode("mz"), IoException);
  // 'M' is valid, so the failure comes from the second symbol, before a whole byte exists.
  EXPECT_THROW(decode("M1"), IoException);
}

TEST(AlphaNumStreamsTest, RefusesShortAlphabetsAndTheReaderRepeatedSymbols) {
  Reference<testing::RecordingOutputStream> sink(new testing::RecordingOutputStream);
  Reference<ByteArrayInputStream> source(new ByteArrayInputStream("", 0));
  EXPECT_THROW(AlphaNumInputStream(source.get(), "AACDEFGHIJKLMNOPQRSTUVWXYZ234567"), RangeErrorException);
  // The terminator of "ABC" lies within the first 32 characters, which is how a short alphabet is
  // noticed.
  EXPECT_THROW(AlphaNumOutputStream(sink.get(), "ABC"), RangeErrorException);
  EXPECT_THROW(AlphaNumOutputStream(sink.get(), nullptr), RangeErrorException);
  EXPECT_THROW(AlphaNumOutputStream(nullptr, kAlphabet), RangeErrorException);
}

}  // namespace
}  // namespace vq::io

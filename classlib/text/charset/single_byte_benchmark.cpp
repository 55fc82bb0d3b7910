// CP1252 and CP437 encoding and decoding of 1 MiB (one byte per character) against
// glibc iconv doing the same conversion between UTF-16LE and the code page.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdint>
#include <vector>

#include "classlib/reference.h"
#include "classlib/text/charset/btc_cp1252.h"
#include "classlib/text/charset/btc_cp437.h"
#include "classlib/text/charset/ctb_cp1252.h"
#include "classlib/text/charset/ctb_cp437.h"

namespace {

using namespace vq::text::charset;

// Counts bytes of the code page and also UTF-16 units, since a character takes one byte in these
// pages.
constexpr int32_t kSize = 1 << 20;

// 1 MiB of text that the code page maps: mostly ASCII, with a run of the page's own
// characters every few words, as in Western European text.
std::vector<char16_t> sampleText(ByteToCharConverter& decoder) {
  std::vector<uint8_t> pattern;
  for (uint8_t c : {'T', 'e', 'x', 't', ' ', 'w', 'i', 't', 'h', ' '}) pattern.push_back(c);
  // Steps of seven from 0x80 to 0xFE add 19 bytes to the ten ASCII ones. They miss 0x81, 0x8D,
  // 0x8F, 0x90 and 0x9D, which CP1252 leaves unassigned, so the encoders are not measured on
  // substitutions.
  for (int32_t b = 0x80; b < 0x100; b += 7) pattern.push_back(static_cast<uint8_t>(b));
  std::vector<uint8_t> bytes(kSize);
  for (int32_t i = 0; i < kSize; ++i) bytes[i] = pattern[i % pattern.size()];
  std::vector<char16_t> text(kSize);
  decoder.setSubstitutionMode(true);
  int32_t in = 0;
  int32_t out = 0;
  // One call fills the text, as a byte gives one character and the room equals the input.
  decoder.convert(bytes.data(), in, kSize, text.data(), out, kSize);
  return text;
}

template <class Encoder, class Decoder>
void encodeLibrary(benchmark::State& state) {
  vq::Reference<CharToByteConverter> encoder(new Encoder());
  vq::Reference<ByteToCharConverter> decoder(new Decoder());
  const std::vector<char16_t> text = sampleText(*decoder);
  std::vector<uint8_t> bytes(kSize);
  for (auto _ : state) {
    // convert advances both indexes, so they must start at 0 again or later iterations would find
    // an empty range.
    int32_t in = 0;
    int32_t out = 0;
    encoder->convert(text.data(), in, kSize, bytes.data(), out, kSize);
    benchmark::DoNotOptimize(bytes.data());
  }
  // Counts code page bytes, not the two bytes of a UTF-16 unit, so that the figure compares with
  // the one from iconvRun.
  state.SetBytesProcessed(state.iterations() * kSize);
}

template <class Decoder>
void decodeLibrary(benchmark::State& state) {
  vq::Reference<ByteToCharConverter> decoder(new Decoder());
  std::vector<uint8_t> bytes(kSize);
  // The values run from 0x20 to 0x79, and every fifth has 0x80 added. Since 90 is a multiple of 5,
  // those high bytes lie between 0xA0 and 0xF5, clear of the range 0x80 to 0x9F where CP1252 has
  // its unassigned bytes.
  for (int32_t i = 0; i < kSize; ++i) bytes[i] = static_cast<uint8_t>(' ' + i % 90 + (i % 5 == 0 ? 0x80 : 0));
  std::vector<char16_t> text(kSize);
  for (auto _ : state) {
    int32_t in = 0;
    int32_t out = 0;
    decoder->convert(bytes.data(), in, kSize, text.data(), out, kSize);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}

// The sizes are in bytes, as iconv wants them, so callers double the count on the UTF-16 side.
void iconvRun(benchmark::State& state, const char* to, const char* from, char* input, size_t inputSize,
              char* output, size_t outputSize) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    state.SkipWithError("iconv_open failed");
    return;
  }
  for (auto _ : state) {
    // iconv moves the pointers and lowers the counts it is given, hence fresh copies in each
    // iteration.
    char* in = input;
    char* out = output;
    size_t inLeft = inputSize;
    size_t outLeft = outputSize;
    // A call without input puts the descriptor back into its initial state.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    iconv(cd, &in, &inLeft, &out, &outLeft);
    benchmark::DoNotOptimize(output);
  }
  iconv_close(cd);
  state.SetBytesProcessed(state.iterations() * kSize);
}

template <class Decoder>
void encodeIconv(benchmark::State& state, const char* codePage) {
  // The decoder serves only to build the same text that encodeLibrary measures.
  vq::Reference<ByteToCharConverter> decoder(new Decoder());
  std::vector<char16_t> text = sampleText(*decoder);
  std::vector<char> bytes(kSize);
  // The explicit LE form takes the units as they lie in memory on a little-endian host and
  // involves no byte order mark.
  iconvRun(state, codePage, "UTF-16LE", reinterpret_cast<char*>(text.data()), text.size() * 2, bytes.data(),
           bytes.size());
}

void decodeIconv(benchmark::State& state, const char* codePage) {
  std::vector<char> bytes(kSize);
  // The same byte sequence as in decodeLibrary, so both decoders do equal work.
  for (int32_t i = 0; i < kSize; ++i) bytes[i] = static_cast<char>(' ' + i % 90 + (i % 5 == 0 ? 0x80 : 0));
  std::vector<char16_t> text(kSize);
  iconvRun(state, "UTF-16LE", codePage, bytes.data(), bytes.size(), reinterpret_cast<char*>(text.data()),
           text.size() * 2);
}

// Plain functions that bind the converter classes or the iconv name, giving BENCHMARK a readable
// name to register and report.
void BM_CP1252_Encode_Library(benchmark::State& state) { encodeLibrary<CTBCP1252, BTCCP1252>(state); }
void BM_CP1252_Encode_Iconv(benchmark::State& state) { encodeIconv<BTCCP1252>(state, "CP1252"); }
void BM_CP1252_Decode_Library(benchmark::State& state) { decodeLibrary<BTCCP1252>(state); }
void BM_CP1252_Decode_Iconv(benchmark::State& state) { decodeIconv(state, "CP1252"); }
void BM_CP437_Encode_Library(benchmark::State& state) { encodeLibrary<CTBCP437, BTCCP437>(state); }
void BM_CP437_Encode_Iconv(benchmark::State& state) { encodeIconv<BTCCP437>(state, "CP437"); }
void BM_CP437_Decode_Library(benchmark::State& state) { decodeLibrary<BTCCP437>(state); }
void BM_CP437_Decode_Iconv(benchmark::State& state) { decodeIconv(state, "CP437"); }

BENCHMARK(BM_CP1252_Encode_Library);
BENCHMARK(BM_CP1252_Encode_Iconv);
BENCHMARK(BM_CP1252_Decode_Library);
BENCHMARK(BM_CP1252_Decode_Iconv);
BENCHMARK(BM_CP437_Encode_Library);
BENCHMARK(BM_CP437_Encode_Iconv);
BENCHMARK(BM_CP437_Decode_Library);
BENCHMARK(BM_CP437_Decode_Iconv);

}  // namespace

// UTF-8 to UTF-16 and back: the library's BTCUTF8 / CTBUTF8 against glibc iconv
// ("UTF-8" <-> "UTF-16LE") on the same 1 MiB texts, each converted whole in one call:
// - ascii: English words, spaces and line feeds (every byte below 80);
// - latin1: German, French and Spanish words, about one character in six a two-byte
//   form (U+00C0..U+00FF);
// - cjk: mostly kanji and kana (three-byte forms) with an ASCII space, digit or line
//   feed every twentieth character.
// Throughput counts the UTF-8 bytes in both directions, so the rows of one text
// compare directly. Every run checks its result against the text.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "classlib/reference.h"
#include "classlib/text/charset/btc_utf8.h"
#include "classlib/text/charset/ctb_utf8.h"

namespace {

using vq::Reference;
using vq::text::charset::BTCUTF8;
using vq::text::charset::CTBUTF8;

// Times UTF-8 and UTF-16 conversion in both directions, with the library and iconv working on the
// same generated texts. makeCorpus builds a text in both encodings at once, corpus keeps the three
// results, and a benchmark takes one form as its input and the other as the expected answer.
// Texts, buffers and converters are prepared before the timed loop, so their cost is not counted.
// Inside the loop a run gets only a cheap length check; the full comparison follows after it, on
// the output of the last run.
constexpr size_t kTextBytes = 1 << 20;

// The values index the array in corpus(), so their order must match the order of its entries.
enum class Kind { kAscii, kLatin1, kCjk };

struct Corpus {
  std::string utf8;
  std::u16string utf16;
};

// A small deterministic generator, so every run converts the same text.
struct Lcg {
  uint32_t state = 12345;
  uint32_t next(uint32_t bound) {
    // Unsigned arithmetic wraps modulo 2^32, which is defined behaviour and part of the generator.
    state = state * 1103515245u + 12345u;
    // The low bits of such a generator repeat after very short periods, so the lowest eight are
    // dropped before the remainder is taken.
    return (state >> 8) % bound;
  }
};

// Covers one to three bytes, enough for code points up to U+FFFF; the texts hold no surrogates.
// U+00E9 becomes C3 A9 and U+3042 becomes E3 81 82.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

const std::u16string kAsciiWords[] = {u"the",  u"backup", u"engine", u"switches", u"files",  u"into",
                                      u"mode", u"and",    u"out",    u"of",       u"it",     u"while",
                                      u"data", u"lists",  u"keep",   u"their",    u"names,", u"again."};
const std::u16string kLatinWords[] = {u"Größe",    u"über",  u"für",   u"Straße", u"Müller", u"öffentlich",
                                      u"français", u"élève", u"déjà",  u"garçon", u"crème",  u"brûlée",
                                      u"mañana",   u"niño",  u"señor", u"año",    u"Ärger",  u"naïve",
                                      u"und",      u"le",    u"de",    u"la"};

Corpus makeCorpus(Kind kind) {
  Corpus corpus;
  // A fresh generator for each text starts from the same seed, so a text does not depend on which
  // others were built before it.
  Lcg random;
  size_t column = 0;
  while (true) {
    std::u16string piece;
    if (kind == Kind::kCjk) {
      // Of twenty values, 0 gives an ASCII character, 1 to 4 give kana and 5 to 19 give kanji.
      const uint32_t pick = random.next(20);
      if (pick == 0) {
        piece = random.next(4) == 0 ? u"\n" : random.next(2) == 0 ? u" " : std::u16string(1, u'0' + random.next(10));
      } else if (pick < 5) {
        // Reaches U+3041 to U+3093; the kanji branch reaches U+4E00 to U+9FA5. Both lie in the
        // three-byte range and outside the surrogates.
        piece = std::u16string(1, static_cast<char16_t>(0x3041 + random.next(0x53)));
      } else {
        piece = std::u16string(1, static_cast<char16_t>(0x4E00 + random.next(0x51A6)));
      }
    } else {
      piece = kind == Kind::kAscii ? kAsciiWords[random.next(std::size(kAsciiWords))]
                                   : kLatinWords[random.next(std::size(kLatinWords))];
      // Counts the word and its separator. The word that passes 72 still ends its own line: at
      // column 70, "the" brings the count to 74, so a line feed follows and the count restarts.
      column += piece.size() + 1;
      piece += column > 72 ? u'\n' : u' ';
      if (column > 72) column = 0;
    }
    std::string bytes;
    for (char16_t c : piece) appendUtf8(bytes, c);
    // Stops before a piece that would not fit, so the text ends on a whole piece, both encodings
    // hold the same content and the size is at most kTextBytes.
    if (corpus.utf8.size() + bytes.size() > kTextBytes) break;
    corpus.utf8 += bytes;
    corpus.utf16 += piece;
  }
  return corpus;
}

const Corpus& corpus(Kind kind) {
  // The first call builds all three texts, whichever is asked for, and later calls reuse them.
  // Benchmarks fetch their text before the loop, so this is not timed.
  static const Corpus corpora[] = {makeCorpus(Kind::kAscii), makeCorpus(Kind::kLatin1), makeCorpus(Kind::kCjk)};
  return corpora[static_cast<int>(kind)];
}

// iconv over the whole input; answers the output units written or -1.
template <class Out>
long iconvWhole(iconv_t cd, const void* input, size_t inputBytes, std::vector<Out>& output) {
  // A call without input returns the descriptor to its initial state, needed because one
  // descriptor serves all the iterations.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // iconv takes a pointer to non-const input although it only reads the bytes, hence the cast.
  char* in = static_cast<char*>(const_cast<void*>(input));
  char* out = reinterpret_cast<char*>(output.data());
  size_t inLeft = inputBytes;
  size_t outLeft = output.size() * sizeof(Out);
  // Input left over counts as a failure too, so a result of zero or more means that the whole text
  // was converted.
  if (iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) return -1;
  return static_cast<long>((output.size() * sizeof(Out) - outLeft) / sizeof(Out));
}

void BM_Utf8ToUtf16_Vq(benchmark::State& state, Kind kind) {
  const Corpus& text = corpus(kind);
  Reference<BTCUTF8> decoder(new BTCUTF8());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.utf8.data());
  const int32_t length = static_cast<int32_t>(text.utf8.size());
  // UTF-8 never decodes to more UTF-16 units than it has bytes, so one unit per byte is enough
  // room for all three texts.
  std::vector<char16_t> output(text.utf8.size());
  const int32_t room = static_cast<int32_t>(output.size());
  for (auto _ : state) {
    // convert advances both positions, so they must start at zero in every iteration; otherwise
    // the second run would find no input left.
    int32_t in = 0;
    int32_t out = 0;
    decoder->convert(bytes, in, length, output.data(), out, room);
    // Together with the next line this makes the compiler treat the output as used, so the
    // conversion cannot be optimised away.
    benchmark::DoNotOptimize(output.data());
    benchmark::ClobberMemory();
    if (in != length || out != static_cast<int32_t>(text.utf16.size())) state.SkipWithError("incomplete");
  }
  if (std::u16string(output.begin(), output.begin() + text.utf16.size()) != text.utf16) state.SkipWithError("wrong");
  state.SetBytesProcessed(state.iterations() * length);
}

void BM_Utf8ToUtf16_Iconv(benchmark::State& state, Kind kind) {
  const Corpus& text = corpus(kind);
  // The byte order is named because plain "UTF-16" would make glibc write a byte-order mark, one
  // unit more than the expected text. On a little-endian machine these bytes are char16_t values
  // as they stand.
  iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
  std::vector<char16_t> output(text.utf8.size());
  for (auto _ : state) {
    const long written = iconvWhole(cd, text.utf8.data(), text.utf8.size(), output);
    benchmark::DoNotOptimize(output.data());
    benchmark::ClobberMemory();
    if (written != static_cast<long>(text.utf16.size())) state.SkipWithError("iconv failed");
  }
  if (std::u16string(output.begin(), output.begin() + text.utf16.size()) != text.utf16) state.SkipWithError("wrong");
  iconv_close(cd);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.utf8.size()));
}

void BM_Utf16ToUtf8_Vq(benchmark::State& state, Kind kind) {
  const Corpus& text = corpus(kind);
  Reference<CTBUTF8> encoder(new CTBUTF8());
  const int32_t length = static_cast<int32_t>(text.utf16.size());
  // The exact size is known from the text. The 16 spare bytes let a converter that writes slightly
  // too much show up in the length check.
  std::vector<uint8_t> output(text.utf8.size() + 16);
  const int32_t room = static_cast<int32_t>(output.size());
  for (auto _ : state) {
    int32_t in = 0;
    int32_t out = 0;
    encoder->convert(text.utf16.data(), in, length, output.data(), out, room);
    benchmark::DoNotOptimize(output.data());
    benchmark::ClobberMemory();
    if (in != length || out != static_cast<int32_t>(text.utf8.size())) state.SkipWithError("incomplete");
  }
  if (std::string(output.begin(), output.begin() + text.utf8.size()) != text.utf8) state.SkipWithError("wrong");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.utf8.size()));
}

void BM_Utf16ToUtf8_Iconv(benchmark::State& state, Kind kind) {
  const Corpus& text = corpus(kind);
  iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
  std::vector<uint8_t> output(text.utf8.size() + 16);
  for (auto _ : state) {
    // iconv counts its input in bytes, two for each UTF-16 unit; the result comes back in output
    // elements, here bytes again.
    const long written = iconvWhole(cd, text.utf16.data(), text.utf16.size() * 2, output);
    benchmark::DoNotOptimize(output.data());
    benchmark::ClobberMemory();
    if (written != static_cast<long>(text.utf8.size())) state.SkipWithError("iconv failed");
  }
  if (std::string(output.begin(), output.begin() + text.utf8.size()) != text.utf8) state.SkipWithError("wrong");
  iconv_close(cd);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.utf8.size()));
}

// The middle argument becomes the suffix of the row's name, and the last one is passed to the
// function as kind. Library and iconv rows for one text stand next to each other in the report.
BENCHMARK_CAPTURE(BM_Utf8ToUtf16_Vq, ascii, Kind::kAscii);
BENCHMARK_CAPTURE(BM_Utf8ToUtf16_Iconv, ascii, Kind::kAscii);
BENCHMARK_CAPTURE(BM_Utf8ToUtf16_Vq, latin1, Kind::kLatin1);
BENCHMARK_CAPTURE(BM_Utf8ToUtf16_Iconv, latin1, Kind::kLatin1);
BENCHMARK_CAPTURE(BM_Utf8ToUtf16_Vq, cjk, Kind::kCjk);
BENCHMARK_CAPTURE(BM_Utf8ToUtf16_Iconv, cjk, Kind::kCjk);
BENCHMARK_CAPTURE(BM_Utf16ToUtf8_Vq, ascii, Kind::kAscii);
BENCHMARK_CAPTURE(BM_Utf16ToUtf8_Iconv, ascii, Kind::kAscii);
BENCHMARK_CAPTURE(BM_Utf16ToUtf8_Vq, latin1, Kind::kLatin1);
BENCHMARK_CAPTURE(BM_Utf16ToUtf8_Iconv, latin1, Kind::kLatin1);
BENCHMARK_CAPTURE(BM_Utf16ToUtf8_Vq, cjk, Kind::kCjk);
BENCHMARK_CAPTURE(BM_Utf16ToUtf8_Iconv, cjk, Kind::kCjk);

}  // namespace

// The text layer against glibc iconv doing the same conversions (its converter opened
// once, as a caller of iconv keeps it), interleaved in one run; each reports both times
// per conversion and their ratio. DefaultToUtf8 of a 200-byte CP1252 text (goal: at most
// 1.5); BytesToWide of 1 MiB of UTF-8, ASCII, Latin-1-heavy and CJK-heavy (goal: at most
// 1); ConvertText of 1 MiB of CP1252 to UTF-8 (goal: at most 2).
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "classlib/vqcl_init.h"
#include "clcache/support/paired_timing.h"
#include "clcache/support/text_encoding.h"

namespace {

using Clock = std::chrono::steady_clock;

// Builds exactly 200 bytes. Every ninth byte, from index 0 to 198, is 0xE9, which makes 23 bytes
// that grow to two in UTF-8; the other 177 are ASCII letters. The converted text is therefore 223
// bytes plus its terminator.
std::string sample() {
  std::string text;
  for (int i = 0; text.size() < 200; ++i) text += (i % 9 == 0) ? '\xE9' : char('a' + i % 26);
  return text;
}

// Times single conversions of a short text, so the cost of creating converters in each
// DefaultToUtf8 call counts in full, while iconv reuses one open descriptor.
void BM_DefaultToUtf8AgainstIconv(benchmark::State& state) {
  // Set before the two initialisations, so the value is in place when setup asks for the default
  // name. The library comes up before TextEncodingInit because setup creates a converter, and
  // teardown runs in reverse.
  setenv("KORDB_ENCODING", "CP1252", 1);
  VQCLLibInit();
  TextEncodingInit(nullptr);
  std::string text = sample();
  iconv_t cd = iconv_open("UTF-8", "CP1252");
  char ours[TextEncodingRoom(200)];
  char theirs[TextEncodingRoom(200)];
  Clock::duration oursTime{}, theirsTime{};
  constexpr int kRounds = 10000;
  for (auto _ : state) {
    for (int i = 0; i < kRounds; ++i) {
      Clock::time_point start = Clock::now();
      DefaultToUtf8(ours, text.c_str());
      benchmark::DoNotOptimize(ours);
      // One clock reading ends the first interval and starts the second, so a pair needs three
      // readings instead of four.
      Clock::time_point middle = Clock::now();
      char* in = text.data();
      // Includes the terminator, because DefaultToUtf8 converts it as well.
      size_t inLeft = text.size() + 1;
      char* to = theirs;
      size_t outLeft = sizeof theirs;
      iconv(cd, &in, &inLeft, &to, &outLeft);
      benchmark::DoNotOptimize(theirs);
      theirsTime += Clock::now() - middle;
      oursTime += middle - start;
    }
  }
  // Each benchmark iteration holds 10000 pairs, so the totals are divided by both numbers. A ratio
  // below 1 means the layer was faster.
  double rounds = double(state.iterations()) * kRounds;
  double oursNs = std::chrono::duration<double, std::nano>(oursTime).count() / rounds;
  double theirsNs = std::chrono::duration<double, std::nano>(theirsTime).count() / rounds;
  state.counters["layer_ns"] = oursNs;
  state.counters["iconv_ns"] = theirsNs;
  state.counters["ratio"] = oursNs / theirsNs;
  iconv_close(cd);
  TextEncodingReset();
  VQCLLibUninit();
}

BENCHMARK(BM_DefaultToUtf8AgainstIconv)->UseRealTime()->Iterations(1)->Repetitions(3);

constexpr size_t kMiB = 1 << 20;

// 1 MiB of UTF-8 made of whole characters from `alphabet` (UTF-8 texts), repeated.
std::string utf8Sample(const std::vector<std::string>& alphabet) {
  std::string text;
  // Steps through the alphabet by 7, which reaches every entry as long as the size is not a
  // multiple of 7; the alphabets here have 26 or 74 entries. The letters start a, h, o, v, c. The
  // alphabet must not be empty.
  for (size_t i = 0;; ++i) {
    const std::string& piece = alphabet[(i * 7) % alphabet.size()];
    // Stops before a piece that would pass 1 MiB, so the text never ends inside a character.
    if (text.size() + piece.size() > kMiB) break;
    text += piece;
  }
  return text;
}

void BM_BytesToWideAgainstIconv(benchmark::State& state) {
  // Enough without TextEncodingInit, since the encodings are named in the calls.
  VQCLLibInit();
  std::vector<std::string> alphabet;
  if (state.range(0) == 0) {
    for (char c = 'a'; c <= 'z'; ++c) alphabet.push_back(std::string(1, c));
    state.SetLabel("ascii");
  } else if (state.range(0) == 1) {
    // Latin-1-heavy: half the characters take two bytes.
    for (char c = 'a'; c <= 'm'; ++c) alphabet.push_back(std::string(1, c));
    for (const char* c : {"\xC3\xA9", "\xC3\xA0", "\xC3\xBC", "\xC3\xB6", "\xC3\xA7", "\xC3\xB1", "\xC3\x9F",
                          "\xC3\xA8", "\xC3\xAA", "\xC3\xAE", "\xC3\xB4", "\xC3\xBB", "\xC3\xA2"})
      alphabet.push_back(c);
    state.SetLabel("latin1");
  } else {
    // CJK-heavy: mostly three-byte characters, some ASCII.
    for (uint32_t c = 0x4E00; c < 0x4E40; ++c)
      alphabet.push_back({char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))});
    for (char c = '0'; c <= '9'; ++c) alphabet.push_back(std::string(1, c));
    state.SetLabel("cjk");
  }
  std::string text = utf8Sample(alphabet);
  // One unit per source byte is always enough, as UTF-8 never takes fewer bytes than UTF-16 takes
  // units. Both vectors start zeroed, so their unused tails compare equal later.
  std::vector<char16_t> ours(text.size());
  std::vector<char16_t> theirs(text.size());
  // Naming the byte order keeps iconv from writing a byte order mark, which would shift its output
  // against the layer's.
  iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
  int32_t status = 0;
  int32_t consumed = 0;
  vq::benchmarking::timePair(
      state, 5, 1,
      [&] {
        // Both counts are overwritten by the call, so each run sets them afresh.
        int32_t sourceCount = int32_t(text.size());
        int32_t destinationCount = int32_t(ours.size());
        status = BytesToWide(reinterpret_cast<const uint8_t*>(text.data()), &sourceCount, u"UTF-8", ours.data(),
                             &destinationCount, nullptr);
        consumed = sourceCount;
        benchmark::DoNotOptimize(ours.data());
      },
      [&] {
        char* in = text.data();
        size_t inLeft = text.size();
        char* to = reinterpret_cast<char*>(theirs.data());
        // iconv counts bytes where BytesToWide counts units.
        size_t outLeft = theirs.size() * sizeof(char16_t);
        iconv(cd, &in, &inLeft, &to, &outLeft);
        benchmark::DoNotOptimize(theirs.data());
      });
  // Checked once after the timing, on the results of the last run, so the comparison costs no
  // measured time.
  if (status != 0 || consumed != int32_t(text.size()) || ours != theirs)
    state.SkipWithError("the two sides disagree");
  iconv_close(cd);
  VQCLLibUninit();
}

// The argument picks the alphabet: 0 for ASCII, 1 for Latin-1, anything else for CJK.
BENCHMARK(BM_BytesToWideAgainstIconv)->Arg(0)->Arg(1)->Arg(2)->UseRealTime()->Iterations(4)->Repetitions(3);

void BM_ConvertTextCp1252ToUtf8AgainstIconv(benchmark::State& state) {
  VQCLLibInit();
  std::string text;
  // Every fifth byte lies between 0xC0 and 0xFE and becomes two bytes in UTF-8; the rest are
  // ASCII. That makes 209716 growing bytes and an output of 1258292 bytes, well inside the room of
  // 3145731.
  for (size_t i = 0; text.size() < kMiB; ++i) text += (i % 5 == 0) ? char(0xC0 + i % 0x3F) : char('a' + i % 26);
  std::vector<uint8_t> ours(TextEncodingRoom(uint32_t(text.size())));
  std::vector<char> theirs(ours.size());
  iconv_t cd = iconv_open("UTF-8", "CP1252");
  vq::benchmarking::timePair(
      state, 5, 1,
      [&] {
        ConvertText(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()), u"CP1252", ours.data(),
                    int32_t(ours.size()), u"UTF-8");
        benchmark::DoNotOptimize(ours.data());
      },
      [&] {
        char* in = text.data();
        size_t inLeft = text.size();
        char* to = theirs.data();
        size_t outLeft = theirs.size();
        iconv(cd, &in, &inLeft, &to, &outLeft);
        benchmark::DoNotOptimize(theirs.data());
      });
  iconv_close(cd);
  VQCLLibUninit();
}

BENCHMARK(BM_ConvertTextCp1252ToUtf8AgainstIconv)->UseRealTime()->Iterations(4)->Repetitions(3);

}  // namespace

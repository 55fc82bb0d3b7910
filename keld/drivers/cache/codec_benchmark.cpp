// The codec's compressor and bounded decoder against LZ4 (LZ4_compress_default,
// LZ4_decompress_safe) on the same text, record and random pages. Goal: decompression
// at least half as fast as LZ4's ("ratio", our time over LZ4's, at most 2).
#include <benchmark/benchmark.h>
#include <lz4.h>

#include <vector>

#include "keld/drivers/cache/lzo1x_compress.h"
#include "keld/drivers/cache/lzo1x_decompress.h"
#include "keld/drivers/cache/testing/page_corpus.h"
#include "platform/ksim/testing/benchmark_support.h"

namespace {

using keld::testing::Page;

// The argument 7 is the same on each call, so both benchmarks and both codecs work on identical
// bytes.
Page PageOf(int kind) {
  switch (kind) {
    case 0: return keld::testing::TextPage(7);
    case 1: return keld::testing::RecordPage(7);
    default: return keld::testing::RandomPage(7);
  }
}

// Indexed by the benchmark's argument in the order of PageOf's cases; a new kind needs an entry in
// both and a wider DenseRange.
const char* const kKinds[] = {"text", "records", "random"};

// MB/s of both sides and the stream sizes, beside the time ratio.
void Report(benchmark::State& state, double own_seconds, size_t own_size, size_t lz4_size) {
  // Counts page bytes, not stream bytes, so the speeds of both directions can be compared.
  const double bytes = static_cast<double>(state.iterations()) * 4096;
  // Has to be set before Report runs, hence the call after MeasureAgainst. A counter that was not
  // set reads as 0, and LZ4's speed is then given as 0.
  const double ratio = state.counters["ratio"];
  state.counters["MBps"] = own_seconds > 0 ? bytes / own_seconds / 1e6 : 0;
  // LZ4's time is our time over the ratio: 2 s at ratio 2 means 1 s for LZ4, twice our MB/s.
  state.counters["lz4_MBps"] = ratio > 0 && own_seconds > 0 ? bytes / (own_seconds / ratio) / 1e6 : 0;
  state.counters["bytes"] = static_cast<double>(own_size);
  state.counters["lz4_bytes"] = static_cast<double>(lz4_size);
  state.SetLabel(kKinds[state.range(0)]);
}

void BM_Compress(benchmark::State& state) {
  const Page page = PageOf(static_cast<int>(state.range(0)));
  // Zeroed once and carried from run to run, as a processor's dictionary is in the driver.
  std::vector<ULONG_PTR> dictionary(KC_LZO_DICTIONARY_ENTRIES, 0);
  std::vector<UCHAR> ours(KC_LZO_MAX_STREAM);
  std::vector<char> theirs(LZ4_compressBound(4096));
  ULONG own_size = 0;
  int lz4_size = 0;
  const double seconds = ksim::testing::MeasureAgainst(
      state, [&] { own_size = KcLzo1xCompress(page.data(), ours.data(), dictionary.data()); },
      [&] {
        lz4_size = LZ4_compress_default(reinterpret_cast<const char*>(page.data()), theirs.data(), 4096,
                                        static_cast<int>(theirs.size()));
        benchmark::DoNotOptimize(lz4_size);
      });
  Report(state, seconds, own_size, static_cast<size_t>(lz4_size));
}
BENCHMARK(BM_Compress)->DenseRange(0, 2);

void BM_Decompress(benchmark::State& state) {
  const Page page = PageOf(static_cast<int>(state.range(0)));
  std::vector<ULONG_PTR> dictionary(KC_LZO_DICTIONARY_ENTRIES, 0);
  std::vector<UCHAR> ours(KC_LZO_MAX_STREAM);
  // Compressed once, outside the timed lambdas, and cut to the stream's real length, which the
  // decoder is then given.
  ours.resize(KcLzo1xCompress(page.data(), ours.data(), dictionary.data()));
  std::vector<char> theirs(LZ4_compressBound(4096));
  theirs.resize(LZ4_compress_default(reinterpret_cast<const char*>(page.data()), theirs.data(), 4096,
                                     static_cast<int>(theirs.size())));
  std::vector<UCHAR> out(4096);
  std::vector<char> lz4_out(4096);
  const double seconds = ksim::testing::MeasureAgainst(
      state,
      [&] {
        benchmark::DoNotOptimize(KcLzo1xDecompress(ours.data(), static_cast<ULONG>(ours.size()), out.data()));
      },
      [&] {
        benchmark::DoNotOptimize(
            LZ4_decompress_safe(theirs.data(), lz4_out.data(), static_cast<int>(theirs.size()), 4096));
      });
  // Compared after the timing, so the check does not count towards it.
  if (out != page) state.SkipWithError("our stream did not decode back");
  Report(state, seconds, ours.size(), theirs.size());
}
BENCHMARK(BM_Decompress)->DenseRange(0, 2);

}  // namespace

// The page-compression component against zlib's compress2 + uncompress at level 1, on
// the same 4 KB record pages: one compress and one decompress per page.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <vector>

#include "clcache/support/paired_timing.h"
#include "core/vq_com.h"
#include "platform/components/exploder/exploder.h"
#include "platform/components/exploder/testing/record_pages.h"
#include "platform/components/testing/component_registration.h"
#include "platform/win32/testing/temp_root.h"

namespace {

using velqor::exploder::IVqExploder;

// Both sides run over the same pages and buffers, but not the same format: compress2 adds a zlib
// header and an Adler-32 checksum, which uncompress verifies, while the component's raw deflate
// has neither.
void BM_ExploderAgainstZlib(benchmark::State& state) {
  vqwin::testing::TempRoot root;
  // SkipWithError does not leave the function, so the return is needed to keep the null exploder
  // from being used.
  if (velqor::components::testing::registerExploder() != S_OK) return state.SkipWithError("not registered");
  IVqExploder* exploder = nullptr;
  if (VQComCreateObjectByProgID(velqor::exploder::kProgId, nullptr, &velqor::exploder::IID_IVqExploder,
                                reinterpret_cast<void**>(&exploder)) != 0) {
    return state.SkipWithError("not created");
  }
  // Made before the timing starts, so that building the pages is not measured.
  std::vector<std::vector<uint8_t>> pages;
  for (uint32_t seed = 1; seed <= 16; ++seed) pages.push_back(velqor::exploder::testing::recordPage(seed));
  // Twice the page size leaves room for a page that does not shrink; the inflated side needs
  // exactly one page.
  std::vector<uint8_t> packed(8192), back(4096);
  vq::benchmarking::timePair(
      state, 4, double(pages.size()),
      [&] {
        for (const auto& page : pages) {
          // Holds the room going in and the packed size coming out, so it is set afresh for each
          // page; a small result left in it would shrink the next page's room.
          uint32_t length = uint32_t(packed.size());
          exploder->Compress(page.data(), uint32_t(page.size()), packed.data(), &length);
          uint32_t out = uint32_t(back.size());
          exploder->Decompress(packed.data(), length, back.data(), &out);
          // Keeps the compiler from treating the inflated bytes as unused.
          benchmark::DoNotOptimize(back.data());
        }
      },
      [&] {
        for (const auto& page : pages) {
          uLongf length = uLongf(packed.size());
          compress2(packed.data(), &length, page.data(), uLong(page.size()), 1);
          uLongf out = uLongf(back.size());
          uncompress(back.data(), &out, packed.data(), length);
          benchmark::DoNotOptimize(back.data());
        }
      });
  exploder->Release();
}
// Measures by wall-clock time instead of the CPU time of the main thread.
BENCHMARK(BM_ExploderAgainstZlib)->UseRealTime();

}  // namespace

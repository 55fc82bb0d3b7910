// MapToLocalPath of a local name over the Windows stand-in against realpath of the same
// file's host path.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <climits>
#include <fstream>
#include <string>

#include "clcache/files/io/io_layer.h"
#include "clcache/support/paired_timing.h"
#include "platform/win32/testing/temp_root.h"

namespace {

void MapLocalName(benchmark::State& state) {
  vqwin::testing::TempRoot root;
  ::mkdir((root.drive_c() + "/Data").c_str(), 0700);
  ::mkdir((root.drive_c() + "/Data/Sales").c_str(), 0700);
  const std::string host = root.drive_c() + "/Data/Sales/orders.dat";
  // The file has to exist, since realpath fails on a missing one and the pair would then time an
  // error.
  std::ofstream(host) << "x";
  // Declared before the layer that uses it, so it is destroyed after it.
  clcache::io::StandInIoPlatform platform;
  clcache::io::IoLayer layer(platform);
  layer.IoStart(4, 0);
  layer.IoSystemStart(false);
  char out[clcache::io::kIoPathBytes];
  char resolved[PATH_MAX];
  // The name has lower case and forward slashes, so the timing includes the slash replacement and
  // the upper-casing.
  vq::benchmarking::timePair(
      state, 100, 1, [&] { benchmark::DoNotOptimize(layer.MapToLocalPath("c:/data/sales/orders.dat", out)); },
      [&] { benchmark::DoNotOptimize(realpath(host.c_str(), resolved)); });
}
BENCHMARK(MapLocalName);

}  // namespace

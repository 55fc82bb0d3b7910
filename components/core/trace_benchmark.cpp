// A numbered trace line against a bare write(2) of the same bytes to a file of the
// same folder. Goal: at most 1.5 times the bare write.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "components/core/package.h"
#include "components/core/trace.h"

namespace {

namespace fs = std::filesystem;

constexpr char16_t kLine[] = u"<diag type=\"navigate\" meth=\"TVlDataSet.InternalNext\">";

// Both sides write into a folder of their own, removed afterwards.
struct Folder {
  Folder() : path(fs::temp_directory_path() / ("dacore_trace_bench_" + std::to_string(getpid()))), previous(fs::current_path()) {
    fs::create_directories(path);
    fs::current_path(path);
  }
  ~Folder() {
    fs::current_path(previous);
    fs::remove_all(path);
  }
  fs::path path;
  fs::path previous;
};

void BM_NumberedTraceLine(benchmark::State& state) {
  Folder folder;
  vl::PackageStart();
  vl::SetDiagnoseNavigate(true);
  for (auto _ : state) vl::trace(kLine, true);
  vl::SetDiagnoseNavigate(false);
  vl::PackageEnd();
}
BENCHMARK(BM_NumberedTraceLine);

void BM_BareWrite(benchmark::State& state) {
  Folder folder;
  int fd = ::open("bare.xml", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const std::string bytes =
      "<diag type=\"navigate\" meth=\"TVlDataSet.InternalNext\"><!-- - - - - - - - - - - - - - - - - - - - -  123456 "
      "-->\r\n";
  for (auto _ : state) benchmark::DoNotOptimize(::write(fd, bytes.data(), bytes.size()));
  ::close(fd);
}
BENCHMARK(BM_BareWrite);

}  // namespace

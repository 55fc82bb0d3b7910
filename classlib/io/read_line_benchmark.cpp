// readLine over a 10 MiB UTF-8 file (buffered reader of 2048 characters over a
// converting reader of 2048 bytes over a file stream, as the event handler reads its
// lists), against std::getline on a std::ifstream followed by iconv of each line to
// UTF-16. Both run over the same file in the same run; the ratio is the time of the
// first over the second.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "classlib/io/buffered_reader.h"
#include "classlib/io/file_input_stream.h"
#include "classlib/io/input_stream_reader.h"
#include "classlib/reference.h"
#include "classlib/string.h"
#include "classlib/vqcl_init.h"
#include "core/vq_file.h"
#include "platform/win32/testing/host_files.h"
#include "platform/win32/testing/temp_root.h"

namespace {

constexpr size_t kMinimumSize = 10 << 20;

// The library started (its start-up registers the converters) and the file written,
// once for the whole program: paths of list files, mostly ASCII, some with accented
// and Japanese names.
struct Setting {
  Setting() {
    VQCLLibInit();
    std::string content;
    char line[160];
    for (unsigned i = 0; content.size() < kMinimumSize; ++i) {
      const char* name = i % 4 == 0   ? "caf\xC3\xA9-r\xC3\xA9sum\xC3\xA9"
                         : i % 4 == 1 ? "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"
                                      : "orders";
      std::snprintf(line, sizeof line, "C:\\Data\\Company %u\\Ledgers\\%s_%05u.dat\r\n", i % 97, name, i);
      content += line;
    }
    hostPath = root.drive_c() + "/lists.txt";
    vqwin::testing::write_file(hostPath, content);
    size = static_cast<int64_t>(content.size());
  }

  vqwin::testing::TempRoot root;
  std::string hostPath;
  int64_t size = 0;
};

Setting& setting() {
  static Setting instance;
  return instance;
}

void BM_ReadLine(benchmark::State& state) {
  setting();
  int64_t lines = 0;
  for (auto _ : state) {
    VQHANDLE handle = VQ_NO_HANDLE;
    VQFileOpen(u"C:\\lists.txt", VQ_FILE_READ, 0, &handle);
    vq::Reference<vq::io::FileInputStream> file(new vq::io::FileInputStream(handle, true));
    vq::Reference<vq::io::InputStreamReader> reader(new vq::io::InputStreamReader(file.get(), u"UTF-8", 2048));
    vq::Reference<vq::io::BufferedReader> buffered(new vq::io::BufferedReader(reader.get(), 2048));
    vq::String line;
    int64_t characters = 0;
    while (buffered->readLine(line) >= 0) {
      characters += line.getLength();
      ++lines;
    }
    benchmark::DoNotOptimize(characters);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * setting().size);
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadLine)->Unit(benchmark::kMillisecond);

void BM_GetlineIconv(benchmark::State& state) {
  const std::string& path = setting().hostPath;
  iconv_t converter = iconv_open("UTF-16LE", "UTF-8");
  std::u16string chars;
  int64_t lines = 0;
  for (auto _ : state) {
    std::ifstream file(path, std::ios::binary);
    std::string line;
    int64_t characters = 0;
    while (std::getline(file, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      chars.resize(line.size());
      char* in = line.data();
      size_t inLeft = line.size();
      char* out = reinterpret_cast<char*>(chars.data());
      size_t outLeft = chars.size() * sizeof(char16_t);
      iconv(converter, &in, &inLeft, &out, &outLeft);
      characters += static_cast<int64_t>(chars.size() - outLeft / sizeof(char16_t));
      ++lines;
    }
    benchmark::DoNotOptimize(characters);
  }
  iconv_close(converter);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * setting().size);
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GetlineIconv)->Unit(benchmark::kMillisecond);

}  // namespace

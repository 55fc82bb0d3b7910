// A list of 10,000 paths: its UTF-8 form rebuilt with status room 9 and walked with
// the iterator, against the same text in one std::u16string converted to UTF-8 with
// glibc iconv (plus the same zero room) and scanned with memchr. Compare the two
// times of one run: ours should take at most three times the peer's.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "backup/eventhook/file_list.h"
#include "classlib/vqcl_init.h"

namespace {

constexpr int kPaths = 10000;
constexpr int kRoom = 9;

std::string path(int i) {
  char text[64];
  std::snprintf(text, sizeof text, "C:\\DATA\\DIR%03d\\FILE%05d.DAT", i % 100, i);
  return text;
}

void BM_FileListUtf8WithStatusRoom(benchmark::State& state) {
  VQCLLibInit();
  CFileList list;
  for (int i = 0; i < kPaths; ++i) list.addFile(path(i).c_str());
  for (auto _ : state) {
    list.setStatusRoom(kRoom);  // clears the built forms
    CFileList::CBytesIter entries(list.getUtf8Data(), list.getUtf8Length());
    int count = 0;
    while (entries.next()) ++count;
    if (count != kPaths) state.SkipWithError("wrong entry count");
  }
  VQCLLibUninit();
}
BENCHMARK(BM_FileListUtf8WithStatusRoom);

void BM_IconvAndMemchr(benchmark::State& state) {
  std::u16string text;
  for (int i = 0; i < kPaths; ++i) {
    if (i) text += u',';
    text += u'"';
    for (char c : path(i)) text += char16_t(c);
    text += u'"';
  }
  iconv_t converter = iconv_open("UTF-8", "UTF-16LE");
  std::vector<char> out;
  for (auto _ : state) {
    out.assign(text.size() * 3 + size_t(kPaths) * kRoom, 0);
    char* in = reinterpret_cast<char*>(text.data());
    size_t inLeft = text.size() * sizeof(char16_t);
    char* to = out.data();
    size_t toLeft = out.size();
    iconv(converter, &in, &inLeft, &to, &toLeft);
    const size_t length = size_t(to - out.data());
    std::memset(to, 0, size_t(kPaths) * kRoom);
    int count = 0;
    const char* at = out.data();
    const char* end = out.data() + length;
    while (const char* open = static_cast<const char*>(std::memchr(at, '"', size_t(end - at)))) {
      const char* close = static_cast<const char*>(std::memchr(open + 1, '"', size_t(end - open - 1)));
      if (!close) break;
      ++count;
      at = close + 1;
    }
    if (count != kPaths) state.SkipWithError("wrong entry count");
    benchmark::DoNotOptimize(out.data());
  }
  iconv_close(converter);
}
BENCHMARK(BM_IconvAndMemchr);

}  // namespace

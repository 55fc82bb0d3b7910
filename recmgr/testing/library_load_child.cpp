// A child program of the library-start test: loads libw64recmgr.so (the host path in
// argv[1]), then unloads it, and prints how many copies of the network layer's double
// ("libmpr.so") are mapped after each step: "loaded=<n> unloaded=<n>". Exit 2 when the
// library does not load, 3 when it does not unload.
//
// With a count in argv[2] it loads the library, begins and ends one session and
// unloads it that many times instead, and prints "rounds=<n>". Exit 4 when a session
// does not begin or end.
#include <link.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win32/library.h"
#include "platform/win32/path_map.h"

namespace {

int mappedDoubles() {
  int count = 0;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        const char* name = info->dlpi_name ? std::strrchr(info->dlpi_name, '/') : nullptr;
        if (name && std::strcmp(name, "/libmpr.so") == 0) ++*static_cast<int*>(data);
        return 0;
      },
      &count);
  return count;
}

using BeginSession = int32_t (*)(void*, const char*, const char*, const char*);
using EndSession = int32_t (*)(uint32_t);

// One load, one session, one unload; the exit code of a failure, else 0.
int sessionRound(const std::u16string& path) {
  HMODULE library = LoadLibraryW(path.c_str());
  if (!library) return 2;
  auto begin = reinterpret_cast<BeginSession>(GetProcAddress(library, "RovaBeginSession"));
  auto end = reinterpret_cast<EndSession>(GetProcAddress(library, "RovaEndSession"));
  uint32_t session[2] = {0, 0};
  const bool used = begin && end && begin(session, "user", "", "") == 0 && end(session[0]) == 0;
  if (!FreeLibrary(library)) return 3;
  return used ? 0 : 4;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::u16string path = vqwin::windows_path(argv[1]);
  if (argc > 2) {
    const int rounds = std::atoi(argv[2]);
    for (int i = 0; i < rounds; ++i) {
      if (int failed = sessionRound(path)) return failed;
    }
    std::printf("rounds=%d\n", rounds);
    return 0;
  }
  HMODULE library = LoadLibraryW(path.c_str());
  if (!library) return 2;
  int loaded = mappedDoubles();
  if (!FreeLibrary(library)) return 3;
  std::printf("loaded=%d unloaded=%d\n", loaded, mappedDoubles());
  return 0;
}

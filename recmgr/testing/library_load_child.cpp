// A child program of the library-start test: loads libw64recmgr.so (the host path in
// argv[1]), then unloads it, and prints how many copies of the network layer's double
// ("libmpr.so") are mapped after each step: "loaded=<n> unloaded=<n>". Exit 2 when the
// library does not load, 3 when it does not unload.
#include <link.h>

#include <cstdio>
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  HMODULE library = LoadLibraryW(vqwin::windows_path(argv[1]).c_str());
  if (!library) return 2;
  int loaded = mappedDoubles();
  if (!FreeLibrary(library)) return 3;
  std::printf("loaded=%d unloaded=%d\n", loaded, mappedDoubles());
  return 0;
}

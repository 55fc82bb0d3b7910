// Loads and unloads libw64dacore200.so three times, turning a trace switch on while it
// is loaded the second time, and checks after each unload that the library is gone
// and the application's idle handler is the program's own again.
//   w64dacore200_load_child <library> <folder for the trace file>
// Exit code 0 when all held; otherwise a line on standard error says what did not.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

#include "platform/vcl/forms/application.h"

namespace {

int Fail(const char* what) {
  std::fprintf(stderr, "load child: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Fail("usage: w64dacore200_load_child <library> <folder>");
  if (chdir(argv[2]) != 0) return Fail("cannot enter the folder");
  int idle_calls = 0;
  vcl::Application()->OnIdle = [&idle_calls](vcl::TObject*, bool&) { ++idle_calls; };
  for (int round = 0; round < 3; ++round) {
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return Fail(dlerror());
    if (round == 1) {
      auto set_diagnose_open = reinterpret_cast<void (*)(bool)>(dlsym(library, "_ZN2vl15SetDiagnoseOpenEb"));
      if (set_diagnose_open == nullptr) return Fail("vl::SetDiagnoseOpen(bool) is not exported");
      set_diagnose_open(true);
    }
    if (dlclose(library) != 0) return Fail(dlerror());
    if (dlopen(argv[1], RTLD_NOW | RTLD_NOLOAD) != nullptr) return Fail("the library stayed loaded");
    vcl::Application()->HandleMessage();
    if (idle_calls != round + 1) return Fail("the idle handler is not the program's own");
  }
  return 0;
}

// Loads the package first and then a library linked to the management library, both
// into the global scope, as a program of the record-level package loads them, and
// checks that the library's VlStart is the management library's, not the package's.
//   w64dacore200_zmi_order_child <package> <probe library> <management library>
// Exit code 0 when it is; otherwise a line on standard error says what it was.
#include <dlfcn.h>

#include <cstdio>

namespace {

int Fail(const char* what) {
  std::fprintf(stderr, "order child: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return Fail("usage: w64dacore200_zmi_order_child <package> <probe> <management library>");
  void* package = dlopen(argv[1], RTLD_NOW | RTLD_GLOBAL);
  if (package == nullptr) return Fail(dlerror());
  void* probe = dlopen(argv[2], RTLD_NOW | RTLD_GLOBAL);
  if (probe == nullptr) return Fail(dlerror());
  void* management = dlopen(argv[3], RTLD_NOW | RTLD_NOLOAD);
  if (management == nullptr) return Fail("the probe did not bring the management library");
  auto probe_start = reinterpret_cast<void* (*)()>(dlsym(probe, "ProbeVlStart"));
  void* own = dlsym(management, "VlStart");
  void* packages = dlsym(package, "VlStart");
  if (probe_start == nullptr || own == nullptr || packages == nullptr) return Fail("an entry is not exported");
  if (own == packages) return Fail("the package and the management library share one VlStart");
  if (probe_start() == packages) return Fail("the probe reached the package's VlStart");
  if (probe_start() != own) return Fail("the probe reached neither VlStart");
  dlclose(management);
  dlclose(probe);
  dlclose(package);
  return 0;
}

// VlGetDbFlags through the package's wrapper (shared lock, entry check, the bound
// entry) against the same call straight into libw64zmi.so, both asking a management
// socket in this process about a database of a simulated server, interleaved.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "components/core/package.h"
#include "components/core/zmi.h"
#include "platform/vcde/wire/frame.h"
#include "platform/vcde/zmi/simulated_servers.h"
#include "platform/vcde/zmi/testing/fake_management_server.h"
#include "platform/vcde/zmi/zmi_service.h"
#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/temp_root.h"
#include "recmgr/testing/interleaved_benchmark.h"

namespace {

using DbFlagsEntry = uint16_t (*)(int32_t handle, const char* name, uint32_t* flags);
using ConnectEntry = uint16_t (*)(const char* server, const char* user, const char* password, int32_t* handle);

// Reports no open cursors to the management service, which needs a source to be built.
class NothingOpen : public vcde::OpenCursorSource {
 public:
  std::vector<std::u16string> openCursorPaths() const override { return {}; }
};

// The setup shared by both sides of the comparison. Any step that fails aborts, so no timing is
// taken against a half-built world.
struct World {
  World() {
    if (::mkdir((root.path() + "/vcde").c_str(), 0700) != 0) std::abort();
    server = std::make_unique<vcde::zmi::testing::FakeManagementServer>(
        vcde::wire::socketPath(), vcde::zmi::testing::FakeManagementServer::managementService(cursors));
    vcde::zmi::simulatedServers().add("SRV1", vcde::zmi::SimulatedServer{});
    vcde::zmi::simulatedServers().with("SRV1", [](vcde::zmi::SimulatedServer& s) {
      s.databases.insert({"DEMO", "C:\\DICT\\DEMO", "C:\\DATA\\DEMO", 1});
    });
    // The wrapper side depends on this: without the unit's lock it would return a failure status
    // at once and the benchmark would time that.
    vl::PackageStart();
    // RTLD_NOW resolves the library's symbols here instead of during timed calls. RTLD_LOCAL keeps
    // its names out of the global scope, where the package exports the same ones.
    library = dlopen((vqwin::testing::program_folder() + "/libw64zmi.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) std::abort();
    flags = reinterpret_cast<DbFlagsEntry>(dlsym(library, "VlGetDbFlags"));
    // The connection is opened through the library directly, and its handle then serves both
    // sides.
    auto connect = reinterpret_cast<ConnectEntry>(dlsym(library, "VlConnectServer"));
    if (flags == nullptr || connect == nullptr || connect("SRV1", "", "", &handle) != 0) std::abort();
  }
  vqwin::testing::TempRoot root;
  NothingOpen cursors;
  std::unique_ptr<vcde::zmi::testing::FakeManagementServer> server;
  void* library = nullptr;
  DbFlagsEntry flags = nullptr;
  int32_t handle = -2;
};

World& world() {
  static World* w = new World;  // the server's threads run until the program ends
  return *w;
}

void BM_WrapperAgainstTheLibrary(benchmark::State& state) {
  World& w = world();
  uint32_t value = 0;
  // The first body takes the package's exported function, the second the address from dlsym, with
  // equal arguments, so the difference is the cost of the wrapper.
  recmgr::testing::interleaved(
      state, 20, 50, [&] { return int32_t(::VlGetDbFlags(w.handle, "DEMO", &value)); },
      [&] { return int32_t(w.flags(w.handle, "DEMO", &value)); });
}
// Wall-clock time, because the answer is made on the server's threads and this thread's CPU time
// would leave that out.
BENCHMARK(BM_WrapperAgainstTheLibrary)->UseRealTime()->Iterations(10);

}  // namespace

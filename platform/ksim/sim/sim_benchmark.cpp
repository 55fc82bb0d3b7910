// 4 KiB reads through the user path, SimFs and SimDisk on a backing file, against
// pread of the same offsets of that file, in the same run ("ratio": the stand-in's time
// over pread's; goal at most 1.5). Release, real clock, flat windows, warm page cache.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ksim/core/machine.h"
#include "platform/ksim/io/user_path.h"
#include "platform/ksim/kernel.h"
#include "platform/ksim/sim/sim_disk.h"
#include "platform/ksim/sim/sim_fs.h"
#include "platform/ksim/testing/benchmark_support.h"

namespace {

// 256 pages are 1 MiB. Both sides walk them in order and wrap, so read number 257 is at offset 0
// again.
constexpr int kPages = 256;

void BM_SimFsRead4KAgainstPread(benchmark::State& state) {
  // A file in /dev/shm lives in memory, which keeps the speed of a real disk out of the ratio. The
  // process id keeps simultaneous runs apart.
  const std::string folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  const std::string backing = folder + "/ksim-simdisk-bench-" + std::to_string(getpid());
  {
    ksim::Machine machine(ksim::testing::BenchmarkProfile());
    ksim::SimDiskOptions options;
    options.backing_file = backing;
    ksim::SimDisk& disk = ksim::SimDisk::Create(options);
    if (machine.AddDisk(disk.pdo()) != STATUS_SUCCESS) std::abort();
    machine.AssignDriveLetter(disk.pdo(), u'E');
    PDRIVER_OBJECT fs = nullptr;
    if (machine.LoadDriver(ksim::SimFsDriver(), &fs) != STATUS_SUCCESS) std::abort();
    {
      // The session has its own block so that it ends, with its open file, before the driver
      // unloads and the machine goes.
      ksim::UserSession user(machine.CreateUserProcess(1000, false));
      HANDLE file = nullptr;
      if (user.OpenFile(u"E:\\bench.dat", CreateOptions(FILE_OPEN_IF, 0), &file) != STATUS_SUCCESS) std::abort();
      if (user.Write(file, 0, std::vector<uint8_t>(kPages * 4096, 0x6B)).Status != STATUS_SUCCESS) std::abort();
      const std::vector<ksim::SimFsExtent> extents = ksim::SimFsVolume::Of(disk.pdo())->Extents(user.FileOf(file));
      // The pread side adds page offsets to one base, which is right only if the file is a single
      // extent. With lcn 10 the base is 40960, and page 3 is at 53248.
      if (extents.size() != 1) std::abort();
      const off_t base = static_cast<off_t>(extents[0].lcn * 4096);
      const int fd = open(backing.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) std::abort();
      std::vector<uint8_t> buffer(4096);
      // Separate counters let each side step through the same sequence of pages, however the calls
      // are interleaved.
      int own = 0;
      int peer = 0;
      ksim::testing::MeasureAgainst(
          state,
          [&] {
            const int64_t offset = int64_t{own++ % kPages} * 4096;
            benchmark::DoNotOptimize(user.Read(file, offset, buffer));
          },
          [&] {
            const off_t offset = base + off_t{peer++ % kPages} * 4096;
            if (pread(fd, buffer.data(), buffer.size(), offset) != 4096) std::abort();
            benchmark::DoNotOptimize(buffer.data());
          });
      close(fd);
    }
    machine.UnloadDriver(fs);
  }
  unlink(backing.c_str());
}
BENCHMARK(BM_SimFsRead4KAgainstPread);

}  // namespace

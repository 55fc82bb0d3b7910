// The cache's request path from a user's call through SimFs, KeldFsf, KeldDf and KeldCache
// to SimDisk on a backing file (its write cache on), against the host's own calls on that
// file in the same run ("ratio": the machine's time over the peer's). Release, real
// clock, flat windows, warm page cache. Goals: 4 KiB and 64 KiB read hits against pread
// at most 1.5 with FastCodec 1 (pages stored raw; the rows with compressed pages,
// FastCodec 0, are reported beside them); a
// write-back 4 KiB write then a file flush against pwrite then fdatasync at most 1.5; a
// 4 KiB write-through write against pwrite on an O_DSYNC descriptor at most 1.2.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "keld/drivers/cache/driver_entry.h"
#include "keld/drivers/cache/messages.h"
#include "keld/drivers/cache/tracked_database.h"
#include "keld/drivers/diskfilter/kdf_driver.h"
#include "keld/drivers/fsfilter/kfs_driver.h"
#include "keld/drivers/testing/keld_rig.h"
#include "platform/ksim/core/machine.h"
#include "platform/ksim/io/user_path.h"
#include "platform/ksim/sim/sim_disk.h"
#include "platform/ksim/sim/sim_fs.h"
#include "platform/ksim/system/boot.h"
#include "platform/ksim/testing/benchmark_support.h"

namespace {

constexpr int kPages = 256;
constexpr ULONG kPage = 4096;

void Require(bool condition) {
  if (!condition) std::abort();
}

// Record-like bytes, which the codec compresses as it would a database's pages.
std::vector<uint8_t> Content(size_t length, uint8_t seed) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) {
    const size_t record = i / 32;
    bytes[i] = i % 32 < 8 ? static_cast<uint8_t>('0' + (record * 7 + seed + i) % 10) : static_cast<uint8_t>('a' + i % 32);
  }
  return bytes;
}

ksim::DriverImage Image(std::u16string name, PDRIVER_INITIALIZE entry) {
  ksim::DriverImage image;
  image.name = std::move(name);
  image.entry = entry;
  return image;
}

// A booted machine with the three drivers and E:\bench.dat of kPages pages, tracked with
// `policy` and opened (with `options`) after it was laid out on the disk.
class Rig {
 public:
  Rig(ULONG policy, ULONG options, ULONG fast_codec = 1)
      : backing_(Backing()), machine_(ksim::testing::BenchmarkProfile()) {
    keld::testing::KeldRig rig;
    rig.disk.backing_file = backing_;
    rig.disk.write_cache = true;
    Require(keld::testing::WriteKeldRegistry(rig, {{u"FastCodec", fast_codec}}) == STATUS_SUCCESS);
    ksim::BootPlan plan;
    plan.in_process = {Image(u"KeldDf", KdfDriverEntry), Image(u"KeldFsf", KfsDriverEntry)};
    ksim::DriverImage cache = Image(u"KeldCache", KcDriverEntry);
    cache.messages = &KcMessageTable;
    plan.in_process.push_back(cache);
    ksim::BootDisk disk;
    disk.letter = u'E';
    disk.make = [this, options = rig.disk] {
      disk_ = &ksim::SimDisk::Create(options);
      return disk_->pdo();
    };
    plan.disks.push_back(disk);
    plan.file_systems.push_back(ksim::SimFsDriver());
    Require(machine_.Boot(plan).empty());
    user_ = std::make_unique<ksim::UserSession>(machine_.CreateUserProcess(1000, false));
    HANDLE plain = nullptr;
    Require(user_->OpenFile(u"E:\\bench.dat", CreateOptions(FILE_OPEN_IF, 0), &plain) == STATUS_SUCCESS);
    Require(user_->Write(plain, 0, Content(kPages * kPage, 1)).Status == STATUS_SUCCESS);
    Require(user_->Flush(plain) == STATUS_SUCCESS);
    const std::vector<ksim::SimFsExtent> extents = ksim::SimFsVolume::Of(disk_->pdo())->Extents(user_->FileOf(plain));
    Require(extents.size() == 1);
    base_ = static_cast<off_t>(extents[0].lcn * kPage);
    user_->Close(plain);
    Require(KcAddTrackedFileByName(u"E:\\bench.dat", policy) == STATUS_SUCCESS);
    Require(user_->OpenFile(u"E:\\bench.dat", CreateOptions(FILE_OPEN, options), &file_) == STATUS_SUCCESS);
  }
  ~Rig() {
    user_->Close(file_);
    user_.reset();
    machine_.ShutDown();
    unlink(backing_.c_str());
  }

  ksim::UserSession& user() { return *user_; }
  HANDLE file() const { return file_; }
  off_t base() const { return base_; }
  const std::string& backing() const { return backing_; }

 private:
  // On the disk of TMPDIR (scripts/bench points it at the build tree): the durable writes
  // timed must reach a disk.
  static std::string Backing() {
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder && *folder ? folder : "/tmp") + "/keld-request-path-bench-" + std::to_string(getpid());
  }

  std::string backing_;
  ksim::Machine machine_;
  ksim::SimDisk* disk_ = nullptr;
  std::unique_ptr<ksim::UserSession> user_;
  HANDLE file_ = nullptr;
  off_t base_ = 0;
};

// Read hits of `length` bytes (the first argument) at page-aligned offsets of the file,
// FastCodec the second (policy 0x22: passed reads are inserted, so a warm-up pass caches
// every page).
void BM_ReadHitAgainstPread(benchmark::State& state) {
  const auto length = static_cast<size_t>(state.range(0));
  const int steps = static_cast<int>(kPages * kPage / length);
  Rig rig(0x22, 0, static_cast<ULONG>(state.range(1)));
  std::vector<uint8_t> buffer(length);
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < steps; ++i) Require(rig.user().Read(rig.file(), int64_t{i} * length, buffer).Status == 0);
  }
  const int fd = open(rig.backing().c_str(), O_RDONLY | O_CLOEXEC);
  Require(fd >= 0);
  const ULONG64 hits = KcStatistics.ReadHitBytes;
  const ULONG64 misses = KcStatistics.ReadMissBytes;
  int own = 0;
  int peer = 0;
  ksim::testing::MeasureAgainst(
      state,
      [&] { benchmark::DoNotOptimize(rig.user().Read(rig.file(), int64_t{own++ % steps} * length, buffer)); },
      [&] {
        Require(pread(fd, buffer.data(), length, rig.base() + off_t{peer++ % steps} * off_t(length)) ==
                static_cast<ssize_t>(length));
        benchmark::DoNotOptimize(buffer.data());
      });
  // The share of the timed bytes the cache served.
  const auto hit = static_cast<double>(KcStatistics.ReadHitBytes - hits);
  const auto missed = static_cast<double>(KcStatistics.ReadMissBytes - misses);
  state.counters["hit_share"] = hit + missed > 0 ? hit / (hit + missed) : 0;
  close(fd);
}
BENCHMARK(BM_ReadHitAgainstPread)->ArgsProduct({{4096, 65536}, {1, 0}});

// A whole-page write absorbed by the cache (policy 0x11), then a flush of the file, which
// writes that page and flushes the disk; against pwrite then fdatasync of the same page.
void BM_WriteBackThenFlushAgainstPwriteFdatasync(benchmark::State& state) {
  Rig rig(0x11, 0);
  const std::vector<uint8_t> data = Content(kPage, 9);
  const int fd = open(rig.backing().c_str(), O_WRONLY | O_CLOEXEC);
  Require(fd >= 0);
  int own = 0;
  int peer = 0;
  ksim::testing::MeasureAgainst(
      state,
      [&] {
        Require(rig.user().Write(rig.file(), int64_t{own++ % kPages} * kPage, data).Status == STATUS_SUCCESS);
        Require(rig.user().Flush(rig.file()) == STATUS_SUCCESS);
      },
      [&] {
        Require(pwrite(fd, data.data(), kPage, rig.base() + off_t{peer++ % kPages} * kPage) == kPage);
        Require(fdatasync(fd) == 0);
      });
  close(fd);
}
BENCHMARK(BM_WriteBackThenFlushAgainstPwriteFdatasync);

// A whole-page write on a write-through open (policy 0xF2: the page stays cached Clean),
// which reaches the disk past its write cache; against pwrite on an O_DSYNC descriptor.
void BM_WriteThroughAgainstDsyncPwrite(benchmark::State& state) {
  Rig rig(0xF2, FILE_WRITE_THROUGH);
  const std::vector<uint8_t> data = Content(kPage, 17);
  const int fd = open(rig.backing().c_str(), O_WRONLY | O_DSYNC | O_CLOEXEC);
  Require(fd >= 0);
  int own = 0;
  int peer = 0;
  ksim::testing::MeasureAgainst(
      state,
      [&] { Require(rig.user().Write(rig.file(), int64_t{own++ % kPages} * kPage, data).Status == STATUS_SUCCESS); },
      [&] { Require(pwrite(fd, data.data(), kPage, rig.base() + off_t{peer++ % kPages} * kPage) == kPage); });
  close(fd);
}
BENCHMARK(BM_WriteThroughAgainstDsyncPwrite);

}  // namespace

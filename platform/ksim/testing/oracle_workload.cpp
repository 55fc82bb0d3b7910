/*
 * Drives a seeded random load against the simulated volume and has a SectorOracle judge what comes
 * back. Setup must run first: it registers the files with the oracle and fills the name list that
 * the threads in Run draw from. Each request is bracketed by oracle calls, an Issue before it and
 * a Complete or Check after it, so the oracle's ticks enclose the time in which the request really
 * ran. The threads share atomic counters and a findings list under a mutex, and the totals are
 * read after the join.
 */
#include "platform/ksim/testing/oracle_workload.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <random>

#include "platform/ksim/core/host_thread.h"
#include "platform/ksim/io/user_path.h"
#include "platform/ksim/sim/sim_fs.h"

namespace ksim::testing {

std::string WorkloadResult::Report() const {
  if (findings.empty()) return {};
  return "seed " + std::to_string(seed) + ":\n" + Describe(findings);
}

std::u16string OracleWorkload::Path(std::u16string_view name) const {
  return std::u16string(1, options_.drive) + u":" + std::u16string(name);
}

void OracleWorkload::Setup() {
  UserSession user(machine_.CreateUserProcess(2000, false));
  for (int n = 0; n < options_.files; ++n) {
    std::u16string name = u"\\oracle\\f";
    for (char c : std::to_string(n)) name += static_cast<char16_t>(c);
    name += u".dat";
    names_.push_back(name);
    oracle_.AddFile(static_cast<uint64_t>(n), name);
    HANDLE handle = nullptr;
    // A file that can't be opened keeps its name and its place in the oracle, so its index still
    // matches its number in names_.
    if (user.OpenFile(Path(name), CreateOptions(FILE_OPEN_IF, 0), &handle) != STATUS_SUCCESS) continue;
    const SectorOracle::Write write = oracle_.IssueWrite(static_cast<uint64_t>(n), 0, options_.file_bytes, 0);
    const bool done = user.Write(handle, 0, write.bytes).Status == STATUS_SUCCESS;
    oracle_.CompleteWrite(write, done, false);
    user.Close(handle);
  }
}

WorkloadResult OracleWorkload::Run(const SimDisk* disk, const SimFsVolume* volume) {
  WorkloadResult result;
  result.seed = options_.seed;
  std::mutex lock;
  std::atomic<int> failed{0};
  std::atomic<int> moved{0};
  std::atomic<int> reads{0};
  std::atomic<int> writes{0};
  std::atomic<uint64_t> generation{0};
  std::vector<std::unique_ptr<HostThread>> threads;
  for (int t = 0; t < options_.threads; ++t) {
    const Process& process = machine_.CreateUserProcess(2001 + static_cast<uint32_t>(t), false);
    threads.push_back(std::make_unique<HostThread>("oracle " + std::to_string(t), [&, t, &process = process] {
      UserSession user(process);
      // Gives each thread its own repeatable stream: seed 5 and thread 2 start from 5000017. The
      // interleaving of the threads is not fixed by the seed.
      std::mt19937_64 random(options_.seed * 1000003 + static_cast<uint64_t>(t));
      std::vector<HANDLE> plain;
      std::vector<HANDLE> through;
      HANDLE volume_handle = nullptr;
      if (volume && options_.moves) user.OpenFile(Path(u""), 0, &volume_handle);
      const uint64_t clusters = volume ? volume->Image().cluster_count : 0;
      for (const std::u16string& name : names_) {
        HANDLE a = nullptr;
        HANDLE b = nullptr;
        user.OpenFile(Path(name), CreateOptions(FILE_OPEN, 0), &a);
        user.OpenFile(Path(name), CreateOptions(FILE_OPEN, FILE_WRITE_THROUGH), &b);
        plain.push_back(a);
        through.push_back(b);
      }
      // Without a volume handle the share of moves drops out of the total, so no draw can reach
      // the move branch.
      const int total = options_.reads + options_.writes + options_.write_through + options_.flushes +
                        options_.renames + (volume_handle ? options_.moves : 0);
      const uint64_t sectors = options_.file_bytes / 512;
      for (int op = 0; op < options_.operations; ++op) {
        const auto file = static_cast<size_t>(random() % names_.size());
        if (!plain[file] || !through[file]) {
          failed++;
          continue;
        }
        // Rounds down to whole sectors, the unit the oracle stamps: a draw of 1512 bytes becomes
        // 1024.
        const size_t length =
            (options_.min_length + random() % (options_.max_length - options_.min_length + 1)) / 512 * 512;
        const uint64_t count = std::min<uint64_t>(length / 512, sectors);
        // Keeps the whole transfer inside the file: with 512 sectors and a count of 2, the first
        // sector lies between 0 and 510.
        const int64_t offset = static_cast<int64_t>(random() % (sectors - count + 1) * 512);
        int pick = static_cast<int>(random() % static_cast<uint64_t>(total));
        // Each branch subtracts its share, and the first to go below zero wins. With the default
        // shares, a draw of 82 leaves 42 after the reads and -8 after both kinds of write, so it
        // is a write; -8 is not below -15, so it goes through the write-through handle. A draw of
        // 60 ends at -30 and is a plain write.
        if ((pick -= options_.reads) < 0) {
          std::vector<uint8_t> buffer(count * 512);
          // The tick must come before the read: writes completed later may or may not show in the
          // buffer, and the oracle must not demand them.
          const SectorOracle::Tick issued = oracle_.IssueRead();
          const IO_STATUS_BLOCK read = user.Read(plain[file], offset, buffer);
          reads++;
          if (read.Status != STATUS_SUCCESS) {
            failed++;
            continue;
          }
          std::vector<Finding> found = oracle_.CheckRead(file, offset, buffer, issued);
          if (!found.empty()) {
            std::lock_guard guard(lock);
            result.findings.insert(result.findings.end(), found.begin(), found.end());
          }
        } else if ((pick -= options_.writes + options_.write_through) < 0) {
          const bool write_through = pick >= -options_.write_through;
          const SectorOracle::Write write = oracle_.IssueWrite(file, offset, count * 512, static_cast<uint32_t>(t + 1));
          const NTSTATUS status = user.Write(write_through ? through[file] : plain[file], offset, write.bytes).Status;
          writes++;
          oracle_.CompleteWrite(write, status == STATUS_SUCCESS, write_through);
          if (status != STATUS_SUCCESS) failed++;
        } else if ((pick -= options_.flushes) < 0) {
          // Taken before the flush is sent, because a write completing while the flush runs may
          // have missed it.
          const SectorOracle::Tick issued = oracle_.IssueFlush();
          const NTSTATUS status = user.Flush(plain[file]);
          oracle_.CompleteFlush(file, issued, status == STATUS_SUCCESS);
          if (status != STATUS_SUCCESS) failed++;
        } else if ((pick -= options_.renames) >= 0) {
          const auto vcn = static_cast<int64_t>(random() % (options_.file_bytes / 4096));
          // Picks from the upper half of the volume: with 1000 clusters, 500 to 999.
          const auto lcn = static_cast<int64_t>(clusters / 2 + random() % (clusters / 2));
          const NTSTATUS status = user.MoveFile(volume_handle, plain[file], vcn, lcn, 1);
          if (status == STATUS_SUCCESS) moved++;
          if (status != STATUS_SUCCESS && status != STATUS_INVALID_PARAMETER) failed++;
        } else {
          // Built from the setup name, so names don't grow with each rename. The counter is shared
          // by the threads, which keeps two renames from choosing the same target.
          std::u16string name = names_[file] + u".";
          for (char c : std::to_string(generation.fetch_add(1))) name += static_cast<char16_t>(c);
          // Known under its new name before the rename, so a check never misses it.
          oracle_.Renamed(file, name);
          if (user.Rename(plain[file], name, false) != STATUS_SUCCESS) failed++;
        }
      }
    }));
  }
  for (auto& thread : threads) thread->Join();
  result.failed_requests = failed.load();
  result.moves_done = moved.load();
  result.reads = reads.load();
  result.writes = writes.load();
  if (disk && volume) {
    UserSession user(machine_.CreateUserProcess(2000, false));
    HANDLE handle = nullptr;
    // One flush through the volume handle is recorded for each file. If the open fails, the disk
    // is still checked, only without that flush.
    if (user.OpenFile(std::u16string(1, options_.drive) + u":", 0, &handle) == STATUS_SUCCESS) {
      const SectorOracle::Tick issued = oracle_.IssueFlush();
      const bool flushed = user.Flush(handle) == STATUS_SUCCESS;
      for (size_t file = 0; file < names_.size(); ++file) oracle_.CompleteFlush(file, issued, flushed);
    }
    std::vector<Finding> found = oracle_.CheckDisk(*disk, *volume);
    result.findings.insert(result.findings.end(), found.begin(), found.end());
  }
  return result;
}

}  // namespace ksim::testing

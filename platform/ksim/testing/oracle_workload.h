// ksim::testing::OracleWorkload: a seeded mix of stamped reads, writes, write-through
// writes, flushes, renames and cluster moves on SimFs files, judged by a SectorOracle.
//
// Setup (on the calling thread, a kernel thread): the files "\oracle\f<n>.dat", each
// written whole once. Then `threads` helper threads, each with a user process of its
// own and its own handles (plain and write-through) to every file, run `operations`
// operations each, drawn from the seed by the shares given; every read is checked at
// once. A move takes one cluster of a file to a random cluster of the volume's upper
// half (a taken one refuses it, which is no failure); moves need the volume. Finally
// each file is flushed and the disk checked. The seed goes into every
// report, so a failing run can be replayed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ksim/core/machine.h"
#include "platform/ksim/testing/sector_oracle.h"

namespace ksim::testing {

struct WorkloadOptions {
  uint64_t seed = 1;
  int threads = 4;
  int files = 4;
  int operations = 100;  // per thread
  // Shares of each operation.
  int reads = 40;
  int writes = 35;
  int write_through = 15;
  int flushes = 5;
  int renames = 5;
  int moves = 0;
  size_t min_length = 512;
  size_t max_length = 64 * 1024;
  uint64_t file_bytes = 256 * 1024;
  char16_t drive = u'E';
};

struct WorkloadResult {
  uint64_t seed = 0;
  std::vector<Finding> findings;
  int failed_requests = 0;  // requests answered with an error (expected after a power cut)
  int moves_done = 0;
  int reads = 0;   // reads and writes the threads issued (the setup's writes not counted)
  int writes = 0;      // cluster moves that took place (others found their target taken)
  // "seed N: <findings>"; empty when nothing was found.
  std::string Report() const;
};

class OracleWorkload {
 public:
  OracleWorkload(Machine& machine, SectorOracle& oracle, WorkloadOptions options)
      : machine_(machine), oracle_(oracle), options_(options) {}

  // Writes the files and returns; Run then drives them.
  void Setup();
  // The threads' operations and the reads' findings; with `check_disk`, then a flush of
  // every file and the disk's check (`disk` and `volume` the files' own).
  WorkloadResult Run(const SimDisk* disk = nullptr, const SimFsVolume* volume = nullptr);

 private:
  std::u16string Path(std::u16string_view name) const;

  Machine& machine_;
  SectorOracle& oracle_;
  const WorkloadOptions options_;
  std::vector<std::u16string> names_;  // each file's name at the setup
};

}  // namespace ksim::testing

// ksim::testing::SectorOracle: judges what reads and disks hold against the writes a
// test made, sector by sector.
//
// Every 512-byte sector a test writes carries a stamp {file, sector, writer, sequence}
// and the CRC-32 of the sector. The oracle records each write's issue and completion
// and each flush of a file, on one clock of its own. A read's sector is *stale* when a
// write to it completed before the read was issued and began after the stamped write
// completed (concurrent overlapping writers may land in either order), *torn* when its
// checksum is wrong, *foreign* when it holds another file's or sector's stamp or one
// never written, *unwritten* when it is zeros though a write to it completed before
// the read. After a power cut every sector must hold a written stamp no older than its
// last durable point: a write-through completion, or a completed flush of its file
// issued after the write completed (or any completion, when told every completed write
// is durable). Thread-safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/ksim/sim/power_cut.h"
#include "platform/ksim/sim/sim_fs.h"

namespace ksim::testing {

struct Stamp {
  uint64_t file = 0;
  uint64_t sector = 0;  // within the file
  uint32_t writer = 0;
  uint64_t sequence = 0;
};

enum class StampState { kValid, kTorn, kZero };

void WriteStamp(uint8_t* sector, const Stamp& stamp);
StampState ReadStamp(const uint8_t* sector, Stamp& stamp);

enum class FindingKind { kStale, kTorn, kForeign, kUnwritten };

struct Finding {
  FindingKind kind;
  uint64_t file;
  uint64_t sector;
  std::string detail;
};

// One line per finding: "stale file 3 sector 12: ...".
std::string Describe(const std::vector<Finding>& findings);

class SectorOracle {
 public:
  using Tick = uint64_t;
  static constexpr Tick kNever = ~Tick{0};

  struct Write {
    uint64_t file;
    int64_t offset;
    uint32_t writer;
    uint64_t sequence;
    Tick issued;
    std::vector<uint8_t> bytes;  // the stamped sectors to send
  };

  // A file the oracle follows, by its volume-relative name (renames add names).
  void AddFile(uint64_t file, std::u16string name);
  void Renamed(uint64_t file, std::u16string name);

  // A write about to be sent: its stamped bytes, recorded as issued now.
  Write IssueWrite(uint64_t file, int64_t offset, size_t length, uint32_t writer);
  void CompleteWrite(const Write& write, bool succeeded, bool write_through);
  Tick IssueFlush();
  void CompleteFlush(uint64_t file, Tick issued, bool succeeded);
  Tick IssueRead();

  // Judges the bytes a read issued at `issued` answered at `offset` of `file`.
  std::vector<Finding> CheckRead(uint64_t file, int64_t offset, std::span<const uint8_t> bytes, Tick issued) const;
  // Judges the followed files on the disk below `volume` now (after a flush).
  std::vector<Finding> CheckDisk(const SimDisk& disk, const SimFsVolume& volume) const;
  // Judges the followed files on disk `number` of a frozen machine. `all_durable`: every
  // completed write counts as durable (no cache, the write cache off).
  std::vector<Finding> CheckAfterPowerCut(const FrozenMachine& frozen, bool all_durable, ULONG number = 0) const;

 private:
  struct Record {
    Tick issued = 0;
    Tick completed = kNever;
    bool succeeded = false;
    bool write_through = false;
  };
  struct Flush {
    Tick issued;
    Tick completed;
  };
  using Key = std::pair<uint64_t, uint64_t>;  // file, sector

  Tick Now() const { return clock_.fetch_add(1) + 1; }
  void CheckSector(uint64_t file, uint64_t sector, const uint8_t* bytes, Tick issued, std::vector<Finding>& out) const;
  // The newest durable write's issue tick of a sector, or 0 when none.
  Tick DurableFloor(const Key& key, bool all_durable) const;
  std::vector<Finding> CheckFiles(const SimFsImage& image,
                                  const std::function<std::vector<uint8_t>(uint64_t, size_t)>& read,
                                  const std::function<void(uint64_t, uint64_t, const uint8_t*, std::vector<Finding>&)>&
                                      check) const;

  mutable std::atomic<Tick> clock_{0};
  mutable std::mutex lock_;
  uint64_t next_sequence_ = 1;                              // guarded by lock_
  std::map<Key, std::map<uint64_t, Record>> sectors_;       // guarded by lock_: by sequence
  std::map<uint64_t, std::vector<Flush>> flushes_;          // guarded by lock_: completed, by file
  std::map<uint64_t, std::set<std::u16string>> names_;      // guarded by lock_
};

}  // namespace ksim::testing

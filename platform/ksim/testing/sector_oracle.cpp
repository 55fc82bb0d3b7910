/*
 * Stamps each sector of a write with its origin, keeps a history of writes and flushes, and judges
 * sectors read back against that history. IssueWrite records a stamp before the request is sent
 * and CompleteWrite adds its outcome; a read or disk check then looks the found stamp up by file,
 * sector and sequence. Ticks order the events: one write counts as older than another only if it
 * completed before the other was issued, so overlapping writes may land in either order. The
 * history is guarded by one lock, which CheckSector and DurableFloor expect their callers to hold.
 */
#include "platform/ksim/testing/sector_oracle.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/ksim/sim/crc32.h"
#include "platform/ksim/sim/sim_disk.h"

namespace ksim::testing {

namespace {

constexpr size_t kSector = 512;
constexpr size_t kCrcAt = kSector - 4;

const char* KindName(FindingKind kind) {
  switch (kind) {
    case FindingKind::kStale: return "stale";
    case FindingKind::kTorn: return "torn";
    case FindingKind::kForeign: return "foreign";
    case FindingKind::kUnwritten: return "unwritten";
  }
  return "?";
}

// The bytes of a frozen disk at `offset`.
std::vector<uint8_t> FrozenBytes(const DiskImage& image, uint64_t offset, size_t length) {
  std::vector<uint8_t> bytes(length, 0);
  for (size_t done = 0; done < length;) {
    const uint64_t at = offset + done;
    const uint64_t within = at % DiskImage::kChunk;
    // Stops at the chunk's end: a longer read starting 100 bytes before it copies 100 bytes, then
    // goes on at the start of the next chunk. Chunks absent from the map stay zero.
    const size_t part = std::min<size_t>(length - done, DiskImage::kChunk - within);
    auto it = image.chunks.find(at / DiskImage::kChunk);
    if (it != image.chunks.end()) std::memcpy(bytes.data() + done, it->second.data() + within, part);
    done += part;
  }
  return bytes;
}

}  // namespace

// Layout in bytes: file at 0, sector at 8, writer at 16, sequence at 20, filler from 28, checksum
// in the last four from 508. ReadStamp relies on the same offsets.
void WriteStamp(uint8_t* sector, const Stamp& stamp) {
  std::memcpy(sector, &stamp.file, 8);
  std::memcpy(sector + 8, &stamp.sector, 8);
  std::memcpy(sector + 16, &stamp.writer, 4);
  std::memcpy(sector + 20, &stamp.sequence, 8);
  // The rest differs per write, so a sector copied from elsewhere shows.
  uint64_t fill = stamp.sequence * 0x9E3779B97F4A7C15ull ^ stamp.sector;
  for (size_t i = 28; i < kCrcAt; ++i) {
    fill = fill * 6364136223846793005ull + 1442695040888963407ull;
    sector[i] = static_cast<uint8_t>(fill >> 56);
  }
  // Covers everything before itself, filler included, so a sector mixed from two writes shows as
  // torn.
  const uint32_t crc = Crc32(std::span<const uint8_t>(sector, kCrcAt));
  std::memcpy(sector + kCrcAt, &crc, 4);
}

StampState ReadStamp(const uint8_t* sector, Stamp& stamp) {
  // Tested before the checksum, so that a sector never written is told apart from a damaged one.
  // `stamp` is filled only for kValid.
  if (std::all_of(sector, sector + kSector, [](uint8_t b) { return b == 0; })) return StampState::kZero;
  uint32_t crc = 0;
  std::memcpy(&crc, sector + kCrcAt, 4);
  if (Crc32(std::span<const uint8_t>(sector, kCrcAt)) != crc) return StampState::kTorn;
  std::memcpy(&stamp.file, sector, 8);
  std::memcpy(&stamp.sector, sector + 8, 8);
  std::memcpy(&stamp.writer, sector + 16, 4);
  std::memcpy(&stamp.sequence, sector + 20, 8);
  return StampState::kValid;
}

std::string Describe(const std::vector<Finding>& findings) {
  std::string text;
  for (const Finding& finding : findings) {
    text += std::string(KindName(finding.kind)) + " file " + std::to_string(finding.file) + " sector " +
            std::to_string(finding.sector) + ": " + finding.detail + "\n";
  }
  return text;
}

void SectorOracle::AddFile(uint64_t file, std::u16string name) {
  std::lock_guard guard(lock_);
  // Names add up rather than replace each other: whether or not a rename took effect, CheckFiles
  // finds the file under the old name or the new one.
  names_[file].insert(FoldedName(name));
}

void SectorOracle::Renamed(uint64_t file, std::u16string name) { AddFile(file, std::move(name)); }

SectorOracle::Write SectorOracle::IssueWrite(uint64_t file, int64_t offset, size_t length, uint32_t writer) {
  Write write{file, offset, writer, 0, 0, std::vector<uint8_t>(length)};
  std::lock_guard guard(lock_);
  write.sequence = next_sequence_++;
  write.issued = Now();
  // Offset and length are meant to be whole sectors: offset 4096 with 1024 bytes stamps sectors 8
  // and 9, both with the same sequence.
  const uint64_t first = static_cast<uint64_t>(offset) / kSector;
  for (size_t i = 0; i < length / kSector; ++i) {
    WriteStamp(write.bytes.data() + i * kSector, {file, first + i, writer, write.sequence});
    // The record exists before the request is sent, so a concurrent read that already sees the new
    // stamp doesn't take it for foreign.
    sectors_[{file, first + i}][write.sequence].issued = write.issued;
  }
  return write;
}

void SectorOracle::CompleteWrite(const Write& write, bool succeeded, bool write_through) {
  std::lock_guard guard(lock_);
  const Tick completed = Now();
  const uint64_t first = static_cast<uint64_t>(write.offset) / kSector;
  for (size_t i = 0; i < write.bytes.size() / kSector; ++i) {
    Record& record = sectors_[{write.file, first + i}][write.sequence];
    record.completed = completed;
    record.succeeded = succeeded;
    record.write_through = write_through;
  }
}

SectorOracle::Tick SectorOracle::IssueFlush() { return Now(); }

void SectorOracle::CompleteFlush(uint64_t file, Tick issued, bool succeeded) {
  // A failed flush proves nothing about durability, so it leaves no mark.
  if (!succeeded) return;
  std::lock_guard guard(lock_);
  flushes_[file].push_back({issued, Now()});
}

SectorOracle::Tick SectorOracle::IssueRead() { return Now(); }

void SectorOracle::CheckSector(uint64_t file, uint64_t sector, const uint8_t* bytes, Tick issued,
                               std::vector<Finding>& out) const {
  const Key key{file, sector};
  auto records = sectors_.find(key);
  // The newest write known done before the read began: nothing older may show.
  Tick floor = 0;
  if (records != sectors_.end()) {
    for (const auto& [sequence, record] : records->second) {
      // Only writes known complete before the read began count; one still in flight may rightly be
      // absent.
      if (record.succeeded && record.completed < issued) floor = std::max(floor, record.issued);
    }
  }
  Stamp stamp;
  switch (ReadStamp(bytes, stamp)) {
    case StampState::kZero:
      // Zeros are allowed until some write is known done, since the sector may not have been
      // reached yet.
      if (floor) out.push_back({FindingKind::kUnwritten, file, sector, "zeros after a completed write"});
      return;
    case StampState::kTorn: out.push_back({FindingKind::kTorn, file, sector, "checksum wrong"}); return;
    case StampState::kValid: break;
  }
  if (stamp.file != file || stamp.sector != sector) {
    out.push_back({FindingKind::kForeign, file, sector,
                   "holds file " + std::to_string(stamp.file) + " sector " + std::to_string(stamp.sector)});
    return;
  }
  const Record* record = nullptr;
  if (records != sectors_.end()) {
    auto it = records->second.find(stamp.sequence);
    if (it != records->second.end()) record = &it->second;
  }
  if (!record) {
    out.push_back({FindingKind::kForeign, file, sector, "a stamp never written: " + std::to_string(stamp.sequence)});
    return;
  }
  // Stale: a write that began after this one completed had completed before the read.
  for (const auto& [sequence, other] : records->second) {
    if (sequence == stamp.sequence || !other.succeeded || other.completed >= issued) continue;
    // Say write 5 ran from tick 10 to 20 and write 6 from 30 to 40. A read issued at 50 that still
    // shows 5 is stale, as 20 is below 30. Had 6 been issued at 15, the two would overlap and
    // either could remain.
    if (record->completed < other.issued) {
      out.push_back({FindingKind::kStale, file, sector,
                     "write " + std::to_string(stamp.sequence) + " where " + std::to_string(sequence) + " was done"});
      return;
    }
  }
}

std::vector<Finding> SectorOracle::CheckRead(uint64_t file, int64_t offset, std::span<const uint8_t> bytes,
                                             Tick issued) const {
  std::vector<Finding> findings;
  std::lock_guard guard(lock_);
  const uint64_t first = static_cast<uint64_t>(offset) / kSector;
  for (size_t i = 0; i < bytes.size() / kSector; ++i) CheckSector(file, first + i, bytes.data() + i * kSector, issued, findings);
  return findings;
}

// Gives the issue tick of the newest write that must survive a power cut, or 0 if there is none. A
// write counts if it succeeded and was write-through, if a later flush of its file succeeded, or
// if `all_durable` says that completion is enough.
SectorOracle::Tick SectorOracle::DurableFloor(const Key& key, bool all_durable) const {
  auto records = sectors_.find(key);
  if (records == sectors_.end()) return 0;
  const auto flushes = flushes_.find(key.first);
  Tick floor = 0;
  for (const auto& [sequence, record] : records->second) {
    if (!record.succeeded || record.completed == kNever) continue;
    bool durable = all_durable || record.write_through;
    if (!durable && flushes != flushes_.end()) {
      // The flush must start after the write completed: for a write done at 20, a flush issued at
      // 25 covers it and one issued at 15 does not.
      for (const Flush& flush : flushes->second) durable |= flush.issued > record.completed;
    }
    if (durable) floor = std::max(floor, record.issued);
  }
  return floor;
}

std::vector<Finding> SectorOracle::CheckFiles(
    const SimFsImage& image, const std::function<std::vector<uint8_t>(uint64_t, size_t)>& read,
    const std::function<void(uint64_t, uint64_t, const uint8_t*, std::vector<Finding>&)>& check) const {
  std::vector<Finding> findings;
  std::lock_guard guard(lock_);
  for (const auto& [file, names] : names_) {
    const SimFsFile* found = nullptr;
    for (const SimFsFile& candidate : image.files) {
      // Compares folded names against all those the file has had, as a rename may or may not have
      // reached the image.
      if (names.count(FoldedName(candidate.name))) found = &candidate;
    }
    if (!found) {
      findings.push_back({FindingKind::kUnwritten, file, 0, "the file is not on the volume"});
      continue;
    }
    uint64_t sector = 0;
    for (const SimFsExtent& extent : found->extents) {
      const size_t bytes = extent.count * image.cluster_size;
      // Extents are taken in file order. With 4096-byte clusters, an extent of 2 at cluster 10 is
      // read from byte 40960 and holds 16 sectors; `sector` runs on, so the next extent starts at
      // 16.
      const std::vector<uint8_t> data = read(extent.lcn * image.cluster_size, bytes);
      // The second condition leaves out the slack between the end of the file and the end of its
      // last cluster.
      for (size_t i = 0; i < bytes / kSector && sector * kSector < found->size; ++i, ++sector) {
        if (!sectors_.count({file, sector})) continue;  // never written by the test
        check(file, sector, data.data() + i * kSector, findings);
      }
    }
  }
  return findings;
}

std::vector<Finding> SectorOracle::CheckDisk(const SimDisk& disk, const SimFsVolume& volume) const {
  // Judges the disk like a read beginning now, so each write completed so far is expected there.
  // Data still held in a cache would be reported, which is why the caller flushes first.
  const Tick now = Now();
  return CheckFiles(
      volume.Image(), [&](uint64_t offset, size_t length) { return disk.Peek(static_cast<int64_t>(offset), length); },
      [&](uint64_t file, uint64_t sector, const uint8_t* bytes, std::vector<Finding>& out) {
        CheckSector(file, sector, bytes, now, out);
      });
}

std::vector<Finding> SectorOracle::CheckAfterPowerCut(const FrozenMachine& frozen, bool all_durable,
                                                      ULONG number) const {
  SimFsImage image;
  auto bytes = frozen.fs_images.find(number);
  // The order matters: the iterator is compared with the end before Parse dereferences it.
  // `number` serves both as index of the disk and as key of its file-system image.
  if (number >= frozen.disks.size() || bytes == frozen.fs_images.end() ||
      !NT_SUCCESS(SimFsImage::Parse(bytes->second, image))) {
    return {{FindingKind::kUnwritten, 0, 0, "the frozen volume has no image"}};
  }
  const DiskImage& disk = frozen.disks[number];
  return CheckFiles(
      image, [&](uint64_t offset, size_t length) { return FrozenBytes(disk, offset, length); },
      [&](uint64_t file, uint64_t sector, const uint8_t* data, std::vector<Finding>& out) {
        const Key key{file, sector};
        const Tick floor = DurableFloor(key, all_durable);
        Stamp stamp;
        switch (ReadStamp(data, stamp)) {
          case StampState::kZero:
            if (floor) out.push_back({FindingKind::kUnwritten, file, sector, "a durable write was lost"});
            return;
          case StampState::kTorn: out.push_back({FindingKind::kTorn, file, sector, "checksum wrong"}); return;
          case StampState::kValid: break;
        }
        // at() can't throw here, because CheckFiles skips sectors without a record.
        const auto& records = sectors_.at(key);
        auto it = records.find(stamp.sequence);
        if (stamp.file != file || stamp.sector != sector || it == records.end()) {
          out.push_back({FindingKind::kForeign, file, sector, "a stamp not written here"});
          return;
        }
        // The floor is an issue tick, so only a write finished before the durable one began is too
        // old. With a floor of 30, a stamp completed at 20 is stale, while one completed at 35
        // overlapped it and may stand.
        if (floor && it->second.completed < floor) {
          out.push_back({FindingKind::kStale, file, sector, "older than its last durable point"});
        }
      });
}

}  // namespace ksim::testing

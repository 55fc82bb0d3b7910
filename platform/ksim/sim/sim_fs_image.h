// ksim::SimFsImage: a SimFs volume's metadata (names, sizes, extents), kept off the
// disk so that power cuts and caches touch file data only.
//
// Bytes, little-endian: "VQSIMFS1", u32 version (1), u32 cluster size, u64 cluster
// count, u32 file count, then per file {u64 id, u16 name length in units, the UTF-16
// name, u64 size, u32 extent count, per extent {u64 first cluster, u64 clusters}}, then
// the CRC-32 of everything before it. Parse refuses (STATUS_UNRECOGNIZED_VOLUME) a bad
// magic, version or checksum, a cluster size that is not a power of two from 512 to
// 64 KiB, extents empty, outside the volume or overlapping, a size beyond a file's
// clusters, a duplicate id, and a name that is not "\" followed by non-empty
// components of at most 255 units without "\" (duplicates compare without case, A-Z);
// it never reads past the bytes it is given.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/ksim/status_values.h"

namespace ksim {

struct SimFsExtent {
  uint64_t lcn = 0;    // first cluster on the volume
  uint64_t count = 0;  // clusters
};

struct SimFsFile {
  uint64_t id = 0;
  std::u16string name;  // volume-relative: "\data\orders.dat"
  uint64_t size = 0;
  std::vector<SimFsExtent> extents;  // in file order
};

struct KSIM_EXPORT SimFsImage {
  static constexpr uint32_t kVersion = 1;
  static constexpr size_t kMaxComponent = 255;

  uint32_t cluster_size = 4096;
  uint64_t cluster_count = 0;
  std::vector<SimFsFile> files;

  std::vector<uint8_t> Serialize() const;
  static NTSTATUS Parse(std::span<const uint8_t> bytes, SimFsImage& image);
  // Whether `name` is a volume-relative name the image may hold.
  static bool ValidName(std::u16string_view name);
};

// `name` with A-Z folded, as names compare.
KSIM_EXPORT std::u16string FoldedName(std::u16string_view name);

}  // namespace ksim

/*
 * Turns a volume's metadata into a checksummed byte image and back, refusing any image that breaks
 * the format's rules. Serialize appends the fields through Writer and seals them with a CRC-32,
 * without validating what it is given. Parse settles the magic and the checksum first, then walks
 * the body through Reader in the same field order, so the two must change together. Names, ids and
 * extents are checked across the whole volume, not just within one file.
 */
#include "platform/ksim/sim/sim_fs_image.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

#include "platform/ksim/sim/crc32.h"

namespace ksim {

namespace {

constexpr char kMagic[8] = {'V', 'Q', 'S', 'I', 'M', 'F', 'S', '1'};

class Writer {
 public:
  // Copies the value in the host's own byte order, so the image is little-endian as long as the
  // host is.
  template <class T>
  void Put(T value) {
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.insert(out.end(), bytes, bytes + sizeof(T));
  }
  std::vector<uint8_t> out;
};

// The position never passes the end, so the subtraction in each bounds check cannot wrap. A
// refused Get or Skip leaves the position, and Get's value, as they were.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  template <class T>
  bool Get(T& value) {
    if (bytes_.size() - at_ < sizeof(T)) return false;
    std::memcpy(&value, bytes_.data() + at_, sizeof(T));
    at_ += sizeof(T);
    return true;
  }
  bool Skip(size_t count) {
    if (bytes_.size() - at_ < count) return false;
    at_ += count;
    return true;
  }
  size_t left() const { return bytes_.size() - at_; }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
};

}  // namespace

std::u16string FoldedName(std::u16string_view name) {
  std::u16string folded(name);
  for (char16_t& c : folded) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return folded;
}

bool SimFsImage::ValidName(std::u16string_view name) {
  if (name.size() < 2 || name.front() != u'\\' || name.size() > 0x7FFF) return false;
  size_t start = 1;
  // A trailing backslash is caught by the extra pass at start == size: "\a\" has size 3, the
  // second pass starts at 3, finds no separator and sees a component of length 0.
  while (start <= name.size()) {
    size_t end = name.find(u'\\', start);
    if (end == std::u16string_view::npos) end = name.size();
    const size_t length = end - start;
    if (length == 0 || length > kMaxComponent) return false;
    start = end + 1;
  }
  return true;
}

std::vector<uint8_t> SimFsImage::Serialize() const {
  Writer writer;
  writer.out.assign(kMagic, kMagic + sizeof kMagic);
  writer.Put<uint32_t>(kVersion);
  writer.Put<uint32_t>(cluster_size);
  writer.Put<uint64_t>(cluster_count);
  writer.Put<uint32_t>(static_cast<uint32_t>(files.size()));
  for (const SimFsFile& file : files) {
    writer.Put<uint64_t>(file.id);
    writer.Put<uint16_t>(static_cast<uint16_t>(file.name.size()));
    for (char16_t c : file.name) writer.Put<uint16_t>(c);
    writer.Put<uint64_t>(file.size);
    writer.Put<uint32_t>(static_cast<uint32_t>(file.extents.size()));
    for (const SimFsExtent& extent : file.extents) {
      writer.Put<uint64_t>(extent.lcn);
      writer.Put<uint64_t>(extent.count);
    }
  }
  // The sum is computed before Put appends it, so it covers everything but itself.
  writer.Put<uint32_t>(Crc32(writer.out));
  return std::move(writer.out);
}

NTSTATUS SimFsImage::Parse(std::span<const uint8_t> bytes, SimFsImage& image) {
  constexpr NTSTATUS kRefused = STATUS_UNRECOGNIZED_VOLUME;
  // Starts from defaults; a refusal further down can leave the image partly filled, so use it only
  // on success.
  image = {};
  if (bytes.size() < sizeof kMagic + 4 || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return kRefused;
  uint32_t stored = 0;
  std::memcpy(&stored, bytes.data() + bytes.size() - 4, 4);
  const std::span<const uint8_t> body = bytes.first(bytes.size() - 4);
  if (Crc32(body) != stored) return kRefused;
  Reader reader(body);
  reader.Skip(sizeof kMagic);
  uint32_t version = 0;
  uint32_t count = 0;
  if (!reader.Get(version) || version != kVersion) return kRefused;
  if (!reader.Get(image.cluster_size) || !reader.Get(image.cluster_count) || !reader.Get(count)) return kRefused;
  const uint32_t cluster = image.cluster_size;
  // A power of two shares no bit with its predecessor: 4096 & 4095 is 0, while 3000 & 2999 is 2992
  // and is refused.
  if (cluster < 512 || cluster > 65536 || (cluster & (cluster - 1)) != 0) return kRefused;
  // With the largest cluster, 2^40 clusters make 2^56 bytes, so the volume's size in bytes fits 64
  // bits.
  if (image.cluster_count > (uint64_t{1} << 40)) return kRefused;
  std::set<std::u16string> names;
  std::set<uint64_t> ids;
  std::vector<std::pair<uint64_t, uint64_t>> used;  // [first, end) clusters
  // Each file takes at least 22 bytes: a count beyond what is left is a lie.
  if (count > reader.left() / 22) return kRefused;
  image.files.reserve(count);
  for (uint32_t index = 0; index < count; ++index) {
    SimFsFile file;
    uint16_t length = 0;
    // Checking the whole name here bounds the resize by the bytes present and lets the loop below
    // ignore Get's result. The extent count gets the same treatment, at 16 bytes each.
    if (!reader.Get(file.id) || !reader.Get(length) || reader.left() < length * size_t{2}) return kRefused;
    file.name.resize(length);
    for (char16_t& c : file.name) {
      uint16_t unit = 0;
      reader.Get(unit);
      c = unit;
    }
    uint32_t extents = 0;
    if (!reader.Get(file.size) || !reader.Get(extents) || extents > reader.left() / 16) return kRefused;
    if (!ValidName(file.name) || !names.insert(FoldedName(file.name)).second || !ids.insert(file.id).second) {
      return kRefused;
    }
    uint64_t clusters = 0;
    for (uint32_t e = 0; e < extents; ++e) {
      SimFsExtent extent;
      reader.Get(extent.lcn);
      reader.Get(extent.count);
      // Comparing with the room left after lcn avoids an overflowing sum, and keeps the end
      // computed below within the volume.
      if (extent.count == 0 || extent.lcn >= image.cluster_count || extent.count > image.cluster_count - extent.lcn) {
        return kRefused;
      }
      used.emplace_back(extent.lcn, extent.lcn + extent.count);
      clusters += extent.count;
      file.extents.push_back(extent);
    }
    if (file.size > clusters * cluster) return kRefused;
    image.files.push_back(std::move(file));
  }
  if (reader.left() != 0) return kRefused;
  std::sort(used.begin(), used.end());
  // After sorting by first cluster, comparing neighbours is enough, since no extent is empty.
  // Touching extents such as [10, 11) and [11, 12) pass.
  for (size_t i = 1; i < used.size(); ++i) {
    if (used[i].first < used[i - 1].second) return kRefused;
  }
  return STATUS_SUCCESS;
}

}  // namespace ksim

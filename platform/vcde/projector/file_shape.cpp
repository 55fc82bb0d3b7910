/*
 * Works out where everything in a rendered file goes and writes the pieces whose bytes depend on
 * that geometry. shapeOf checks a LogicalFile against its format's limits and fills a FileShape,
 * whose offsets keyImage and putSlot then use without checking again. A record takes two steps:
 * chainBytes gives the bytes for its fragment chain and a blank count, and putSlot stores that
 * count with a pointer to the chain. putFcrCounts and patPage read a Rendering as it stands, so
 * they come after its pages, kinds and index roots are settled.
 */
#include "platform/vcde/projector/file_shape.h"

#include <algorithm>
#include <cstring>

#include "clcache/files/format/descriptor_format.h"
#include "clcache/files/format/fcr_format.h"
#include "clcache/files/format/pat_format.h"
#include "clcache/records/keyseg/collating_sequence.h"
#include "clcache/records/keyseg/key_nulls.h"
#include "platform/vcde/projector/run_coding.h"
#include "platform/vlcoll/named_collation.h"

namespace vcde::projector {
namespace {

namespace fmt = clcache::format;
namespace ks = clcache::keyseg;

}  // namespace

// Joins the key's segments in order. The copies stay in bounds because shapeOf made keyLength the
// sum of the segment lengths and refused segments reaching past recordLength. The image is
// complete even when the result is false.
bool FileShape::keyImage(const KeyShape& key, const uint8_t* fixed, std::vector<uint8_t>* out) const {
  out->resize(key.keyLength);
  size_t at = 0;
  for (const ks::KeySegment& s : key.spec.segments) {
    std::memcpy(out->data() + at, fixed + s.offset, s.length);
    at += s.length;
  }
  return !ks::KeyIsNull(*out, key.spec);
}

bool shapeOf(const LogicalFile& file, const LayoutOptions& options, FileShape* shape, std::string* why) {
  auto refuse = [&](std::string reason) {
    *why = std::move(reason);
    return false;
  };
  FileShape& s = *shape;
  auto format = fmt::formatOfVersionByte(file.versionByte);
  if (!format) return refuse("version below the first rendered format");
  s.format = *format;
  s.pageSize = file.pageSize;
  if (!fmt::pageSizeAllowed(s.format, s.pageSize)) return refuse("page size outside the format's table");
  uint32_t segments = 0;
  for (const LogicalKey& k : file.keys) segments += uint32_t(k.segments.size());
  if (segments > fmt::pageSizeConstants(s.format, s.pageSize).keySegmentLimit)
    return refuse("more key segments than the format allows at this page size");
  s.variable = (file.fileFlags & kFileVariable) != 0;
  s.truncate = s.variable && (file.fileFlags & kFileBlankTruncation) != 0;
  s.compressed = (file.fileFlags & kFileCompressed) != 0;
  s.header = fmt::dataHeaderBytes(s.format);
  s.pointer = fmt::fragmentPointerBytes(s.format);
  s.recordLength = file.recordLength;
  // A slot is the usage word, the fixed part, for variable files the fragment pointer and, with
  // truncation, a two-byte blank count, then the pointer pairs. A 16-byte fixed-length record with
  // one pair has pairsAt 2 + 16 = 18 and slotLength 26.
  uint32_t pairsAt = 2 + file.recordLength + (s.variable ? s.pointer + (s.truncate ? 2 : 0) : 0);
  s.slotLength = s.compressed ? 3 + s.pointer : pairsAt + 8u * file.pointerPairs;
  s.slotsPerPage = (s.pageSize - s.header) / s.slotLength;
  // Past this check slotsPerPage is at least 1, which the divisions below and in
  // FileShape::address need.
  if (s.slotsPerPage == 0) return refuse("no slot fits a page");
  uint32_t pair = 0;
  s.keys.clear();
  for (const LogicalKey& k : file.keys) {
    if (k.segments.empty()) return refuse("a key without segments");
    KeyShape key;
    key.number = k.number;
    for (const LogicalSegment& seg : k.segments) {
      // Positions start at 1. In a 16-byte record, position 9 with length 8 ends at 8 + 8 = 16 and
      // passes; position 10 would end at 17 and is refused.
      if (seg.position < 1 || seg.length == 0 || uint32_t(seg.position) - 1 + seg.length > file.recordLength)
        return refuse("a segment outside the fixed part");
      // DATETIME orders as an 8-byte unsigned value, as the engine's indexes do.
      uint8_t type =
          (seg.flags & ks::kSegmentExtendedType) && seg.type == ks::kTypeDatetime ? ks::kTypeUnsignedBinary : seg.type;
      key.spec.segments.push_back({uint16_t(seg.position - 1), seg.length, seg.flags, type, seg.nullValue});
      key.keyLength += seg.length;
    }
    if (key.keyLength > 255) return refuse("a key over 255 bytes");
    if (k.sequence) {
      key.spec.sequence = ks::ResolveCollatingSequence(*k.sequence);
      key.spec.named = vq::vlcoll::namedCollationOf(*k.sequence);
    }
    uint16_t flags = k.segments.front().flags;
    key.linked =
        (flags & ks::kSegmentDuplicates) && !(flags & (ks::kSegmentDuplicateEntries | ks::kSegmentWholeRecord));
    key.entryLength = 4 + key.keyLength + 4 + (key.linked ? 4 : 0);
    if (key.linked) {
      // A compressed slot has no room for the pair (its length is fixed without it).
      if (s.compressed || pair >= file.pointerPairs)
        return refuse("a linked-duplicate key without a pointer pair in the slot");
      // Pairs go to the linked keys in key order, skipping the others: with pairsAt 18, the first
      // linked key gets offset 18 and the second 26.
      key.pairOffset = pairsAt + 8 * pair;
      ++pair;
    }
    uint32_t indexHeader = fmt::indexHeaderBytes(s.format);
    if (indexHeader + key.entryLength > s.pageSize) return refuse("an index entry over the page");
    uint32_t fits = (s.pageSize - indexHeader) / key.entryLength;
    // The check above makes `fits` at least 1. The option can lower the capacity but not raise it
    // past `fits`, and an option of 0 still gives 1.
    key.capacity = std::max<uint32_t>(1, std::min(fits, options.maxEntriesPerIndexPage.value_or(fits)));
    s.keys.push_back(std::move(key));
  }
  for (const auto& [slot, record] : file.records) {
    if (record.fixed.size() != file.recordLength) return refuse("a record whose fixed part is not the record length");
    // Both tests work in 64 bits because FileShape::address computes in 32 and would wrap. The
    // first keeps the page number under 2^31 in the new layout and 2^24 otherwise; the second
    // takes the address of that page's first slot.
    if (uint64_t(slot) / s.slotsPerPage + 1 >= (uint64_t(1) << (fmt::newLayout(s.format) ? 31 : 24)) ||
        uint64_t(s.address(0)) + uint64_t(slot / s.slotsPerPage) * s.pageSize > 0xFFFFFFFFu)
      return refuse("a slot beyond what an address holds");
  }
  return true;
}

std::vector<uint8_t> chainBytes(const FileShape& shape, const LogicalRecord& record, uint16_t* blanks) {
  *blanks = 0;
  if (shape.compressed) {
    std::vector<uint8_t> whole = record.fixed;
    whole.insert(whole.end(), record.variable.begin(), record.variable.end());
    return encodeRuns(whole);
  }
  std::vector<uint8_t> part = record.variable;
  if (shape.truncate) {
    // The count is 16 bits wide, so at most 65535 blanks are cut: "ab" and three blanks leave 2
    // bytes and a count of 3, while 70000 blanks leave 4465 of them in the part.
    size_t keep = part.size();
    while (keep > 0 && part[keep - 1] == ' ' && part.size() - keep < 0xFFFF) --keep;
    *blanks = uint16_t(part.size() - keep);
    part.resize(keep);
  }
  return part;
}

void putSlot(const FileShape& shape, uint8_t* s, const LogicalRecord& record, uint16_t usage,
             fmt::FragmentPointer chain, uint16_t blanks) {
  // A compressed slot holds no record bytes, since the chain carries the fixed part as well.
  if (shape.compressed) {
    fmt::putFragmentPointer(s, shape.format, chain);
    fmt::putU16(s + fmt::compressedUsageOffset(shape.format), usage);
    return;
  }
  fmt::putU16(s, usage);
  std::memcpy(s + 2, record.fixed.data(), record.fixed.size());
  if (shape.variable) {
    fmt::putFragmentPointer(s + 2 + shape.recordLength, shape.format, chain);
    if (shape.truncate) fmt::putU16(s + 2 + shape.recordLength + shape.pointer, blanks);
  }
}

// Without an owner this writes a zero image, a zero access byte and the positive version, so it
// also clears an owner written earlier.
void putFcrOwner(const FileShape& shape, const LogicalFile& file, uint8_t* f) {
  int16_t version = int16_t(shape.format);
  std::array<uint8_t, 9> image{};
  if (file.ownerName) {
    version = int16_t(-version);
    image = ownerImage(*file.ownerName);
  }
  std::memcpy(f + fmt::kFcrOwnerImage, image.data(), image.size());
  f[fmt::kFcrOwnerAccess] = file.ownerName ? file.ownerMode : 0;
  fmt::putU16(f + fmt::kFcrVersion, uint16_t(version));
}

uint32_t patPageCount(const Rendering& r) {
  uint32_t entries = fmt::patEntriesPerPage(r.format, r.pageSize);
  // Page 0 has no PAT entry; the other pages are divided by the entries per page, rounding up. At
  // 100 entries, 101 pages need one PAT page and 102 need two.
  return (r.pageCount() - 1 + entries - 1) / entries;
}

void putFcrCounts(const FileShape& shape, uint32_t records, Rendering* r) {
  uint8_t* f = r->pages[0].data();
  const uint16_t format = shape.format;
  fmt::putHs32(f + fmt::kFcrRecordCount, records);
  fmt::putHs32(f + fmt::kFcrPageCount, r->pageCount());
  uint32_t lastPat = patPageCount(*r) - 1;
  if (fmt::fcrLastPatIsWord(format))
    fmt::putU16(f + fmt::fcrLastPatOffset(format), uint16_t(lastPat));
  else
    fmt::putU32(f + fmt::fcrLastPatOffset(format), lastPat);
  if (r->storedData.none())
    std::memset(f + fmt::kFcrStoredData, 0, shape.pointer);
  else
    fmt::putFragmentPointer(f + fmt::kFcrStoredData, format, r->storedData);
  // The offsets are read from the FCR itself, so its key map and descriptors must already be in
  // place. The map is indexed by key number, not by position in shape.keys, because the numbers
  // may have gaps.
  uint32_t mapAt = fmt::getU16(f + fmt::fcrKeyMapOffsetField(format));
  for (const KeyShape& k : shape.keys) {
    uint8_t* d = f + fmt::getU16(f + mapAt + 2 * k.number);
    const IndexState& index = r->indexes.at(k.number);
    fmt::putPageRef(d + fmt::kDescRoot, format, index.root);
    fmt::putHs32(d + fmt::kDescKeyCount, index.indexed);
  }
}

std::vector<uint8_t> patPage(const Rendering& r, uint32_t h) {
  const uint16_t format = r.format;
  uint32_t entries = fmt::patEntriesPerPage(format, r.pageSize);
  uint32_t patBytes = fmt::patPageBytes(format, r.pageSize);
  uint32_t start = fmt::patEntriesStart(format);
  uint32_t bytes = fmt::patEntryBytes(format);
  std::vector<uint8_t> pat(patBytes, 0);
  uint32_t number = fmt::patPageNumber(format, h);
  if (fmt::newLayout(format)) {
    fmt::putU32(pat.data(), number);
    fmt::putU16(pat.data() + fmt::kKindOffsetNew, fmt::kKindPat);
  } else {
    // 24 bits of page and the pattern's high byte in byte 1, which is the kind.
    fmt::putPg3(pat.data(), number & 0xFFFFFF, fmt::kKindPat);
  }
  for (uint32_t slot = 0; slot < entries && start + (slot + 1) * bytes <= patBytes; ++slot) {
    // Numbering starts at page 1 and runs on across PAT pages: with 100 entries, h = 1 and slot 0
    // give page 101. Entries past the last page stay zero.
    uint32_t page = h * entries + slot + 1;
    if (page >= r.pageCount()) break;
    fmt::putPatEntry(pat.data() + start + slot * bytes, format, page, r.kinds[page], 1);
  }
  return pat;
}

}  // namespace vcde::projector

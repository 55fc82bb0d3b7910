/*
 * Lays out a record file as pages in memory and hands them back as a value. The layout steps take
 * page numbers by appending to one shared page list, so the order of their calls fixes the
 * numbering: sequences, then each key's index tree, then the variable chains. Data slots and the
 * FCR are written last because they hold pointers to pages and chains placed earlier. A last pass
 * fills in counts, fingerprints, page words and PAT pages from the finished images. The free
 * functions below work on a finished rendering or on raw bytes and share no state with the
 * builder.
 */
#include "platform/vcde/projector/projector.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "clcache/files/format/descriptor_format.h"
#include "clcache/files/format/fcr_format.h"
#include "clcache/files/format/pat_format.h"
#include "clcache/records/keyseg/compare_keys.h"
#include "clcache/records/keyseg/key_nulls.h"
#include "platform/vcde/owner_name_scramble.h"
#include "platform/vcde/projector/file_shape.h"

namespace vcde::projector {
namespace {

namespace fmt = clcache::format;
namespace ks = clcache::keyseg;

constexpr uint32_t kNone = fmt::kNoPage;

// An index entry: its key image in the key's flat image buffer and its records, one
// or (linked duplicates) the chain of equal values, in the key's chain buffer.
struct Entry {
  // A record number within the key's indexed records, not a byte offset; imageOf multiplies it by
  // keyLength.
  uint32_t image = 0;
  // Half-open range into the key's chain buffer. It holds at least one slot, so chainEnd - 1 is a
  // valid position.
  uint32_t chainBegin = 0;
  uint32_t chainEnd = 0;
};

struct KeyLayout {
  // Both pointers refer to vector elements owned elsewhere, the file's keys and the builder's
  // shape, so those vectors must not be resized while the layout is in use.
  const LogicalKey* key = nullptr;
  const KeyShape* shape = nullptr;
  uint32_t root = kNone;
  uint32_t indexed = 0;
  uint32_t depth = 0;
  std::vector<Entry> entries;
  std::vector<uint8_t> images;  // keyLength bytes per indexed record
  std::vector<uint32_t> chain;  // slots, entry after entry
  std::span<const uint8_t> imageOf(uint32_t i) const {
    return {images.data() + size_t(i) * shape->keyLength, shape->keyLength};
  }
};

// Builds the pages in allocation order.
class Builder {
 public:
  // Only references to the arguments are kept, so they must outlive the builder. A builder serves
  // one run, because run moves its pages and kinds out.
  Builder(const LogicalFile& file, const LayoutOptions& options, const PageWords& words)
      : file_(file), options_(options), words_(words) {}

  RenderResult run();

 private:
  bool check(RenderResult* out);
  uint32_t address(uint32_t slot) const { return shape_.address(slot); }
  // The number returned is an index into pages_ and stays good, but a reference to an element of
  // pages_ does not survive the next call, which may reallocate the vector.
  uint32_t newPage(uint16_t kind) {
    pages_.emplace_back(shape_.pageSize, 0);
    kinds_.push_back(kind);
    return uint32_t(pages_.size() - 1);
  }
  void startPage(uint32_t page, uint16_t kind);
  void layoutSequences();
  void layoutKey(KeyLayout* k);
  uint32_t buildTree(KeyLayout* k, size_t begin, size_t end, uint32_t capacity, uint32_t depth);
  fmt::FragmentPointer placeChain(const std::vector<uint8_t>& bytes);
  void closeVariablePage();
  void layoutVariableParts();
  void renderDataPages();
  void renderFcr();

  const LogicalFile& file_;
  const LayoutOptions& options_;
  const PageWords& words_;
  FileShape shape_;
  uint32_t dataRegion_ = 0;
  std::vector<std::vector<uint8_t>> pages_;
  std::vector<uint16_t> kinds_;
  std::vector<KeyLayout> keys_;
  std::vector<std::pair<SequenceRecord, uint32_t>> sequences_;  // record, page
  // Filled by layoutVariableParts and read by renderDataPages, which puts the chain's start into
  // the slot.
  std::map<uint32_t, fmt::FragmentPointer> variableOf_;         // slot -> chain
  std::map<uint32_t, uint16_t> blanksOf_;
  fmt::FragmentPointer storedData_;
  std::vector<uint32_t> variablePages_;
  // The variable page being filled: its number, fragment offsets and fill.
  uint32_t varPage_ = kNone;
  // Table entries gathered here reach the page only when closeVariablePage runs.
  std::vector<uint16_t> varOffsets_;
  uint32_t varFill_ = 0;
};

bool Builder::check(RenderResult* out) {
  // On failure the reason comes from shapeOf, and run returns before any page exists.
  if (!shapeOf(file_, options_, &shape_, &out->reason)) {
    out->status = 30;
    return false;
  }
  for (size_t i = 0; i < file_.keys.size(); ++i) {
    KeyLayout layout;
    layout.key = &file_.keys[i];
    layout.shape = &shape_.keys[i];
    keys_.push_back(std::move(layout));
  }
  return true;
}

void Builder::startPage(uint32_t page, uint16_t kind) {
  fmt::putIdentity(pages_[page].data(), shape_.format, page, kind);
  kinds_[page] = kind;
}

void Builder::layoutSequences() {
  // Sequences are compared by content, so keys with equal sequences, or one equal to the default,
  // share a page. The default goes in first, which renderFcr relies on when it takes the front
  // element.
  auto add = [&](const SequenceRecord& s) {
    for (const auto& [record, page] : sequences_)
      if (record == s) return;
    uint32_t page = newPage(fmt::kKindSequence);
    startPage(page, fmt::kKindSequence);
    std::memcpy(pages_[page].data() + fmt::sequenceOffset(shape_.format), s.data(), s.size());
    sequences_.emplace_back(s, page);
  };
  if (file_.defaultSequence) add(*file_.defaultSequence);
  for (const LogicalKey& k : file_.keys)
    if (k.sequence) add(*k.sequence);
}

void Builder::layoutKey(KeyLayout* k) {
  const KeyShape& shape = *k->shape;
  std::vector<uint32_t> slots;
  std::vector<uint8_t> image;
  // The images of the indexed records lie back to back, in step with `slots`: image i belongs to
  // slots[i]. A record for which keyImage returns false gets neither, so i is not the slot number.
  k->images.reserve(file_.records.size() * shape.keyLength);
  for (const auto& [slot, record] : file_.records) {
    if (!shape_.keyImage(shape, record.fixed.data(), &image)) continue;
    k->images.insert(k->images.end(), image.begin(), image.end());
    slots.push_back(slot);
  }
  k->indexed = uint32_t(slots.size());
  // Sorting moves record numbers rather than images, which keeps the image buffer in slot order
  // and imageOf valid throughout.
  std::vector<uint32_t> order(slots.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return ks::CompareKeys(shape.spec, {k->imageOf(a), address(slots[a])}, {k->imageOf(b), address(slots[b])},
                           kIndexOrder) < 0;
  });
  k->chain.reserve(order.size());
  for (uint32_t i : order) {
    // Equal values are neighbours after the sort, so comparing with the last entry is enough, and
    // each chain stays contiguous. Addresses are left out of this comparison, otherwise no two
    // records would match. With images A, B, A at slots 0, 1, 2 and sorted order 0, 2, 1, the
    // chain is 0, 2, 1 and the entries cover [0, 2) and [2, 3). An unlinked key gets one entry per
    // record even for equal values.
    if (shape.linked && !k->entries.empty() &&
        ks::CompareKeys(shape.spec, {k->imageOf(k->entries.back().image)}, {k->imageOf(i)}, ks::kCompareNullsEqual) ==
            0) {
      k->chain.push_back(slots[i]);
      k->entries.back().chainEnd = uint32_t(k->chain.size());
      continue;
    }
    k->chain.push_back(slots[i]);
    k->entries.push_back({i, uint32_t(k->chain.size() - 1), uint32_t(k->chain.size())});
  }
  // With no entries this still makes one empty root page, so the root is a real page at depth 1.
  k->root = buildTree(k, 0, k->entries.size(), shape.capacity, 1);
}

// The subtree of entries [begin, end) as pages of at most `capacity` entries, root
// first; every level but the leaves full enough that the tree is as shallow as it can be.
uint32_t Builder::buildTree(KeyLayout* k, size_t begin, size_t end, uint32_t capacity, uint32_t depth) {
  uint16_t kind = fmt::indexKind(shape_.format, k->key->number);
  uint32_t page = newPage(kind);
  startPage(page, kind);
  // Depth counts levels from 1 at the root; the maximum over the recursion becomes the tree's
  // level count.
  k->depth = std::max(k->depth, depth);
  size_t n = end - begin;
  std::vector<std::pair<size_t, uint32_t>> placed;  // entry, child
  uint32_t right = kNone;
  if (n <= capacity) {
    for (size_t i = begin; i < end; ++i) placed.emplace_back(i, kNone);
  } else {
    // Smallest height h with (capacity + 1)^h - 1 >= n; children hold up to c each.
    uint64_t c = 0;
    // After the loop c is the size of the largest full tree that is too small for n. This needs a
    // capacity of at least 1, or total would never grow. With capacity 2 and n = 10, total goes 2,
    // 8, 26 and c ends at 8.
    for (uint64_t total = capacity; total < n; total = total * (capacity + 1) + capacity) c = total;
    // Each child takes up to c entries and one separator stands between neighbours, so this is n +
    // 1 over c + 1, rounded up. For n = 10 and c = 8 it gives 2 children: one separator stays here
    // and the other 9 entries split into 5 and 4. The count cannot exceed capacity + 1, so the
    // separators fit on this page.
    size_t children = size_t((n + 1 + c) / (c + 1));
    size_t inChildren = n - (children - 1);
    size_t at = begin;
    for (size_t i = 0; i < children; ++i) {
      // The remainder is spread over the first children, so sizes differ by at most one.
      size_t size = inChildren / children + (i < inChildren % children ? 1 : 0);
      uint32_t child = buildTree(k, at, at + size, capacity, depth + 1);
      at += size;
      if (i + 1 < children) {
        // `at` now names the entry just after the child's range. It stays on this page as the
        // separator, and its page reference leads to the child with the smaller entries; the last
        // child has no separator after it and goes into the page header instead.
        placed.emplace_back(at, child);
        ++at;
      } else {
        right = child;
      }
    }
  }
  // The page is filled after the recursion, once the child page numbers are known. It was
  // allocated before it, which gives a parent a lower number than its children.
  uint8_t* p = pages_[page].data();
  fmt::putU16(p + fmt::indexCountOffset(shape_.format), uint16_t(placed.size()));
  fmt::putPageRef(p + fmt::indexRightOffset(shape_.format), shape_.format, right);
  uint8_t* e = p + fmt::indexHeaderBytes(shape_.format);
  for (const auto& [index, child] : placed) {
    const Entry& entry = k->entries[index];
    fmt::putPageRef(e, shape_.format, child);
    const uint32_t keyLength = k->shape->keyLength;
    std::memcpy(e + 4, k->imageOf(entry.image).data(), keyLength);
    // The first record of the chain, followed for a linked key by the last one; for a single
    // record the two are equal.
    fmt::putHs32(e + 4 + keyLength, address(k->chain[entry.chainBegin]));
    if (k->shape->linked) fmt::putHs32(e + 8 + keyLength, address(k->chain[entry.chainEnd - 1]));
    e += k->shape->entryLength;
  }
  return page;
}

void Builder::closeVariablePage() {
  // With no page open this does nothing, so callers may close without checking.
  if (varPage_ == kNone) return;
  uint8_t* p = pages_[varPage_].data();
  for (size_t i = 0; i < varOffsets_.size(); ++i)
    fmt::putU16(p + fmt::fragmentTableEntry(shape_.pageSize, uint32_t(i)), varOffsets_[i]);
  // The sentinel: where the last fragment ends.
  fmt::putU16(p + fmt::fragmentTableEntry(shape_.pageSize, uint32_t(varOffsets_.size())), uint16_t(varFill_));
  fmt::putU16(p + fmt::variableCountOffset(shape_.format), uint16_t(varOffsets_.size()));
  varPage_ = kNone;
}

// Places `bytes` as a fragment chain, first-fit on the page being filled and new
// pages after it; each fragment starts with the pointer of the next.
fmt::FragmentPointer Builder::placeChain(const std::vector<uint8_t>& bytes) {
  // An empty `bytes` skips the loop, allocates nothing and returns a default pointer.
  const uint32_t pointer = fmt::fragmentPointerBytes(shape_.format);
  const uint32_t maxFragments = fmt::newLayout(shape_.format) ? 0xFFFE : 0xFE;
  fmt::FragmentPointer first;
  // Points into a page's own byte buffer. Growing pages_ moves the inner vectors but leaves their
  // buffers in place, so the pointer stays usable after newPage.
  uint8_t* previous = nullptr;
  size_t done = 0;
  while (done < bytes.size()) {
    // Data bytes the next fragment can hold, signed because the sum can go below zero. On a
    // 512-byte page with 3 fragments, filled to 200 and with 4-byte pointers, it is 512 - 10 - 200
    // - 4 = 298. A result below 1 forces a new page, so no fragment is left without data.
    auto room = [&]() -> int64_t {
      if (varPage_ == kNone || varOffsets_.size() >= maxFragments) return -1;
      // This fragment's table entry and the sentinel after it.
      return int64_t(shape_.pageSize) - 2 * int64_t(varOffsets_.size() + 2) - varFill_ - pointer;
    };
    if (room() < 1) {
      closeVariablePage();
      varPage_ = newPage(fmt::kKindVariable);
      variablePages_.push_back(varPage_);
      startPage(varPage_, fmt::kKindVariable);
      varOffsets_.clear();
      varFill_ = fmt::variableHeaderBytes(shape_.format);
    }
    size_t take = std::min<size_t>(bytes.size() - done, size_t(room()));
    // The fragment number is the count before this one is added, so the push to varOffsets_ must
    // come later.
    fmt::FragmentPointer here{varPage_, uint16_t(varOffsets_.size())};
    if (previous)
      fmt::putFragmentPointer(previous, shape_.format, here);
    else
      first = here;
    uint8_t* at = pages_[varPage_].data() + varFill_;
    // Ends the chain for now; if more bytes remain, the next round overwrites this pointer through
    // `previous`.
    fmt::putFragmentPointer(at, shape_.format, {});
    std::memcpy(at + pointer, bytes.data() + done, take);
    previous = at;
    varOffsets_.push_back(uint16_t(varFill_));
    varFill_ += pointer + uint32_t(take);
    done += take;
  }
  return first;
}

void Builder::layoutVariableParts() {
  if (shape_.variable || shape_.compressed) {
    for (const auto& [slot, record] : file_.records) {
      uint16_t blanks = 0;
      std::vector<uint8_t> bytes = chainBytes(shape_, record, &blanks);
      blanksOf_[slot] = blanks;
      variableOf_[slot] = placeChain(bytes);
    }
  }
  if (!file_.securityRecord.empty()) {
    // Starts the security record on a fresh page, so its fragments never share one with record
    // chains.
    closeVariablePage();
    storedData_ = placeChain(file_.securityRecord);
  }
  // The last page's fragment table and count are written only on closing, so this call must stay
  // at the end.
  closeVariablePage();
}

void Builder::renderDataPages() {
  for (uint32_t page = 1; page <= dataRegion_; ++page) {
    startPage(page, fmt::kKindData);
  }
  for (const auto& [slot, record] : file_.records) {
    uint8_t* s = pages_[shape_.dataPageOf(slot)].data() + shape_.slotOffset(slot);
    auto usage = words_.usage.find(slot);
    auto chain = variableOf_.find(slot);
    // A slot without a usage word gets 1. For a file that is neither variable nor compressed the
    // maps are empty, so the pointer is the default one and the blanks count is 0.
    putSlot(shape_, s, record, usage == words_.usage.end() ? 1 : usage->second,
            chain == variableOf_.end() ? fmt::FragmentPointer{} : chain->second, blanksOf_[slot]);
  }
  for (const KeyLayout& k : keys_) {
    if (!k.shape->linked || shape_.compressed) continue;
    for (const Entry& e : k.entries) {
      const uint32_t* chain = k.chain.data();
      // Links each record to its neighbours by address. For a chain of slots 4, 9, 12, slot 9 gets
      // the addresses of 4 and 12, while 4 has no previous and 12 no next. A single record gets
      // kNone on both sides.
      for (uint32_t i = e.chainBegin; i < e.chainEnd; ++i) {
        uint8_t* s = pages_[shape_.dataPageOf(chain[i])].data() + shape_.slotOffset(chain[i]);
        fmt::putHs32(s + k.shape->pairOffset, i == e.chainBegin ? kNone : address(chain[i - 1]));
        fmt::putHs32(s + k.shape->pairOffset + 4, i + 1 == e.chainEnd ? kNone : address(chain[i + 1]));
      }
    }
  }
}

void Builder::renderFcr() {
  std::vector<uint8_t>& fcr = pages_[0];
  // Replaces the page-sized placeholder from run, as the FCR image has a length of its own.
  fcr.assign(fmt::fcrImageBytes(shape_.format, shape_.pageSize), 0);
  uint8_t* f = fcr.data();
  fmt::putU32(f + fmt::kFcrSignatureOffset, fmt::kFcrSignature);
  fmt::putU32(f + fmt::fcrUsageCountOffset(shape_.format), 1);
  fmt::putU16(f + fmt::fcrPageSizeOffset(shape_.format), uint16_t(shape_.pageSize));
  fmt::putU16(f + fmt::kFcrKeysInUse, uint16_t(keys_.size()));
  fmt::putU16(f + fmt::kFcrDataLength, shape_.compressed ? 0 : file_.recordLength);
  if (shape_.compressed) fmt::putU16(f + fmt::fcrCompressedLengthOffset(shape_.format), file_.recordLength);
  fmt::putU16(f + fmt::kFcrPhysicalLength, uint16_t(shape_.slotLength));
  fmt::putU16(f + fmt::kFcrFileSegments, 1);
  putFcrOwner(shape_, file_, f);
  if (shape_.variable && !shape_.compressed)
    f[fmt::kFcrVariableFlags] = shape_.truncate ? fmt::kVariableTruncated : fmt::kVariableWhole;
  if (shape_.format >= fmt::kFormat950) fmt::putU16(f + fmt::kFcrUnitLength950, uint16_t(shape_.pageSize));
  fmt::putU16(f + fmt::fcrFileFlagsOffset(shape_.format), file_.fileFlags);
  // The first sequence page: the file's default if it has one, otherwise the first sequence found
  // among the keys.
  uint32_t defaultSequence = sequences_.empty() ? kNone : sequences_.front().second;
  fmt::putPageRef(f + fmt::fcrDefaultSequenceOffset(shape_.format), shape_.format, defaultSequence);
  // Descriptors key after key, then the key-number map.
  const uint32_t size = fmt::descriptorBytes(shape_.format);
  uint32_t at = fmt::fcrDescriptorsOffset(shape_.format);
  std::map<uint8_t, uint32_t> firstOf;
  for (KeyLayout& k : keys_) {
    firstOf[k.key->number] = at;
    for (size_t i = 0; i < k.key->segments.size(); ++i) {
      const LogicalSegment& s = k.key->segments[i];
      uint8_t* d = f + at;
      // The continuation flag is derived from the segment's place, whatever the input says: set on
      // all but the last segment, so a one-segment key has it clear.
      uint16_t flags = uint16_t(s.flags & ~fmt::kDescMoreSegments);
      if (i + 1 < k.key->segments.size()) flags |= fmt::kDescMoreSegments;
      // Key and entry length describe the whole key and are stored in its first descriptor only;
      // the others keep 0.
      if (i == 0) {
        fmt::putU16(d + fmt::kDescKeyLength, uint16_t(k.shape->keyLength));
        fmt::putU16(d + fmt::kDescEntryLength, uint16_t(k.shape->entryLength));
      }
      fmt::putU16(d + fmt::kDescFlags, flags);
      fmt::putU16(d + fmt::kDescDuplicateOffset, uint16_t(k.shape->pairOffset));
      fmt::putU16(d + fmt::kDescPosition, s.position);
      fmt::putU16(d + fmt::kDescLength, s.length);
      fmt::putDescriptorMarker(d, shape_.format, fmt::indexKind(shape_.format, k.key->number));
      if ((s.flags & ks::kSegmentAlternateSequence) && k.key->sequence) {
        // The page is looked up by content because equal sequences share one.
        for (const auto& [record, page] : sequences_)
          if (record == *k.key->sequence) fmt::putDescriptorSequence(d, shape_.format, page);
      }
      d[fmt::kDescExtendedType] = s.type;
      d[fmt::kDescNullValue] = s.nullValue;
      at += size;
    }
  }
  // Relies on the keys being in ascending number order, so that the last has the highest number.
  // Keys 0 and 3 give a map of 4 entries, with 1 and 2 marked unused.
  uint32_t mapLength = keys_.empty() ? 0 : uint32_t(keys_.back().key->number) + 1;
  if (fmt::newLayout(shape_.format))
    fmt::putU16(f + fmt::kFcrKeyMapLength, uint16_t(mapLength));
  else
    f[fmt::kFcrKeyMapLength] = uint8_t(mapLength);
  fmt::putU16(f + fmt::fcrKeyMapOffsetField(shape_.format), uint16_t(at));
  for (uint32_t n = 0; n < mapLength; ++n) {
    auto it = firstOf.find(uint8_t(n));
    fmt::putU16(f + at + 2 * n, it == firstOf.end() ? fmt::kKeyNumberUnused : uint16_t(it->second));
  }
}

RenderResult Builder::run() {
  RenderResult out;
  if (!check(&out)) return out;
  // Data pages needed up to the highest slot, gaps included; the map is ordered, so its last
  // element decides.
  uint32_t used = file_.records.empty() ? 0 : file_.records.rbegin()->first / shape_.slotsPerPage + 1;
  if (options_.exactDataRegion)
    dataRegion_ = std::max<uint32_t>(1, used);
  else if (options_.dataRegion && *options_.dataRegion >= used && *options_.dataRegion > 0)
    dataRegion_ = *options_.dataRegion;
  else
    dataRegion_ = std::max<uint32_t>(8, (3 * used + 1) / 2);
  // Page 0 and the data pages are reserved up front, so the first page from newPage is dataRegion_
  // + 1. An exact region wins over a requested one, and a requested region that is zero or too
  // small falls back to the default: 7 used pages give 11, and 3 give the minimum of 8.
  pages_.assign(1 + dataRegion_, std::vector<uint8_t>(shape_.pageSize, 0));
  kinds_.assign(1 + dataRegion_, fmt::kKindData);
  kinds_[0] = kFcrKind;
  layoutSequences();
  for (KeyLayout& k : keys_) layoutKey(&k);
  layoutVariableParts();
  renderDataPages();
  renderFcr();
  Rendering& r = out.rendering;
  r.format = shape_.format;
  r.pageSize = shape_.pageSize;
  r.dataRegion = dataRegion_;
  r.encoded = file_.ownerName && (file_.ownerMode & 0x02);
  for (const KeyLayout& k : keys_) {
    r.indexDepths[k.key->number] = k.depth;
    r.indexes[k.key->number] = {k.root, k.indexed};
  }
  r.variablePages = std::move(variablePages_);
  r.storedData = storedData_;
  // From here on the pages live in the rendering; pages_ and kinds_ must not be used again.
  r.pages = std::move(pages_);
  r.kinds = std::move(kinds_);
  putFcrCounts(shape_, uint32_t(file_.records.size()), &r);
  // Fingerprints from the descriptors as written.
  const uint8_t* f = r.pages[0].data();
  // Offsets are read back from the FCR, so renderFcr must have written the descriptors and the key
  // map by now.
  uint32_t mapAt = fmt::getU16(f + fmt::fcrKeyMapOffsetField(shape_.format));
  for (const KeyLayout& k : keys_) {
    uint32_t at = fmt::getU16(f + mapAt + 2 * k.key->number);
    r.fingerprints[k.key->number] = fmt::keyFingerprint(f + at, f + mapAt, shape_.format);
  }
  // Starts at 1 because the FCR carries no such page word. setPageWord looks at the page's kind,
  // so the kinds must already have been moved in.
  for (uint32_t page = 1; page < r.pages.size(); ++page) {
    auto w = words_.pages.find(page);
    setPageWord(&r, page, w == words_.pages.end() ? 1 : w->second);
  }
  // PAT pages: identity mapping, entry flags the kind of the page named.
  for (uint32_t h = 0; h < patPageCount(r); ++h) r.patPages.push_back(patPage(r, h));
  return out;
}

}  // namespace

RenderResult render(const LogicalFile& file, const LayoutOptions& options, const PageWords& words) {
  return Builder(file, options, words).run();
}

// Drops the top bit, so the result is the bare counter whatever the page's kind.
uint16_t pageWordOf(const Rendering& r, uint32_t page) {
  return uint16_t(fmt::getU16(r.pages[page].data() + fmt::pageWordOffset(r.format)) & 0x7FFF);
}

void setPageWord(Rendering* r, uint32_t page, uint16_t counter) {
  // Counters are cut to 15 bits, so 0x8001 is stored as 1; the data-page mark is added from the
  // page's kind, not taken from the caller.
  uint16_t word = uint16_t(counter & 0x7FFF);
  if (r->kinds[page] == fmt::kKindData) word |= fmt::kDataPageBit;
  fmt::putU16(r->pages[page].data() + fmt::pageWordOffset(r->format), word);
}

std::array<uint8_t, 9> ownerImage(const std::array<uint8_t, 8>& name) {
  unsigned sum = 0;
  for (uint8_t b : name) sum += b;
  std::array<uint8_t, 9> image{};
  // Only the parity of the sum matters. The words go in from byte 1 on, leaving byte 0 at its
  // initial 0.
  arrangeOwnerWords(name.data(), sum & 1, image.data() + 1);
  return image;
}

// Uses 8 key bytes in one of two patterns. With `quarters`, each of four 16-bit values is doubled
// to 32 bits and covers a quarter of the page: on 512 bytes, word 40 of 128 uses value 1.
// Otherwise two 32-bit values alternate word by word. Bytes past the last whole word stay
// unchanged.
void xorPage(std::vector<uint8_t>* page, const uint8_t* key, bool quarters) {
  size_t words = page->size() / 4;
  for (size_t i = 0; i < words; ++i) {
    uint32_t k;
    if (quarters) {
      uint16_t half = fmt::getU16(key + 2 * (i * 4 / words));
      k = uint32_t(half) | (uint32_t(half) << 16);
    } else {
      k = fmt::getU32(key + 4 * (i % 2));
    }
    uint8_t* p = page->data() + 4 * i;
    fmt::putU32(p, fmt::getU32(p) ^ k);
  }
}

// Works on copies, so the rendering stays plain. The FCR always goes out as it is, and the key is
// read from its owner image, whose ninth byte picks the XOR pattern.
std::vector<uint8_t> servedImage(const Rendering& r, uint32_t page) {
  std::vector<uint8_t> image = r.pages[page];
  if (!r.encoded || page == 0) return image;
  const uint8_t* owner = r.pages[0].data() + fmt::kFcrOwnerImage;
  std::vector<uint8_t> encoded = image;
  xorPage(&encoded, owner, (owner[8] & 1) != 0);
  // If the first four bytes come out unchanged, the whole page is served plain, even where later
  // words would differ.
  if (std::memcmp(encoded.data(), image.data(), 4) == 0) return image;
  return encoded;
}

}  // namespace vcde::projector

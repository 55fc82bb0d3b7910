/*
 * Reads a rendered record file back from its raw page images and reports the first rule it breaks.
 * The work runs in stages: the control record fixes version, page size and field widths, the pages
 * are decoded and checked by kind, the records are read out of the data pages, and each key's
 * index is then walked against those records. A stage uses what earlier ones stored, such as the
 * plain pages, the fragment counts and the records by slot, so their order is fixed and a failure
 * ends the run. What was gathered up to then stays in the report.
 */
#include "platform/vcde/projector/testing/format_lint.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <algorithm>

#include "clcache/records/keyseg/collating_sequence.h"
#include "clcache/records/keyseg/compare_keys.h"
#include "clcache/records/keyseg/key_nulls.h"
#include "platform/vlcoll/named_collation.h"

namespace vcde::projector::testing {
namespace {

namespace ks = clcache::keyseg;

// Stands for no page and for no record address alike. An index page whose right pointer has this
// value is a leaf.
constexpr uint32_t kNone = 0xFFFFFFFF;

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) { return uint32_t(U16(p)) | (uint32_t(U16(p + 2)) << 16); }
// High 16-bit word first, each word little-endian: the bytes 01 00 02 00 give 0x00010002 here,
// where U32 gives 0x00020001. Counts and record addresses are stored this way.
uint32_t Swapped(const uint8_t* p) { return (uint32_t(U16(p)) << 16) | U16(p + 2); }

// Bitwise CRC-32 with the reflected polynomial, started at all ones and inverted at the end.
uint32_t Crc(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFF;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    // 0u - (c & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

std::string Hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%X", v);
  return b;
}

// A page summary built in one piece (the lint runs after every change of long tests).
template <typename... A>
std::string Text(const char* format, A... values) {
  char b[160];
  // snprintf cuts a longer text at 159 characters. The values pass as C varargs, so each must
  // match its format letter.
  std::snprintf(b, sizeof b, format, values...);
  return b;
}

// Names a fragment by its number in the page's table, not by a byte offset. Whether it is none is
// decided by the page alone.
struct Pointer {
  uint32_t page = kNone;
  uint32_t fragment = 0;
};

// One key as read from the control record. The number is its position in the key-number map; root,
// count, lengths and marker come from the first descriptor, and the spec gathers one segment from
// each descriptor.
struct KeyDef {
  uint8_t number = 0;
  ks::KeySpec spec;
  uint32_t keyLength = 0;
  uint32_t entryLength = 0;
  // From the start of a slot to this key's previous and next addresses, 4 bytes each. It matters
  // only for a linked key.
  uint32_t pairOffset = 0;
  // Records of equal value share one index entry and are chained through their slots.
  bool linked = false;
  uint32_t root = kNone;
  uint32_t count = 0;
  uint16_t marker = 0;
};

// State of a single run. The page vectors are held by reference and plain_ points into them, so
// they must outlive the object; run moves the report out, so an instance serves once.
class Lint {
 public:
  Lint(const std::vector<std::vector<uint8_t>>& pages, const std::vector<std::vector<uint8_t>>& pats)
      : pages_(pages), pats_(pats) {}
  LintReport run();

 private:
  // Keeps the first reason and drops later ones. It returns false so that a check can report and
  // leave in one statement.
  bool fail(std::string why) {
    if (report_.fault.empty()) report_.fault = std::move(why);
    return false;
  }
  // Page numbers take 4 bytes and page kinds 2 from 0x800 on. Below that both share 4 bytes, which
  // leaves 24 bits for the page.
  bool wide() const { return version_ >= 0x800; }
  uint32_t wordAt() const { return version_ >= 0x950 ? 8 : wide() ? 6 : 4; }
  uint32_t dataHeader() const { return version_ >= 0x950 ? 10 : wide() ? 8 : 6; }
  uint32_t indexHeader() const { return version_ >= 0x950 ? 16 : wide() ? 14 : 12; }
  uint32_t varHeader() const { return version_ >= 0x950 ? 18 : wide() ? 16 : 12; }
  uint32_t pointerSize() const { return wide() ? 6 : 4; }
  // In the narrow form byte 0 is the high part, byte 3 the middle and byte 2 the low, while byte 1
  // is ignored: 01 80 34 02 is page 0x010234. None is tested first, as the reshuffling would turn
  // it into 0xFFFFFF.
  uint32_t pageRef(const uint8_t* p) const {
    if (wide() || U32(p) == kNone) return U32(p);
    return (uint32_t(p[0]) << 16) | (uint32_t(p[3]) << 8) | p[2];
  }
  // The narrow byte order differs from pageRef: high, low, middle, then a one-byte fragment
  // number. So 01 34 02 05 is fragment 5 of page 0x010234.
  Pointer fragmentRef(const uint8_t* p) const {
    if (wide()) return U32(p) == kNone ? Pointer{} : Pointer{U32(p), U16(p + 4)};
    if (U32(p) == kNone) return {};
    return {(uint32_t(p[0]) << 16) | (uint32_t(p[2]) << 8) | p[1], p[3]};
  }
  uint32_t identity(const uint8_t* p) const {
    return wide() ? U32(p) : (uint32_t(p[0]) << 16) | (uint32_t(p[3]) << 8) | p[2];
  }
  uint16_t kindOf(const uint8_t* p) const { return wide() ? U16(p + 4) : p[1]; }
  // Accepts the index pages of any key, as the low bits carry the key number. walkIndex asks for
  // the exact marker later.
  bool isIndexKind(uint16_t k) const { return wide() ? (k & 0xFF00) == 0x8000 : (k & 0x80) != 0; }

  bool readFcr();
  bool decodePages();
  bool checkPages();
  bool checkVariablePage(uint32_t page);
  bool readChain(Pointer p, std::vector<uint8_t>* out);
  bool readRecords();
  bool readKeys();
  bool walkIndex(const KeyDef& k, uint32_t page, uint32_t depth, std::vector<bool>* seen,
                 std::optional<std::pair<std::span<const uint8_t>, uint32_t>>* previous, uint32_t* indexed);
  bool checkEntry(const KeyDef& k, const uint8_t* e, uint32_t* indexed);
  // The key image of a record, in a buffer the next call reuses.
  std::span<const uint8_t> keyOf(const KeyDef& k, const std::vector<uint8_t>& fixed);
  bool checkPats();

  const std::vector<std::vector<uint8_t>>& pages_;
  const std::vector<std::vector<uint8_t>>& pats_;
  std::vector<const uint8_t*> plain_;          // pages as read, owner-decoded where encoded
  // Owns the bytes plain_ points to for decoded pages. Appending to a deque leaves the earlier
  // elements where they are.
  std::deque<std::vector<uint8_t>> decoded_;  // the decoded pages
  LintReport report_;
  uint16_t version_ = 0;
  bool owner_ = false;
  uint32_t pageSize_ = 0;
  uint32_t slotLength_ = 0;
  // Length of a record's fixed part. In a compressed file the slot does not contain that part, so
  // the length comes from a field of its own and describes the expanded record.
  uint32_t dataLength_ = 0;
  uint16_t fileFlags_ = 0;
  uint8_t variableFlags_ = 0;
  std::map<uint32_t, uint32_t> variableCounts_;  // variable page -> fragments
  std::vector<uint8_t> keyBuffer_;
  uint32_t perPage_ = 0;
  std::vector<const LintedRecord*> bySlot_;  // page * slots per page + slot -> the record there
};

// The version is settled before the other layout-dependent fields, because it decides whether they
// are read at their wide or narrow offsets.
bool Lint::readFcr() {
  if (pages_.empty() || pages_[0].size() < 512) return fail("no control record");
  const uint8_t* f = pages_[0].data();
  if (U32(f) != 0x4346) return fail("control record signature");
  // A negative version marks a file with an owner: the stored word 0xF6B0 is -0x950, so the format
  // is 0x950 and owner_ is set.
  int16_t v = int16_t(U16(f + 74));
  owner_ = v < 0;
  version_ = uint16_t(owner_ ? -v : v);
  static const std::set<uint16_t> kVersions = {0x600, 0x610, 0x620, 0x700, 0x800, 0x900, 0x950};
  if (!kVersions.count(version_)) return fail("control record version " + Hex(version_));
  report_.format = version_;
  pageSize_ = U16(f + (wide() ? 42 : 8));
  if (pageSize_ < 512 || pageSize_ % 512) return fail("page size " + std::to_string(pageSize_));
  // The stored count includes the control record itself.
  if (Swapped(f + 38) != pages_.size())
    return fail("page count " + std::to_string(Swapped(f + 38)) + " for " + std::to_string(pages_.size()) + " pages");
  dataLength_ = U16(f + 22);
  slotLength_ = U16(f + 24);
  fileFlags_ = U16(f + (wide() ? 400 : 262));
  variableFlags_ = f[56];
  if (fileFlags_ & 0x08) dataLength_ = U16(f + (wide() ? 402 : 270));
  // A length of 0 would break the division into slots in readRecords, and the upper bound
  // guarantees at least one slot per page.
  if (slotLength_ == 0 || slotLength_ > pageSize_ - dataHeader()) return fail("physical record length");
  // The offset comes to 4, 6 or 8 by version, the same place wordAt gives for other pages.
  if (U16(f + 4 + (wide() ? 2 : 0) + (version_ >= 0x950 ? 2 : 0)) == 0) return fail("usage count 0");
  report_.pages.push_back({0, 67,
                           "FCR version " + Hex(version_) + (owner_ ? " (owner)" : "") + " page size " +
                               std::to_string(pageSize_) + " records " + std::to_string(Swapped(f + 26)) +
                               " pages " + std::to_string(pages_.size()) + " keys " + std::to_string(U16(f + 20)) +
                               " slot length " + std::to_string(slotLength_)});
  return true;
}

// Pages of an owner file whose identity does not match are decoded with the owner
// image's key words, as the cache does.
bool Lint::decodePages() {
  plain_.clear();
  for (const std::vector<uint8_t>& p : pages_) plain_.push_back(p.data());
  const uint8_t* key = pages_[0].data() + 46;
  bool quarters = (pages_[0][54] & 1) != 0;
  for (uint32_t i = 1; i < plain_.size(); ++i) {
    if (pages_[i].size() != pageSize_) return fail("page " + std::to_string(i) + " size");
    // A page that already bears its own number is taken as plain even in an owner file. Without an
    // owner a wrong number is left for checkPages to refuse.
    if (identity(plain_[i]) == i || !owner_) continue;
    std::vector<uint8_t>& p = decoded_.emplace_back(pages_[i]);
    plain_[i] = p.data();
    size_t words = p.size() / 4;
    for (size_t w = 0; w < words; ++w) {
      uint32_t k;
      if (quarters) {
        // The page falls into four quarters, each with one 16-bit key word doubled to 32 bits. A
        // 4096-byte page has 1024 words, so w = 600 gives 2400 / 1024 = 2, the third key word.
        uint32_t half = U16(key + 2 * (w * 4 / words));
        k = half | (half << 16);
      } else {
        // Even 32-bit words take the first four key bytes, odd ones the last four.
        k = U32(key + 4 * (w % 2));
      }
      uint32_t x = U32(p.data() + 4 * w) ^ k;
      std::memcpy(p.data() + 4 * w, &x, 4);  // little-endian host
    }
  }
  return true;
}

// Checks each page after the control record by itself, without following references from one page
// to another. It has to run before readRecords, because readChain relies on the fragment counts
// collected here.
bool Lint::checkPages() {
  for (uint32_t i = 1; i < plain_.size(); ++i) {
    const uint8_t* p = plain_[i];
    if (identity(p) != i) return fail("page " + std::to_string(i) + " identity " + Hex(identity(p)));
    uint16_t kind = kindOf(p);
    uint16_t word = U16(p + wordAt());
    // The low 15 bits must not be 0. Bit 15 belongs to data pages and has to be clear on other
    // kinds, which the next check tests.
    if ((word & 0x7FFF) == 0) return fail("page " + std::to_string(i) + " word 0");
    bool data = kind == 0x44;
    if (data != ((word & 0x8000) != 0)) return fail("page " + std::to_string(i) + " data bit");
    if (!data && kind != 0x41 && kind != 0x56 && !isIndexKind(kind))
      return fail("page " + std::to_string(i) + " kind " + Hex(kind));
    if (kind == 0x56 && !checkVariablePage(i)) return false;
    if (kind == 0x41) {
      uint8_t form = p[dataHeader()];
      if (form != 0xAC && form != 0xAD && form != 0xAE) return fail("sequence page form");
      // The sequence record takes 265 bytes after the page header, and the rest of the page has to
      // be 0.
      for (uint32_t b = dataHeader() + 265; b < pageSize_; ++b)
        if (p[b]) return fail("sequence page " + std::to_string(i) + " bytes after the sequence");
      report_.pages.push_back({i, kind, "sequence form " + Hex(form)});
    }
  }
  return true;
}

// The table runs down from the page end, 2 bytes an entry, with one entry more than there are
// fragments to mark where the last one ends. On a 4096-byte page with 3 fragments the entries sit
// at 4094, 4092 and 4090 and the end mark at 4088, so fragments may reach up to 4088.
bool Lint::checkVariablePage(uint32_t page) {
  const uint8_t* p = plain_[page];
  uint32_t count = U16(p + varHeader() - 2);
  // Tested before tableStart is formed, as the unsigned subtraction could otherwise wrap or land
  // inside the header.
  if (2 * (count + 1) + varHeader() > pageSize_) return fail("fragment table past the page");
  uint32_t tableStart = pageSize_ - 2 * (count + 1);
  uint32_t last = varHeader();
  bool firstSeen = false;
  for (uint32_t f = 0; f <= count; ++f) {
    uint16_t at = U16(p + pageSize_ - 2 - 2 * f);
    // A free entry has no offset and is passed over. The end mark may not be free, hence the bound
    // on f; readChain depends on that.
    if (at == 0xFFFF && f < count) continue;
    if (at & 0x8000) return fail("fragment entry with bit 15");
    if (!firstSeen && f < count && at != varHeader()) return fail("first fragment not at the header");
    firstSeen = true;
    // A fragment has no length of its own and ends where the next one in use begins, so offsets
    // that never fall are what keeps fragments from overlapping.
    if (at < last || at > tableStart) return fail("fragment table out of order on page " + std::to_string(page));
    last = at;
  }
  for (uint32_t b = last; b < tableStart; ++b)
    if (p[b]) return fail("variable page " + std::to_string(page) + " free space not zero");
  for (uint32_t b = wordAt() + 2; b < varHeader() - 2; ++b)
    if (p[b]) return fail("variable page header bytes");
  variableCounts_[page] = count;
  report_.pages.push_back({page, 0x56, Text("variable fragments %u", count)});
  return true;
}

// Appends the bytes of a fragment chain to out, leaving out the pointer to the next fragment that
// each one starts with. A none pointer succeeds and adds nothing; after a failure out may hold the
// pieces read so far.
bool Lint::readChain(Pointer ptr, std::vector<uint8_t>* out) {
  std::set<std::pair<uint32_t, uint32_t>> seen;
  while (ptr.page != kNone) {
    if (!seen.insert({ptr.page, ptr.fragment}).second) return fail("fragment chain loops");
    auto it = variableCounts_.find(ptr.page);
    if (it == variableCounts_.end()) return fail("fragment pointer to a page that is not a variable page");
    if (ptr.fragment >= it->second) return fail("fragment pointer out of its page");
    const uint8_t* p = plain_[ptr.page];
    uint16_t at = U16(p + pageSize_ - 2 - 2 * ptr.fragment);
    if (at == 0xFFFF) return fail("fragment pointer to a free fragment");
    uint16_t end = 0xFFFF;
    // The search goes on while it meets free entries and ends at the latest at the end mark, which
    // checkVariablePage has found to be in use.
    for (uint32_t f = ptr.fragment + 1; f <= it->second && end == 0xFFFF; ++f) end = U16(p + pageSize_ - 2 - 2 * f);
    if (end < at + pointerSize()) return fail("fragment shorter than its pointer");
    out->insert(out->end(), p + at + pointerSize(), p + end);
    ptr = fragmentRef(p + at);
  }
  return true;
}

// Rebuilds the records from the data pages and files them by address. For each slot it decides
// between free, compressed and plain, then joins the slot's own bytes with those of its fragment
// chain.
bool Lint::readRecords() {
  uint32_t perPage = (pageSize_ - dataHeader()) / slotLength_;
  bool compressed = (fileFlags_ & 0x08) != 0;
  bool variable = variableFlags_ != 0;
  // Unless flag 0x02 is set, trailing blanks are left out of the variable part and counted in the
  // slot after the fragment pointer; they are put back below.
  bool truncated = variableFlags_ != 0 && !(variableFlags_ & 0x02);
  // A compressed slot starts with its fragment pointer, with the usage count one byte after it.
  // Otherwise the count leads the slot.
  uint32_t usageAt = compressed ? pointerSize() + 1 : 0;
  perPage_ = perPage;
  bySlot_.assign(size_t(plain_.size()) * perPage, nullptr);
  for (uint32_t i = 1; i < plain_.size(); ++i) {
    const uint8_t* p = plain_[i];
    if (kindOf(p) != 0x44) continue;
    uint32_t live = 0;
    // With a 4096-byte page, a 10-byte header and 100-byte slots, 40 slots fit and the bytes from
    // 4010 on must be 0.
    for (uint32_t b = dataHeader() + perPage * slotLength_; b < pageSize_; ++b)
      if (p[b]) return fail("data page " + std::to_string(i) + " bytes after the slots");
    for (uint32_t s = 0; s < perPage; ++s) {
      const uint8_t* slot = p + dataHeader() + s * slotLength_;
      // The address is that of the slot's first byte: in the same geometry slot 2 of page 3 is 3 *
      // 4096 + 10 + 200 = 12498.
      uint32_t address = i * pageSize_ + dataHeader() + s * slotLength_;
      // A usage count of 0 means a free slot, which then has to be 0 throughout.
      if (U16(slot + usageAt) == 0) {
        for (uint32_t b = 0; b < slotLength_; ++b)
          if (slot[b]) return fail("free slot not zero on page " + std::to_string(i));
        continue;
      }
      ++live;
      LintedRecord r;
      if (compressed) {
        std::vector<uint8_t> runs;
        if (!readChain(fragmentRef(slot), &runs)) return false;
        std::vector<uint8_t> whole;
        size_t at = 0;
        // Runs alternate, a literal one first: a length and that many bytes, then a length and one
        // byte to repeat. The bytes 02 00 41 42 03 00 20 expand to AB and three blanks. A length
        // of 0 still passes the turn.
        for (bool literal = true; at < runs.size(); literal = !literal) {
          if (at + 2 > runs.size()) return fail("run past the record");
          size_t n = U16(runs.data() + at);
          at += 2;
          if (literal) {
            if (at + n > runs.size()) return fail("run past the record");
            whole.insert(whole.end(), runs.begin() + at, runs.begin() + at + n);
            at += n;
          } else {
            if (at + 1 > runs.size()) return fail("run past the record");
            whole.insert(whole.end(), n, runs[at]);
            at += 1;
          }
        }
        if (whole.size() < dataLength_) return fail("compressed record shorter than the data length");
        r.fixed.assign(whole.begin(), whole.begin() + dataLength_);
        r.variable.assign(whole.begin() + dataLength_, whole.end());
      } else {
        r.fixed.assign(slot + 2, slot + 2 + dataLength_);
        if (variable) {
          if (!readChain(fragmentRef(slot + 2 + dataLength_), &r.variable)) return false;
          if (truncated) r.variable.insert(r.variable.end(), U16(slot + 2 + dataLength_ + pointerSize()), ' ');
        }
      }
      // Nodes of a std::map stay in place when more records are added, so the pointer remains good
      // until run moves the report out.
      bySlot_[size_t(i) * perPage + s] = &(report_.records[address] = std::move(r));
    }
    report_.pages.push_back({i, 0x44, Text("data slots %u live %u", perPage, live)});
  }
  // The stored data @148: 0 for none, else a fragment chain.
  const uint8_t* stored = pages_[0].data() + 148;
  // Zeros must be caught here: fragmentRef would take them for fragment 0 of page 0, which
  // readChain refuses.
  if (U32(stored) != 0 || (wide() && U16(stored + 4) != 0)) {
    if (!readChain(fragmentRef(stored), &report_.storedData)) return false;
  }
  if (report_.records.size() != Swapped(pages_[0].data() + 26))
    return fail("record count " + std::to_string(Swapped(pages_[0].data() + 26)) + " for " +
                std::to_string(report_.records.size()) + " live slots");
  return true;
}

// Joins the segments in key order. The copy relies on readKeys having checked that each segment
// ends within dataLength_, the length every fixed part has.
std::span<const uint8_t> Lint::keyOf(const KeyDef& k, const std::vector<uint8_t>& fixed) {
  size_t n = 0;
  for (const ks::KeySegment& s : k.spec.segments) n += s.length;
  keyBuffer_.resize(n);
  size_t at = 0;
  for (const ks::KeySegment& s : k.spec.segments) {
    std::memcpy(keyBuffer_.data() + at, fixed.data() + s.offset, s.length);
    at += s.length;
  }
  return keyBuffer_;
}

// Entry n of the map is the offset of key n's first descriptor, or 0xFFFF for an unused number.
// For each key the descriptors are gathered and checked first, because the walk of the index
// depends on their lengths, marker and comparison rules.
bool Lint::readKeys() {
  const uint8_t* f = pages_[0].data();
  uint32_t size = wide() ? 36 : 30;
  uint32_t mapLength = wide() ? U16(f + 118) : f[118];
  uint32_t mapAt = U16(f + (wide() ? 122 : 120));
  if (mapAt + 2 * mapLength > pages_[0].size()) return fail("key-number map past the control record");
  uint32_t keys = 0;
  for (uint32_t n = 0; n < mapLength; ++n) {
    uint16_t at = U16(f + mapAt + 2 * n);
    if (at == 0xFFFF) continue;
    ++keys;
    KeyDef k;
    k.number = uint8_t(n);
    const uint8_t* first = f + at;
    k.root = pageRef(first);
    k.count = Swapped(first + 4);
    k.keyLength = U16(first + 10);
    k.entryLength = U16(first + 12);
    k.pairOffset = U16(first + 18);
    k.marker = wide() ? uint16_t(first[24] | (first[30] << 8)) : first[24];
    uint32_t fingerprint = 0;
    uint32_t length = 0;
    // Flag 0x10 says that another segment follows in the next descriptor. The key map lies behind
    // the descriptors and so bounds the loop.
    for (const uint8_t* d = first;; d += size) {
      if (d + size > f + mapAt) return fail("descriptor chain runs into the key map");
      uint16_t flags = U16(d + 8);
      // DATETIME (type 30) orders as an 8-byte unsigned value (type 14).
      uint8_t type = (flags & 0x0100) && d[28] == 30 ? 14 : d[28];
      // Positions are stored counting from 1. A stored 0 wraps to 0xFFFF here and is refused by
      // the next line.
      ks::KeySegment s{uint16_t(U16(d + 20) - 1), U16(d + 22), flags, type, d[29]};
      if (U16(d + 20) == 0 || s.offset + s.length > dataLength_) return fail("segment outside the record");
      // Root, count and lengths belong to the key as a whole and stand in its first descriptor
      // alone.
      if (d != first && (U16(d + 10) || U16(d + 12) || U32(d) || U32(d + 4))) return fail("first-segment fields in a later segment");
      if (!(flags & 0x20) && (d[25] || d[26] || d[27] || (wide() && d[31])))
        return fail("sequence page without flag 0x0020");
      if (flags & 0x20) {
        // The page number is scattered over the descriptor: bytes 25, 26, 27 and 31 from low to
        // high in the wide form, 25, 27 and 26 from high to low in the narrow one.
        uint32_t seq = wide() ? uint32_t(d[25] | (d[26] << 8) | (d[27] << 16) | (d[31] << 24))
                              : (uint32_t(d[25]) << 16) | (d[27] << 8) | d[26];
        if (seq >= plain_.size() || kindOf(plain_[seq]) != 0x41) return fail("sequence page of a segment");
        std::span<const uint8_t> record(plain_[seq] + dataHeader(), 265);
        k.spec.sequence = ks::ResolveCollatingSequence(record);
        k.spec.named = vq::vlcoll::namedCollationOf(record);
      }
      k.spec.segments.push_back(s);
      length += s.length;
      // Starts at offset 8 to leave out the root page and the count, which change as records come
      // and go, so the fingerprint depends on the definition only.
      fingerprint += Crc(d + 8, size - 8);
      if (!(flags & 0x10)) break;
    }
    uint16_t flags = k.spec.flags();
    k.linked = (flags & 0x0001) && !(flags & 0x4080);
    if (length != k.keyLength) return fail("key length of key " + std::to_string(n));
    // Child page, key, first address and, for a linked key, last address: a linked 10-byte key
    // takes 4 + 10 + 4 + 4 = 22 bytes.
    if (k.entryLength != 4 + k.keyLength + 4 + (k.linked ? 4 : 0)) return fail("entry length of key " + std::to_string(n));
    if (k.marker != (wide() ? 0x8000 + n : 0x80 + n)) return fail("index marker of key " + std::to_string(n));
    report_.fingerprints[k.number] = fingerprint;
    std::vector<bool> seen(plain_.size());
    std::optional<std::pair<std::span<const uint8_t>, uint32_t>> previous;
    uint32_t indexed = 0;
    if (k.root == kNone) return fail("key without a root");
    if (!walkIndex(k, k.root, 1, &seen, &previous, &indexed)) return false;
    if (indexed != k.count) return fail("key count of key " + std::to_string(n) + ": " + std::to_string(k.count) +
                                        " for " + std::to_string(indexed) + " indexed");
    // The walk shows that what is indexed exists. Counting the records whose key is not null shows
    // that none was left out.
    uint32_t expected = 0;
    for (const auto& [address, r] : report_.records)
      if (!ks::KeyIsNull(keyOf(k, r.fixed), k.spec)) ++expected;
    if (indexed != expected) return fail("key " + std::to_string(n) + " misses records");
  }
  if (keys != U16(f + 20)) return fail("keys in use");
  return true;
}

// Holds one entry against the records: its key bytes must equal those of its first record, and for
// a linked key the chain is followed from first to last. Adds to indexed the number of records the
// entry stands for.
bool Lint::checkEntry(const KeyDef& k, const uint8_t* e, uint32_t* indexed) {
  std::span<const uint8_t> key(e + 4, k.keyLength);
  uint32_t first = Swapped(e + 4 + k.keyLength);
  // Turns an address back into a record, or null when it is not the start of a slot in use. With
  // 4096-byte pages, a 10-byte header and 100-byte slots, 12498 gives page 3, offset 210 and slot
  // 2.
  auto recordAt = [&](uint32_t address) -> const LintedRecord* {
    uint32_t page = address / pageSize_;
    uint32_t offset = address % pageSize_;
    if (page >= plain_.size() || offset < dataHeader() || (offset - dataHeader()) % slotLength_) return nullptr;
    uint32_t slot = (offset - dataHeader()) / slotLength_;
    return slot < perPage_ ? bySlot_[size_t(page) * perPage_ + slot] : nullptr;
  };
  const LintedRecord* r = recordAt(first);
  if (!r) return fail("index entry names a free slot");
  std::span<const uint8_t> own = keyOf(k, r->fixed);
  if (!std::equal(own.begin(), own.end(), key.begin(), key.end())) return fail("index entry key differs from its record");
  // For a linked key this lists the first record of each value, not its whole chain.
  report_.indexed[k.number].push_back(first);
  if (!k.linked) {
    ++*indexed;
    return true;
  }
  uint32_t last = Swapped(e + 8 + k.keyLength);
  if ((fileFlags_ & 0x08) || k.pairOffset < 2 + dataLength_) return fail("duplicate pointer pair outside the slot");
  uint32_t previous = kNone;
  uint32_t at = first;
  for (uint32_t steps = 0;; ++steps) {
    // No chain can have more members than there are records, so further steps mean a cycle.
    if (steps > report_.records.size()) return fail("duplicate chain loops");
    const LintedRecord* rec = recordAt(at);
    if (!rec) return fail("duplicate chain names a free slot");
    // Later members need only be equal by the key's comparison rules, not byte for byte like the
    // first. keyOf may reuse its buffer here because the other key lies in the page.
    if (ks::CompareKeys(k.spec, {keyOf(k, rec->fixed)}, {key}, ks::kCompareNullsEqual) != 0)
      return fail("duplicate chain leaves its value");
    uint32_t page = at / pageSize_;
    const uint8_t* slot = plain_[page] + at % pageSize_;
    uint32_t prev = Swapped(slot + k.pairOffset);
    uint32_t next = Swapped(slot + k.pairOffset + 4);
    // The two ends of a chain carry kNone; 0 is no end mark.
    if (prev == 0 || next == 0) return fail("duplicate chain pointer of 0");
    if (prev != previous) return fail("duplicate chain previous pointer");
    ++*indexed;
    if (at == last) {
      if (next != kNone) return fail("duplicate chain goes past its last record");
      break;
    }
    if (next == kNone) return fail("duplicate chain ends before its last record");
    if (next <= at) return fail("duplicate chain out of slot order");
    previous = at;
    at = next;
  }
  return true;
}

// Walks the tree in key order: the subtree left of an entry, the entry, and after the last entry
// the right page. The seen, previous and indexed arguments are shared by the whole walk of a key,
// so order is checked across page borders too.
bool Lint::walkIndex(const KeyDef& k, uint32_t page, uint32_t depth, std::vector<bool>* seen,
                     std::optional<std::pair<std::span<const uint8_t>, uint32_t>>* previous, uint32_t* indexed) {
  if (page >= plain_.size()) return fail("index page past the page count");
  if ((*seen)[page]) return fail("index page reached twice");
  (*seen)[page] = true;
  const uint8_t* p = plain_[page];
  if (kindOf(p) != k.marker) return fail("wrong index marker on page " + std::to_string(page));
  uint32_t count = U16(p + indexHeader() - 6);
  uint32_t right = pageRef(p + indexHeader() - 4);
  if (indexHeader() + uint64_t(count) * k.entryLength > pageSize_) return fail("entry count past the page");
  for (uint32_t b = indexHeader() + count * k.entryLength; b < pageSize_; ++b)
    if (p[b]) return fail("index page " + std::to_string(page) + " bytes after the entries");
  for (uint32_t b = wordAt() + 2; b < indexHeader() - 6; ++b)
    if (p[b]) return fail("index page header bytes");
  report_.depths[k.number] = std::max(report_.depths[k.number], depth);
  // Leaf entries have no child, and entries of an internal page must have one.
  bool leaf = right == kNone;
  report_.pages.push_back(
      {page, k.marker, Text("index %s key %u entries %u depth %u", leaf ? "leaf" : "node", unsigned(k.number), count, depth)});
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = p + indexHeader() + i * k.entryLength;
    uint32_t child = pageRef(e);
    if (leaf && child != kNone) return fail("child page in a leaf");
    if (!leaf && child == kNone) return fail("a child of none in an internal page");
    if (!leaf && !walkIndex(k, child, depth + 1, seen, previous, indexed)) return false;
    std::span<const uint8_t> key(e + 4, k.keyLength);
    uint32_t address = Swapped(e + 4 + k.keyLength);
    if (*previous) {
      // The address breaks ties, so entries of equal value have to stand in rising address order.
      int order = ks::CompareKeys(k.spec, {(*previous)->first, (*previous)->second}, {key, address},
                                  ks::kCompareNullsEqual | ks::kCompareAddressAlways);
      if (order >= 0) return fail("unsorted index entries on page " + std::to_string(page));
      // All records of a value hang on one entry, so for a linked key the value alone may not
      // repeat.
      if (k.linked && ks::CompareKeys(k.spec, {(*previous)->first}, {key}, ks::kCompareNullsEqual) == 0)
        return fail("linked-duplicate value in two entries");
    }
    *previous = std::make_pair(key, address);
    if (!checkEntry(k, e, indexed)) return false;
  }
  if (!leaf && !walkIndex(k, right, depth + 1, seen, previous, indexed)) return false;
  return true;
}

// PAT pages come in a list of their own, and the one at index h has to name itself h + 1. Each
// entry in use must name an existing page together with the kind that page bears.
bool Lint::checkPats() {
  for (uint32_t h = 0; h < pats_.size(); ++h) {
    const uint8_t* p = pats_[h].data();
    // The first page is 0x50500001 below version 0x700 and 0x50000001 from there on.
    uint32_t number = (version_ < 0x700 ? 0x50500000u : 0x50000000u) + h + 1;
    uint32_t id = wide() ? U32(p) : (uint32_t(p[1]) << 24) | (uint32_t(p[0]) << 16) | (p[3] << 8) | p[2];
    if (wide() ? id != number || U16(p + 4) != 0x50 : (id & 0x00FFFFFF) != (number & 0x00FFFFFF) || p[1] != 0x50)
      return fail("PAT page identity");
    uint32_t start = version_ >= 0x950 ? 16 : wide() ? 20 : 8;
    uint32_t size = version_ >= 0x950 ? 8 : wide() ? 6 : 4;
    uint32_t mapped = 0;
    for (uint32_t at = start; at + size <= pats_[h].size(); at += size) {
      const uint8_t* e = p + at;
      uint32_t physical = wide() ? U32(e) : (uint32_t(e[0]) << 16) | (e[3] << 8) | e[2];
      uint16_t flags = wide() ? U16(e + 4) : e[1];
      if (U32(e) == 0 && (!wide() || U16(e + 4) == 0)) continue;
      if (physical == 0 || physical >= plain_.size()) return fail("PAT entry past the page count");
      if (flags != kindOf(plain_[physical])) return fail("PAT entry kind");
      ++mapped;
    }
    report_.pages.push_back({number, 0x50, "PAT entries " + std::to_string(mapped)});
  }
  return true;
}

LintReport Lint::run() {
  // checkPats needs no test of its result, as fail has already put the reason into the report.
  if (readFcr() && decodePages() && checkPages() && readRecords() && readKeys()) checkPats();
  return std::move(report_);
}

}  // namespace

LintReport LintFile(const std::vector<std::vector<uint8_t>>& pages, const std::vector<std::vector<uint8_t>>& patPages) {
  return Lint(pages, patPages).run();
}

}  // namespace vcde::projector::testing

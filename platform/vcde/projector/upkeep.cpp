/*
 * Carries changes of a logical file into its rendered pages in place, so that the file need not be
 * rendered anew. A record change frees the old fragment chain and the old keys, writes the slot
 * with its new chain, and then adds the new keys; the index, fragment and slot helpers all work on
 * the same rendering. An existing page is saved by touch before its first change, and takeDiff
 * compares the saved images with the present ones to name what changed. That call also begins a
 * new round.
 */
#include "platform/vcde/projector/upkeep.h"

#include <algorithm>
#include <cstring>

#include "clcache/files/format/fcr_format.h"
#include "clcache/files/format/pat_format.h"

namespace vcde::projector {
namespace {

namespace fmt = clcache::format;
namespace ks = clcache::keyseg;

constexpr uint32_t kNone = fmt::kNoPage;

}  // namespace

Upkeep::Upkeep(const LogicalFile& file, const LayoutOptions& options, Rendering* rendering)
    : file_(file), rendering_(*rendering) {
  std::string why;
  shapeOf(file, options, &shape_, &why);
  indexHeader_ = fmt::indexHeaderBytes(shape_.format);
  // The limit counts table entries, free ones included: with 0xFE the fragment numbers run from 0
  // to 0xFD.
  maxFragments_ = fmt::newLayout(shape_.format) ? 0xFFFE : 0xFE;
  // Pages from this number on are new in the round. They enter the diff without a saved image.
  startPages_ = rendering_.pageCount();
  startPats_ = uint32_t(rendering_.patPages.size());
}

// recordChanged does not test this itself, so it has to be asked before a slot is handed over.
bool Upkeep::holds(uint32_t slot) const { return shape_.dataPageOf(slot) <= rendering_.dataRegion; }

// Must come before the first write to a page, since takeDiff looks only at saved and new pages.
// Later calls for the same page do nothing, which keeps the image from the start of the round.
void Upkeep::touch(uint32_t p) {
  if (p >= startPages_) return;
  for (const auto& [page, image] : before_)
    if (page == p) return;
  before_.emplace_back(p, rendering_.pages[p]);
}

// Appends a zeroed page, gives it its identity and a page word of 1, and renews the PAT page that
// covers it. The lint refuses a page word of 0.
uint32_t Upkeep::newPage(uint16_t kind) {
  Rendering& r = rendering_;
  uint32_t p = r.pageCount();
  r.pages.emplace_back(shape_.pageSize, 0);
  r.kinds.push_back(kind);
  fmt::putIdentity(page(p), shape_.format, p, kind);
  setPageWord(&r, p, 1);
  // Its PAT entry.
  uint32_t h = (p - 1) / fmt::patEntriesPerPage(shape_.format, shape_.pageSize);
  // Page 0 has no PAT entry, so counting starts at page 1: with 500 entries per PAT page, page 500
  // gives h = 0 and page 501 gives h = 1. Pages come one at a time, so at most one PAT page has to
  // be added.
  if (h < r.patPages.size()) {
    if (h < startPats_ &&
        std::none_of(patBefore_.begin(), patBefore_.end(), [&](const auto& b) { return b.first == h; }))
      patBefore_.emplace_back(h, r.patPages[h]);
    r.patPages[h] = patPage(r, h);
  } else {
    r.patPages.push_back(patPage(r, h));
  }
  return p;
}

// ---- Index pages ----

uint32_t Upkeep::countOf(uint32_t p) { return fmt::getU16(page(p) + fmt::indexCountOffset(shape_.format)); }

uint32_t Upkeep::rightOf(uint32_t p) {
  return fmt::getPageRef(page(p) + fmt::indexRightOffset(shape_.format), shape_.format);
}

// i may equal the entry count and then gives the end of the entries, which insertEntry uses as a
// range end.
uint8_t* Upkeep::entryAt(const KeyShape& k, uint32_t p, uint32_t i) {
  return page(p) + indexHeader_ + i * k.entryLength;
}

// A linked key is compared by value alone, because one entry stands for all its records and must
// be found from any of them. Other keys add the address, so that equal values are told apart.
int Upkeep::compareTo(const KeyShape& k, const std::vector<uint8_t>& key, uint32_t address, const uint8_t* e) {
  std::span<const uint8_t> entryKey(e + 4, k.keyLength);
  if (k.linked) return ks::CompareKeys(k.spec, {key}, {entryKey}, ks::kCompareNullsEqual);
  return ks::CompareKeys(k.spec, {key, address}, {entryKey, fmt::getHs32(e + 4 + k.keyLength)}, kIndexOrder);
}

// From the root toward {key, address}: each page and its first entry not before it,
// into path_. True when the last step holds an equal entry; else it ends in a leaf.
bool Upkeep::descend(const KeyShape& k, const std::vector<uint8_t>& key, uint32_t address) {
  path_.clear();
  uint32_t p = rendering_.indexes.at(k.number).root;
  for (;;) {
    uint32_t lo = 0, hi = countOf(p);
    const uint32_t n = hi;
    // Afterwards lo is the number of entries that come before the wanted key.
    while (lo < hi) {
      uint32_t mid = (lo + hi) / 2;
      if (compareTo(k, key, address, entryAt(k, p, mid)) > 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    // The index is kept with the page, as insertEntry needs the position on each level when a
    // split moves an entry up.
    path_.push_back({p, lo});
    // Internal pages hold entries of their own, so the search may end above the leaves.
    if (lo < n && compareTo(k, key, address, entryAt(k, p, lo)) == 0) return true;
    uint32_t right = rightOf(p);
    if (right == kNone) return false;
    // The child of entry lo covers what lies between entries lo - 1 and lo. Beyond the last entry
    // the right page takes over.
    p = lo < n ? fmt::getPageRef(entryAt(k, p, lo), shape_.format) : right;
  }
}

// Replaces the whole content of an index page. Entries left over from a larger old count are
// zeroed, since the bytes behind the entries have to be 0.
void Upkeep::writeEntries(const KeyShape& k, uint32_t p, const uint8_t* entries, uint32_t n, uint32_t right) {
  touch(p);
  uint32_t was = countOf(p);
  uint8_t* at = entryAt(k, p, 0);
  std::memmove(at, entries, size_t(n) * k.entryLength);
  if (was > n) std::memset(at + size_t(n) * k.entryLength, 0, size_t(was - n) * k.entryLength);
  fmt::putU16(page(p) + fmt::indexCountOffset(shape_.format), uint16_t(n));
  fmt::putPageRef(page(p) + fmt::indexRightOffset(shape_.format), shape_.format, right);
}

// Inserts `entry` at the end of path_ (a leaf); a full page splits at the middle and
// its middle entry moves up, a new root above a split root.
void Upkeep::insertEntry(const KeyShape& k, std::vector<uint8_t> entry) {
  const uint32_t length = k.entryLength;
  const uint16_t kind = fmt::indexKind(shape_.format, k.number);
  uint32_t follows = kNone;  // the page after `entry` once a split below moved it up
  for (size_t level = path_.size(); level-- > 0;) {
    const uint32_t p = path_[level].page;
    const uint32_t i = path_[level].index;
    uint32_t n = countOf(p);
    uint32_t right = rightOf(p);
    // The page's entries and the new one are joined in scratch_, because together they may be one
    // more than the page can hold.
    scratch_.assign(entryAt(k, p, 0), entryAt(k, p, n));
    scratch_.insert(scratch_.begin() + size_t(i) * length, entry.begin(), entry.end());
    ++n;
    // The entry that moved up leads to the left half of the split page. Whatever led to that page
    // before, the following entry or the right pointer, must now lead to the right half.
    if (follows != kNone) {
      if (i + 1 < n)
        fmt::putPageRef(scratch_.data() + size_t(i + 1) * length, shape_.format, follows);
      else
        right = follows;
    }
    if (n <= k.capacity) {
      writeEntries(k, p, scratch_.data(), n, right);
      return;
    }
    // With a capacity of 4, n is 5 and m is 2: entries 0 and 1 stay, entry 2 moves up, and 3 and 4
    // go to the new page.
    const uint32_t m = n / 2;
    entry.assign(scratch_.begin() + size_t(m) * length, scratch_.begin() + size_t(m + 1) * length);
    const uint32_t middleChild = fmt::getPageRef(entry.data(), shape_.format);
    const uint32_t q = newPage(kind);
    writeEntries(k, q, scratch_.data() + size_t(m + 1) * length, n - m - 1, right);
    // Keys between entry m - 1 and the middle one hang on the middle entry's child, which
    // therefore becomes the left half's right pointer. In a leaf that child is none, so both
    // halves remain leaves.
    writeEntries(k, p, scratch_.data(), m, middleChild);
    fmt::putPageRef(entry.data(), shape_.format, p);
    follows = q;
  }
  // Reached only when the root itself was split. The new root has one entry, with the left half as
  // its child and the right half as its right page.
  const uint32_t root = newPage(kind);
  writeEntries(k, root, entry.data(), 1, follows);
  rendering_.indexes[k.number].root = root;
  ++rendering_.indexDepths[k.number];
}

// The entry's child reference goes with it, so on an internal page this is right only when the
// subtree left of the entry is empty. Pages are neither merged nor freed: an emptied one stays in
// the tree, and maxIn and minIn have to cope with a count of 0.
void Upkeep::eraseEntry(const KeyShape& k, uint32_t p, uint32_t i) {
  touch(p);
  uint32_t n = countOf(p);
  uint8_t* at = entryAt(k, p, i);
  std::memmove(at, at + k.entryLength, size_t(n - i - 1) * k.entryLength);
  std::memset(entryAt(k, p, n - 1), 0, k.entryLength);
  fmt::putU16(page(p) + fmt::indexCountOffset(shape_.format), uint16_t(n - 1));
}

// The largest entry under page p (a leaf's last, or an internal page's last when all
// right of it is empty).
std::optional<Upkeep::Place> Upkeep::maxIn(uint32_t p) {
  uint32_t right = rightOf(p);
  if (right != kNone)
    if (auto m = maxIn(right)) return m;
  uint32_t n = countOf(p);
  // Nothing here and nothing to the right: the subtree is empty. An internal page without entries
  // still has a right page, which was tried above.
  if (n == 0) return std::nullopt;
  return Place{p, n - 1};
}

// The mirror of maxIn: the leftmost subtree first, then the page's own first entry if that subtree
// is empty. An internal page without entries has only its right page to search.
std::optional<Upkeep::Place> Upkeep::minIn(const KeyShape& k, uint32_t p) {
  uint32_t n = countOf(p);
  uint32_t right = rightOf(p);
  if (right == kNone) return n ? std::optional(Place{p, 0}) : std::nullopt;
  if (n == 0) return minIn(k, right);
  if (auto m = minIn(k, fmt::getPageRef(entryAt(k, p, 0), shape_.format))) return m;
  return Place{p, 0};
}

// Erases a leaf entry directly. An internal entry separates two subtrees, so it is overwritten
// with a neighbour in key order and the neighbour's old place is removed instead.
void Upkeep::removeAt(const KeyShape& k, uint32_t p, uint32_t i) {
  if (rightOf(p) == kNone) {
    eraseEntry(k, p, i);
    return;
  }
  // An internal entry takes its in-order predecessor's place (its successor's when
  // the subtree left of it is empty).
  std::optional<Place> by = maxIn(fmt::getPageRef(entryAt(k, p, i), shape_.format));
  if (!by) {
    uint32_t next = i + 1 < countOf(p) ? fmt::getPageRef(entryAt(k, p, i + 1), shape_.format) : rightOf(p);
    by = minIn(k, next);
  }
  if (!by) {
    // Both sides empty: the entry goes with the empty subtree left of it.
    eraseEntry(k, p, i);
    return;
  }
  touch(p);
  // Copies key and addresses but not the first 4 bytes, as the child page belongs to the position
  // and not to the key.
  std::memcpy(entryAt(k, p, i) + 4, entryAt(k, by->page, by->index) + 4, k.entryLength - 4);
  // The neighbour may itself stand on an internal page, so it goes through the same steps. Each
  // call works on a deeper page, which ends the recursion.
  removeAt(k, by->page, by->index);
}

// The address of the previous record is at +0 and that of the next at +4.
uint8_t* Upkeep::pairAt(const KeyShape& k, uint32_t address) {
  return page(address / shape_.pageSize) + address % shape_.pageSize + k.pairOffset;
}

// Takes one record out of a key's index; key has to be the record's old key. A linked record is
// unhooked from its neighbours, and the entry itself goes only with the last record of its value.
// A key that is not found changes nothing.
void Upkeep::removeKey(const KeyShape& k, const std::vector<uint8_t>& key, uint32_t address) {
  if (!descend(k, key, address)) return;
  const Place at = path_.back();
  // Counts records, not entries, so it also falls when a linked entry stays.
  --rendering_.indexes[k.number].indexed;
  if (!k.linked) {
    removeAt(k, at.page, at.index);
    return;
  }
  const uint32_t P = shape_.pageSize;
  uint8_t* e = entryAt(k, at.page, at.index);
  uint32_t first = fmt::getHs32(e + 4 + k.keyLength);
  uint32_t last = fmt::getHs32(e + 8 + k.keyLength);
  touch(address / P);
  uint8_t* own = pairAt(k, address);
  uint32_t previous = fmt::getHs32(own);
  uint32_t next = fmt::getHs32(own + 4);
  // Both neighbours have been read by now, so the pair can be cleared.
  std::memset(own, 0, 8);
  if (first == address && last == address) {
    removeAt(k, at.page, at.index);
    return;
  }
  if (previous != kNone) {
    touch(previous / P);
    fmt::putHs32(pairAt(k, previous) + 4, next);
  }
  if (next != kNone) {
    touch(next / P);
    fmt::putHs32(pairAt(k, next), previous);
  }
  touch(at.page);
  e = entryAt(k, at.page, at.index);
  // next is a real record here, because the case of a single record has returned above.
  if (first == address) {
    // The entry carries its first record's key and address.
    shape_.keyImage(k, page(next / P) + next % P + 2, &scratch_);
    // Values that compare equal may still differ in bytes, so the key is copied anew from the
    // record that is now first; the lint compares the two byte for byte.
    std::memcpy(e + 4, scratch_.data(), k.keyLength);
    fmt::putHs32(e + 4 + k.keyLength, next);
  }
  if (last == address) fmt::putHs32(e + 8 + k.keyLength, previous);
}

// Adds one record to a key's index. A linked key whose value is present joins that value's chain,
// and otherwise a new entry goes in where descend ended. For a linked key the slot must be written
// already, since its pointer pair is filled in here.
void Upkeep::insertKey(const KeyShape& k, const std::vector<uint8_t>& key, uint32_t address) {
  bool found = descend(k, key, address);
  ++rendering_.indexes[k.number].indexed;
  std::vector<uint8_t> entry(k.entryLength, 0);
  if (k.linked) {
    const uint32_t P = shape_.pageSize;
    touch(address / P);
    uint8_t* own = pairAt(k, address);
    if (found) {
      // Into the value's chain, in slot order.
      const Place at = path_.back();
      touch(at.page);
      uint8_t* e = entryAt(k, at.page, at.index);
      uint32_t first = fmt::getHs32(e + 4 + k.keyLength);
      // The new record becomes the first of its value, so the entry takes over its key bytes and
      // address. The last address stays as it was.
      if (address < first) {
        fmt::putHs32(own, kNone);
        fmt::putHs32(own + 4, first);
        touch(first / P);
        fmt::putHs32(pairAt(k, first), address);
        std::memcpy(e + 4, key.data(), k.keyLength);
        fmt::putHs32(e + 4 + k.keyLength, address);
        return;
      }
      uint32_t previous = first;
      // Finds the last record of the chain that does not lie after the new one, to keep the
      // addresses rising. The time grows with the length of the chain.
      for (;;) {
        uint32_t next = fmt::getHs32(pairAt(k, previous) + 4);
        if (next == kNone || next > address) break;
        previous = next;
      }
      uint32_t next = fmt::getHs32(pairAt(k, previous) + 4);
      fmt::putHs32(own, previous);
      fmt::putHs32(own + 4, next);
      touch(previous / P);
      fmt::putHs32(pairAt(k, previous) + 4, address);
      if (next != kNone) {
        touch(next / P);
        fmt::putHs32(pairAt(k, next), address);
      } else {
        // Without a next record the new one is the last, and the entry's last address has to
        // follow.
        fmt::putHs32(entryAt(k, at.page, at.index) + 8 + k.keyLength, address);
      }
      return;
    }
    // A value's first record has no neighbours, and the new entry names it as both first and last.
    fmt::putHs32(own, kNone);
    fmt::putHs32(own + 4, kNone);
    fmt::putHs32(entry.data() + 8 + k.keyLength, address);
  } else if (found) {
    return;  // {key, address} is in the index already
  }
  // A new entry starts in a leaf and so has no child. insertEntry gives it one if it moves up.
  fmt::putPageRef(entry.data(), shape_.format, kNone);
  std::memcpy(entry.data() + 4, key.data(), k.keyLength);
  fmt::putHs32(entry.data() + 4 + k.keyLength, address);
  insertEntry(k, std::move(entry));
}

// ---- Variable pages: fragments from the header up, the table from the end, the
// entry after the last fragment marking where it ends. ----

uint16_t Upkeep::tableAt(uint32_t p, uint32_t i) {
  // The fragment count itself is a valid index and gives the end mark.
  return fmt::getU16(page(p) + fmt::fragmentTableEntry(shape_.pageSize, i));
}

void Upkeep::setTable(uint32_t p, uint32_t i, uint16_t offset) {
  fmt::putU16(page(p) + fmt::fragmentTableEntry(shape_.pageSize, i), offset);
}

// Where fragment i ends: the next fragment in use, or the end mark.
uint16_t Upkeep::fragmentEnd(uint32_t p, uint32_t i) {
  uint32_t n = fmt::getU16(page(p) + fmt::variableCountOffset(shape_.format));
  // Fragments lie one behind the other in the order of their numbers, so the next one in use
  // begins where this one ends.
  for (uint32_t j = i + 1; j < n; ++j)
    if (tableAt(p, j) != fmt::kFreeFragment) return tableAt(p, j);
  return tableAt(p, n);
}

// The bytes a new fragment can hold on page p beyond its pointer; negative: none.
int64_t Upkeep::roomOn(uint32_t p) {
  uint32_t n = fmt::getU16(page(p) + fmt::variableCountOffset(shape_.format));
  int64_t fill = tableAt(p, n);
  int64_t base = int64_t(shape_.pageSize) - fill - int64_t(shape_.pointer);
  // A free entry can be used again and the table keeps n + 1 entries, while a new one makes n + 2.
  // With a 4096-byte page, fragments up to 1000, a 6-byte pointer and n = 3, the room is 3090 - 8
  // = 3082 or 3090 - 10 = 3080.
  for (uint32_t j = 0; j < n; ++j)
    if (tableAt(p, j) == fmt::kFreeFragment) return base - 2 * int64_t(n + 1);
  if (n >= maxFragments_) return -1;
  return base - 2 * int64_t(n + 2);
}

// A fragment of `n` bytes after a none pointer, in the lowest free table entry (the
// fragments after it move up) or a new one after the last.
uint16_t Upkeep::placeFragment(uint32_t p, const uint8_t* bytes, uint32_t n) {
  touch(p);
  uint8_t* pg = page(p);
  const uint32_t count = fmt::getU16(pg + fmt::variableCountOffset(shape_.format));
  const uint32_t length = shape_.pointer + n;
  const uint32_t fill = tableAt(p, count);
  uint32_t j = 0;
  while (j < count && tableAt(p, j) != fmt::kFreeFragment) ++j;
  uint32_t at;
  if (j < count) {
    // A free entry has no offset, but its fragment belongs where the next one in use begins.
    // Everything from there up to the fill mark moves up to make room.
    at = fragmentEnd(p, j);
    std::memmove(pg + at + length, pg + at, fill - at);
    // Runs up to and including count, so that the end mark moves too.
    for (uint32_t i = j + 1; i <= count; ++i)
      if (tableAt(p, i) != fmt::kFreeFragment) setTable(p, i, uint16_t(tableAt(p, i) + length));
    setTable(p, j, uint16_t(at));
  } else {
    // The old end mark is already the offset of the new fragment; the mark itself goes one entry
    // further.
    at = fill;
    setTable(p, count + 1, uint16_t(fill + length));
    setTable(p, count, uint16_t(at));
    fmt::putU16(pg + fmt::variableCountOffset(shape_.format), uint16_t(count + 1));
  }
  // placeChain replaces this pointer once the following piece has a place.
  fmt::putFragmentPointer(pg + at, shape_.format, {});
  std::memcpy(pg + at + shape_.pointer, bytes, n);
  return uint16_t(j);
}

// Frees fragment i: the fragments after it move down, their numbers stay; free
// entries at the table's end are given back.
void Upkeep::freeFragment(uint32_t p, uint32_t i) {
  touch(p);
  uint8_t* pg = page(p);
  uint32_t count = fmt::getU16(pg + fmt::variableCountOffset(shape_.format));
  const uint32_t at = tableAt(p, i);
  const uint32_t end = fragmentEnd(p, i);
  const uint32_t fill = tableAt(p, count);
  const uint32_t length = end - at;
  std::memmove(pg + at, pg + end, fill - end);
  // The space between fragments and table has to be 0, so the bytes given up at the end are
  // cleared.
  std::memset(pg + fill - length, 0, length);
  for (uint32_t j = i + 1; j <= count; ++j)
    if (tableAt(p, j) != fmt::kFreeFragment) setTable(p, j, uint16_t(tableAt(p, j) - length));
  // The number stays taken as a free entry, because fragments behind it are known by their numbers
  // in pointers elsewhere.
  setTable(p, i, fmt::kFreeFragment);
  // Each turn moves the end mark over a free last entry and clears the mark's old place, which is
  // now free space. With fragment 0 in use and 1 and 2 free, count drops from 3 to 1 and the mark
  // ends up in entry 1.
  while (count > 0 && tableAt(p, count - 1) == fmt::kFreeFragment) {
    uint16_t mark = tableAt(p, count);
    setTable(p, count, 0);
    setTable(p, count - 1, mark);
    --count;
  }
  fmt::putU16(pg + fmt::variableCountOffset(shape_.format), uint16_t(count));
}

// First fit: each piece on the first variable page that holds the rest whole, else on
// a new page filled as far as it goes.
fmt::FragmentPointer Upkeep::placeChain(const std::vector<uint8_t>& bytes) {
  // Empty input leaves first as none and touches no page.
  fmt::FragmentPointer first, previous;
  size_t done = 0;
  while (done < bytes.size()) {
    const int64_t rest = int64_t(bytes.size() - done);
    uint32_t p = kNone;
    for (uint32_t v : rendering_.variablePages)
      if (roomOn(v) >= rest) {
        p = v;
        break;
      }
    if (p == kNone) {
      p = newPage(fmt::kKindVariable);
      // On a page without fragments entry 0 is the end mark. It has to be set before roomOn reads
      // it below.
      setTable(p, 0, uint16_t(fmt::variableHeaderBytes(shape_.format)));
      rendering_.variablePages.push_back(p);
    }
    // For 5000 bytes on a new 4096-byte page with an 18-byte header and 6-byte pointers, the room
    // is 4096 - 18 - 6 - 4 = 4068, and the remaining 932 bytes look for a page again.
    uint32_t take = uint32_t(std::min(rest, roomOn(p)));
    fmt::FragmentPointer here{p, placeFragment(p, bytes.data() + done, take)};
    if (previous.none()) {
      first = here;
    } else {
      touch(previous.page);
      fmt::putFragmentPointer(page(previous.page) + tableAt(previous.page, previous.fragment), shape_.format, here);
    }
    previous = here;
    done += take;
  }
  return first;
}

void Upkeep::freeChain(fmt::FragmentPointer chain) {
  while (!chain.none()) {
    // The pointer to the next fragment lies inside this one, so it is read before freeFragment
    // overwrites it.
    fmt::FragmentPointer next =
        fmt::getFragmentPointer(page(chain.page) + tableAt(chain.page, chain.fragment), shape_.format);
    freeFragment(chain.page, chain.fragment);
    chain = next;
  }
}

// ---- Changes ----

void Upkeep::recordChanged(uint32_t slot, const LogicalRecord* before, const LogicalRecord* after, uint16_t usage) {
  // A null before means an insert, a null after a delete, and both present an update.
  touch(0);
  const uint32_t address = shape_.address(slot);
  const uint32_t dataPage = shape_.dataPageOf(slot);
  const uint32_t slotAt = shape_.slotOffset(slot);
  const bool chained = shape_.variable || shape_.compressed;
  touch(dataPage);
  // The old chain is freed before the new one is placed, so that its room can be used again. Its
  // pointer must be read while the slot still has its old content.
  if (before && chained) {
    uint32_t pointerAt = shape_.compressed ? 0 : 2 + shape_.recordLength;
    freeChain(fmt::getFragmentPointer(page(dataPage) + slotAt + pointerAt, shape_.format));
  }
  keyMoves_.assign(shape_.keys.size(), false);
  for (size_t i = 0; i < shape_.keys.size(); ++i) {
    const KeyShape& k = shape_.keys[i];
    bool had = before && shape_.keyImage(k, before->fixed.data(), &keyBefore_);
    bool has = after && shape_.keyImage(k, after->fixed.data(), &keyAfter_);
    if (had && has && keyBefore_ == keyAfter_) continue;  // same entry, same chain
    keyMoves_[i] = true;
    // Old keys go before the slot is rewritten, because removeKey reads the chain pair out of it.
    if (had) removeKey(k, keyBefore_, address);
  }
  if (after) {
    uint16_t blanks = 0;
    fmt::FragmentPointer chain;
    if (chained) chain = placeChain(chainBytes(shape_, *after, &blanks));
    putSlot(shape_, page(dataPage) + slotAt, *after, usage, chain, blanks);
    // Only keys that moved are inserted. This waits until after putSlot, as a linked key writes
    // its pair into the slot.
    for (size_t i = 0; i < shape_.keys.size(); ++i)
      if (keyMoves_[i] && shape_.keyImage(shape_.keys[i], after->fixed.data(), &keyAfter_))
        insertKey(shape_.keys[i], keyAfter_, address);
  } else {
    // Clears the usage count along with the rest, which makes the slot a free one.
    std::memset(page(dataPage) + slotAt, 0, shape_.slotLength);
  }
  putFcrCounts(shape_, uint32_t(file_.records.size()), &rendering_);
}

// Puts every page into the next diff when encoding is switched on or off or when its key changes,
// even though the plain content stays the same. The old image is copied first, because putFcrOwner
// writes over it.
void Upkeep::ownerChanged() {
  touch(0);
  uint8_t* f = page(0);
  std::vector<uint8_t> was(f + fmt::kFcrOwnerImage, f + fmt::kFcrOwnerAccess + 1);
  bool wasEncoded = rendering_.encoded;
  putFcrOwner(shape_, file_, f);
  rendering_.encoded = file_.ownerName && (file_.ownerMode & 0x02);
  // The owner image is the key of the encoded pages.
  if ((wasEncoded || rendering_.encoded) &&
      (wasEncoded != rendering_.encoded || !std::equal(was.begin(), was.end(), f + fmt::kFcrOwnerImage)))
    allPages_ = true;
}

void Upkeep::storedDataChanged() {
  touch(0);
  // Freed first so that the new data can take the same room. An empty security record leaves a
  // none pointer.
  freeChain(rendering_.storedData);
  rendering_.storedData = file_.securityRecord.empty() ? fmt::FragmentPointer{} : placeChain(file_.securityRecord);
  putFcrCounts(shape_, uint32_t(file_.records.size()), &rendering_);
}

// Returns in ascending order the pages whose image differs from the start of the round and those
// added since, then begins a new round. A page that was changed and changed back is not listed,
// unless all pages are due.
Upkeep::Diff Upkeep::takeDiff() {
  Diff d;
  const Rendering& r = rendering_;
  if (allPages_) {
    for (uint32_t p = 0; p < r.pageCount(); ++p) d.pages.push_back(p);
  } else {
    for (const auto& [p, image] : before_)
      if (r.pages[p] != image) d.pages.push_back(p);
    for (uint32_t p = startPages_; p < r.pageCount(); ++p) d.pages.push_back(p);
    // before_ is in the order of first change, so the list needs sorting.
    std::sort(d.pages.begin(), d.pages.end());
  }
  for (const auto& [h, image] : patBefore_)
    if (r.patPages[h] != image) d.patPages.push_back(h);
  for (uint32_t h = startPats_; h < r.patPages.size(); ++h) d.patPages.push_back(h);
  std::sort(d.patPages.begin(), d.patPages.end());
  before_.clear();
  patBefore_.clear();
  allPages_ = false;
  startPages_ = r.pageCount();
  startPats_ = uint32_t(r.patPages.size());
  return d;
}

}  // namespace vcde::projector

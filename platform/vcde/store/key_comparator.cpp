/*
 * Translates one key of a FileSpec into the key library's terms and compares key images with it.
 * The constructor does all the translation, and the other methods only read the result. A caller
 * takes images with extract and passes them to order for index entries, search for lookups, or
 * collides for uniqueness.
 */
#include "platform/vcde/store/key_comparator.h"

#include "clcache/records/keyseg/collating_sequence.h"
#include "clcache/records/keyseg/compare_keys.h"
#include "clcache/records/keyseg/key_nulls.h"
#include "platform/vlcoll/named_collation.h"

namespace vcde::store {
namespace {

namespace keyseg = clcache::keyseg;

constexpr uint8_t kDatetimeType = keyseg::kTypeDatetime;
// Files before this version name their case-insensitive segments with 0x0020.
constexpr uint8_t kFirstVersionWithSequenceFlag = 0x60;

}  // namespace

KeyComparator::KeyComparator(const FileSpec& spec, uint32_t keyNumber) {
  size_t first = 0, count = 0;
  // An unknown key number leaves no segments and a key length of 0.
  if (!spec.keySegments(keyNumber, &first, &count)) return;
  std::span<const uint8_t> sequence = spec.keySequence(keyNumber);
  // This must come before the loop, which tests whether a sequence was found.
  if (sequence.size() == FileSpec::kCollatingSequenceBytes) {
    spec_.sequence = keyseg::ResolveCollatingSequence(sequence);
    spec_.named = vq::vlcoll::namedCollationOf(sequence);
  }
  for (size_t i = first; i < first + count; ++i) {
    const KeySegment& s = spec.segments[i];
    // Positions count from 1 and offsets from 0, so position 9 becomes offset 8.
    keyseg::KeySegment segment{uint16_t(s.position - 1), s.length, s.flags, s.extendedType, s.nullValue};
    if ((s.flags & kSegmentExtendedType) && s.extendedType == kDatetimeType) segment.type = keyseg::kTypeUnsignedBinary;
    if (spec.version < kFirstVersionWithSequenceFlag && (s.flags & kSegmentAlternateSequence) && !spec_.sequence) {
      // The sequence flag is removed as it is replaced, so the library is not asked for a sequence
      // that does not exist.
      segment.flags = uint16_t((segment.flags & ~kSegmentAlternateSequence) | kSegmentCaseInsensitive);
    }
    spec_.segments.push_back(segment);
    keyLength_ += s.length;
  }
}

bool KeyComparator::autoincrement() const {
  return spec_.segments.size() == 1 && spec_.segments[0].comparedType() == keyseg::kTypeAutoincrement;
}

std::vector<uint8_t> KeyComparator::extract(std::span<const uint8_t> record) const {
  std::vector<uint8_t> key;
  key.reserve(keyLength_);
  for (const keyseg::KeySegment& s : spec_.segments) {
    // Segments are joined without padding: lengths 10 and 2 give a 12-byte image. The record must
    // reach the end of the last segment.
    key.insert(key.end(), record.begin() + s.offset, record.begin() + s.offset + s.length);
  }
  return key;
}

bool KeyComparator::isNull(std::span<const uint8_t> key) const { return keyseg::KeyIsNull(key, spec_); }

int KeyComparator::order(std::span<const uint8_t> a, uint32_t slotA, std::span<const uint8_t> b,
                         uint32_t slotB) const {
  // The library's address tail follows the last segment's direction; here equal
  // values keep ascending slot order on descending keys too.
  if (int c = keyseg::CompareKeys(spec_, {a}, {b}, keyseg::kCompareNullsEqual); c != 0) return c;
  return slotA < slotB ? -1 : (slotA > slotB ? 1 : 0);
}

int KeyComparator::search(std::span<const uint8_t> a, std::span<const uint8_t> b) const {
  return keyseg::CompareKeys(spec_, {a}, {b}, keyseg::kCompareNullsEqual | keyseg::kCompareIndexSearch);
}

bool KeyComparator::collides(std::span<const uint8_t> a, std::span<const uint8_t> b) const {
  // Leaving out kCompareNullsEqual is what keeps two null values from counting as duplicates.
  return keyseg::CompareKeys(spec_, {a}, {b}, 0) == 0;
}

}  // namespace vcde::store

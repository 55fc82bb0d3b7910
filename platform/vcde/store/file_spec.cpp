/*
 * Turns create requests into FileSpec values, checks them, writes them back in create or stat
 * form, and adds or drops single keys. A create runs through parse, storedVersion and validate, in
 * that order, because validate knows only stored version bytes. Segments of all keys lie in one
 * flat vector; keyGroups finds the key boundaries from the more-segments flags, and the lookups by
 * key number rest on it. addKey and dropKey save every remaining key's sequence bytes, change the
 * segments, then let placeSequences assign the places anew. addKey does not validate, so its
 * caller has to.
 */
#include "platform/vcde/store/file_spec.h"

#include <algorithm>

#include "clcache/records/keyseg/segment_types.h"
#include "platform/vcde/store/page_file.h"
#include "platform/vcde/store/record_geometry.h"
#include "platform/vcde/wire/frame.h"
#include "platform/vlcoll/named_collation.h"

namespace vcde::store {
namespace {

using wire::getU16;
using wire::putU16;
using wire::putU32;

constexpr uint8_t kDefaultVersion = 0x60;
constexpr uint8_t kLowestVersion = 0x50;
constexpr uint8_t kHighestVersion = 0x95;
// Before it, a segment's 0x0020 without a sequence in the request asks for no case.
constexpr uint8_t kFirstVersionRequiringSequence = 0x60;
constexpr uint8_t kBinaryType = 14;  // what a stat shows for a binary segment without a type

// An index page of the cache's format: a 12-byte header and room for 8 entries of the
// key and an 8-byte address.
constexpr uint32_t kIndexPageHeader = 12;
constexpr uint32_t kEntriesPerIndexPage = 8;
constexpr uint32_t kEntryAddressBytes = 8;

// kSegmentBinary is not looked at: a 3-byte binary segment without an extended type counts as a
// string here and is not held to the integer lengths.
uint8_t segmentType(const KeySegment& s) {
  return (s.flags & kSegmentExtendedType) ? s.extendedType : kKeyTypeString;
}

// The segment checks of one key, in the create's order of statuses.
Status checkSegments(const FileSpec& spec, size_t first, size_t count, uint32_t* length, Status stage) {
  for (size_t i = first; i < first + count; ++i) {
    const KeySegment& s = spec.segments[i];
    switch (stage) {
      case kStatusKeyPosition:
        // Positions count from 1. In a 60-byte record a 6-byte segment may start at 55 (54 > 54 is
        // false) but not at 56. Position 0 needs its own test, since 0 - 1 is -1 in int arithmetic
        // and would pass the last comparison.
        if (s.position == 0 || s.length > spec.recordLength || s.position - 1 > spec.recordLength - s.length) {
          // A zero-length segment is left for the length stage, so it answers kStatusKeyLength
          // even when its position is bad too.
          if (s.length != 0) return kStatusKeyPosition;
        }
        break;
      // Only this stage adds to *length, so each key's total is summed once although validate
      // calls this function three times per key.
      case kStatusKeyLength: {
        uint8_t type = segmentType(s);
        if (s.length == 0) return kStatusKeyLength;
        bool integer = type == kKeyTypeInteger || type == kKeyTypeUnsignedBinary || type == kKeyTypeAutoincrement;
        if (integer && s.length != 1 && s.length != 2 && s.length != 4 && s.length != 8) {
          return kStatusKeyLength;
        }
        *length += s.length;
        break;
      }
      case kStatusExtendedKeyType: {
        uint8_t type = segmentType(s);
        // DATETIME orders as an 8-byte unsigned value here (KeyComparator).
        if (!clcache::keyseg::TypeIsComparable(type) && type != clcache::keyseg::kTypeDatetime)
          return kStatusExtendedKeyType;
        break;
      }
      default:
        break;
    }
  }
  return kStatusSuccess;
}

// One key's run inside the flat segment vector. The indexes go stale as soon as segments are
// inserted or erased.
struct KeyGroup {
  uint32_t number;
  size_t first;
  size_t count;
};

// The keys of `segments`, each ended by its first segment without more segments;
// false when the last one runs past the end.
bool keyGroups(const std::vector<KeySegment>& segments, std::vector<KeyGroup>* out) {
  out->clear();
  // The inner loop stops at the segment without the flag, which still belongs to the key. Flags
  // more, none, none give the groups (0, 2) and (2, 1); an empty vector gives no groups and true.
  for (size_t i = 0; i < segments.size();) {
    size_t start = i;
    while (i < segments.size() && (segments[i].flags & kSegmentMoreSegments)) ++i;
    if (i == segments.size()) return false;
    ++i;
    out->push_back(KeyGroup{segments[start].keyNumber, start, i - start});
  }
  return true;
}

// The caller must have checked that 16 bytes are there. Key number and sequence place are not read
// and stay 0, so parse or addKey has to number the segment.
KeySegment readSegment(const uint8_t* s) {
  KeySegment segment;
  segment.position = getU16(s);
  segment.length = getU16(s + 2);
  segment.flags = getU16(s + 4);
  segment.extendedType = s[10];
  segment.nullValue = s[11];
  return segment;
}

bool asksForSequence(std::span<const KeySegment> segments) {
  return std::any_of(segments.begin(), segments.end(),
                     [](const KeySegment& s) { return (s.flags & kSegmentAlternateSequence) != 0; });
}

// The 265 bytes after the segments at `offset` into `sequence`: short is
// kStatusDataBufferTooShort, but for a file before 0x60 a request that ends with its
// segments carries no sequence.
Status readSequence(std::span<const uint8_t> bytes, size_t offset, uint8_t storedVersion,
                    std::vector<uint8_t>* sequence) {
  sequence->clear();
  // Cannot wrap: both callers advance offset only past bytes they have checked.
  size_t left = bytes.size() - offset;
  // Only a request with nothing left gets this exception. With 1 to 264 bytes left, an old version
  // is refused as well.
  if (left == 0 && storedVersion < kFirstVersionRequiringSequence) return kStatusSuccess;
  if (left < FileSpec::kCollatingSequenceBytes) return kStatusDataBufferTooShort;
  sequence->assign(bytes.begin() + long(offset), bytes.begin() + long(offset + FileSpec::kCollatingSequenceBytes));
  return kStatusSuccess;
}

}  // namespace

// Works on a local spec, so *out is untouched on failure. The result is not validated, and its
// version byte is still the one given.
Status FileSpec::parse(std::span<const uint8_t> bytes, FileSpec* out) {
  if (bytes.size() < kHeaderBytes) return kStatusDataBufferTooShort;
  FileSpec spec;
  const uint8_t* p = bytes.data();
  spec.recordLength = getU16(p);
  spec.pageSize = getU16(p + 2);
  spec.keyCount = p[4];
  spec.version = p[5];
  spec.fileFlags = getU16(p + 10);
  spec.reservedDuplicatePointers = p[12];
  spec.preallocatedPages = getU16(p + 14);
  size_t offset = kHeaderBytes;
  bool wantsSequence = false;
  for (uint32_t key = 0; key < spec.keyCount; ++key) {
    for (;;) {
      if (bytes.size() - offset < kSegmentBytes) return kStatusDataBufferTooShort;
      KeySegment segment = readSegment(p + offset);
      // The create form carries no key numbers; they are counted from 0 without gaps.
      segment.keyNumber = uint8_t(key);
      offset += kSegmentBytes;
      wantsSequence |= (segment.flags & kSegmentAlternateSequence) != 0;
      spec.segments.push_back(segment);
      if (!(segment.flags & kSegmentMoreSegments)) break;
    }
  }
  if (wantsSequence) {
    // A version byte outside the range is refused later, by validate.
    uint8_t version = kFirstVersionRequiringSequence;
    // The status is dropped on purpose: on failure version keeps 0x60 and the sequence is
    // required. A given 5 becomes 0x50, so that form may end with its segments.
    storedVersion(spec.version, &version);
    if (Status s = readSequence(bytes, offset, version, &spec.collatingSequence)) return s;
  }
  *out = std::move(spec);
  return kStatusSuccess;
}

// fileVersion is compared as it is, so it must be the stored byte: 0x60, not 6. On failure
// *segments is untouched, but *sequence may already have been cleared.
Status FileSpec::parseKey(std::span<const uint8_t> bytes, uint8_t fileVersion, std::vector<KeySegment>* segments,
                          std::vector<uint8_t>* sequence) {
  std::vector<KeySegment> key;
  size_t offset = 0;
  do {
    if (bytes.size() - offset < kKeyFormSegmentBytes) return kStatusDataBufferTooShort;
    key.push_back(readSegment(bytes.data() + offset));
    offset += kKeyFormSegmentBytes;
  } while (key.back().flags & kSegmentMoreSegments);
  sequence->clear();
  if (asksForSequence(key)) {
    if (Status s = readSequence(bytes, offset, fileVersion, sequence)) return s;
  }
  *segments = std::move(key);
  return kStatusSuccess;
}

Status FileSpec::storedVersion(uint8_t given, uint8_t* out) {
  // 9 becomes 0x90 and 0x95 stays as it is; 4 becomes 0x40 and 15 becomes 0xF0, both outside the
  // range and refused.
  uint8_t version = given == 0 ? kDefaultVersion : given < 16 ? uint8_t(given * 16) : given;
  if (version < kLowestVersion || version > kHighestVersion) return kStatusPageSize;
  *out = version;
  return kStatusSuccess;
}

Status FileSpec::fromCreateForm(std::span<const uint8_t> bytes, FileSpec* out) {
  FileSpec spec;
  if (Status s = parse(bytes, &spec); s != kStatusSuccess) return s;
  if (Status s = storedVersion(spec.version, &spec.version); s != kStatusSuccess) return s;
  if (Status s = spec.validate(); s != kStatusSuccess) return s;
  *out = std::move(spec);
  return kStatusSuccess;
}

// Takes the slots' duplicate pointers from the present keys. After adds or drops these can differ
// from the keys as created, which is what the other overload is for.
Status FileSpec::validate() const { return validate(RecordGeometry::keyPointers(*this)); }

Status FileSpec::validate(uint32_t slotKeyPointers) const {
  if (pageSize < PageFile::kMinPageSize || pageSize > PageFile::kMaxPageSize || pageSize % 512 != 0 ||
      version < kLowestVersion || version > kHighestVersion) {
    return kStatusPageSize;
  }
  // The geometry is worked out only once the page size has passed and the record length is not 0.
  if (recordLength == 0 || RecordGeometry(*this, slotKeyPointers).slotsPerPage() == 0) return kStatusRecordLength;
  std::vector<KeyGroup> keys;
  // Matching counts also keep the indexes into lengths valid, as that vector is sized by keyCount.
  if (!keyGroups(segments, &keys) || keys.size() != keyCount) return kStatusNumberOfKeys;
  std::vector<uint32_t> lengths(keyCount, 0);
  // Each check runs over every key before the next: a later key's bad position
  // answers before an earlier key's bad length.
  for (Status stage : {kStatusKeyPosition, kStatusKeyLength, kStatusExtendedKeyType}) {
    for (size_t k = 0; k < keys.size(); ++k) {
      if (Status s = checkSegments(*this, keys[k].first, keys[k].count, &lengths[k], stage); s != kStatusSuccess)
        return s;
      if (stage == kStatusKeyLength && lengths[k] > kMaxKeyLength) return kStatusKeyLength;
    }
  }
  // A table, or a named sequence of one of the names the engine orders by.
  auto badSequence = [](const std::vector<uint8_t>& s) {
    // The size is tested first, so s[0] is never read from an empty vector.
    return s.size() != kCollatingSequenceBytes ||
           (s[0] != kCollatingSequenceSignature && !vq::vlcoll::isServedNamedSequence(s));
  };
  // The default may be empty, but then there may be no others, and an empty entry among the others
  // is refused. A place n stands for otherSequences[n - 1], so it may equal the size but not
  // exceed it.
  if ((!collatingSequence.empty() && badSequence(collatingSequence)) ||
      std::any_of(otherSequences.begin(), otherSequences.end(), badSequence) ||
      (collatingSequence.empty() && !otherSequences.empty()) ||
      std::any_of(segments.begin(), segments.end(),
                  [&](const KeySegment& s) { return s.collatingSequence > otherSequences.size(); })) {
    return kStatusBadCollatingSequence;
  }
  if (keyCount > kMaxKeys) return kStatusNumberOfKeys;
  for (size_t k = 0; k < keys.size(); ++k) {
    // Numbers ascend and stay below kMaxKeys, also after drops and adds.
    if (keys[k].number >= kMaxKeys || (k > 0 && keys[k].number <= keys[k - 1].number)) return kStatusNumberOfKeys;
  }
  for (uint32_t length : lengths) {
    // On a 512-byte page a 54-byte key just fits (12 + 8 * 62 = 508), while 55 bytes need 516.
    if (kIndexPageHeader + kEntriesPerIndexPage * (length + kEntryAddressBytes) > pageSize) return kStatusNumberOfKeys;
  }
  return kStatusSuccess;
}

// The buffer starts zeroed, so bytes not written here stay 0. The other sequences are left out;
// statForm appends them.
std::vector<uint8_t> FileSpec::serialise() const {
  std::vector<uint8_t> out(kHeaderBytes + kSegmentBytes * segments.size() + collatingSequence.size(), 0);
  uint8_t* p = out.data();
  putU16(p, recordLength);
  putU16(p + 2, pageSize);
  p[4] = keyCount;
  p[5] = version;
  putU16(p + 10, fileFlags);
  p[12] = reservedDuplicatePointers;
  putU16(p + 14, preallocatedPages);
  uint8_t* s = p + kHeaderBytes;
  for (const KeySegment& segment : segments) {
    putU16(s, segment.position);
    putU16(s + 2, segment.length);
    putU16(s + 4, segment.flags);
    s[10] = segment.extendedType;
    s[11] = segment.nullValue;
    s += kSegmentBytes;
  }
  std::copy(collatingSequence.begin(), collatingSequence.end(), s);
  return out;
}

std::vector<uint8_t> FileSpec::statForm(bool withVersion) const {
  std::vector<uint8_t> out = serialise();
  uint8_t* p = out.data();
  p[5] = withVersion ? version : 0;
  putU32(p + 6, recordCount);
  uint8_t* s = p + kHeaderBytes;
  for (const KeySegment& segment : segments) {
    // The flag is added in the output only. The tests below read segment.flags, which still tells
    // whether the segment was created with an extended type.
    putU16(s + 4, uint16_t(segment.flags | kSegmentExtendedType));
    putU32(s + 6, segment.keysInIndex);
    if (!(segment.flags & kSegmentExtendedType)) s[10] = (segment.flags & kSegmentBinary) ? kBinaryType : 0;
    // A null value is reported only for a segment with one of the null flags; otherwise a stored
    // blank shows as 0.
    if (!(segment.flags & (kSegmentNullKey | kSegmentAnySegmentNull))) s[11] = 0;
    s[14] = segment.keyNumber;
    s[15] = keySequence(segment.keyNumber).empty() ? 0 : segment.collatingSequence;
    s += kSegmentBytes;
  }
  // Inserting may move the buffer, so p and s must not be used from here on.
  for (const std::vector<uint8_t>& sequence : otherSequences) out.insert(out.end(), sequence.begin(), sequence.end());
  return out;
}

std::vector<uint32_t> FileSpec::keyNumbers() const {
  std::vector<KeyGroup> keys;
  keyGroups(segments, &keys);
  std::vector<uint32_t> numbers;
  for (const KeyGroup& key : keys) numbers.push_back(key.number);
  return numbers;
}

// On false, *first and *count are left as they were.
bool FileSpec::keySegments(uint32_t keyNumber, size_t* first, size_t* count) const {
  std::vector<KeyGroup> keys;
  keyGroups(segments, &keys);
  for (const KeyGroup& key : keys) {
    if (key.number != keyNumber) continue;
    *first = key.first;
    *count = key.count;
    return true;
  }
  return false;
}

// Returns a view into this spec's own vectors, which a later addKey or dropKey may invalidate.
std::span<const uint8_t> FileSpec::keySequence(uint32_t keyNumber) const {
  size_t first = 0, count = 0;
  if (collatingSequence.empty() || !keySegments(keyNumber, &first, &count) ||
      !asksForSequence(std::span(segments).subspan(first, count))) {
    return {};
  }
  // The first segment can speak for the whole key, because placeSequences gives all segments of a
  // key the same place.
  uint8_t place = segments[first].collatingSequence;
  if (place == 0) return collatingSequence;
  return place <= otherSequences.size() ? std::span<const uint8_t>(otherSequences[place - 1]) : std::span<const uint8_t>();
}

Status FileSpec::addKey(uint8_t keyNumber, std::vector<KeySegment> key, std::span<const uint8_t> sequence) {
  size_t first = 0, count = 0;
  if (keyNumber >= kMaxKeys || keySegments(keyNumber, &first, &count) || key.empty()) return kStatusInvalidKeyNumber;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> sequences;
  // These have to be copies: placeSequences clears otherSequences, which the spans may point into,
  // before it reads the pairs.
  for (uint32_t number : keyNumbers()) {
    std::span<const uint8_t> bytes = keySequence(number);
    sequences.emplace_back(number, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  }
  bool wanted = asksForSequence(key) && !sequence.empty();
  if (wanted && collatingSequence.empty()) collatingSequence.assign(sequence.begin(), sequence.end());
  for (KeySegment& s : key) s.keyNumber = keyNumber;
  // Inserting before the first higher number keeps the segments ascending: key 3 goes between keys
  // 1 and 5, and a new highest key goes to the end.
  auto at = std::find_if(segments.begin(), segments.end(), [&](const KeySegment& s) { return s.keyNumber > keyNumber; });
  segments.insert(at, key.begin(), key.end());
  ++keyCount;
  sequences.emplace_back(keyNumber, wanted ? std::vector<uint8_t>(sequence.begin(), sequence.end()) : std::vector<uint8_t>());
  placeSequences(sequences);
  return kStatusSuccess;
}

// The default sequence stays even when the dropped key was its last user.
bool FileSpec::dropKey(uint32_t keyNumber) {
  size_t first = 0, count = 0;
  if (!keySegments(keyNumber, &first, &count)) return false;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> sequences;
  for (uint32_t number : keyNumbers()) {
    if (number == keyNumber) continue;
    std::span<const uint8_t> bytes = keySequence(number);
    sequences.emplace_back(number, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  }
  segments.erase(segments.begin() + long(first), segments.begin() + long(first + count));
  --keyCount;
  placeSequences(sequences);
  return true;
}

void FileSpec::placeSequences(const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& sequences) {
  otherSequences.clear();
  for (KeySegment& s : segments) {
    // The lookup result is used unchecked, so the pairs must include the number of every key still
    // in segments.
    auto it = std::find_if(sequences.begin(), sequences.end(), [&](const auto& k) { return k.first == s.keyNumber; });
    const std::vector<uint8_t>& bytes = it->second;
    if (bytes.empty() || bytes == collatingSequence) {
      s.collatingSequence = 0;
      continue;
    }
    auto other = std::find(otherSequences.begin(), otherSequences.end(), bytes);
    // insert may reallocate, so its returned iterator replaces the old one before the place is
    // computed. With default D and keys ordering by D, A, B, A, the places are 0, 1, 2, 1.
    if (other == otherSequences.end()) other = otherSequences.insert(other, bytes);
    s.collatingSequence = uint8_t(other - otherSequences.begin() + 1);
  }
}

uint32_t FileSpec::keyLength(uint32_t keyNumber) const {
  size_t first = 0, count = 0;
  if (!keySegments(keyNumber, &first, &count)) return 0;
  uint32_t length = 0;
  for (size_t i = first; i < first + count; ++i) length += segments[i].length;
  return length;
}

bool FileSpec::keyAllowsDuplicates(uint32_t keyNumber) const {
  size_t first = 0, count = 0;
  // Only the key's first segment decides. It is read after the lookup succeeded, so a missing key
  // gives false.
  return keySegments(keyNumber, &first, &count) && (segments[first].flags & kSegmentDuplicates);
}

}  // namespace vcde::store

#include "platform/vcde/store/file_spec.h"

#include <algorithm>

#include "clcache/records/keyseg/segment_types.h"
#include "platform/vcde/store/page_file.h"
#include "platform/vcde/store/record_geometry.h"
#include "platform/vcde/wire/frame.h"

namespace vcde::store {
namespace {

using wire::getU16;
using wire::putU16;
using wire::putU32;

constexpr uint8_t kDefaultVersion = 0x60;
constexpr uint8_t kLowestVersion = 0x50;
constexpr uint8_t kHighestVersion = 0x95;
constexpr uint8_t kBinaryType = 14;  // what a stat shows for a binary segment without a type

// An index page of the cache's format: a 12-byte header and room for 8 entries of the
// key and an 8-byte address.
constexpr uint32_t kIndexPageHeader = 12;
constexpr uint32_t kEntriesPerIndexPage = 8;
constexpr uint32_t kEntryAddressBytes = 8;

uint8_t segmentType(const KeySegment& s) {
  return (s.flags & kSegmentExtendedType) ? s.extendedType : kKeyTypeString;
}

// The segment checks of one key, in the create's order of statuses.
Status checkSegments(const FileSpec& spec, size_t first, size_t count, uint32_t* length, Status stage) {
  for (size_t i = first; i < first + count; ++i) {
    const KeySegment& s = spec.segments[i];
    switch (stage) {
      case kStatusKeyPosition:
        if (s.position == 0 || s.length > spec.recordLength || s.position - 1 > spec.recordLength - s.length) {
          if (s.length != 0) return kStatusKeyPosition;
        }
        break;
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

}  // namespace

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
      const uint8_t* s = p + offset;
      KeySegment segment;
      segment.position = getU16(s);
      segment.length = getU16(s + 2);
      segment.flags = getU16(s + 4);
      segment.extendedType = s[10];
      segment.nullValue = s[11];
      segment.keyNumber = uint8_t(key);
      offset += kSegmentBytes;
      wantsSequence |= (segment.flags & kSegmentAlternateSequence) != 0;
      spec.segments.push_back(segment);
      if (!(segment.flags & kSegmentMoreSegments)) break;
    }
  }
  if (wantsSequence) {
    if (bytes.size() - offset < kCollatingSequenceBytes) return kStatusDataBufferTooShort;
    spec.collatingSequence.assign(p + offset, p + offset + kCollatingSequenceBytes);
  }
  *out = std::move(spec);
  return kStatusSuccess;
}

Status FileSpec::storedVersion(uint8_t given, uint8_t* out) {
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

Status FileSpec::validate() const {
  if (pageSize < PageFile::kMinPageSize || pageSize > PageFile::kMaxPageSize || pageSize % 512 != 0 ||
      version < kLowestVersion || version > kHighestVersion) {
    return kStatusPageSize;
  }
  if (recordLength == 0 || RecordGeometry(*this).slotsPerPage() == 0) return kStatusRecordLength;
  std::vector<uint32_t> lengths(keyCount, 0);
  // Each check runs over every key before the next: a later key's bad position
  // answers before an earlier key's bad length.
  for (Status stage : {kStatusKeyPosition, kStatusKeyLength, kStatusExtendedKeyType}) {
    for (uint32_t key = 0; key < keyCount; ++key) {
      size_t first = 0, count = 0;
      if (!keySegments(key, &first, &count)) return kStatusNumberOfKeys;
      if (Status s = checkSegments(*this, first, count, &lengths[key], stage); s != kStatusSuccess) return s;
      if (stage == kStatusKeyLength && lengths[key] > kMaxKeyLength) return kStatusKeyLength;
    }
  }
  if (!collatingSequence.empty() && collatingSequence[0] != kCollatingSequenceSignature) {
    return kStatusBadCollatingSequence;
  }
  if (keyCount > kMaxKeys) return kStatusNumberOfKeys;
  for (uint32_t length : lengths) {
    if (kIndexPageHeader + kEntriesPerIndexPage * (length + kEntryAddressBytes) > pageSize) return kStatusNumberOfKeys;
  }
  return kStatusSuccess;
}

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
    putU16(s + 4, uint16_t(segment.flags | kSegmentExtendedType));
    putU32(s + 6, segment.keysInIndex);
    if (!(segment.flags & kSegmentExtendedType)) s[10] = (segment.flags & kSegmentBinary) ? kBinaryType : 0;
    if (!(segment.flags & (kSegmentNullKey | kSegmentAnySegmentNull))) s[11] = 0;
    s[14] = segment.keyNumber;
    // The one sequence a file has is its default: no segment names another.
    s[15] = 0;
    s += kSegmentBytes;
  }
  return out;
}

bool FileSpec::keySegments(uint32_t keyNumber, size_t* first, size_t* count) const {
  if (keyNumber >= keyCount) return false;
  size_t i = 0;
  for (uint32_t key = 0;; ++key) {
    size_t start = i;
    while (i < segments.size() && (segments[i].flags & kSegmentMoreSegments)) ++i;
    if (i == segments.size()) return false;  // the key's last segment is missing
    ++i;
    if (key == keyNumber) {
      *first = start;
      *count = i - start;
      return true;
    }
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
  return keySegments(keyNumber, &first, &count) && (segments[first].flags & kSegmentDuplicates);
}

}  // namespace vcde::store

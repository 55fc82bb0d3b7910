#include "platform/vcde/store/file_spec.h"

#include "platform/vcde/store/page_file.h"
#include "platform/vcde/store/record_store.h"
#include "platform/vcde/wire/frame.h"

namespace vcde::store {
namespace {

using wire::getU16;
using wire::getU32;
using wire::putU16;
using wire::putU32;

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

Status FileSpec::validate() const {
  if (pageSize < PageFile::kMinPageSize || pageSize > PageFile::kMaxPageSize ||
      pageSize % 512 != 0) {
    return kStatusPageSize;
  }
  // A record page must hold at least one slot.
  if (recordLength == 0 ||
      RecordStore::kSerialBytes + recordLength > pageSize - PageFile::kPagePayload) {
    return kStatusRecordLength;
  }
  // The header page holds the whole specification, so its size bounds the keys.
  if (RecordStore::kSpecOffset + serialisedSize() > pageSize) return kStatusNumberOfKeys;
  for (uint32_t key = 0; key < keyCount; ++key) {
    size_t first = 0, count = 0;
    if (!keySegments(key, &first, &count)) return kStatusNumberOfKeys;
    uint32_t length = 0;
    for (size_t i = first; i < first + count; ++i) {
      const KeySegment& s = segments[i];
      if (s.position == 0 || s.length > recordLength || s.position - 1 > recordLength - s.length) {
        return s.length == 0 ? kStatusKeyLength : kStatusKeyPosition;
      }
      if (s.length == 0) return kStatusKeyLength;
      uint8_t type = (s.flags & kSegmentExtendedType) ? s.extendedType : kKeyTypeString;
      if (type == kKeyTypeInteger || type == kKeyTypeUnsignedBinary) {
        if (s.length != 1 && s.length != 2 && s.length != 4 && s.length != 8)
          return kStatusKeyLength;
      } else if (type != kKeyTypeString) {
        return kStatusExtendedKeyType;
      }
      length += s.length;
    }
    if (length > kMaxKeyLength) return kStatusKeyLength;
  }
  return kStatusSuccess;
}

size_t FileSpec::serialisedSize() const {
  return kHeaderBytes + kSegmentBytes * segments.size() + collatingSequence.size();
}

std::vector<uint8_t> FileSpec::serialise() const {
  std::vector<uint8_t> out(serialisedSize(), 0);
  uint8_t* p = out.data();
  putU16(p, recordLength);
  putU16(p + 2, pageSize);
  p[4] = keyCount;
  p[5] = version;
  putU32(p + 6, recordCount);
  putU16(p + 10, fileFlags);
  p[12] = reservedDuplicatePointers;
  putU16(p + 14, preallocatedPages);
  uint8_t* s = p + kHeaderBytes;
  for (const KeySegment& segment : segments) {
    putU16(s, segment.position);
    putU16(s + 2, segment.length);
    putU16(s + 4, segment.flags);
    putU32(s + 6, segment.keysInIndex);
    s[10] = segment.extendedType;
    s[11] = segment.nullValue;
    s[14] = segment.keyNumber;
    s[15] = segment.collatingSequence;
    s += kSegmentBytes;
  }
  std::copy(collatingSequence.begin(), collatingSequence.end(), s);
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

/*
 * Turns a FileHeader into one run of bytes and back: fixed fields, collating sequences, keys with
 * their segments, owner and security record. The parts that vary in number or length have a count
 * or length before them, so decode can walk the bytes once, in the order encode writes them. It
 * accepts only bytes that encode would produce itself, and reports everything else as
 * kStatusIoError with the output untouched. A change of layout therefore has to be made in both
 * functions alike.
 */
#include "platform/vcde/store/file_header.h"

#include <algorithm>

#include "platform/vcde/wire/frame.h"

namespace vcde::store {

namespace {

constexpr uint8_t kFormat = 2;
// Cannot clash with a real index: the number of sequences is stored in one byte, so the highest
// index is 254.
constexpr uint8_t kNoSequence = 0xFF;
// Three two-byte fields (position, length, flags) and two single bytes (extended type, null
// value).
constexpr size_t kStoredSegmentBytes = 8;

// Reads fields off the front of a byte span; once a read runs past the end every
// later one fails too, so a caller checks ok() once at the end.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  // take() has already moved on, so the byte lies just behind at_. The 0 of a failed read looks
  // like a stored 0 until atEnd() is asked.
  uint8_t u8() { return take(1) ? bytes_[at_ - 1] : 0; }
  uint16_t u16() { return take(2) ? wire::getU16(bytes_.data() + at_ - 2) : 0; }
  // An empty result means failure only when n is not zero; reading 0 bytes succeeds and is empty
  // too.
  std::span<const uint8_t> bytes(size_t n) { return take(n) ? bytes_.subspan(at_ - n, n) : std::span<const uint8_t>(); }
  bool atEnd() const { return ok_ && at_ == bytes_.size(); }

 private:
  bool take(size_t n) {
    // at_ never passes the size, so the subtraction cannot wrap around.
    if (!ok_ || bytes_.size() - at_ < n) return ok_ = false;
    at_ += n;
    return true;
  }
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
  bool ok_ = true;
};

}  // namespace

std::vector<uint8_t> FileHeader::encode() const {
  std::vector<uint8_t> out;
  out.push_back(kFormat);
  wire::appendU16(out, spec.recordLength);
  wire::appendU16(out, spec.pageSize);
  out.push_back(spec.version);
  wire::appendU16(out, spec.fileFlags);
  out.push_back(spec.reservedDuplicatePointers);
  wire::appendU16(out, spec.preallocatedPages);
  out.push_back(slotKeyPointers);
  // The default sequence counts as index 0 and the others follow from 1, so a default and two
  // others are stored as 3.
  out.push_back(uint8_t(spec.collatingSequence.empty() ? 0 : 1 + spec.otherSequences.size()));
  wire::appendBytes(out, spec.collatingSequence.data(), spec.collatingSequence.size());
  for (const std::vector<uint8_t>& sequence : spec.otherSequences) {
    wire::appendBytes(out, sequence.data(), sequence.size());
  }
  out.push_back(spec.keyCount);
  for (uint32_t key : spec.keyNumbers()) {
    size_t first = 0, count = 0;
    spec.keySegments(key, &first, &count);
    out.push_back(uint8_t(key));
    // The index is stored once for the key, taken from its first segment.
    out.push_back(spec.keySequence(key).empty() ? kNoSequence : spec.segments[first].collatingSequence);
    out.push_back(uint8_t(count));
    for (size_t i = first; i < first + count; ++i) {
      const KeySegment& s = spec.segments[i];
      wire::appendU16(out, s.position);
      wire::appendU16(out, s.length);
      wire::appendU16(out, s.flags);
      out.push_back(s.extendedType);
      out.push_back(s.nullValue);
    }
  }
  out.push_back(ownerName ? 1 : 0);
  out.push_back(ownerMode);
  // The name's bytes are written even without an owner, as zeros, so this part has the same length
  // either way.
  OwnerName name{};
  if (ownerName) name = *ownerName;
  wire::appendBytes(out, name.data(), name.size());
  wire::appendU16(out, uint16_t(securityRecord.size()));
  wire::appendBytes(out, securityRecord.data(), securityRecord.size());
  return out;
}

Status FileHeader::decode(std::span<const uint8_t> bytes, FileHeader* out) {
  Reader in(bytes);
  FileHeader header;
  FileSpec& spec = header.spec;
  if (in.u8() != kFormat) return kStatusIoError;
  spec.recordLength = in.u16();
  spec.pageSize = in.u16();
  spec.version = in.u8();
  spec.fileFlags = in.u16();
  spec.reservedDuplicatePointers = in.u8();
  spec.preallocatedPages = in.u16();
  header.slotKeyPointers = in.u8();
  uint8_t sequences = in.u8();
  for (uint8_t i = 0; i < sequences; ++i) {
    std::span<const uint8_t> sequence = in.bytes(FileSpec::kCollatingSequenceBytes);
    if (sequence.empty()) return kStatusIoError;
    if (i == 0) {
      spec.collatingSequence.assign(sequence.begin(), sequence.end());
    } else {
      spec.otherSequences.emplace_back(sequence.begin(), sequence.end());
    }
  }
  spec.keyCount = in.u8();
  for (uint32_t k = 0; k < spec.keyCount; ++k) {
    uint8_t key = in.u8();
    uint8_t place = in.u8();  // the re-encoding below checks it against the segments
    if (place != kNoSequence && place >= sequences) return kStatusIoError;
    uint8_t count = in.u8();
    // A count read past the end is 0 as well, so cut-off bytes end the loop here.
    if (count == 0) return kStatusIoError;
    for (uint8_t i = 0; i < count; ++i) {
      std::span<const uint8_t> s = in.bytes(kStoredSegmentBytes);
      if (s.empty()) return kStatusIoError;
      KeySegment segment;
      segment.position = wire::getU16(s.data());
      segment.length = wire::getU16(s.data() + 2);
      segment.flags = wire::getU16(s.data() + 4);
      segment.extendedType = s[6];
      segment.nullValue = s[7];
      segment.keyNumber = key;
      // The 0 of a key without a sequence is also the index of the default one, so this field
      // alone does not tell them apart.
      segment.collatingSequence = place == kNoSequence ? 0 : place;
      // Only the last segment of a key ends it.
      if (bool(segment.flags & kSegmentMoreSegments) != (i + 1 < count)) return kStatusIoError;
      spec.segments.push_back(segment);
    }
  }
  uint8_t owned = in.u8();
  header.ownerMode = in.u8();
  std::span<const uint8_t> name = in.bytes(kOwnerNameBytes);
  if (owned > 1) return kStatusIoError;
  // The size is checked because the span is empty when the bytes ran out; atEnd() then refuses the
  // header below.
  if (owned && name.size() == kOwnerNameBytes) {
    header.ownerName.emplace();
    std::copy(name.begin(), name.end(), header.ownerName->begin());
  }
  uint16_t securityLength = in.u16();
  if (securityLength > kMaxSecurityRecord) return kStatusIoError;
  std::span<const uint8_t> security = in.bytes(securityLength);
  header.securityRecord.assign(security.begin(), security.end());
  if (!in.atEnd() || spec.validate(header.slotKeyPointers) != kStatusSuccess) return kStatusIoError;
  // A key's sequence index that does not say what its segments do, or another
  // sequence out of key order, is not what encode writes.
  std::vector<uint8_t> again = header.encode();
  // This form of std::equal compares the lengths too. It also catches, for example, a name that is
  // not all zeros behind an owner flag of 0, since encode writes zeros there.
  if (!std::equal(again.begin(), again.end(), bytes.begin(), bytes.end())) return kStatusIoError;
  *out = std::move(header);
  return kStatusSuccess;
}

}  // namespace vcde::store

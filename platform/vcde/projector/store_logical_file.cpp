/*
 * Turns a store's file header and records into the LogicalFile the projector renders.
 * readStoreFile walks the records first, copying each under its slot, then passes the header the
 * walk returns to applyStoreHeader, which leaves the records alone.
 */
#include "platform/vcde/projector/store_logical_file.h"

#include <algorithm>

namespace vcde::projector {
namespace {

std::optional<SequenceRecord> sequenceOf(const std::vector<uint8_t>& bytes) {
  if (bytes.size() != std::tuple_size_v<SequenceRecord>) return std::nullopt;
  SequenceRecord s;
  std::copy(bytes.begin(), bytes.end(), s.begin());
  return s;
}

}  // namespace

void applyStoreHeader(const store::FileHeader& header, uint32_t slotLength, LogicalFile* out) {
  const store::FileSpec& spec = header.spec;
  out->versionByte = spec.version;
  out->pageSize = spec.pageSize;
  out->recordLength = spec.recordLength;
  out->fileFlags = spec.fileFlags;
  // The pairs the slot was made with stay when keys are added or dropped.
  uint32_t pointer = spec.version >= 0x80 ? 6 : 4;
  uint32_t unpaired = 2 + spec.recordLength;
  if (spec.fileFlags & store::kFileVariableRecords)
    unpaired += pointer + ((spec.fileFlags & store::kFileBlankTruncation) ? 2 : 0);
  // Pairs are 8 bytes each: at version 0x70, record length 8 and variable records take 2 + 8 + 4 =
  // 14, so a slot of 30 holds 2 pairs. The comparison comes first because the unsigned difference
  // would wrap.
  out->pointerPairs = (spec.fileFlags & store::kFileCompressed) || slotLength < unpaired
                          ? 0
                          : uint8_t((slotLength - unpaired) / 8);
  out->defaultSequence = sequenceOf(spec.collatingSequence);
  out->keys.clear();
  for (const store::KeySegment& s : spec.segments) {
    // Segments of one key have to be adjacent in the spec; a change of number starts a new key.
    if (out->keys.empty() || out->keys.back().number != s.keyNumber) {
      LogicalKey key;
      key.number = s.keyNumber;
      out->keys.push_back(std::move(key));
    }
    LogicalKey& key = out->keys.back();
    key.segments.push_back({s.position, s.length, s.flags, s.extendedType, s.nullValue});
    if ((s.flags & store::kSegmentAlternateSequence) && !key.sequence) {
      // 0 means the file's default sequence and n the nth of otherSequences; a larger n leaves the
      // key without one. The key's first segment to yield a sequence decides.
      if (s.collatingSequence == 0)
        key.sequence = out->defaultSequence;
      else if (s.collatingSequence <= spec.otherSequences.size())
        key.sequence = sequenceOf(spec.otherSequences[s.collatingSequence - 1]);
    }
  }
  std::stable_sort(out->keys.begin(), out->keys.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
  out->ownerName = header.ownerName;
  out->ownerMode = header.ownerMode;
  out->securityRecord = header.securityRecord;
}

LogicalFile readStoreFile(const store::RecordFile::RecordWalk& walk, uint32_t slotLength) {
  LogicalFile out;
  store::FileHeader header = walk([&](uint32_t slot, const store::RecordFileObserver::Image& image) {
    out.records[slot] = {image.fixed, image.variable};
  });
  applyStoreHeader(header, slotLength, &out);
  return out;
}

LogicalFile readStoreFile(const store::RecordFile& file) {
  return readStoreFile([&](const store::RecordFile::RecordVisitor& visit) { return file.visitRecords(visit); },
                       file.geometry().slotLength());
}

}  // namespace vcde::projector

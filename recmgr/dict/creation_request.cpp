/*
 * Turns a dictionary file's definition into the engine's creation request by walking its key
 * segments once, writing each one and counting the keys on the way.
 */
#include "recmgr/dict/creation_request.h"

#include <cstring>

namespace {

constexpr size_t kSegmentsAt = 16;
constexpr size_t kSegmentSize = 16;

// Stores the low byte first whatever the host's byte order: 512 becomes 00 02.
void put16(uint8_t* at, uint16_t value) {
  at[0] = uint8_t(value);
  at[1] = uint8_t(value >> 8);
}

}  // namespace

void RecmgrBuildCreationRequest(const DictionaryFileDefinition& definition, uint16_t pageSize, uint8_t version,
                                uint8_t (&request)[kCreationRequestSize]) {
  std::memset(request, 0, sizeof request);
  put16(request, definition.recordLength);
  put16(request + 2, pageSize);
  request[5] = version;
  put16(request + 10, definition.fileFlags);
  uint8_t keys = 0;
  size_t n = 0;
  for (const DictionaryKeySegment* key = definition.keys; key->field != kDictionaryListEnd; ++key, ++n) {
    // Only a key's last segment lacks this flag, so this counts keys and not segments.
    if ((key->flags & kKeySegmentFollows) == 0) ++keys;
    uint8_t* segment = request + kSegmentsAt + kSegmentSize * n;
    // Skips rather than stops, so keys past the 28 segments that fit are still counted.
    if (segment + kSegmentSize > request + sizeof request) continue;
    const DictionaryFieldDescriptor& field = definition.descriptors[key->field];
    // Positions count from 1, offsets from 0.
    put16(segment, uint16_t(field.offset + 1));
    put16(segment + 2, field.size);
    // The engine takes a one-byte unsigned segment only as a plain one.
    const bool plainByte = field.type == kDictionaryTypeUnsigned && field.size == 1;
    put16(segment + 4, plainByte ? key->flags : uint16_t(key->flags | kKeyExtendedType));
    segment[10] = plainByte ? 0 : field.type;
  }
  request[4] = keys;
}

/*
 * Checks the chunk descriptors in a request's data buffer and turns them into reads, writes and
 * truncations on the cursor's file. Both entry points refuse old file versions first, then the
 * descriptor, and only then call the file. A read finds its record by the position in the
 * descriptor, while a write works on the cursor's current record and refreshes its stamp
 * afterwards.
 */
#include "platform/vcde/server/chunk_operations.h"

#include <algorithm>
#include <span>

#include "platform/vcde/server/cursor_operations.h"
#include "platform/vcde/store/record_geometry.h"
#include "platform/vcde/store/store_status.h"
#include "platform/vcde/wire/frame.h"

namespace vcde::server {

namespace {

constexpr uint32_t kChunkInline = 0x80000000;
constexpr uint32_t kTruncate = 0x80000004;
constexpr uint8_t kFirstVersionWithChunks = 0x60;
constexpr size_t kReadDescriptor = 20;
constexpr size_t kWriteDescriptor = 16;
constexpr size_t kTruncateDescriptor = 8;

std::span<const uint8_t> dataIn(const EngineRequest& request) {
  // The declared length is cut to the bytes really held, so the size checks below hold for the
  // buffer too.
  return {request.data.data(), std::min<size_t>(request.dataLength, request.data.size())};
}

}  // namespace

uint16_t readChunk(EngineRequest& request, Cursor& cursor) {
  if (cursor.file().version() < kFirstVersionWithChunks) return store::kStatusNotForThisVersion;
  std::span<const uint8_t> in = dataIn(request);
  if (in.size() < kReadDescriptor || wire::getU32(in.data() + 4) != kChunkInline || wire::getU32(in.data() + 8) != 1) {
    return store::kStatusBadDescriptor;
  }
  // Offset and length are copied out before the read because the answer overwrites the descriptor
  // in the same buffer.
  uint32_t offset = wire::getU32(in.data() + 12);
  uint32_t length = wire::getU32(in.data() + 16);
  store::RecordAddress slot = 0;
  if (!cursor.file().geometry().slotOf(in.first<4>(), &slot)) return store::kStatusInvalidRecordAddress;
  std::span<uint8_t> out(request.data.data(), std::min<size_t>(length, request.dataBufferSize));
  uint32_t copied = 0;
  uint16_t status = cursor.file().readChunk(slot, offset, out, &copied);
  // An offset beyond the record leaves copied at 0, which becomes the data length; other failures
  // leave the data length untouched.
  if (status == store::kStatusSuccess || status == store::kStatusBeyondTheRecord) request.dataLength = copied;
  return status;
}

uint16_t writeChunk(EngineRequest& request, Cursor& cursor) {
  if (cursor.file().version() < kFirstVersionWithChunks) return store::kStatusNotForThisVersion;
  std::span<const uint8_t> in = dataIn(request);
  // Eight bytes are enough to tell the two forms apart; the longer write form is checked again in
  // its own branch.
  if (in.size() < kTruncateDescriptor) return store::kStatusBadDescriptor;
  uint32_t subfunction = wire::getU32(in.data());
  if (subfunction != kChunkInline && subfunction != kTruncate) return store::kStatusBadDescriptor;
  if (!cursor.onRecord) return store::kStatusInvalidPositioning;
  // Every negative key number is passed on as the one value kNoKey.
  int32_t key = cursor.position.keyNumber < 0 ? kNoKey : cursor.position.keyNumber;
  store::RecordPosition written;
  uint16_t status = 0;
  if (subfunction == kTruncate) {
    status = cursor.file().truncateChunk(cursor.position, wire::getU32(in.data() + 4), key, &written, cursor.guard);
  } else {
    if (in.size() < kWriteDescriptor || wire::getU32(in.data() + 4) != 1) return store::kStatusBadDescriptor;
    uint32_t offset = wire::getU32(in.data() + 8);
    uint32_t length = wire::getU32(in.data() + 12);
    // The size is at least 16 here, so the subtraction cannot wrap. A 20-byte buffer leaves 4
    // bytes: length 4 passes, 5 is refused, and bytes beyond the length are ignored.
    if (in.size() - kWriteDescriptor < length) return store::kStatusBadDescriptor;
    status = cursor.file().writeChunk(cursor.position, offset, in.subspan(kWriteDescriptor, length), key, &written,
                                       cursor.guard);
  }
  if (status != store::kStatusSuccess) return status;
  // The cursor stays where it stood; its own write does not make its record stale.
  if (written.serial != 0) cursor.position.stamp = written.stamp;
  request.dataLength = 0;
  return store::kStatusSuccess;
}

}  // namespace vcde::server

/*
 * Turns chunk requests that carry a caller's address into inline ones and cuts them down to the
 * bytes their descriptor covers. shapeChunkRequest recognises them by operation and key number,
 * then hands reads to shapeRead and writes to shapeWrite. The returned ChunkShape keeps what the
 * reply step needs: the destination of a read, or the data length to give back after a write.
 */
#include "platform/vcde/client/chunk_requests.h"

#include <algorithm>
#include <cstring>

#include "platform/vcde/wire/frame.h"

namespace vcde::client {

namespace {

constexpr uint32_t kGetDirect = 23;
constexpr uint32_t kUpdateChunk = 53;
constexpr int8_t kChunkKey = -2;
constexpr uint32_t kInline = 0x80000000;
constexpr uint32_t kByReference = 0x80000001;
constexpr uint32_t kTruncate = 0x80000004;
constexpr size_t kReadDescriptor = 20;       // without the reference
constexpr size_t kReadByReference = 28;
constexpr size_t kWriteDescriptor = 16;      // without the reference
constexpr size_t kWriteByReference = 24;
constexpr size_t kTruncateDescriptor = 8;
// The most a reply may carry; a larger chunk comes back short, which callers expect.
constexpr uint32_t kLargestPiece = 131072;

// Reads 8 bytes at offset without a check; both callers test the data size first.
void* addressAt(const std::vector<uint8_t>& data, size_t offset) {
  uintptr_t address = uintptr_t(wire::getU64(data.data() + offset));
  return reinterpret_cast<void*>(address);
}

void shapeRead(wire::RecordRequest& request, ChunkShape& shape) {
  std::vector<uint8_t>& data = request.data;
  // Too short to be a descriptor: sent unchanged.
  if (data.size() < kReadDescriptor) return;
  if (wire::getU32(data.data() + 4) == kByReference && data.size() >= kReadByReference) {
    shape.destination = static_cast<uint8_t*>(addressAt(data, kReadDescriptor));
    wire::putU32(data.data() + 4, kInline);
    // The room asked for becomes the descriptor's length, capped: 100 stays 100, 200000 becomes
    // 131072.
    request.dataBufferSize = std::min(wire::getU32(data.data() + 16), kLargestPiece);
  }
  // Drops the padding, and with it the 8 address bytes at offset 20, which were read above.
  data.resize(kReadDescriptor);
}

void shapeWrite(wire::RecordRequest& request) {
  std::vector<uint8_t>& data = request.data;
  if (data.size() < kTruncateDescriptor) return;
  uint32_t subfunction = wire::getU32(data.data());
  if (subfunction == kTruncate) {
    data.resize(kTruncateDescriptor);
  } else if (subfunction == kInline && data.size() >= kWriteDescriptor) {
    // Padding after the chunk is cut: 100 bytes declared at offset 12 leave 116, even if 1608 came
    // in. A length beyond the data keeps just what is there.
    data.resize(std::min<size_t>(data.size(), kWriteDescriptor + wire::getU32(data.data() + 12)));
  } else if (subfunction == kByReference && data.size() >= kWriteByReference) {
    uint32_t length = wire::getU32(data.data() + 12);
    // Must be read before the resize below, which cuts the address off.
    const uint8_t* source = static_cast<const uint8_t*>(addressAt(data, kWriteDescriptor));
    wire::putU32(data.data(), kInline);
    data.resize(kWriteDescriptor);
    if (source) data.insert(data.end(), source, source + length);
  }
}

}  // namespace

ChunkShape shapeChunkRequest(const RecordCall& call, wire::RecordRequest& request) {
  ChunkShape shape;
  uint32_t op = call.op % 100;
  // The key number is compared as a signed byte, so 254 matches -2.
  if (int8_t(call.keyNo) != kChunkKey || (op != kGetDirect && op != kUpdateChunk)) return shape;
  shape.chunk = true;
  if (op == kGetDirect) {
    shapeRead(request, shape);
  } else {
    // Set only when the caller gave a length pointer, because answerCaller writes through it
    // without another test.
    shape.restoreDataLength = call.dataLen != nullptr;
    shape.dataLengthSent = call.dataLen ? *call.dataLen : 0;
    shapeWrite(request);
  }
  return shape;
}

}  // namespace vcde::client

/*
 * Packs a record request into one frame and unpacks it again. encode() writes the header and the
 * numeric fields as a run of 32-bit words, then the position block, client record, data and key;
 * decode() reads them back at fixed offsets and refuses a frame whose size differs from what its
 * lengths announce.
 */
#include "platform/vcde/wire/record_request.h"

#include <algorithm>

namespace vcde::wire {

namespace {

// A key length of 300 with a buffer of 255 means 255 key bytes in the frame.
size_t keyBytesSent(uint32_t keyLength, uint32_t keyBufferSize) { return std::min(keyLength, keyBufferSize); }

}  // namespace

size_t RecordRequest::encodedSize() const {
  return kRequestHeaderSize + kRecordRequestFixedSize + data.size() + key.size();
}

std::vector<uint8_t> RecordRequest::encode() const {
  std::vector<uint8_t> out(encodedSize());
  uint8_t* p = out.data();
  // The order here is the frame layout: the first three words are the header that decode() skips,
  // and the other six match its offsets 0 to 20.
  const uint32_t words[] = {kRequestMagic,    uint32_t(out.size()), uint32_t(FrameKind::kRecord), op,
                            uint32_t(keyNumber), uint32_t(data.size()), dataBufferSize,            keyLength,
                            keyBufferSize};
  for (uint32_t w : words) {
    putU32(p, w);
    p += 4;
  }
  p = std::copy(positionBlock.begin(), positionBlock.end(), p);
  p = std::copy(clientRecord.begin(), clientRecord.end(), p);
  p = std::copy(data.begin(), data.end(), p);
  std::copy(key.begin(), key.end(), p);
  return out;
}

bool RecordRequest::decode(std::span<const uint8_t> frame, RecordRequest* out) {
  if (frame.size() < kRequestHeaderSize + kRecordRequestFixedSize) return false;
  const uint8_t* p = frame.data() + kRequestHeaderSize;
  RecordRequest r;
  r.op = getU32(p);
  r.keyNumber = getI32(p + 4);
  uint32_t dataLength = getU32(p + 8);
  r.dataBufferSize = getU32(p + 12);
  r.keyLength = getU32(p + 16);
  r.keyBufferSize = getU32(p + 20);
  size_t keyBytes = keyBytesSent(r.keyLength, r.keyBufferSize);
  // The size test at the top keeps this subtraction from wrapping below zero.
  size_t rest = frame.size() - kRequestHeaderSize - kRecordRequestFixedSize;
  // Compared piecewise so that announced lengths near 2^32 cannot wrap a sum.
  if (dataLength > rest || keyBytes != rest - dataLength) return false;
  p += 24;
  std::copy(p, p + kPositionBlockSize, r.positionBlock.begin());
  p += kPositionBlockSize;
  std::copy(p, p + kClientRecordSize, r.clientRecord.begin());
  p += kClientRecordSize;
  r.data.assign(p, p + dataLength);
  r.key.assign(p + dataLength, p + dataLength + keyBytes);
  *out = std::move(r);
  return true;
}

}  // namespace vcde::wire

/*
 * Turns a record reply into one frame and back. encode() lays out magic, total size, status, data
 * length, key length, position block, transaction word, data and key; decode() reads the same
 * order. It fills a local reply first, so *out stays untouched when a frame is refused.
 */
#include "platform/vcde/wire/record_reply.h"

#include <algorithm>

namespace vcde::wire {

std::vector<uint8_t> RecordReply::encode() const {
  std::vector<uint8_t> out(kReplyHeaderSize + kRecordReplyFixedSize + data.size() + key.size());
  uint8_t* p = out.data();
  putU32(p, kReplyMagic);
  putU32(p + 4, uint32_t(out.size()));
  putU32(p + 8, status);  // u16 status, u16 0
  putU32(p + 12, uint32_t(data.size()));
  putU32(p + 16, keyLength);
  p = std::copy(positionBlock.begin(), positionBlock.end(), p + 20);
  putU32(p, transactionWord);
  p = std::copy(data.begin(), data.end(), p + 4);
  std::copy(key.begin(), key.end(), p);
  return out;
}

bool RecordReply::decode(std::span<const uint8_t> frame, RecordReply* out) {
  if (frame.size() < kReplyHeaderSize + kRecordReplyFixedSize) return false;
  if (getU32(frame.data()) != kReplyMagic || getU32(frame.data() + 4) != frame.size()) return false;
  RecordReply r;
  r.status = getU16(frame.data() + 8);
  const uint8_t* p = frame.data() + kReplyHeaderSize;
  uint32_t dataLength = getU32(p);
  r.keyLength = getU32(p + 4);
  size_t rest = frame.size() - kReplyHeaderSize - kRecordReplyFixedSize;
  if (dataLength > rest) return false;
  p += 8;
  std::copy(p, p + kPositionBlockSize, r.positionBlock.begin());
  p += kPositionBlockSize;
  r.transactionWord = getU32(p);
  p += 4;
  r.data.assign(p, p + dataLength);
  // The key takes whatever follows the data, and keyLength is not compared with it: with 10 bytes
  // left and a data length of 6, the key gets 4.
  r.key.assign(p + dataLength, frame.data() + frame.size());
  *out = std::move(r);
  return true;
}

}  // namespace vcde::wire

#include "platform/vcde/hook/request_block_adaptor.h"

#include <algorithm>
#include <cstring>

namespace vcde::hook {

// The engine's position blocks are copied whole to and from the blocks' 128 bytes.
static_assert(std::tuple_size_v<decltype(server::EngineRequest::positionBlock)> == kPositionBlockSize);

EngineRequestBlock blockFor(server::EngineRequest& request, server::Session* session) {
  EngineRequestBlock b{};
  b.tag = kRequestBlockTag;
  b.op = request.op;
  b.posBlock = request.positionBlock.data();
  b.data = request.data.data();
  b.dataLen = &request.dataLength;
  // The buffer itself is never smaller than the data the client sent, so a callback
  // that reads the data length's worth stays inside it.
  b.dataBufSize = request.dataBufferSize;
  b.keyBufSize = request.keyBufferSize;
  b.key = request.key.data();
  b.keyLen = &request.keyLength;
  b.keyNumber = request.keyNumber;
  b.client = session;
  return b;
}

server::EngineRequest requestFrom(const EngineRequestBlock& block, const server::Session& session) {
  // A block may sit at any address: its fields are read by value, never bound to a
  // reference.
  uint8_t* const pos = block.posBlock;
  uint8_t* const data = block.data;
  uint32_t* const dataLen = block.dataLen;
  const uint32_t dataBufSize = block.dataBufSize;
  uint8_t* const key = block.key;
  uint32_t* const keyLen = block.keyLen;
  const uint32_t keyBufSize = block.keyBufSize;

  server::EngineRequest r;
  r.op = block.op;
  r.keyNumber = int8_t(uint8_t(block.keyNumber));  // as the record manager's byte, like a frame's
  if (pos) std::memcpy(r.positionBlock.data(), pos, r.positionBlock.size());
  std::copy(session.identity().begin(), session.identity().end(), r.clientRecord.begin() + 16);

  r.dataBufferSize = data ? std::min(dataBufSize, server::EngineRequest::kMaxDataBuffer) : 0;
  r.data.resize(r.dataBufferSize);
  r.dataLength = std::min(dataLen ? *dataLen : 0, r.dataBufferSize);
  if (r.dataLength > 0) std::memcpy(r.data.data(), data, r.dataLength);

  r.keyBufferSize = key ? std::min(keyBufSize, server::EngineRequest::kMaxKeyBuffer) : 0;
  r.key.resize(server::EngineRequest::kMaxKeyBuffer);
  r.keyLength = key && keyLen ? *keyLen : 0;
  uint32_t keyBytes = std::min(r.keyLength, r.keyBufferSize);
  if (keyBytes > 0) std::memcpy(r.key.data(), key, keyBytes);
  return r;
}

void answerBlock(const server::EngineRequest& request, EngineRequestBlock& block) {
  uint8_t* const pos = block.posBlock;
  uint8_t* const data = block.data;
  uint32_t* const dataLen = block.dataLen;
  uint8_t* const key = block.key;
  uint32_t* const keyLen = block.keyLen;
  if (pos) std::memcpy(pos, request.positionBlock.data(), request.positionBlock.size());
  uint32_t dataBytes = uint32_t(std::min<size_t>(request.dataLength, request.data.size()));
  if (data && dataBytes > 0) std::memcpy(data, request.data.data(), dataBytes);
  if (dataLen) *dataLen = data ? dataBytes : 0;
  uint32_t keyBytes = std::min({request.keyLength, request.keyBufferSize, uint32_t(request.key.size())});
  if (key && keyBytes > 0) std::memcpy(key, request.key.data(), keyBytes);
  if (keyLen) *keyLen = request.keyLength;
}

}  // namespace vcde::hook

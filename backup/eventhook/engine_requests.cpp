// The seven requests the handler sends to the engine: two in the name of the client
// whose request is being handled, the name query on a copy of an intercepted open, and
// four as the handler's own client.
#include <algorithm>
#include <cstring>
#include <string>

#include "backup/eventhook/engine_services.h"
#include "platform/vcde/owner_name_scramble.h"
#include "platform/win32/process.h"

using vcde::hook::EngineRequestBlock;
using vcde::hook::kPositionBlockSize;

namespace {

constexpr uint32_t kOpOpen = 0;
constexpr uint32_t kOpClose = 1;
constexpr uint32_t kOpFileQuery = 14;
constexpr uint32_t kOpContinuousOperation = 42;
constexpr uint32_t kOpExtendedStatus = 65;
constexpr int32_t kKeyStartForFiles = 4;
constexpr int32_t kKeyEndForFiles = 6;
constexpr int32_t kKeyOwnerName = -126;

constexpr uint8_t kExtendedStatusTag[4] = {'E', 'x', 'S', 't'};
constexpr size_t kStatusBufferSize = 20;
constexpr size_t kStatusFlagOffset = 16;
constexpr uint8_t kStatusFlagBit = 0x08;
// The scrambled name's bytes 0-8, then the file's version byte, which the credential
// carries as zero.
constexpr size_t kTokenVersionOffset = vcde::kOwnerNameAreaBytes;

void putWord(uint8_t* at, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) at[i] = uint8_t(value >> (8 * i));
}
uint32_t getWord(const uint8_t* at) {
  return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// Every thread writes the same value, so the fill needs no lock.
void fillOwnClientId() {
  if (g_ownClientIdFilled != 0) return;
  const uint32_t pid = GetCurrentProcessId();
  g_ownClientId[10] = uint8_t(pid);
  g_ownClientId[11] = uint8_t(pid >> 8);
  g_ownClientIdFilled = 1;
}

// Build on the handler's own client, execute, release; the first nonzero status.
int32_t runOwnRequest(uint32_t op, uint8_t* posBlock, uint8_t* data, uint32_t dataLen, uint8_t* key,
                      uint32_t keyLen, int32_t keyNumber) {
  fillOwnClientId();
  EngineRequestBlock block;
  std::memset(&block, 0, sizeof block);
  uint32_t dataLenWord = dataLen;
  uint32_t keyLenWord = keyLen;
  const int32_t built = g_engineBuildRequest(&block, op, posBlock, data, &dataLenWord, dataLen, key,
                                             key ? &keyLenWord : nullptr, keyLen, keyNumber, g_ownClientId);
  if (built != 0) return built;
  const int32_t status = g_engineExecuteRequest(&block);
  g_engineReleaseRequest(&block);
  return status;
}

// Continuous operation for the list in `data`, in the name of `copy`'s client.
int32_t runContinuousOperation(EngineRequestBlock* copy, int32_t keyNumber, uint8_t* data, uint32_t dataLen) {
  uint8_t posBlock[kPositionBlockSize];
  std::memcpy(posBlock, copy->posBlock, kPositionBlockSize);
  uint32_t dataLenWord = dataLen;
  const int32_t built = g_engineBuildClientRequest(copy, kOpContinuousOperation, posBlock, data, &dataLenWord,
                                                   dataLen, nullptr, nullptr, 0, keyNumber, g_contextClientId);
  if (built != 0) return built;
  const int32_t status = g_engineExecuteRequest(copy);
  g_engineReleaseRequest(copy);
  // The engine's answer ends at its data length; a client library's copy of it may
  // carry no zero there, so the rest of the list sent would read as part of it.
  if (status != 0 && dataLenWord < dataLen) data[dataLenWord] = 0;
  return status;
}

}  // namespace

int32_t startContinuousOperation(EngineRequestBlock* copy, uint8_t* data, uint32_t dataLen) {
  return runContinuousOperation(copy, kKeyStartForFiles, data, dataLen);
}

int32_t endContinuousOperation(EngineRequestBlock* copy, uint8_t* data, uint32_t dataLen) {
  return runContinuousOperation(copy, kKeyEndForFiles, data, dataLen);
}

int32_t getOpenedFileName(const EngineRequestBlock* request, char* dest, size_t destSize) {
  uint8_t posBlock[kPositionBlockSize];
  std::memcpy(posBlock, request->posBlock, kPositionBlockSize);
  EngineRequestBlock copy;
  std::memcpy(&copy, request, sizeof copy);

  uint8_t reply[kNameQueryBufferSize] = {};
  std::memcpy(reply, kExtendedStatusTag, sizeof kExtendedStatusTag);
  putWord(reply + 4, 1);
  putWord(reply + 12, 1);
  uint32_t dataLen = kNameQueryBufferSize;
  copy.op = kOpExtendedStatus;
  copy.posBlock = posBlock;
  copy.data = reply;
  copy.dataLen = &dataLen;
  copy.dataBufSize = kNameQueryBufferSize;
  copy.keyNumber = 0;

  const int32_t status = g_engineExecuteRequest(&copy);
  if (status != 0) return status;
  if (getWord(reply + 4) != 1 || getWord(reply + 8) == 0) return -1;
  // The engine need not end the name with a zero: read no further than its answer
  // and the buffer.
  const size_t answered = std::min<size_t>(dataLen, kNameQueryBufferSize);
  if (answered <= kNameQueryNameOffset || destSize == 0) return -1;
  const char* name = reinterpret_cast<const char*>(reply + kNameQueryNameOffset);
  const size_t room = answered - kNameQueryNameOffset;
  const size_t length = std::min(::strnlen(name, room), destSize - 1);
  std::memcpy(dest, name, length);
  dest[length] = '\0';
  return 0;
}

int32_t queryExtendedStatusFlag(uint8_t* posBlock, int32_t* status) {
  uint8_t buffer[kStatusBufferSize] = {};
  std::memcpy(buffer, kExtendedStatusTag, sizeof kExtendedStatusTag);
  putWord(buffer + 4, 4);
  *status = runOwnRequest(kOpExtendedStatus, posBlock, buffer, kStatusBufferSize, nullptr, 0, 0);
  return *status == 0 && (buffer[kStatusFlagOffset] & kStatusFlagBit) != 0 ? 1 : 0;
}

int32_t closeFile(uint8_t* posBlock) { return runOwnRequest(kOpClose, posBlock, nullptr, 0, nullptr, 0, 0); }

int32_t getFileAccessToken(const char* fileName, uint8_t* buffer, uint32_t bufferLen) {
  std::memset(buffer, 0, bufferLen);
  uint8_t posBlock[kPositionBlockSize] = {};
  // The engine answers into the key buffer too, so it gets a copy of the name.
  std::string key(fileName, std::strlen(fileName) + 1);
  // Released like every other built request, so a build may hold engine resources.
  const int32_t status = runOwnRequest(kOpFileQuery, posBlock, buffer, bufferLen,
                                       reinterpret_cast<uint8_t*>(key.data()), uint32_t(key.size()), kKeyOwnerName);
  if (status != 0 || bufferLen < kAccessTokenSize) return status;
  vcde::unscrambleOwnerName(buffer);
  buffer[kTokenVersionOffset] = 0;
  return 0;
}

int32_t openFile(uint8_t* posBlock, const char* fileName, uint32_t nameLen) {
  uint8_t credential[kAccessTokenSize];
  const bool withCredential = getFileAccessToken(fileName, credential, kAccessTokenSize) == 0;
  // Without a credential the file is opened without owner data and the engine decides.
  std::string key(fileName, nameLen);
  return runOwnRequest(kOpOpen, posBlock, withCredential ? credential : nullptr,
                       withCredential ? kAccessTokenSize : 0, reinterpret_cast<uint8_t*>(key.data()), nameLen, 0);
}

/*
 * Copies each request before answering it, because the answer overwrites the same buffers and
 * lengths. The recorded pointers still refer to the caller's memory, while the byte copies stay
 * valid after the call.
 */
#include "recmgr/testing/recording_record_call.h"

#include <algorithm>
#include <cstring>

namespace recmgr::testing {

uint16_t RecordingRecordCall::call(uint32_t operation, void* positionBlock, void* dataBuffer, uint32_t* dataLength,
                                   uint32_t dataBufferSize, void* keyBuffer, uint32_t* keyLength,
                                   uint32_t keyBufferSize, int32_t keyNumber, void* clientRecord) {
  RecordedRequest r;
  r.operation = operation;
  r.positionBlock = positionBlock;
  r.dataBuffer = dataBuffer;
  r.dataLength = dataLength ? *dataLength : 0;
  r.dataBufferSize = dataBufferSize;
  r.keyBuffer = keyBuffer;
  r.keyLength = keyLength ? *keyLength : 0;
  r.keyBufferSize = keyBufferSize;
  r.keyNumber = keyNumber;
  r.clientRecord = clientRecord;
  auto* data = static_cast<const uint8_t*>(dataBuffer);
  // The smaller of the two bounds keeps the read inside the buffer when the stated length is
  // larger.
  if (data) r.data.assign(data, data + std::min(r.dataLength, dataBufferSize));
  auto* key = static_cast<const uint8_t*>(keyBuffer);
  if (key) r.key.assign(key, key + std::min(r.keyLength, keyBufferSize));
  auto* client = static_cast<const uint8_t*>(clientRecord);
  // A client record that is given must have at least 32 readable bytes.
  if (client) r.client.assign(client, client + 32);
  requests_.push_back(std::move(r));

  if (script_.empty()) return 0;
  // Answered in place: moving the optional vectors out trips GCC's maybe-uninitialized
  // check under ThreadSanitizer.
  const ScriptedAnswer& a = script_.front();
  // A twin never writes past what the caller declared.
  if (a.data && !a.data->empty() && dataBuffer) std::memcpy(dataBuffer, a.data->data(), std::min<size_t>(a.data->size(), dataBufferSize));
  // The length out is not cut to the buffer: 10 scripted bytes for a buffer of 4 copy 4 and report
  // 10.
  if (dataLength && (a.dataLength || a.data)) *dataLength = a.dataLength ? *a.dataLength : uint32_t(a.data->size());
  if (a.key && !a.key->empty() && keyBuffer) std::memcpy(keyBuffer, a.key->data(), std::min<size_t>(a.key->size(), keyBufferSize));
  if (keyLength && (a.keyLength || a.key)) *keyLength = a.keyLength ? *a.keyLength : uint32_t(a.key->size());
  // Copied out first, since pop_front destroys the answer that the reference points to.
  uint16_t status = a.status;
  script_.pop_front();
  return status;
}

}  // namespace recmgr::testing

// RecordingRecordCall: a twin of the engine for the record-manager file's tests. It
// keeps the ten arguments and the bytes of every request (data and key as sent, up to
// their lengths in) and answers from a script: each request takes the next scripted
// answer (status, data bytes and length out, key bytes and length out), or status 0
// with the buffers untouched once the script is used up.
//
// Used by one thread at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "recmgr/record_call.h"

namespace recmgr::testing {

struct RecordedRequest {
  uint32_t operation = 0;
  void* positionBlock = nullptr;
  void* dataBuffer = nullptr;
  uint32_t dataLength = 0;
  uint32_t dataBufferSize = 0;
  void* keyBuffer = nullptr;
  uint32_t keyLength = 0;
  uint32_t keyBufferSize = 0;
  int32_t keyNumber = 0;
  void* clientRecord = nullptr;
  std::vector<uint8_t> data;    // dataLength bytes of the data buffer, as sent
  std::vector<uint8_t> key;     // keyLength bytes of the key buffer (at most its size), as sent
  std::vector<uint8_t> client;  // the 32 bytes of the client record
};

struct ScriptedAnswer {
  uint16_t status = 0;
  std::optional<std::vector<uint8_t>> data = std::nullopt;  // written at the data buffer's start
  std::optional<uint32_t> dataLength = std::nullopt;        // else data's size when data is given
  std::optional<std::vector<uint8_t>> key = std::nullopt;   // written at the key buffer's start
  std::optional<uint32_t> keyLength = std::nullopt;
};

class RecordingRecordCall final : public RecordCall {
 public:
  uint16_t call(uint32_t operation, void* positionBlock, void* dataBuffer, uint32_t* dataLength,
                uint32_t dataBufferSize, void* keyBuffer, uint32_t* keyLength, uint32_t keyBufferSize,
                int32_t keyNumber, void* clientRecord) override;

  void answer(ScriptedAnswer a) { script_.push_back(std::move(a)); }
  void answerStatus(uint16_t status) { script_.push_back({status}); }

  const std::vector<RecordedRequest>& requests() const { return requests_; }
  const RecordedRequest& last() const { return requests_.back(); }
  void clear() {
    requests_.clear();
    script_.clear();
  }

 private:
  std::vector<RecordedRequest> requests_;
  std::deque<ScriptedAnswer> script_;
};

}  // namespace recmgr::testing

// EngineFile: vcdectl's handle on one record file, through the client interface's
// vcdeID (so the tool exercises the library that the product loads).
//
// Owns a position block and a client record whose identity is vcdectl's own; every
// call answers the engine status. Not thread-safe (one command uses it); calls block
// until the engine answers.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vcde::ctl {

class EngineFile {
 public:
  EngineFile();
  ~EngineFile();
  EngineFile(const EngineFile&) = delete;
  EngineFile& operator=(const EngineFile&) = delete;

  // Creates the file (key 255: an existing file answers 59) with one key of
  // `keyLength` bytes at the record's start, no duplicates.
  static uint16_t create(const std::string& path, uint16_t recordLength, uint16_t keyLength);
  // Creates the file (key 255) from a create form as the engine takes it.
  static uint16_t create(const std::string& path, std::span<const uint8_t> spec);
  // Ends vcdectl's session in the engine (op 25): its cursors close, and once the
  // process has no other session the client library drops its connections.
  static uint16_t stop();

  uint16_t open(const std::string& path);
  uint16_t close();
  // The record length of the open file, from its stat.
  uint16_t recordLength(uint16_t* length);
  // The data buffer that a get needs on the open file: the record length, or the
  // largest data length for a file of variable-length records.
  uint16_t readBufferSize(uint32_t* size);
  uint16_t insert(std::span<const uint8_t> record);
  uint16_t update(std::span<const uint8_t> record);
  // Get first / get next on key 0 into `record` (its size is the buffer).
  uint16_t first(std::vector<uint8_t>& record);
  uint16_t next(std::vector<uint8_t>& record);
  // The key that the last call answered (a get's record key).
  std::span<const uint8_t> key() const { return {key_.data(), std::min<size_t>(keyLength_, key_.size())}; }
  // The data length that the last call answered (a get's record length).
  uint32_t dataLength() const { return dataLength_; }

 private:
  uint16_t call(uint32_t op, void* data, uint32_t* dataLength, uint32_t dataBufferSize, int32_t keyNumber);
  // The open file's stat form.
  uint16_t stat(std::vector<uint8_t>& spec);

  std::array<uint8_t, 128> position_{};
  std::array<uint8_t, 32> client_{};
  std::array<uint8_t, 255> key_{};
  uint32_t keyLength_ = 0;  // of key_, as the last call answered
  uint32_t dataLength_ = 0;
  bool open_ = false;
};

}  // namespace vcde::ctl

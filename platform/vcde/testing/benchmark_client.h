// One client of one side of an engine-against-peer benchmark, on the socket that side's
// server listens on; its stop (25) makes the library drop its connections, so that the
// other side's client reaches the other socket.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/vcde/client/vcif_api.h"

namespace vcde::testing {

class BenchmarkClient {
 public:
  static constexpr uint32_t kKeyBuffer = 255;

  BenchmarkClient(const std::string& socket, uint8_t tag) {
    const char* saved = std::getenv("VCDE_SOCKET");
    saved_ = saved ? saved : "";
    ::setenv("VCDE_SOCKET", socket.c_str(), 1);
    record_[31] = tag;
  }
  ~BenchmarkClient() {
    vcdeID(25, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, record_.data());
    ::setenv("VCDE_SOCKET", saved_.c_str(), 1);
  }
  BenchmarkClient(const BenchmarkClient&) = delete;
  BenchmarkClient& operator=(const BenchmarkClient&) = delete;

  // Creates `name` from the create form and opens it on this client's cursor.
  uint16_t createAndOpen(const char* name, const std::vector<uint8_t>& form) {
    std::vector<uint8_t> data(form);
    uint32_t dataLength = uint32_t(data.size()), keyLength = nameKey(name);
    // The peer empties its value table on a create; its keyed table it keeps.
    uint16_t created = call(14, data.data(), &dataLength, dataLength, &keyLength, 0);
    if (created != 0 && created != 1) return created;
    dataLength = 0;
    keyLength = nameKey(name);
    return call(0, nullptr, &dataLength, 0, &keyLength, 0);
  }
  uint16_t call(uint32_t op, void* data, uint32_t* dataLength, uint32_t dataBufferSize, uint32_t* keyLength,
                int32_t keyNumber) {
    return vcdeID(op, position_.data(), data, dataLength, dataBufferSize, key_.data(), keyLength, kKeyBuffer,
                  keyNumber, record_.data());
  }
  // A begin, end or abort of all levels.
  uint16_t transaction(uint32_t op) {
    uint32_t dataLength = 0, keyLength = 4;
    std::array<uint8_t, 4> id{};
    return vcdeID(op, nullptr, nullptr, &dataLength, 0, id.data(), &keyLength, kKeyBuffer, 0, record_.data());
  }

 private:
  uint32_t nameKey(const char* name) {
    key_.fill(0);
    std::memcpy(key_.data(), name, std::strlen(name) + 1);
    return uint32_t(std::strlen(name) + 1);
  }

  std::string saved_;
  std::array<uint8_t, 128> position_{};
  std::array<uint8_t, 32> record_{};
  std::array<uint8_t, kKeyBuffer> key_{};
};

}  // namespace vcde::testing

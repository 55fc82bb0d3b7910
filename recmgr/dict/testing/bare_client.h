// A second client of the engine for the dictionary's tests: one position block, a key
// buffer and a client record of its own, reaching the engine through bare vcdeID,
// never through the code under test. It opens a file with the owner name the file
// requires, as any client can.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "recmgr/client_identifier.h"

namespace recmgr::testing {

using Row = std::vector<uint8_t>;

enum : uint32_t {
  kBareOpen = 0, kBareClose = 1, kBareInsert = 2, kBareUpdate = 3, kBareDelete = 4, kBareGetEqual = 5,
  kBareGetNext = 6, kBareGetFirst = 12, kBareCreate = 14, kBareStat = 15, kBareSetOwner = 29, kBareClearOwner = 30,
};

struct BareClient {
  std::array<uint8_t, 128> position{};
  std::array<uint8_t, 255> key{};
  CClientIdentifier id{4};

  BareClient() = default;
  BareClient(const BareClient&) = delete;
  BareClient& operator=(const BareClient&) = delete;
  ~BareClient();

  // One request with a text key (empty: none).
  uint16_t call(uint32_t op, void* data, uint32_t* length, uint32_t room, const std::string& keyText,
                int32_t keyNumber);
  // One request with a key of raw bytes.
  uint16_t callKey(uint32_t op, void* data, uint32_t* length, uint32_t room, const Row& keyBytes, int32_t keyNumber);
  // The query answer's area (11 bytes) of the file at `path`.
  Row query(const std::string& path, uint16_t* status);
  // Opens with the file's own owner name.
  uint16_t open(const std::string& path);
  void close();
  // Every row in key 0 order, each as long as the engine answered.
  std::vector<Row> rows();
};

// The rows of the file at `path` in key 0 order; empty when it cannot be opened.
std::vector<Row> RawRows(const std::string& path);

}  // namespace recmgr::testing

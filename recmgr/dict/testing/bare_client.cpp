/*
 * Talks to the engine through bare vcdeID calls and reads whole files back for the tests. call and
 * callKey differ in how they fill the shared key buffer; both pass the one position block, so a
 * client works on one file at a time and row requests need a successful open first. open runs
 * query beforehand to learn the owner name it must present, and RawRows chains open, rows and
 * close.
 */
#include "recmgr/dict/testing/bare_client.h"

#include <algorithm>
#include <cstring>

#include "platform/vcde/client/vcif_api.h"
#include "platform/vcde/owner_name_scramble.h"

namespace recmgr::testing {

namespace {

constexpr int32_t kKeyQuery = -126;
constexpr uint32_t kRowRoom = 4096;

}  // namespace

BareClient::~BareClient() { vcdeID(25, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, id.record()); }

uint16_t BareClient::call(uint32_t op, void* data, uint32_t* length, uint32_t room, const std::string& keyText,
                          int32_t keyNumber) {
  key.fill(0);
  // Copies at most 254 bytes, so the zero fill above still ends the text.
  std::memcpy(key.data(), keyText.data(), std::min(keyText.size(), key.size() - 1));
  // The length counts the terminating zero: a three-letter text gives 4, an empty one gives 0.
  uint32_t keyLength = keyText.empty() ? 0 : uint32_t(keyText.size() + 1);
  return vcdeID(op, position.data(), data, length, room, key.data(), &keyLength, 255, keyNumber, id.record());
}

uint16_t BareClient::callKey(uint32_t op, void* data, uint32_t* length, uint32_t room, const Row& keyBytes,
                             int32_t keyNumber) {
  key.fill(0);
  if (!keyBytes.empty()) std::memcpy(key.data(), keyBytes.data(), std::min(keyBytes.size(), key.size()));
  uint32_t keyLength = uint32_t(keyBytes.size());
  return vcdeID(op, position.data(), data, length, room, key.data(), &keyLength, 255, keyNumber, id.record());
}

Row BareClient::query(const std::string& path, uint16_t* status) {
  Row area(11, 0xFF);
  uint32_t length = uint32_t(area.size());
  *status = call(kBareCreate, area.data(), &length, length, path, kKeyQuery);
  return area;
}

uint16_t BareClient::open(const std::string& path) {
  uint16_t status = 0;
  Row area = query(path, &status);
  if (status != 0) return status;
  vcde::unscrambleOwnerName(area.data());
  // The name is eight bytes, blank padded. If stripping leaves nothing, the open below passes a
  // null data pointer and length 0 instead of a name.
  std::string owner(reinterpret_cast<const char*>(area.data()), 8);
  while (!owner.empty() && owner.back() == ' ') owner.pop_back();
  std::array<char, 9> data{};
  std::memcpy(data.data(), owner.data(), owner.size());
  uint32_t length = owner.empty() ? 0 : uint32_t(owner.size() + 1);
  return call(kBareOpen, owner.empty() ? nullptr : data.data(), &length, length, path, 0);
}

void BareClient::close() {
  uint32_t length = 0;
  call(kBareClose, nullptr, &length, 0, "", 0);
}

std::vector<Row> BareClient::rows() {
  std::vector<Row> out;
  Row row(kRowRoom);
  uint32_t length = kRowRoom;
  for (uint16_t s = call(kBareGetFirst, row.data(), &length, kRowRoom, "", 0); s == 0;
       s = call(kBareGetNext, row.data(), &length, kRowRoom, "", 0)) {
    out.emplace_back(row.begin(), row.begin() + length);
    // The engine has put the last row's length here, so the full room must be restored before the
    // next get.
    length = kRowRoom;
  }
  return out;
}

std::vector<Row> RawRows(const std::string& path) {
  BareClient bare;
  if (bare.open(path) != 0) return {};
  std::vector<Row> out = bare.rows();
  bare.close();
  return out;
}

}  // namespace recmgr::testing

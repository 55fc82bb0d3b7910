#include "recmgr/dict/testing/dictionary_fixture.h"

#include <array>
#include <cstring>
#include <filesystem>

#include "platform/vcde/client/vcif_api.h"
#include "platform/vcde/owner_name_scramble.h"
#include "recmgr/client_identifier.h"

namespace recmgr::testing {

namespace {

constexpr uint32_t kOpOpen = 0, kOpClose = 1, kOpGetNext = 6, kOpGetFirst = 12, kOpCreate = 14, kOpStat = 15;
constexpr int32_t kKeyQuery = -126;
constexpr uint32_t kRowRoom = 4096;

// One bare cursor with its own client record.
struct Bare {
  std::array<uint8_t, 128> position{};
  std::array<uint8_t, 255> key{};
  CClientIdentifier id{4};

  uint16_t call(uint32_t op, void* data, uint32_t* length, uint32_t room, const std::string& keyText,
                int32_t keyNumber) {
    key.fill(0);
    std::memcpy(key.data(), keyText.data(), std::min(keyText.size(), key.size() - 1));
    uint32_t keyLength = keyText.empty() ? 0 : uint32_t(keyText.size() + 1);
    return vcdeID(op, position.data(), data, length, room, key.data(), &keyLength, 255, keyNumber, id.record());
  }
  ~Bare() { vcdeID(25, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, id.record()); }

  Row query(const std::string& path, uint16_t* status) {
    Row area(11, 0xFF);
    uint32_t length = uint32_t(area.size());
    *status = call(kOpCreate, area.data(), &length, length, path, kKeyQuery);
    return area;
  }
  // Opens with the file's own owner name, as any client can.
  uint16_t open(const std::string& path) {
    uint16_t status = 0;
    Row area = query(path, &status);
    if (status != 0) return status;
    vcde::unscrambleOwnerName(area.data());
    std::string owner(reinterpret_cast<const char*>(area.data()), 8);
    while (!owner.empty() && owner.back() == ' ') owner.pop_back();
    std::array<char, 9> data{};
    std::memcpy(data.data(), owner.data(), owner.size());
    uint32_t length = owner.empty() ? 0 : uint32_t(owner.size() + 1);
    return call(kOpOpen, owner.empty() ? nullptr : data.data(), &length, length, path, 0);
  }
  void close() {
    uint32_t length = 0;
    call(kOpClose, nullptr, &length, 0, "", 0);
  }
};

std::string pathOf(const std::string& file) { return "C:\\DB1\\" + file; }

}  // namespace

void DictionaryFixture::SetUp() {
  RecmgrEngineFixture::SetUp();
  setVersion(profile_);
  if (std::strcmp(profile_.second, "0.0.0") != 0) registerDbUtility();
  std::filesystem::create_directories(hostPath("C:\\DB1\\"));
}

void DictionaryFixture::withDatabase(const std::function<void()>& body) {
  onWorker([&] {
    ASSERT_EQ(CSession::Create(nullptr, nullptr, nullptr, 4, &opening_), 0);
    database_ = new CRecmgrDatabase;
    ASSERT_EQ(database_->Prepare("C:\\DB1", "", *opening_), 0);
    body();
    delete database_;
    database_ = nullptr;
    opening_->EndSession();
    opening_ = nullptr;
  });
}

std::vector<Row> DictionaryFixture::rows(const std::string& file) {
  std::vector<Row> out;
  Bare bare;
  if (bare.open(pathOf(file)) != 0) return out;
  Row row(kRowRoom);
  uint32_t length = kRowRoom;
  for (uint16_t s = bare.call(kOpGetFirst, row.data(), &length, kRowRoom, "", 0); s == 0;
       s = bare.call(kOpGetNext, row.data(), &length, kRowRoom, "", 0)) {
    out.emplace_back(row.begin(), row.begin() + length);
    length = kRowRoom;
  }
  bare.close();
  return out;
}

Row DictionaryFixture::stat(const std::string& file) {
  Bare bare;
  if (bare.open(pathOf(file)) != 0) return {};
  Row area(473);
  uint32_t length = uint32_t(area.size());
  uint16_t status = bare.call(kOpStat, area.data(), &length, length, "", -1);
  bare.close();
  if (status != 0 && status != 22) return {};
  return area;
}

Row DictionaryFixture::ownerArea(const std::string& file) {
  Bare bare;
  uint16_t status = 0;
  Row area = bare.query(pathOf(file), &status);
  if (status != 0) return {};
  area.resize(9);
  return area;
}

uint16_t DictionaryFixture::openWithoutOwner(const std::string& file) {
  Bare bare;
  uint32_t length = 0;
  uint16_t status = bare.call(kOpOpen, nullptr, &length, 0, pathOf(file), 0);
  if (status == 0) bare.close();
  return status;
}

std::string DictionaryFixture::text(const Row& row, size_t offset, size_t width) {
  if (offset >= row.size()) return {};
  return std::string(reinterpret_cast<const char*>(row.data()) + offset, std::min(width, row.size() - offset));
}

uint16_t DictionaryFixture::word(const Row& row, size_t offset) {
  return offset + 1 < row.size() ? uint16_t(row[offset] | row[offset + 1] << 8) : 0xFFFF;
}

}  // namespace recmgr::testing

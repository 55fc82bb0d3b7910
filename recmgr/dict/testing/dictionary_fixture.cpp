/*
 * Runs dictionary test bodies on the worker with a database prepared on C:\DB1, and reads the
 * resulting files back raw. withDatabase makes the session first, because Prepare needs it, and
 * takes both down in reverse order. The file readers each use a short-lived BareClient, so they
 * see what the engine stored and not what the library remembers.
 */
#include "recmgr/dict/testing/dictionary_fixture.h"

#include <array>
#include <cstring>
#include <filesystem>

#include "recmgr/dict/testing/bare_client.h"

namespace recmgr::testing {

namespace {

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
    // A fatal assertion inside body returns from body alone, so the cleanup below still runs.
    body();
    delete database_;
    database_ = nullptr;
    opening_->EndSession();
    opening_ = nullptr;
  });
}

std::vector<Row> DictionaryFixture::rows(const std::string& file) { return RawRows(pathOf(file)); }

Row DictionaryFixture::stat(const std::string& file) {
  BareClient bare;
  if (bare.open(pathOf(file)) != 0) return {};
  Row area(473);
  uint32_t length = uint32_t(area.size());
  uint16_t status = bare.call(kBareStat, area.data(), &length, length, "", -1);
  bare.close();
  // 22 is accepted like 0; in both cases the caller gets the full 473-byte area.
  if (status != 0 && status != 22) return {};
  return area;
}

Row DictionaryFixture::ownerArea(const std::string& file) {
  BareClient bare;
  uint16_t status = 0;
  Row area = bare.query(pathOf(file), &status);
  if (status != 0) return {};
  // Drops the last two of the query answer's eleven bytes.
  area.resize(9);
  return area;
}

uint16_t DictionaryFixture::openWithoutOwner(const std::string& file) {
  BareClient bare;
  uint32_t length = 0;
  uint16_t status = bare.call(kBareOpen, nullptr, &length, 0, pathOf(file), 0);
  // Only a successful open leaves something to close.
  if (status == 0) bare.close();
  return status;
}

std::string DictionaryFixture::text(const Row& row, size_t offset, size_t width) {
  if (offset >= row.size()) return {};
  // Clipped to the row: in a row of 10 bytes, offset 8 and width 5 give two characters.
  return std::string(reinterpret_cast<const char*>(row.data()) + offset, std::min(width, row.size() - offset));
}

uint16_t DictionaryFixture::word(const Row& row, size_t offset) {
  // Both bytes must lie inside the row, else the answer is 0xFFFF. Bytes 2C 01 read as 300.
  return offset + 1 < row.size() ? uint16_t(row[offset] | row[offset + 1] << 8) : 0xFFFF;
}

}  // namespace recmgr::testing

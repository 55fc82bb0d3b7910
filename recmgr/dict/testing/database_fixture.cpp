/*
 * Prepares C:\DB1 for the database opening tests and changes its files as a separate client, so
 * that the library meets changes it did not make. The helpers that touch file.ddf open a
 * BareClient of their own, work on 97-byte rows and close again. A row holds the id at 0, the name
 * at 2, the location at 22, a flag byte at 86, and the changed-table id and counter in its last
 * four bytes. Key 0 finds a row by id, key 1 by name.
 */
#include "recmgr/dict/testing/database_fixture.h"

#include <cstring>
#include <filesystem>

#include "recmgr/dict/table_info.h"
#include "recmgr/handle_table.h"
#include "recmgr/rova_api.h"

namespace recmgr::testing {

namespace {

const std::string kFileDdf = "C:\\DB1\\file.ddf";
constexpr uint32_t kRowSize = 97;

// Names are compared as 20 blank-padded bytes, so a shorter name must be filled with blanks to
// match and a longer one is cut.
Row nameKey(const std::string& name) {
  Row key(20, ' ');
  std::memcpy(key.data(), name.data(), std::min<size_t>(name.size(), 20));
  return key;
}

// Low byte first, as in the row itself: id 300 gives 2C 01.
Row idKey(uint16_t id) { return Row{uint8_t(id), uint8_t(id >> 8)}; }

// Reads the row of `key` by `keyNumber` into `row` on an open client.
uint16_t getEqual(BareClient& bare, const Row& key, int32_t keyNumber, Row& row) {
  // Sizes the buffer here, so callers may pass an empty row.
  row.assign(kRowSize, 0);
  uint32_t length = kRowSize;
  return bare.callKey(kBareGetEqual, row.data(), &length, kRowSize, key, keyNumber);
}

}  // namespace

void DatabaseFixture::SetUp() {
  DbnamesFixture::SetUp();
  setVersion(profile_);
  if (std::strcmp(profile_.second, "0.0.0") != 0) registerDbUtility();
  std::filesystem::create_directories(hostPath("C:\\DB1\\"));
}

uint32_t DatabaseFixture::beginSession() {
  uint32_t handle = 0;
  EXPECT_EQ(RovaBeginSession(&handle, "alice", "pw", "DEMO"), 0);
  return handle;
}

int32_t DatabaseFixture::open(uint32_t session, const std::string& text, int32_t mode, uint32_t* database,
                              const std::string& user, const std::string& password) {
  uint8_t slot[8];
  // The fill makes an unwritten slot visible: if the open stores no handle, the caller gets
  // 0xEEEEEEEE and not a plausible value.
  std::memset(slot, 0xEE, sizeof slot);
  const int32_t status = RovaOpenDatabase(session, text.c_str(), slot, mode, user.c_str(), password.c_str());
  std::memcpy(database, slot, sizeof *database);
  return status;
}

CRecmgrDatabase* DatabaseFixture::object(uint32_t database) {
  return static_cast<CRecmgrDatabase*>(RecmgrHandleFind(database, RecmgrHandleKind::kDatabase));
}

std::vector<Row> DatabaseFixture::rows(const std::string& file) { return RawRows("C:\\DB1\\" + file); }

uint16_t DatabaseFixture::insertTable(uint16_t id, const std::string& name, const std::string& location) {
  BareClient bare;
  if (uint16_t status = bare.open(kFileDdf)) return status;
  Row row(kRowSize, 0);
  std::memcpy(row.data(), idKey(id).data(), 2);
  std::memcpy(row.data() + 2, nameKey(name).data(), 20);
  // The location field is blank padded to 64 bytes before the text goes in; a longer text is cut.
  std::memset(row.data() + 22, ' ', 64);
  std::memcpy(row.data() + 22, location.data(), std::min<size_t>(location.size(), 64));
  row[86] = kXFileWrittenByLibrary;
  uint32_t length = kRowSize;
  const uint16_t status = bare.callKey(kBareInsert, row.data(), &length, kRowSize, Row{}, 0);
  bare.close();
  return status;
}

uint16_t DatabaseFixture::deleteTable(uint16_t id) {
  BareClient bare;
  if (uint16_t status = bare.open(kFileDdf)) return status;
  Row row;
  // The delete takes no key and removes the row this lookup positioned on, so it runs only when
  // the lookup succeeded.
  uint16_t status = getEqual(bare, idKey(id), 0, row);
  uint32_t length = 0;
  if (status == 0) status = bare.callKey(kBareDelete, nullptr, &length, 0, Row{}, 0);
  bare.close();
  return status;
}

uint16_t DatabaseFixture::setCounter(uint16_t changedId, uint16_t counter) {
  BareClient bare;
  if (uint16_t status = bare.open(kFileDdf)) return status;
  Row row;
  // Reads the whole row first, because the update writes all 97 bytes back and every field but the
  // last two must survive.
  uint16_t status = getEqual(bare, nameKey("x$file"), 1, row);
  if (status == 0) {
    row[93] = uint8_t(changedId);
    row[94] = uint8_t(changedId >> 8);
    row[95] = uint8_t(counter);
    row[96] = uint8_t(counter >> 8);
    uint32_t length = kRowSize;
    status = bare.callKey(kBareUpdate, row.data(), &length, kRowSize, nameKey("x$file"), 1);
  }
  bare.close();
  return status;
}

uint16_t DatabaseFixture::storedCounter() {
  BareClient bare;
  // 0xFFFF stands for any failure, whether the file did not open or the row was not found.
  if (bare.open(kFileDdf) != 0) return 0xFFFF;
  Row row;
  const uint16_t status = getEqual(bare, nameKey("x$file"), 1, row);
  bare.close();
  return status == 0 ? uint16_t(row[95] | row[96] << 8) : 0xFFFF;
}

uint16_t DatabaseFixture::setOwner(const std::string& file, const std::string& owner) {
  BareClient bare;
  if (uint16_t status = bare.open("C:\\DB1\\" + file)) return status;
  uint32_t length = 0;
  // open has already presented the current owner. The new one is set only once the old one is
  // cleared.
  uint16_t status = bare.call(kBareClearOwner, nullptr, &length, 0, "", 0);
  if (status == 0) {
    std::string data = owner;
    // Counts the terminating zero. The same name goes in twice, as data and as key text.
    length = uint32_t(data.size() + 1);
    status = bare.call(kBareSetOwner, data.data(), &length, length, owner, 0);
  }
  bare.close();
  return status;
}

}  // namespace recmgr::testing

/*
 * Works the database-names registry from two sides: names go in through the library's exported
 * calls, and the stored record comes back through direct engine requests, so a test can compare
 * what was stored with what was asked for. onWorker joins its thread before returning, which lets
 * the lambdas fill locals by reference.
 */
#include "recmgr/testing/dbnames_fixture.h"

#include <array>
#include <cstring>

#include "platform/vcde/client/vcif_api.h"
#include "recmgr/client_identifier.h"
#include "recmgr/rova_api.h"
#include "recmgr/system_owner_name.h"
#include "recmgr/testing/registry_values.h"

namespace recmgr::testing {

namespace {

enum : uint32_t { kOpOpen = 0, kOpClose = 1, kOpGetEqual = 5, kOpStop = 25 };
constexpr size_t kRecordSize = 799;

}  // namespace

int32_t DbnamesFixture::addName(const std::string& name, const std::string& dictionary, const std::string& data) {
  int32_t status = -1;
  onWorker([&] {
    status = SQLAddDatabaseName(name.c_str(), nullptr, dictionary.size(), dictionary.c_str(), data.size(),
                                data.c_str());
  });
  return status;
}

int32_t DbnamesFixture::dropName(const std::string& name) {
  int32_t status = -1;
  onWorker([&] { status = SQLDropDatabaseName(name.c_str()); });
  return status;
}

std::vector<uint8_t> DbnamesFixture::rawRecord(const std::string& name, const std::string& file) {
  std::vector<uint8_t> record;
  onWorker([&] {
    CClientIdentifier identity(4);
    std::array<uint8_t, 128> position{};
    std::array<uint8_t, 255> key{};
    char owner[kSystemOwnerNameSize];
    RecmgrSystemOwnerName(owner);
    // The open takes the file name in the key buffer, terminator included, so the name may have at
    // most 254 characters.
    std::memcpy(key.data(), file.c_str(), file.size() + 1);
    // The owner name travels as the data of the open, counted with its terminator.
    uint32_t dataLength = uint32_t(std::strlen(owner) + 1);
    uint32_t keyLength = uint32_t(file.size() + 1);
    if (vcdeID(kOpOpen, position.data(), owner, &dataLength, dataLength, key.data(), &keyLength, 255, 0,
               identity.record()) != 0) {
      return;
    }
    std::vector<uint8_t> data(kRecordSize);
    // Clears the file name that the open was given in the same buffer.
    key.fill(0);
    // The key is 20 bytes, filled up with spaces: ORDERS gets 14 of them. A longer name is cut by
    // the copy of 20 bytes.
    std::string padded = name + std::string(20 - std::min<size_t>(20, name.size()), ' ');
    std::memcpy(key.data(), padded.data(), 20);
    dataLength = kRecordSize;
    keyLength = 20;
    if (vcdeID(kOpGetEqual, position.data(), data.data(), &dataLength, kRecordSize, key.data(), &keyLength, 255, 0,
               identity.record()) == 0) {
      // The length now holds what the engine answered; the unused end of the buffer is dropped.
      data.resize(dataLength);
      record = data;
    }
    // Close and stop carry no data or key lengths. They run after a failed get as well.
    dataLength = keyLength = 0;
    vcdeID(kOpClose, position.data(), nullptr, &dataLength, 0, key.data(), &keyLength, 255, 0, identity.record());
    vcdeID(kOpStop, position.data(), nullptr, &dataLength, 0, key.data(), &keyLength, 255, 0, identity.record());
  });
  return record;
}

void DbnamesFixture::setVersionLevel(const std::string& productKey, const std::string& level) {
  setMachineRegistryText(productKey, "VersionLevel", level);
}

void DbnamesFixture::setNamesDirectory(int version, const std::string& directory) {
  setMachineRegistryText("Software\\Velqor Software\\Database Names\\Version " + std::to_string(version) + "\\Settings",
                         "DBNamesDirectory", directory);
}

size_t DbnamesFixture::opens(const std::string& file) {
  size_t n = 0;
  // The comparison adds 1 for a matching open and 0 otherwise.
  for (const TraceLine& line : traceLines()) n += line.op == 0 && line.path == file;
  return n;
}

}  // namespace recmgr::testing

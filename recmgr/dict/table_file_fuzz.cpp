// Bad input: the first byte picks what the rest feeds. 0: an 18-byte file specification
// record (in a block of exactly that size) through the setter and back out; 1: a
// binding record of 0 to 300 bytes, as the engine's read of the security record
// answers it through the recording twin, under an operation and value from the input;
// 2: a location of 0 to 64 characters (dots anywhere) through the numbered-name
// builder. Nothing may be written past a block or a name past 64 characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "recmgr/dict/recmgr_table_info.h"
#include "recmgr/dict/table_create.h"
#include "recmgr/dict/table_info.h"
#include "recmgr/engine_capabilities.h"
#include "recmgr/recmgr_database.h"
#include "recmgr/session.h"
#include "recmgr/testing/fuzz_library.h"
#include "recmgr/testing/recording_record_call.h"
#include "recmgr/tvrn_file.h"

namespace {

using recmgr::testing::RecordingRecordCall;

constexpr uint32_t kOpSecurityRecord = 41;

// A database prepared on C:\DB1 over the twin, and CUSTOMER's entry.
struct Twin {
  Twin() {
    // Path naming, decided before any file asks.
    TvrnDecideCapabilities([](uint8_t*, uint16_t) -> uint16_t { return 1; });
    if (CSession::Create(nullptr, nullptr, nullptr, 0, &opening, call) != 0) std::abort();
    if (database.Prepare("C:\\DB1", "DB1", *opening) != 0) std::abort();
    entry.setLocation("CUSTOMER.vkd");
  }
  RecordingRecordCall call;
  CSession* opening = nullptr;
  CRecmgrDatabase database{call};
  CTableInfo entry{&database, "CUSTOMER"};
};

void fileSpecification(const uint8_t* data, size_t size) {
  std::unique_ptr<uint8_t[]> record(new uint8_t[kFileSpecificationSize]());
  std::memcpy(record.get(), data, size < kFileSpecificationSize ? size : kFileSpecificationSize);
  CTableInfo entry(nullptr, "T");
  entry.SetFileSpecification(record.get());
  std::unique_ptr<uint8_t[]> out(new uint8_t[kFileSpecificationSize]);
  entry.FileSpecification(out.get());
  if (std::memcmp(out.get() + 2, record.get() + 2, 2) != 0) std::abort();
}

void bindingRecord(const uint8_t* data, size_t size) {
  static Twin* twin = new Twin;
  if (size < 5) return;
  const int32_t operation = data[0] % 8;
  const int16_t value = int16_t(data[1] | data[2] << 8);
  const size_t length = size_t(data[3] | data[4] << 8) % 301;
  std::vector<uint8_t> record(length, 0);
  if (length > 0 && size > 5) std::memcpy(record.data(), data + 5, size - 5 < length ? size - 5 : length);
  std::vector<uint8_t> statistics(CTvrnFile::kStatisticsSize, 0);
  statistics[5] = 0x60;
  twin->call.clear();
  twin->call.answerStatus(0);                       // open
  twin->call.answer({0, statistics});               // the open's statistics
  twin->call.answer({0, statistics});               // the version test
  twin->call.answer({0, record, uint32_t(length)});  // the record
  twin->entry.UpdateBindingRecord(operation, value);
  const auto& requests = twin->call.requests();
  if (requests.size() < 4 || requests[3].operation != kOpSecurityRecord) std::abort();
  for (size_t i = 4; i < requests.size(); ++i)
    if (requests[i].operation == kOpSecurityRecord && requests[i].dataLength > 248) std::abort();
}

void numberedName(const uint8_t* data, size_t size) {
  if (size < 1) return;
  const size_t most = data[0] % 70;
  const size_t length = size - 1 < 64 ? size - 1 : 64;
  std::unique_ptr<char[]> location(new char[length + 1]);
  std::memcpy(location.get(), data + 1, length);
  location[length] = '\0';
  std::unique_ptr<char[]> base(new char[CTableInfo::kLocationChars + 1]);
  std::unique_ptr<char[]> name(new char[CTableInfo::kLocationChars + 1]);
  RecmgrNumberedNameBase(location.get(), most, base.get());
  if (std::strlen(base.get()) > most || std::strchr(base.get(), '.')) std::abort();
  for (int32_t n : {0, 7, kMostNumberedName}) {
    RecmgrNumberedName(base.get(), n, name.get());
    if (std::strlen(name.get()) > CTableInfo::kLocationChars) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static recmgr::testing::FuzzLibrary library;
  if (size == 0) return 0;
  switch (data[0] % 3) {
    case 0: fileSpecification(data + 1, size - 1); break;
    case 1: bindingRecord(data + 1, size - 1); break;
    default: numberedName(data + 1, size - 1); break;
  }
  return 0;
}

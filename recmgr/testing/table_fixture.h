// TableFixture: the open-table tests against the engine stand-in. Over DatabaseFixture
// it makes C:\DB1's dictionary, then T1 written raw as a second client would: its
// X$File row (id 10, "T1.vkd"), the X$Field rows of NAME (type 0, size 10, offset 0)
// and ID (type 1, size 4, offset 10) with the index name "ByID", the X$Index row of the
// unique index on ID and the data file of 14-byte records with that key ([11, 4,
// 0x0102, 1]). withT1 runs a body on the worker with a session and C:\DB1 opened by
// path (mode 0x1000000); records go in through bare vcdeID, and a table's record
// buffer is read through its handle. Every test runs under the default version profile
// and under URI naming.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "recmgr/dict/testing/database_fixture.h"

class CRealTable;

namespace recmgr::testing {

struct T1Default {
  static constexpr const VersionProfile& kProfile = kDefaultProfile;
};
struct T1Uri {
  static constexpr const VersionProfile& kProfile = kUriProfile;
};

inline constexpr uint16_t kT1Id = 10;
inline constexpr uint16_t kT1RecordLength = 14;
inline constexpr uint16_t kT2Id = 11;
inline constexpr uint16_t kT2RecordLength = 30;
inline constexpr uint16_t kT3Id = 13;
inline constexpr uint16_t kT3RecordLength = 19;
inline constexpr uint16_t kT5Id = 15;

class TableFixtureBase : public DatabaseFixture {
 public:
  // Worker only, on C:\DB1's dictionary. T1's rows and data file (empty), written raw;
  // 0 or the first failing engine status.
  static uint16_t makeT1();
  // Worker only. Inserts T1 records through bare vcdeID at `path`, in one open of the
  // file; 0 or the first failing engine status.
  static uint16_t insertRecords(const std::vector<int32_t>& ids, const std::string& path = "C:\\DB1\\T1.vkd");
  static uint16_t insertRecord(int32_t id, const std::string& path = "C:\\DB1\\T1.vkd") {
    return insertRecords({id}, path);
  }
  // Worker only. Creates a data file of T1's shape at `path` (longer records, with a
  // variable part, when asked); the engine status.
  static uint16_t makeT1File(const std::string& path, uint16_t recordLength = kT1RecordLength, bool variable = false);
  // Worker only. T2: T1's columns and the type-21 columns B at 14 and C at 22, records
  // of 30 bytes and a variable part, the data file empty.
  static uint16_t makeT2();
  // Worker only. T3: T1's columns and a nullable integer X (indicator at 14, value at
  // 15), records of 19 bytes, the data file empty.
  static uint16_t makeT3();
  // Worker only. T5: T1's columns and a note N (size 256, ending in CR LF) at 14, the
  // data file empty.
  static uint16_t makeT5();

 protected:
  explicit TableFixtureBase(const VersionProfile& profile) : DatabaseFixture(profile) {}

  // The body on the worker with session_ and database_ open on C:\DB1 holding T1 (and
  // `records` IDs inserted, NAME "N<id>", and the tables `moreTables` makes); both
  // are closed after it.
  void withT1(const std::vector<int32_t>& records, const std::function<void()>& body,
              const std::function<uint16_t()>& moreTables = {});
  // RovaOpenTable's answer, the handle in `*table`.
  int32_t openTable(const char* name, uint32_t* table, int32_t mode = 0);
  static CRealTable* object(uint32_t table);
  // The table's record buffer and the ID it holds.
  static std::vector<uint8_t> record(uint32_t table);
  static int32_t idOf(uint32_t table);
  // The traced requests on files whose path holds `file`.
  std::vector<TraceLine> requestsOn(const std::string& file);
  // Their (op, key) pairs.
  std::vector<std::pair<uint32_t, int32_t>> opsOn(const std::string& file);

  uint32_t session_ = 0;
  uint32_t database_ = 0;
};

template <class Version>
class TableFixture : public TableFixtureBase {
 protected:
  TableFixture() : TableFixtureBase(Version::kProfile) {}
};

}  // namespace recmgr::testing

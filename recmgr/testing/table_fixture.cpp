/*
 * Builds the dictionary rows and data files that the open-table tests work on, and reads back what
 * an open table holds. The table makers follow one order: table row, field rows, index row, then
 * an empty data file, stopping at the first nonzero status. withT1 puts these steps between two
 * opens of the database, so the second open finds the finished rows. The lookups at the end go
 * from a handle to the table's record buffer, or filter the traced requests by file.
 */
#include "recmgr/testing/table_fixture.h"

#include <cstring>

#include "recmgr/dict/column_rows.h"
#include "recmgr/dict/testing/column_fixture.h"
#include "recmgr/handle_table.h"
#include "recmgr/real_table.h"
#include "recmgr/rova_api.h"

namespace recmgr::testing {

namespace {

// The ID field's number also goes into T1's index row, so the field row and the index row must use
// the same value.
constexpr uint16_t kNameId = 100, kIdId = 101;

// Packs five 16-bit numbers into 10 bytes, low byte first. The table comes first in the row
// although it is the last parameter. T1's index row (table 10, field 101, flags 0x0182) becomes 0A
// 00 65 00 00 00 00 00 82 01.
Row indexRow(uint16_t field, uint16_t number, uint16_t part, uint16_t flags, uint16_t table = kT1Id) {
  return {uint8_t(table), uint8_t(table >> 8), uint8_t(field), uint8_t(field >> 8), uint8_t(number), uint8_t(number >> 8),
          uint8_t(part), uint8_t(part >> 8), uint8_t(flags), uint8_t(flags >> 8)};
}

}  // namespace

uint16_t TableFixtureBase::makeT1File(const std::string& path, uint16_t recordLength, bool variable) {
  // The file specification, then one key segment: ID at position 11, 4 bytes,
  // modifiable with an extended type, type integer.
  Row layout(32, 0);
  // One byte of the length is stored and the next stays 0, so the length must be below 256; the
  // callers here pass 14, 19 and 30.
  layout[0] = uint8_t(recordLength);
  layout[10] = variable ? 0x01 : 0;
  // The high byte of 512, which is 2; the low byte at offset 2 is 0 from the fill.
  layout[3] = 512 >> 8;
  layout[4] = 1;
  // Key positions count from 1, so 11 is the ID column that the field rows place at offset 10.
  layout[16] = 11;
  layout[18] = 4;
  // Together with the next byte this is 0x0102, stored low byte first.
  layout[20] = 0x02;
  layout[21] = 0x01;
  layout[26] = 1;
  BareClient bare;
  uint32_t length = uint32_t(layout.size());
  return bare.call(kBareCreate, layout.data(), &length, length, path, 0);
}

uint16_t TableFixtureBase::makeT1() {
  if (uint16_t status = insertTable(kT1Id, "T1", "T1.vkd")) return status;
  // The type 255 row adds no bytes to the record; it gives the index its name.
  if (uint16_t status = WriteFieldRows({{kNameId, kT1Id, "NAME", 0, 0, 10, 0, 0},
                                        {kIdId, kT1Id, "ID", 1, 10, 4, 0, 0},
                                        {102, kT1Id, "ByID", 255, 0, 0, 0, 0}}))
    return status;
  if (uint16_t status = WriteRawRows("C:\\DB1\\index.ddf", {indexRow(kIdId, 0, 0, 0x0182)})) return status;
  return makeT1File("C:\\DB1\\T1.vkd");
}

// The columns fill the record without gaps: B takes bytes 14 to 21 and C bytes 22 to 29, which
// gives kT2RecordLength, 30.
uint16_t TableFixtureBase::makeT2() {
  if (uint16_t status = insertTable(kT2Id, "T2", "T2.vkd")) return status;
  if (uint16_t status = WriteFieldRows({{110, kT2Id, "NAME", 0, 0, 10, 0, 0},
                                        {111, kT2Id, "ID", 1, 10, 4, 0, 0},
                                        {112, kT2Id, "B", 21, 14, 8, 0, 0},
                                        {113, kT2Id, "C", 21, 22, 8, 0, 0},
                                        {114, kT2Id, "ByID", 255, 0, 0, 0, 0}}))
    return status;
  if (uint16_t status = WriteRawRows("C:\\DB1\\index.ddf", {indexRow(111, 0, 0, 0x0182, kT2Id)})) return status;
  return makeT1File("C:\\DB1\\T2.vkd", kT2RecordLength, true);
}

// X's value starts at 15 because byte 14 is its null indicator; 15 + 4 gives the record length of
// 19.
uint16_t TableFixtureBase::makeT3() {
  if (uint16_t status = insertTable(kT3Id, "T3", "T3.vkd")) return status;
  if (uint16_t status = WriteFieldRows({{130, kT3Id, "NAME", 0, 0, 10, 0, 0},
                                        {131, kT3Id, "ID", 1, 10, 4, 0, 0},
                                        {132, kT3Id, "X", 1, 15, 4, 0, 0x0004},
                                        {133, kT3Id, "ByID", 255, 0, 0, 0, 0}}))
    return status;
  if (uint16_t status = WriteRawRows("C:\\DB1\\index.ddf", {indexRow(131, 0, 0, 0x0182, kT3Id)})) return status;
  return makeT1File("C:\\DB1\\T3.vkd", kT3RecordLength);
}

// N starts at 14, just where the fixed part of kT1RecordLength bytes ends, so the note lies wholly
// in the variable part and the file must be made with one.
uint16_t TableFixtureBase::makeT5() {
  if (uint16_t status = insertTable(kT5Id, "T5", "T5.vkd")) return status;
  if (uint16_t status = WriteFieldRows({{150, kT5Id, "NAME", 0, 0, 10, 0, 0},
                                        {151, kT5Id, "ID", 1, 10, 4, 0, 0},
                                        {152, kT5Id, "N", 12, 14, 256, 0x8A, 0},
                                        {153, kT5Id, "ByID", 255, 0, 0, 0, 0}}))
    return status;
  if (uint16_t status = WriteRawRows("C:\\DB1\\index.ddf", {indexRow(151, 0, 0, 0x0182, kT5Id)})) return status;
  return makeT1File("C:\\DB1\\T5.vkd", kT1RecordLength, true);
}

// ID 7 becomes "N7", eight spaces and 07 00 00 00 on a little-endian machine. The first failing
// insert ends the loop, but the file is still closed and the records before it stay.
uint16_t TableFixtureBase::insertRecords(const std::vector<int32_t>& ids, const std::string& path) {
  BareClient bare;
  if (uint16_t status = bare.open(path)) return status;
  uint16_t status = 0;
  for (size_t i = 0; i < ids.size() && status == 0; ++i) {
    Row record(kT1RecordLength, ' ');
    const std::string name = "N" + std::to_string(ids[i]);
    // NAME has 10 bytes; a longer text such as "N-2147483648" is cut so that it can't run into the
    // ID.
    std::memcpy(record.data(), name.data(), std::min<size_t>(name.size(), 10));
    std::memcpy(record.data() + 10, &ids[i], 4);
    uint32_t length = kT1RecordLength;
    status = bare.callKey(kBareInsert, record.data(), &length, kT1RecordLength, Row{}, 0);
  }
  bare.close();
  return status;
}

// A failed ASSERT here leaves the lambda, so the later steps and the body don't run. One inside
// the body returns from the body alone, and the database and session are still closed.
void TableFixtureBase::withT1(const std::vector<int32_t>& records, const std::function<void()>& body,
                              const std::function<uint16_t()>& moreTables) {
  onWorker([&] {
    session_ = beginSession();
    // The dictionary first, then T1 as another client writes it, then the open that
    // reads it.
    ASSERT_EQ(open(session_, "C:\\DB1", kCreateDictionary, &database_), 0);
    ASSERT_EQ(RovaCloseDatabase(0, database_), 0);
    ASSERT_EQ(makeT1(), 0);
    ASSERT_EQ(insertRecords(records), 0);
    // Further tables must be made before the second open, as T1 is, to be among the rows it reads.
    if (moreTables) {
      ASSERT_EQ(moreTables(), 0);
    }
    ASSERT_EQ(open(session_, "C:\\DB1", kCreateDictionary, &database_), 0);
    body();
    EXPECT_EQ(RovaCloseDatabase(0, database_), 0);
    EXPECT_EQ(RovaEndSession(session_), 0);
  });
}

int32_t TableFixtureBase::openTable(const char* name, uint32_t* table, int32_t mode) {
  uint8_t slot[8];
  // The fill makes an untouched slot visible: if the call writes no handle, `*table` becomes
  // 0xEEEEEEEE, not an old value that looks usable.
  std::memset(slot, 0xEE, sizeof slot);
  const int32_t status = RovaOpenTable(session_, database_, name, 0, mode, slot);
  std::memcpy(table, slot, sizeof *table);
  return status;
}

// The pointer goes to the interface first and then down to the class, so that the compiler can
// adjust it to the object's start. Null stays null through both casts, and record() tests for it.
CRealTable* TableFixtureBase::object(uint32_t table) {
  return static_cast<CRealTable*>(static_cast<IRecmgrRealTable*>(RecmgrHandleFind(table, RecmgrHandleKind::kTable)));
}

std::vector<uint8_t> TableFixtureBase::record(uint32_t table) {
  CRealTable* t = object(table);
  return t ? t->record() : std::vector<uint8_t>{};
}

// Gives -1 when the table isn't found or its buffer is shorter than 14 bytes (offset 10 plus 4),
// so tests should not use -1 as a real ID.
int32_t TableFixtureBase::idOf(uint32_t table) {
  const std::vector<uint8_t> bytes = record(table);
  int32_t id = -1;
  if (bytes.size() >= 14) std::memcpy(&id, bytes.data() + 10, 4);
  return id;
}

// Matches a case-sensitive part of the path and keeps the trace's order, which opsOn passes on.
std::vector<TraceLine> TableFixtureBase::requestsOn(const std::string& file) {
  std::vector<TraceLine> out;
  for (const TraceLine& line : traceLines())
    if (line.path.find(file) != std::string::npos) out.push_back(line);
  return out;
}

std::vector<std::pair<uint32_t, int32_t>> TableFixtureBase::opsOn(const std::string& file) {
  std::vector<std::pair<uint32_t, int32_t>> out;
  for (const TraceLine& line : requestsOn(file)) out.emplace_back(line.op, line.key);
  return out;
}

}  // namespace recmgr::testing

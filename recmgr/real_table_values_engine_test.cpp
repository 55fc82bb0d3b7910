// Column values of open tables against the engine stand-in: retrieval of T1's columns,
// the answers without a record, for a wrong column and for the null indicators.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "recmgr/dict/column_info.h"
#include "recmgr/dict/columns.h"
#include "recmgr/dict/table_info.h"
#include "recmgr/real_table.h"
#include "recmgr/rova_api.h"
#include "recmgr/status_codes.h"
#include "recmgr/dict/testing/bare_client.h"
#include "recmgr/testing/table_fixture.h"

namespace {

// Each test passes its body as a lambda to withT1 and works on a table handle through the Rova
// exports, with the helpers below for inserting, listing IDs and reading the trace. Base members
// are written with this-> because the base class depends on Version, and an unqualified name would
// not be looked up there.
template <class Version>
class RealTableValuesTest : public recmgr::testing::TableFixture<Version> {
 protected:
  // A T1 record through the update protocol; UpdateRecord's answer.
  int32_t insert(uint32_t t, int32_t id, const char* name = "NEW") {
    // These are EXPECT and not ASSERT because gtest's ASSERT macros return without a value and so
    // do not compile in a function returning int32_t. A failed step is recorded and the update
    // still goes on to RovaUpdateRecord. Mode 0 begins a new record; the tests use mode 2 to
    // change the current one.
    EXPECT_EQ(RovaInitUpdate(0, t, 0), 0);
    EXPECT_EQ(RovaSetColumn(0, t, columnHandle(t, "NAME"), name, int32_t(std::strlen(name)), 0, 0, 0), 0);
    EXPECT_EQ(RovaSetColumn(0, t, columnHandle(t, "ID"), &id, 4, 0, 0, 0), 0);
    return RovaUpdateRecord(0, t);
  }
  std::vector<int32_t> ids(uint32_t t) {
    std::vector<int32_t> out;
    // The first pass moves to the first record and later passes use code 0 to step on. Any answer
    // but 0 ends the loop, so an error shows up as a short list. The walk runs off the end of the
    // table, so a test that needs a current record must move again afterwards.
    for (uint32_t code = kRecmgrMoveFirst; RovaMove(0, t, code, 0) == 0; code = 0) out.push_back(this->idOf(t));
    return out;
  }
  // The transaction requests of the trace: 19 begin, 20 end, 21 abort.
  std::vector<uint32_t> levels() {
    std::vector<uint32_t> out;
    // The remainder by 1000 drops whatever the operation number carries in its thousands, so 19
    // and 1019 both count as 19. Trace order is kept, which lets a test compare the whole sequence
    // of begin, end and abort.
    for (const recmgr::testing::TraceLine& line : this->traceLines())
      if (line.op % 1000 >= 19 && line.op % 1000 <= 21) out.push_back(line.op % 1000);
    return out;
  }
  int32_t columnHandle(uint32_t table, const char* name) {
    CColumnInfo* column = this->object(table)->entry()->columnsCollection()->FindByName(name);
    // A name the table lacks gives 0 instead of a null dereference.
    return column ? int32_t(column->handle()) : 0;
  }
};

using Versions = ::testing::Types<recmgr::testing::T1Default, recmgr::testing::T1Uri>;
// Every test below runs once for T1Default and once for T1Uri.
TYPED_TEST_SUITE(RealTableValuesTest, Versions);

TYPED_TEST(RealTableValuesTest, TheCurrentRecordsColumnsReadAsStored) {
  this->withT1({7, 3}, [&] {
    uint32_t t = 0;
    ASSERT_EQ(this->openTable("T1", &t), 0);
    const int32_t name = this->columnHandle(t, "NAME"), id = this->columnHandle(t, "ID");
    char text[16] = {};
    // The 99 is a marker: the 0 expected after the refused read shows that the call resets the
    // length even when it has no record.
    int32_t length = 99;
    EXPECT_EQ(RovaRetrieveColumn(0, t, id, text, 4, &length, 0), kRecmgrNoFurtherEntry) << "no record yet";
    EXPECT_EQ(length, 0);
    ASSERT_EQ(RovaMove(0, t, kRecmgrMoveFirst, 0), 0);
    // NAME fills the first 10 bytes of the record, so the stored bytes serve as the expected
    // value.
    const std::vector<uint8_t> record = this->record(t);
    EXPECT_EQ(RovaRetrieveColumn(0, t, name, text, sizeof text, &length, 0), 0);
    // The buffer has 16 bytes and the column 10, so this is the column's width and not the room
    // offered.
    EXPECT_EQ(length, 10);
    EXPECT_EQ(std::memcmp(text, record.data(), 10), 0);
    int32_t value = 0;
    EXPECT_EQ(RovaRetrieveColumn(0, t, id, &value, 4, &length, 0), 0);
    EXPECT_EQ(length, 4);
    // Comparing with idOf and not with 7 or 3 keeps the test independent of which record comes
    // first.
    EXPECT_EQ(value, this->idOf(t));
    // The by-name form reads the same; a name the table lacks answers -3078.
    value = 0;
    EXPECT_EQ(this->object(t)->RetrieveColumnByName("ID", &value, 4, &length, 0), 0);
    EXPECT_EQ(value, this->idOf(t));
    EXPECT_EQ(this->object(t)->RetrieveColumnByName("NOPE", &value, 4, &length, 0), kRecmgrUnknownColumnName);
    // A buffer too small for a fixed-width value gets nothing and the width.
    EXPECT_EQ(RovaRetrieveColumn(0, t, id, &value, 2, &length, 0), 1006);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(RovaCloseTable(0, t), 0);
  });
}

TYPED_TEST(RealTableValuesTest, WrongColumnsAndMissingIndicatorsAreRefused) {
  this->withT1({1}, [&] {
    uint32_t t = 0, other = 0;
    ASSERT_EQ(this->openTable("T1", &t), 0);
    ASSERT_EQ(RovaMove(0, t, kRecmgrMoveFirst, 0), 0);
    const int32_t id = this->columnHandle(t, "ID");
    int32_t value = 0, length = 0;
    EXPECT_EQ(RovaRetrieveColumn(0, t, 0x7777, &value, 4, &length, 0), kRecmgrBadColumnId);
    // The 55 here and the 9 in flag are markers: if they survive, the refused calls left their
    // output arguments alone.
    int32_t size = 55;
    EXPECT_EQ(this->object(t)->GetBlobSize(uint32_t(id), &size), kRecmgrNotALongColumn);
    EXPECT_EQ(size, 55);
    int32_t flag = 9;
    EXPECT_EQ(this->object(t)->GetColumnNull("ID", &flag), kRecmgrNoNullIndicator);
    EXPECT_EQ(this->object(t)->GetColumnNull("NOPE", &flag), kRecmgrUnknownColumnName);
    EXPECT_EQ(this->object(t)->SetColumnNull("ID", 1), kRecmgrNoNullIndicator);
    EXPECT_EQ(flag, 9);
    // A second open of T1 shares the entry and so its column handles: it answers for
    // its own (missing) record, not for the handle.
    ASSERT_EQ(this->openTable("T1", &other), 0);
    EXPECT_EQ(RovaRetrieveColumn(0, other, id, &value, 4, &length, 0), kRecmgrNoFurtherEntry);
    EXPECT_EQ(RovaCloseTable(0, other), 0);
    EXPECT_EQ(RovaCloseTable(0, t), 0);
  });
}

TYPED_TEST(RealTableValuesTest, InsertsUpdatesCancelsAndDeletesReachTheFile) {
  this->withT1({1}, [&] {
    uint32_t t = 0;
    ASSERT_EQ(this->openTable("T1", &t), 0);
    this->traceOn();
    EXPECT_EQ(this->insert(t, 5, "ZED"), 0);
    EXPECT_EQ(this->idOf(t), 5) << "the new record is current";
    EXPECT_EQ(this->levels(), (std::vector<uint32_t>{19, 20})) << "a level of its own";
    // Listing the IDs loses the current record, hence the move to the first one before the update.
    EXPECT_EQ(this->ids(t), (std::vector<int32_t>{1, 5}));

    // An update writes the fixed part as a chunk at offset 0.
    ASSERT_EQ(RovaMove(0, t, kRecmgrMoveFirst, 0), 0);
    ASSERT_EQ(RovaInitUpdate(0, t, 2), 0);
    ASSERT_EQ(RovaSetColumn(0, t, this->columnHandle(t, "NAME"), "CHG", 3, 0, 0, 0), 0);
    // The trace starts again after the values are set, so it covers the work of RovaUpdateRecord
    // alone.
    this->traceOn();
    EXPECT_EQ(RovaUpdateRecord(0, t), 0);
    bool chunk = false;
    // The flag gathers over all requests, so the chunk write (operation 53 with key -2) may stand
    // anywhere among them.
    for (const auto& [op, key] : this->opsOn("T1.vkd")) chunk |= op == 53 && key == -2;
    EXPECT_TRUE(chunk);
    char name[10] = {};
    int32_t length = 0;
    EXPECT_EQ(RovaRetrieveColumn(0, t, this->columnHandle(t, "NAME"), name, 10, &length, 0), 0);
    EXPECT_EQ(std::string(name, 3), "CHG");

    // A duplicate ID is refused, its level aborted, nothing added.
    this->traceOn();
    EXPECT_EQ(this->insert(t, 5), -4994);
    EXPECT_EQ(this->levels(), (std::vector<uint32_t>{19, 21}));
    int32_t count = 0;
    EXPECT_EQ(RovaGetRecordCount(t, &count), 0);
    // The two are IDs 1 and 5; the refused insert did not count.
    EXPECT_EQ(count, 2);
    // An update giving ID 1 the existing 5 is refused and leaves the record.
    ASSERT_EQ(RovaMove(0, t, kRecmgrMoveFirst, 0), 0);
    ASSERT_EQ(RovaInitUpdate(0, t, 2), 0);
    const int32_t five = 5;
    ASSERT_EQ(RovaSetColumn(0, t, this->columnHandle(t, "ID"), &five, 4, 0, 0, 0), 0);
    EXPECT_EQ(RovaUpdateRecord(0, t), -4994);
    EXPECT_EQ(this->ids(t), (std::vector<int32_t>{1, 5}));

    // A cancel reads the record again by its position and drops the values.
    ASSERT_EQ(RovaMove(0, t, kRecmgrMoveFirst, 0), 0);
    ASSERT_EQ(RovaInitUpdate(0, t, 2), 0);
    ASSERT_EQ(RovaSetColumn(0, t, this->columnHandle(t, "NAME"), "XXX", 3, 0, 0, 0), 0);
    this->traceOn();
    EXPECT_EQ(RovaCancelUpdate(0, t), 0);
    // The list is compared whole: position first, then the read by it, and no write to the file in
    // between or after.
    EXPECT_EQ(this->opsOn("T1.vkd"), (std::vector<std::pair<uint32_t, int32_t>>{{22, 0}, {23, -1}}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(this->record(t).data()), 3), "CHG");
    // The cancel also ended the update, so there is nothing left to write.
    EXPECT_EQ(RovaUpdateRecord(0, t), kRecmgrNoUpdateGoingOn);

    // A delete takes the current record away.
    ASSERT_EQ(RovaMove(0, t, kRecmgrMoveLast, 0), 0);
    EXPECT_EQ(RovaDeleteRecord(0, t), 0);
    // The last record was ID 5, so 1 remains.
    EXPECT_EQ(this->ids(t), (std::vector<int32_t>{1}));
    EXPECT_EQ(RovaCloseTable(0, t), 0);
  });
}

TYPED_TEST(RealTableValuesTest, AnInsertsLevelLeavesTheCallersLevelsAsTheyWere) {
  this->withT1({}, [&] {
    uint32_t t = 0;
    ASSERT_EQ(this->openTable("T1", &t), 0);
    // Code 3 opens a level and code 5 undoes one, with the name choosing which. Record 1 is
    // inserted in the unnamed level and record 2 after SP1. Undoing SP1 therefore removes 2 and
    // keeps 1, and undoing the unnamed level removes 1 as well, although both inserts had already
    // ended their own levels.
    ASSERT_EQ(RovaSetTransact(this->session_, 3, ""), 0);
    EXPECT_EQ(this->insert(t, 1), 0);
    ASSERT_EQ(RovaSetTransact(this->session_, 3, "SP1"), 0);
    EXPECT_EQ(this->insert(t, 2), 0);
    EXPECT_EQ(RovaSetTransact(this->session_, 5, "SP1"), 0);
    EXPECT_EQ(this->ids(t), (std::vector<int32_t>{1}));
    EXPECT_EQ(RovaSetTransact(this->session_, 5, ""), 0);
    EXPECT_EQ(RovaMove(0, t, kRecmgrMoveFirst, 0), kRecmgrNoFurtherEntry);
    int32_t count = -1;
    EXPECT_EQ(RovaGetRecordCount(t, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(RovaCloseTable(0, t), 0);
  });
}

TYPED_TEST(RealTableValuesTest, FlagModesAndWrongValuesLeaveRecordAndBuffers) {
  this->withT1({1}, [&] {
    uint32_t t = 0;
    ASSERT_EQ(this->openTable("T1", &t), 0);
    ASSERT_EQ(RovaMove(0, t, kRecmgrMoveFirst, 0), 0);
    const std::vector<uint8_t> before = this->record(t);
    this->traceOn();
    // These modes answer 0 without a request to the table's file and without touching the record
    // buffer, which the next two checks confirm.
    for (int32_t mode : {4, 8, 16, 32}) EXPECT_EQ(RovaInitUpdate(0, t, mode), 0) << mode;
    EXPECT_TRUE(this->opsOn("T1.vkd").empty());
    EXPECT_EQ(this->record(t), before);
    const int32_t id = this->columnHandle(t, "ID");
    // A null is asked for with the flag argument of 1, here with no value and length 0.
    EXPECT_EQ(RovaSetColumn(0, t, id, nullptr, 0, 0, 1, 0), kRecmgrColumnNotNullable);
    EXPECT_EQ(RovaTruncateBlob(t, id, 0), kRecmgrNotALongColumn);
    int32_t size = 0;
    EXPECT_EQ(RovaGetBlobSize(t, id, &size), kRecmgrNotALongColumn);
    EXPECT_EQ(RovaSetColumn(0, t, 0x7777, "x", 1, 0, 0, 0), kRecmgrBadColumnId);
    EXPECT_EQ(this->record(t), before);
    EXPECT_EQ(RovaCloseTable(0, t), 0);
  });
}

// T2's type-21 values B and C: written at part offsets, laid out, moved and read back.
TYPED_TEST(RealTableValuesTest, LongValuesAreWrittenByChunksAndReadBack) {
  this->withT1({}, [&] {
    uint32_t t = 0;
    ASSERT_EQ(this->openTable("T2", &t), 0);
    const int32_t b = this->columnHandle(t, "B"), c = this->columnHandle(t, "C");
    int32_t size = -1, length = -1;
    EXPECT_EQ(RovaTruncateBlob(t, b, 0), kRecmgrNoUpdateGoingOn);
    ASSERT_EQ(RovaInitUpdate(0, t, 0), 0);
    const int32_t id = 1;
    ASSERT_EQ(RovaSetColumn(0, t, this->columnHandle(t, "ID"), &id, 4, 0, 0, 0), 0);
    // The last argument is the offset inside the value: 10 bytes at 100 make it 110 long, and the
    // 100 bytes before them, never set, must read back as zeros.
    EXPECT_EQ(RovaSetColumn(0, t, b, "0123456789", 10, 0, 0, 100), 0);
    // The size is asked before RovaUpdateRecord, so it comes from the pending value.
    EXPECT_EQ(RovaGetBlobSize(t, b, &size), 0);
    EXPECT_EQ(size, 110);
    EXPECT_EQ(RovaUpdateRecord(0, t), 0);
    // No buffer and length 0 make this a size query, answered with the full length.
    EXPECT_EQ(RovaRetrieveColumn(0, t, b, nullptr, 0, &length, 0), 0);
    EXPECT_EQ(length, 110);
    // Filling with 0xEE proves that the zeros checked below were delivered by the read.
    std::vector<uint8_t> back(200, 0xEE);
    EXPECT_EQ(RovaRetrieveColumn(0, t, b, back.data(), 200, &length, 0), 0);
    EXPECT_EQ(length, 110);
    EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + 100), std::vector<uint8_t>(100, 0));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.data()) + 100, 10), "0123456789");
    // A part offset starts inside the value.
    const int32_t part[2] = {0, 105};
    // The second number of part is the offset, and its address goes in as the last argument: 110 -
    // 105 leaves 5 bytes.
    EXPECT_EQ(RovaRetrieveColumn(0, t, b, back.data(), 200, &length, intptr_t(part)), 0);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.data()), 5), "56789");

    // B 100 bytes at 30 and C 50 at 130; B grown to 200 moves C to 230 first.
    std::vector<uint8_t> first(100), second(50), grown(200);
    // The three patterns differ and none repeats within its length, so bytes from the wrong value
    // or the wrong place would show.
    for (size_t i = 0; i < grown.size(); ++i) grown[i] = uint8_t(i * 3 + 1);
    for (size_t i = 0; i < first.size(); ++i) first[i] = uint8_t(i + 7);
    for (size_t i = 0; i < second.size(); ++i) second[i] = uint8_t(200 - i);
    ASSERT_EQ(RovaInitUpdate(0, t, 0), 0);
    const int32_t two = 2;
    ASSERT_EQ(RovaSetColumn(0, t, this->columnHandle(t, "ID"), &two, 4, 0, 0, 0), 0);
    ASSERT_EQ(RovaSetColumn(0, t, b, first.data(), 100, 0, 0, 0), 0);
    ASSERT_EQ(RovaSetColumn(0, t, c, second.data(), 50, 0, 0, 0), 0);
    ASSERT_EQ(RovaUpdateRecord(0, t), 0);
    // A long column keeps 8 bytes in the fixed part, its length and then its offset in the record.
    // B's are at 14 and C's at 22, so the values begin at 30. The copy by memcpy avoids reading a
    // 32-bit number at an unaligned address.
    auto descriptor = [&](size_t at) {
      std::vector<uint8_t> r = this->record(t);
      uint32_t d[2];
      std::memcpy(d, r.data() + at, 8);
      return std::pair<uint32_t, uint32_t>{d[0], d[1]};
    };
    EXPECT_EQ(descriptor(14), (std::pair<uint32_t, uint32_t>{100, 30}));
    EXPECT_EQ(descriptor(22), (std::pair<uint32_t, uint32_t>{50, 130}));
    ASSERT_EQ(RovaInitUpdate(0, t, 2), 0);
    ASSERT_EQ(RovaSetColumn(0, t, b, grown.data(), 200, 0, 0, 0), 0);
    this->traceOn();
    ASSERT_EQ(RovaUpdateRecord(0, t), 0);
    // The order of the chunks matters. B's new bytes cover 30 to 229, while C still lies at 130 to
    // 179, so writing B first would destroy C before it was read. C goes to 30 + 200 = 230, and
    // the record grows from 180 to 280 bytes.
    std::vector<uint32_t> chunks;
    for (const auto& line : this->requestsOn("T2.vkd"))
      if ((line.op == 23 || line.op == 53) && line.key == -2) chunks.push_back(line.op);
    // The fixed part, the extension by zeros, C's read and write, then B's write.
    EXPECT_EQ(chunks, (std::vector<uint32_t>{53, 53, 23, 53, 53}));
    EXPECT_EQ(descriptor(14), (std::pair<uint32_t, uint32_t>{200, 30}));
    EXPECT_EQ(descriptor(22), (std::pair<uint32_t, uint32_t>{50, 230}));
    std::vector<uint8_t> readB(300), readC(300);
    EXPECT_EQ(RovaRetrieveColumn(0, t, b, readB.data(), 300, &length, 0), 0);
    // Cutting the buffer to the returned length makes the comparison check length and bytes
    // together.
    readB.resize(size_t(length));
    EXPECT_EQ(readB, grown);
    EXPECT_EQ(RovaRetrieveColumn(0, t, c, readC.data(), 300, &length, 0), 0);
    readC.resize(size_t(length));
    EXPECT_EQ(readC, second);

    // A value never loaded, cut to 0, is empty.
    ASSERT_EQ(RovaInitUpdate(0, t, 2), 0);
    EXPECT_EQ(RovaTruncateBlob(t, c, 0), 0);
    EXPECT_EQ(RovaGetBlobSize(t, c, &size), 0);
    EXPECT_EQ(size, 0);
    // The cancel drops the cut along with the update, so the stored 50 bytes count again.
    EXPECT_EQ(RovaCancelUpdate(0, t), 0);
    EXPECT_EQ(RovaGetBlobSize(t, c, &size), 0);
    EXPECT_EQ(size, 50);

    // A 10,000-byte value goes out in three pieces and comes back in two.
    std::vector<uint8_t> large(10000);
    // A period of 251 does not divide the piece size of 4096, so a piece put in another's place
    // would not match.
    for (size_t i = 0; i < large.size(); ++i) large[i] = uint8_t(i % 251);
    ASSERT_EQ(RovaInitUpdate(0, t, 0), 0);
    const int32_t three = 3;
    ASSERT_EQ(RovaSetColumn(0, t, this->columnHandle(t, "ID"), &three, 4, 0, 0, 0), 0);
    ASSERT_EQ(RovaSetColumn(0, t, b, large.data(), 10000, 0, 0, 0), 0);
    this->traceOn();
    ASSERT_EQ(RovaUpdateRecord(0, t), 0);
    std::vector<uint32_t> writes;
    for (const auto& line : this->requestsOn("T2.vkd"))
      if (line.op == 53 && line.key == -2) writes.push_back(line.dataLengthIn);
    // Each request carries 16 bytes besides its data: 4096 + 16 = 4112 twice, then 10000 - 8192 =
    // 1808, and 1808 + 16 = 1824.
    EXPECT_EQ(writes, (std::vector<uint32_t>{4112, 4112, 1824}));
    std::vector<uint8_t> piece(5000);
    this->traceOn();
    // A buffer shorter than a long value is no error: it is filled and the answer is 0, unlike the
    // fixed-width ID, which answers 1006.
    EXPECT_EQ(RovaRetrieveColumn(0, t, b, piece.data(), 5000, &length, 0), 0);
    EXPECT_EQ(length, 5000);
    EXPECT_TRUE(std::equal(piece.begin(), piece.end(), large.begin()));
    std::vector<uint32_t> reads;
    for (const auto& line : this->requestsOn("T2.vkd"))
      if (line.op == 23 && line.key == -2) reads.push_back(line.dataLengthOut);
    // The reads stop at the room given, 4096 + 904 = 5000, and do not fetch the rest of the value.
    EXPECT_EQ(reads, (std::vector<uint32_t>{4096, 904}));
    EXPECT_EQ(RovaCloseTable(0, t), 0);
  }, [] { return recmgr::testing::TableFixtureBase::makeT2(); });
}

TYPED_TEST(RealTableValuesTest, ANullIndicatorIsSetReadAndCleared) {
  this->withT1({}, [&] {
    uint32_t t = 0;
    ASSERT_EQ(this->openTable("T3", &t), 0);
    const int32_t x = this->columnHandle(t, "X");
    ASSERT_EQ(RovaInitUpdate(0, t, 0), 0);
    const int32_t id = 1;
    ASSERT_EQ(RovaSetColumn(0, t, this->columnHandle(t, "ID"), &id, 4, 0, 0, 0), 0);
    EXPECT_EQ(RovaSetColumn(0, t, x, nullptr, 0, 0, 1, 0), 0);
    EXPECT_EQ(RovaUpdateRecord(0, t), 0);
    // The markers separate the outcomes: value must stay 77, length must drop to 0 and flag must
    // turn to 1.
    int32_t value = 77, length = 9, flag = 0;
    EXPECT_EQ(RovaRetrieveColumn(0, t, x, &value, 4, &length, 0), kRecmgrNullValue);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(value, 77);
    EXPECT_EQ(this->object(t)->GetColumnNull("X", &flag), 0);
    EXPECT_EQ(flag, 1);
    // A value clears the indicator.
    ASSERT_EQ(RovaInitUpdate(0, t, 2), 0);
    const int32_t fortyTwo = 42;
    ASSERT_EQ(RovaSetColumn(0, t, x, &fortyTwo, 4, 0, 0, 0), 0);
    ASSERT_EQ(RovaUpdateRecord(0, t), 0);
    EXPECT_EQ(RovaRetrieveColumn(0, t, x, &value, 4, &length, 0), 0);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(this->object(t)->GetColumnNull("X", &flag), 0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(RovaCloseTable(0, t), 0);
  }, [] { return recmgr::testing::TableFixtureBase::makeT3(); });
}

TYPED_TEST(RealTableValuesTest, ANoteIsCutToItsColumnAndEndsInItsTerminator) {
  this->withT1({}, [&] {
    uint32_t t = 0;
    ASSERT_EQ(this->openTable("T5", &t), 0);
    const int32_t n = this->columnHandle(t, "N");
    ASSERT_EQ(RovaInitUpdate(0, t, 0), 0);
    const int32_t id = 1;
    ASSERT_EQ(RovaSetColumn(0, t, this->columnHandle(t, "ID"), &id, 4, 0, 0, 0), 0);
    const std::string text(300, 'x');
    // This answer is a warning and not a refusal: the value is kept at 255 characters and the
    // update that follows succeeds.
    EXPECT_EQ(RovaSetColumn(0, t, n, text.data(), 300, 0, 0, 0), kRecmgrValueCutToColumn);
    EXPECT_EQ(RovaUpdateRecord(0, t), 0);
    std::vector<char> back(400, 0);
    int32_t length = 0;
    EXPECT_EQ(RovaRetrieveColumn(0, t, n, back.data(), 400, &length, 0), 0);
    EXPECT_EQ(length, 255);
    EXPECT_EQ(std::string(back.data(), 255), std::string(255, 'x'));
    // The buffer began as zeros, so this shows that the stored terminator is not handed out with
    // the text.
    EXPECT_EQ(back[255], 0);
    EXPECT_EQ(RovaCloseTable(0, t), 0);
    // The record as the file holds it: the text, then CR LF, nothing after.
    recmgr::testing::BareClient bare;
    ASSERT_EQ(bare.open("C:\\DB1\\T5.vkd"), 0);
    std::vector<uint8_t> record(400, 0);
    // The length goes in as the room available and comes back as the size of the record.
    uint32_t got = 400;
    ASSERT_EQ(bare.call(33, record.data(), &got, 400, "", -1), 0);
    // 14 bytes of fixed part, 255 of text and 2 of terminator make 271.
    ASSERT_EQ(got, 14u + 257u);
    EXPECT_EQ(record[14 + 255], 0x0D);
    EXPECT_EQ(record[14 + 256], 0x0A);
  }, [] { return recmgr::testing::TableFixtureBase::makeT5(); });
}

}  // namespace

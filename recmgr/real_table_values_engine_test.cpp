// Column values of open tables against the engine stand-in: retrieval of T1's columns,
// the answers without a record, for a wrong column and for the null indicators.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "recmgr/dict/column_info.h"
#include "recmgr/dict/columns.h"
#include "recmgr/dict/table_info.h"
#include "recmgr/real_table.h"
#include "recmgr/rova_api.h"
#include "recmgr/status_codes.h"
#include "recmgr/testing/table_fixture.h"

namespace {

template <class Version>
class RealTableValuesTest : public recmgr::testing::TableFixture<Version> {
 protected:
  int32_t columnHandle(uint32_t table, const char* name) {
    CColumnInfo* column = this->object(table)->entry()->columnsCollection()->FindByName(name);
    return column ? int32_t(column->handle()) : 0;
  }
};

using Versions = ::testing::Types<recmgr::testing::T1Default, recmgr::testing::T1Uri>;
TYPED_TEST_SUITE(RealTableValuesTest, Versions);

TYPED_TEST(RealTableValuesTest, TheCurrentRecordsColumnsReadAsStored) {
  this->withT1({7, 3}, [&] {
    uint32_t t = 0;
    ASSERT_EQ(this->openTable("T1", &t), 0);
    const int32_t name = this->columnHandle(t, "NAME"), id = this->columnHandle(t, "ID");
    char text[16] = {};
    int32_t length = 99;
    EXPECT_EQ(RovaRetrieveColumn(0, t, id, text, 4, &length, 0), kRecmgrNoFurtherEntry) << "no record yet";
    EXPECT_EQ(length, 0);
    ASSERT_EQ(RovaMove(0, t, kRecmgrMoveFirst, 0), 0);
    const std::vector<uint8_t> record = this->record(t);
    EXPECT_EQ(RovaRetrieveColumn(0, t, name, text, sizeof text, &length, 0), 0);
    EXPECT_EQ(length, 10);
    EXPECT_EQ(std::memcmp(text, record.data(), 10), 0);
    int32_t value = 0;
    EXPECT_EQ(RovaRetrieveColumn(0, t, id, &value, 4, &length, 0), 0);
    EXPECT_EQ(length, 4);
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

}  // namespace

// The type catalogue: its two fixed tables read through the cursor, the look-ups the
// library asks of it, and the type information answer.
#include "recmgr/dict/types.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "recmgr/dict/recmgr_table.h"
#include "recmgr/recmgr_allocated.h"
#include "recmgr/recmgr_session.h"
#include "recmgr/status_codes.h"

namespace {

// A catalogue that goes by its Close.
struct Catalogue {
  // The object is handed back through Close in the destructor, so a Catalogue must not be copied:
  // both copies would close the same pointer.
  explicit Catalogue(bool legacy) : types(new CTypes(legacy, nullptr)) {}
  ~Catalogue() { types->Close(); }
  CTypes* operator->() const { return types; }
  CTypes* types;
};

// Works for the 32-bit columns 1, 3, 4, 5 and 7 only. Column 6 reports a length of 2 and the name
// columns their text length, so the check for 4 would fail.
int32_t number(CTypes* types, int32_t column) {
  int32_t value = -7, length = -1;
  EXPECT_EQ(types->RetrieveColumn(column, &value, 4, &length, 0), 0);
  EXPECT_EQ(length, 4);
  return value;
}

// The reported length leaves out the terminator, hence the comparison with strlen. A name must fit
// in 39 characters, or the answer is kRecmgrValueCut instead of 0.
std::string text(CTypes* types, int32_t column) {
  char buffer[40] = {};
  int32_t length = -1;
  EXPECT_EQ(types->RetrieveColumn(column, buffer, sizeof buffer, &length, 0), 0);
  EXPECT_EQ(length, int32_t(std::strlen(buffer)));
  return buffer;
}

// Moves to row `n` (from 1) from a restart.
void moveTo(CTypes* types, int n) {
  // The restart itself lands on row 1, so n - 1 plain moves follow: for row 7, one restart and six
  // moves.
  ASSERT_EQ(types->Move(kRecmgrMoveRestart, 0, 0), 0);
  for (int i = 1; i < n; ++i) ASSERT_EQ(types->Move(0, 0, 0), 0);
}

TEST(TypeCatalogue, TheMainTableHasItsFiftyNineRowsThenNoMore) {
  Catalogue types(false);
  EXPECT_EQ(types->GetKind(), kRecmgrKindColumns);
  EXPECT_EQ(types->GetCount(), 59);
  // The marker value shows that a refused read leaves the caller's buffer alone.
  int32_t value = 0x55;
  EXPECT_EQ(types->RetrieveColumn(1, &value, 4, nullptr, 0), kRecmgrNoFurtherEntry) << "before the first move";
  EXPECT_EQ(value, 0x55);
  int rows = 0;
  // The restart already counts as the first row, and the status that ends the loop is not counted.
  for (int32_t status = types->Move(kRecmgrMoveRestart, 0, 0); status == 0; status = types->Move(0, 0, 0)) ++rows;
  EXPECT_EQ(rows, 59);
  EXPECT_EQ(types->Move(0, 0, 0), kRecmgrNoFurtherEntry) << "repeated past the end";

  moveTo(types.types, 1);
  // 0x1001 is record-manager type 0x10 shifted left by 8, with SQL type 1 in the low byte.
  EXPECT_EQ(number(types.types, 1), 0x1001);
  EXPECT_EQ(text(types.types, 2), "BIT");
  // 0x9 contains the bit 0x1, so this row refuses nulls; the look-up test relies on the same row.
  EXPECT_EQ(number(types.types, 4), 0x9);
  EXPECT_EQ(text(types.types, 8), "BIT");
  moveTo(types.types, 54);
  // 0x61 above 0x67: SQL type 103 stored as record-manager type 0x61. Row 7 (0x0167) has the same
  // SQL type, which matters to the look-ups that take the first match.
  EXPECT_EQ(number(types.types, 1), 0x6167);
  EXPECT_EQ(text(types.types, 2), "INTEGER");
  EXPECT_EQ(number(types.types, 4), 0x500);
  EXPECT_EQ(number(types.types, 7), 8);
  moveTo(types.types, 47);
  EXPECT_EQ(text(types.types, 2), "NUMERIC");
  EXPECT_EQ(text(types.types, 8), "MONEY") << "a second name of its own";
  moveTo(types.types, 59);
  EXPECT_EQ(number(types.types, 1), 0x8E67);
  EXPECT_EQ(text(types.types, 2), "UBIGINT");
}

TEST(TypeCatalogue, ColumnsWriteTheirWidthsAndNoMore) {
  Catalogue types(false);
  moveTo(types.types, 7);  // BIGINT: 1, 0x100, 0, 4, 19
  const struct {
    int32_t column;
    int32_t width;
    int32_t value;
  } cases[] = {{1, 4, 0x0167}, {3, 4, 0}, {4, 4, 0x100}, {5, 4, 0}, {6, 2, 4}, {7, 4, 19}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column);
    uint8_t buffer[8];
    // The filler makes the byte just past the column's width a guard: a 2-byte column written as 4
    // bytes would overwrite buffer[2].
    std::memset(buffer, 0xEE, sizeof buffer);
    int32_t length = -1;
    EXPECT_EQ(types->RetrieveColumn(c.column, buffer, sizeof buffer, &length, 0), 0);
    EXPECT_EQ(length, c.width);
    // Zeroed first, because column 6 fills only the two low bytes and the rest must not disturb
    // the comparison.
    int32_t value = 0;
    std::memcpy(&value, buffer, size_t(c.width));
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(buffer[c.width], 0xEE);
  }
  uint8_t buffer[4] = {1, 2, 3, 4};
  int32_t length = -1;
  for (int32_t column : {0, 9, -1}) EXPECT_EQ(types->RetrieveColumn(column, buffer, 4, &length, 0), 0);
  EXPECT_EQ(buffer[0], 1) << "an unknown column writes nothing";
  EXPECT_EQ(length, -1);
  char name[4];
  // Four bytes hold three characters and the terminator, so BIGINT is cut to BIG and the status
  // says so, yet the buffer is still a valid string.
  EXPECT_EQ(types->RetrieveColumn(2, name, sizeof name, &length, 0), kRecmgrValueCut);
  EXPECT_STREQ(name, "BIG");
}

TEST(TypeCatalogue, TheAlternateTableHasFortyTwoRowsNamedAfterTheStoredTypes) {
  Catalogue types(true);
  EXPECT_EQ(types->GetCount(), 42);
  moveTo(types.types, 1);
  EXPECT_EQ(number(types.types, 1), 0x0F03);
  EXPECT_EQ(text(types.types, 2), "AUTOINC2");
  moveTo(types.types, 23);
  EXPECT_EQ(text(types.types, 2), "STRING");
  EXPECT_EQ(text(types.types, 8), "CHARACTER");
  moveTo(types.types, 42);
  EXPECT_EQ(text(types.types, 2), "UINTEGER8");
  EXPECT_EQ(types->Move(0, 0, 0), kRecmgrNoFurtherEntry);
}

TEST(TypeCatalogue, LookUpsAnswerOnTheChosenTable) {
  Catalogue main(false), legacy(true);
  const struct {
    int32_t code;
    bool allowsNull;
  } nulls[] = {{0x1001, false}, {0x0701, true}, {0x0F03, false}, {0x7777, true}, {0x1001 - 0x10000, true}};
  // A code without a row counts as nullable. The last case, 0x1001 - 0x10000, has the same low 16
  // bits as BIT but must match no row, so the comparison has to use all 32 bits.
  for (const auto& c : nulls) EXPECT_EQ(main->AllowsNull(c.code), c.allowsNull) << std::hex << c.code;
  EXPECT_TRUE(legacy->AllowsNull(0x1001)) << "the alternate BIT row holds nulls";
  EXPECT_FALSE(main->AllowsNullForType(0x10));
  EXPECT_FALSE(main->AllowsNullForType(0x0F)) << "the first row of type 15 is SMALLIDENTITY (0x103)";
  EXPECT_TRUE(main->AllowsNullForType(0x07)) << "LOGICAL as BIT (0x500)";
  EXPECT_TRUE(main->AllowsNullForType(0x55));

  // Several rows share SQL type 103 and the first one decides: 0x0167 in row 7 comes before 0x6167
  // in row 54, giving 1.
  EXPECT_EQ(main->TypeForSqlType(103), 1);
  EXPECT_EQ(legacy->TypeForSqlType(103), 19);
  EXPECT_EQ(main->TypeForSqlType(200), -1);
  EXPECT_EQ(main->MaxDigits(0x6167), 8);
  EXPECT_EQ(main->MaxDigits(0x0104), 0);
  EXPECT_EQ(main->MaxDigits(0x7777), 0);
  EXPECT_EQ(main->MaxLength(0x000A), 255);
  EXPECT_EQ(main->MaxLength(0x150C), 2000000000);
  EXPECT_EQ(main->MaxLength(0x7777), 0);
  EXPECT_TRUE(main->HasRow(103, 1));
  // Here -1 is an ordinary value that no row has, not the wildcard it is in GetTypeInfo.
  EXPECT_FALSE(main->HasRow(103, -1));
  EXPECT_FALSE(main->HasRow(103, 2));
  // The sweep runs below zero and past 255, so a number cut to its low byte would show up: 259
  // would pass for 3.
  for (int32_t sqlType = -2; sqlType < 300; ++sqlType) {
    const bool chooses = sqlType == 3 || sqlType == 4 || sqlType == 9 || sqlType == 11 || sqlType == 12 ||
                         sqlType == 103 || sqlType == 104;
    EXPECT_EQ(CTypes::ChoosesStorage(sqlType), chooses) << sqlType;
  }
}

TEST(TypeCatalogue, TypeInformationGivesTheFirstMatchingRowsNameAndFreesTheLastOne) {
  Catalogue main(false);
  // With -1 as the record-manager type, the first row of SQL type 12 answers whatever its storage.
  RecmgrTypeInformation record{12, -1, 7, nullptr};
  EXPECT_EQ(main->GetTypeInfo(&record), 0);
  ASSERT_NE(record.name, nullptr);
  EXPECT_STREQ(record.name, "LONGVARCHAR");
  EXPECT_EQ(record.maxLength, 2000000000);
  record.sqlType = 104;
  // Now both numbers must match, which selects the row with code 0x0B68.
  record.managerType = 0x0B;
  EXPECT_EQ(main->GetTypeInfo(&record), 0) << "the last name is freed (the leak checker tells)";
  EXPECT_STREQ(record.name, "VARCHAR");
  EXPECT_EQ(record.maxLength, 254);
  // A failed look-up still frees the old name and clears the name and length, so the record never
  // keeps a pointer to freed memory.
  for (int32_t sqlType : {-1, 999}) {
    SCOPED_TRACE(sqlType);
    record.sqlType = sqlType;
    record.managerType = -1;
    EXPECT_EQ(main->GetTypeInfo(&record), kRecmgrValueOutOfRange);
    EXPECT_EQ(record.name, nullptr);
    EXPECT_EQ(record.maxLength, 0);
  }
  record.sqlType = 12;
  record.managerType = 0x77;
  EXPECT_EQ(main->GetTypeInfo(&record), kRecmgrValueOutOfRange) << "no row of both";
  RecmgrRelease(record.name);
}

}  // namespace

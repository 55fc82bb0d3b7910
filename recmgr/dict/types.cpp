/*
 * Serves a fixed catalogue of column types, both as a cursor over rows and as lookups by type. The
 * constructor picks one of two constant tables, and everything later reads it through m_rows and
 * m_count. Move steps m_position, which RetrieveColumn checks before it reads; the lookups scan
 * from the top and ignore the cursor. Codes repeat within the main table and SQL types repeat in
 * both, so row order decides which entry answers, and moving a row can change results.
 */
#include "recmgr/dict/types.h"

#include <cstring>
#include <iterator>
#include <new>

#include "recmgr/dict/column_values.h"
#include "recmgr/dict/recmgr_table.h"
#include "recmgr/recmgr_allocated.h"
#include "recmgr/recmgr_session.h"
#include "recmgr/session.h"
#include "recmgr/status_codes.h"

namespace {

// code, name, attributes 3 to 8.
constexpr RecmgrTypeRow kMainTable[] = {
    {0x1001, "BIT", 0, 0x9, 0, 0, 0, "BIT"},
    {0x000A, "CHAR", 1, 0x0, 255, 0, 0, "CHAR"},
    {0x0B68, "VARCHAR", 1, 0x0, 254, 0, 0, "VARCHAR"},
    {0x0102, "TINYINT", 0, 0x0, 0, 0, 0, "TINYINT"},
    {0x0103, "SMALLINT", 0, 0x0, 0, 0, 0, "SMALLINT"},
    {0x0104, "INTEGER", 0, 0x0, 0, 0, 0, "INTEGER"},
    {0x0167, "BIGINT", 0, 0x100, 0, 4, 19, "BIGINT"},
    {0x0207, "DOUBLE", 0, 0x0, 0, 0, 0, "DOUBLE"},
    {0x0206, "REAL", 0, 0x0, 0, 0, 0, "REAL"},
    {0x150B, "LONGVARBINARY", 0, 0x8, 2000000000, 0, 0, "LONGVARBINARY"},
    {0x150C, "LONGVARCHAR", 0, 0x8, 2000000000, 0, 0, "LONGVARCHAR"},
    {0x0867, "NUMERIC", 1, 0x100, 0, 15, 15, "NUMERIC"},
    {0x0365, "DATE", 0, 0x0, 0, 0, 0, "DATE"},
    {0x0466, "TIME", 0, 0x0, 0, 0, 0, "TIME"},
    {0x1408, "TIMESTAMP", 0, 0x0, 0, 0, 0, "TIMESTAMP"},
    {0x0009, "BINARY", 1, 0x0, 255, 0, 0, "BINARY"},
    {0x0A6A, "VARBINARY", 1, 0x100, 254, 0, 0, "VARBINARY"},
    {0x0567, "DECIMAL", 1, 0x0, 0, 64, 64, "DECIMAL"},
    {0x0E02, "UTINYINT", 0, 0x20, 0, 0, 0, "UTINYINT"},
    {0x0E03, "USMALLINT", 0, 0x20, 0, 0, 0, "USMALLINT"},
    {0x0E04, "UINTEGER", 0, 0x20, 0, 0, 0, "UINTEGER"},
    {0x0E67, "UBIGINT", 0, 0x120, 0, 5, 20, "UBIGINT"},
    {0x0207, "FLOAT", 0, 0x0, 0, 0, 0, "FLOAT"},
    {0x1367, "CURRENCY", 0, 0x100, 0, 4, 19, "CURRENCY"},
    {0x0F03, "SMALLIDENTITY", 0, 0x103, 0, 0, 0, "SMALLIDENTITY"},
    {0x0F04, "IDENTITY", 0, 0x103, 0, 0, 0, "IDENTITY"},
    {0x000A, "CHARACTER", 1, 0x80, 255, 0, 0, "CHARACTER"},
    {0x150C, "LONG VARCHAR", 0, 0x80, 2000000000, 0, 0, "LONG VARCHAR"},
    {0x150C, "CLOB", 0, 0x80, 2000000000, 0, 0, "CLOB"},
    {0x150B, "LONG VARBINARY", 0, 0x80, 2000000000, 0, 0, "LONG VARBINARY"},
    {0x150B, "BLOB", 0, 0x80, 2000000000, 0, 0, "BLOB"},
    {0x0567, "DEC", 1, 0x80, 0, 64, 64, "DEC"},
    {0x0104, "INT", 0, 0x80, 0, 0, 0, "INT"},
    {0x0E04, "UINT", 0, 0x80, 0, 0, 0, "UINT"},
    {0x0207, "DOUBLE PRECISION", 0, 0x80, 0, 0, 0, "DOUBLE PRECISION"},
    {0x1E08, "DATETIME", 0, 0x200, 0, 0, 0, "DATETIME"},
    {0x0F03, "SMALLINT", 0, 0x501, 0, 0, 0, "SMALLINT"},
    {0x0F04, "INTEGER", 0, 0x501, 0, 0, 0, "INTEGER"},
    {0x0906, "REAL", 0, 0x500, 0, 0, 0, "REAL"},
    {0x0907, "DOUBLE", 0, 0x500, 0, 0, 0, "DOUBLE"},
    {0x1E08, "TIMESTAMP", 0, 0x500, 0, 0, 0, "TIMESTAMP"},
    {0x0701, "BIT", 0, 0x500, 0, 0, 0, "BIT"},
    {0x0703, "SMALLINT", 0, 0x500, 0, 0, 0, "SMALLINT"},
    {0x0A68, "VARCHAR", 1, 0x500, 254, 0, 0, "VARCHAR"},
    {0x0D0C, "LONGVARCHAR", 1, 0x508, 2000000000, 0, 0, "LONGVARCHAR"},
    {0x0D0B, "LONGVARBINARY", 1, 0x508, 2000000000, 0, 0, "LONGVARBINARY"},
    {0x0667, "NUMERIC", 1, 0x500, 0, 2, 19, "MONEY"},
    {0x0C0C, "LONGVARCHAR", 1, 0x508, 2000000000, 0, 0, "LONGVARCHAR"},
    {0x0C0B, "LONGVARBINARY", 1, 0x508, 2000000000, 0, 0, "LONGVARBINARY"},
    {0x1267, "NUMERIC", 1, 0x500, 0, 15, 15, "NUMERIC"},
    {0x1167, "NUMERIC", 1, 0x500, 0, 15, 15, "NUMERIC"},
    {0x2167, "TINYINT", 0, 0x500, 0, 3, 3, "TINYINT"},
    {0x4167, "SMALLINT", 0, 0x500, 0, 5, 5, "SMALLINT"},
    {0x6167, "INTEGER", 0, 0x500, 0, 8, 8, "INTEGER"},
    {0x8167, "BIGINT", 0, 0x500, 0, 19, 19, "BIGINT"},
    {0x2E67, "UTINYINT", 0, 0x520, 0, 3, 3, "UTINYINT"},
    {0x4E67, "USMALLINT", 0, 0x520, 0, 5, 5, "USMALLINT"},
    {0x6E67, "UINTEGER", 0, 0x520, 0, 8, 8, "UINTEGER"},
    {0x8E67, "UBIGINT", 0, 0x520, 0, 20, 20, "UBIGINT"},
};
// Adding or removing a row must be matched here. A new row that shares its code or SQL type with
// others should go after the one meant to answer lookups.
static_assert(std::size(kMainTable) == 59);

constexpr RecmgrTypeRow kLegacyTable[] = {
    {0x0F03, "AUTOINC2", 0, 0x2, 0, 0, 0, "AUTOINC2"},
    {0x0F04, "AUTOINC4", 0, 0x2, 0, 0, 0, "AUTOINC4"},
    {0x0906, "BFLOAT4", 0, 0x0, 0, 0, 0, "BFLOAT4"},
    {0x0907, "BFLOAT8", 0, 0x0, 0, 0, 0, "BFLOAT8"},
    {0x1001, "BIT", 0, 0x0, 0, 0, 0, "BIT"},
    {0x1367, "CURRENCY", 0, 0x0, 0, 4, 19, "CURRENCY"},
    {0x0365, "DATE", 0, 0x0, 0, 0, 0, "DATE"},
    {0x1E08, "DATETIME", 0, 0x0, 0, 0, 0, "DATETIME"},
    {0x0567, "DECIMAL", 1, 0x0, 0, 64, 64, "DECIMAL"},
    {0x0206, "FLOAT4", 0, 0x0, 0, 0, 0, "FLOAT4"},
    {0x0207, "FLOAT8", 0, 0x0, 0, 0, 0, "FLOAT8"},
    {0x0102, "INTEGER1", 0, 0x0, 0, 0, 0, "INTEGER1"},
    {0x0103, "INTEGER2", 0, 0x0, 0, 0, 0, "INTEGER2"},
    {0x0104, "INTEGER4", 0, 0x0, 0, 0, 0, "INTEGER4"},
    {0x0167, "INTEGER8", 0, 0x0, 0, 0, 20, "INTEGER8"},
    {0x0701, "LOGICAL1", 0, 0x0, 0, 0, 0, "LOGICAL1"},
    {0x0703, "LOGICAL2", 0, 0x0, 0, 0, 0, "LOGICAL2"},
    {0x0A68, "LSTRING", 1, 0x0, 254, 0, 0, "LSTRING"},
    {0x0667, "MONEY", 1, 0x0, 0, 2, 19, "MONEY"},
    {0x0867, "NUMERIC", 1, 0x0, 0, 15, 15, "NUMERIC"},
    {0x1267, "NUMERICSA", 1, 0x0, 0, 15, 15, "NUMERICSA"},
    {0x1167, "NUMERICSTS", 1, 0x0, 0, 15, 15, "NUMERICSTS"},
    {0x000A, "STRING", 1, 0x0, 255, 0, 0, "CHARACTER"},
    {0x0466, "TIME", 0, 0x0, 0, 0, 0, "TIME"},
    {0x1408, "TIMESTAMP", 0, 0x0, 0, 0, 0, "TIMESTAMP"},
    {0x0E02, "UINTEGER1", 0, 0x0, 0, 0, 0, "UTINYINT"},
    {0x0E03, "UINTEGER2", 0, 0x0, 0, 0, 0, "USMALLINT"},
    {0x0E04, "UINTEGER4", 0, 0x0, 0, 0, 0, "UINTEGER"},
    {0x0E67, "UINTEGER8", 0, 0x0, 0, 0, 20, "UBIGINT"},
    {0x0B68, "ZSTRING", 1, 0x0, 254, 0, 0, "ZSTRING"},
    {0x0D0C, "LVAR", 1, 0x8, 2000000000, 0, 0, "LVAR"},
    {0x0C0C, "NOTE", 1, 0x8, 2000000000, 0, 0, "NOTE"},
    {0x150B, "BLOB", 0, 0x0, 2000000000, 0, 0, "BLOB"},
    {0x150C, "CLOB", 0, 0x0, 2000000000, 0, 0, "CLOB"},
    {0x2167, "INTEGER1", 0, 0x500, 0, 3, 3, "INTEGER1"},
    {0x4167, "INTEGER2", 0, 0x500, 0, 5, 5, "INTEGER2"},
    {0x6167, "INTEGER4", 0, 0x500, 0, 8, 8, "INTEGER4"},
    {0x8167, "INTEGER8", 0, 0x500, 0, 15, 15, "INTEGER8"},
    {0x2E67, "UINTEGER1", 0, 0x520, 0, 3, 3, "UINTEGER1"},
    {0x4E67, "UINTEGER2", 0, 0x520, 0, 5, 5, "UINTEGER2"},
    {0x6E67, "UINTEGER4", 0, 0x520, 0, 8, 8, "UINTEGER4"},
    {0x8E67, "UINTEGER8", 0, 0x520, 0, 15, 15, "UINTEGER8"},
};
// Order differs from the main table: AUTOINC2 and AUTOINC4 come first here, ahead of INTEGER2 and
// INTEGER4, which share their SQL types 3 and 4.
static_assert(std::size(kLegacyTable) == 42);

// A code holds the manager type in its high byte and the SQL type in its low byte: 0x0A6A splits
// into 10 and 106, 0x8167 into 129 and 103.
int32_t managerTypeOf(const RecmgrTypeRow& row) { return row.code >> 8; }
int32_t sqlTypeOf(const RecmgrTypeRow& row) { return row.code & 0xFF; }

}  // namespace

// The rows are not copied: m_rows points into a constant table that outlives every object, so
// nothing needs freeing. Table and count are chosen by the same flag and must stay paired, since
// the count is the only bound the scans have.
CTypes::CTypes(bool legacy, void* owner)
    : CTable(kRecmgrKindColumns, owner),
      m_rows(legacy ? kLegacyTable : kMainTable),
      m_count(legacy ? int32_t(std::size(kLegacyTable)) : int32_t(std::size(kMainTable))) {}

// The session must not be null, as it is asked for its legacy flag; it also becomes the owner.
CTypes::CTypes(CSession* session) : CTypes(session->legacy(), session) {}

// Positions are 1-based, with 0 meaning before the first row. A restart only resets the position
// and then falls into the normal step, so it lands on row 1. Any other code is treated as one step
// forward.
int32_t CTypes::Move(uint32_t code, intptr_t, intptr_t) {
  if (code == kRecmgrMoveRestart) m_position = 0;
  if (m_position < m_count) {
    ++m_position;
    return 0;
  }
  // Parks the cursor just past the end, where RetrieveColumn refuses to read. With 59 rows the
  // position becomes 60, and further steps keep it there until a restart.
  m_position = m_count + 1;
  return kRecmgrNoFurtherEntry;
}

// Needs a Move that returned 0 first; before the first row or past the last it answers
// kRecmgrNoFurtherEntry without touching the buffer.
int32_t CTypes::RetrieveColumn(int32_t column, void* buffer, int32_t bufferLength, int32_t* returnedLength,
                               intptr_t) {
  if (m_position < 1 || m_position > m_count) return kRecmgrNoFurtherEntry;
  const RecmgrTypeRow& row = m_rows[m_position - 1];
  switch (column) {
    case 1: return RecmgrRetrieveNumber(row.code, buffer, bufferLength, returnedLength);
    case 2: return RecmgrRetrieveText(row.name, buffer, bufferLength, returnedLength);
    case 3: return RecmgrRetrieveNumber(row.attribute3, buffer, bufferLength, returnedLength);
    case 4: return RecmgrRetrieveNumber(row.attribute4, buffer, bufferLength, returnedLength);
    case 5: return RecmgrRetrieveNumber(row.attribute5, buffer, bufferLength, returnedLength);
    case 6: return RecmgrRetrieveNumber16(row.attribute6, buffer, bufferLength, returnedLength);
    case 7: return RecmgrRetrieveNumber(row.attribute7, buffer, bufferLength, returnedLength);
    case 8: return RecmgrRetrieveText(row.attribute8, buffer, bufferLength, returnedLength);
    // An unknown column number is not an error: the call succeeds and leaves buffer and returned
    // length as they were.
    default: return 0;
  }
}

void CTypes::Describe(RecmgrCursorInformation* record, uint32_t handle) const {
  record->handle = int32_t(handle);
  // Slot i gets column number i + 1, the same 1 to 8 that RetrieveColumn switches on, so both must
  // change together.
  for (int32_t i = 0; i < 8; ++i) record->columns[i] = i + 1;
}

// Finds the first row with exactly this code, or null. Only the low part is masked, so a value
// above 0xFFFF or a negative one matches nothing. In the main table 0x0567 stops at DECIMAL and
// never reaches DEC.
const RecmgrTypeRow* CTypes::rowOfCode(int32_t typeCode) const {
  const int32_t managerType = typeCode >> 8;
  const int32_t sqlType = typeCode & 0xFF;
  for (int32_t i = 0; i < m_count; ++i)
    if (managerTypeOf(m_rows[i]) == managerType && sqlTypeOf(m_rows[i]) == sqlType) return &m_rows[i];
  return nullptr;
}

bool CTypes::AllowsNull(int32_t typeCode) const {
  const RecmgrTypeRow* row = rowOfCode(typeCode);
  // A code that is not in the table counts as allowing nulls.
  return row == nullptr || (row->attribute4 & kNoNulls) == 0;
}

// Here the SQL type is unknown, so the first row with the manager type speaks for all of them. For
// 15 in the main table that is 0x0F03, SMALLIDENTITY. A manager type without a row allows nulls.
bool CTypes::AllowsNullForType(int32_t managerType) const {
  for (int32_t i = 0; i < m_count; ++i)
    if (managerTypeOf(m_rows[i]) == managerType) return (m_rows[i].attribute4 & kNoNulls) == 0;
  return true;
}

// Gives the manager type of the first row with this SQL type, or -1. The answer depends on the
// table: for SQL type 4 the main table meets 0x0104 first and gives 1, while the legacy table
// meets 0x0F04 first and gives 15.
int32_t CTypes::TypeForSqlType(int32_t sqlType) const {
  for (int32_t i = 0; i < m_count; ++i)
    if (sqlTypeOf(m_rows[i]) == sqlType) return managerTypeOf(m_rows[i]);
  return -1;
}

bool CTypes::HasRow(int32_t sqlType, int32_t managerType) const {
  // -1 is what TypeForSqlType returns for no match, so its result can be passed in unchecked.
  if (managerType == -1) return false;
  for (int32_t i = 0; i < m_count; ++i)
    if (sqlTypeOf(m_rows[i]) == sqlType && managerTypeOf(m_rows[i]) == managerType) return true;
  return false;
}

// A fixed list that does not consult the tables, and it is not the same as having several rows: 8
// occurs as both 0x1408 and 0x1E08 yet answers false, while 9 has a single row in the main table
// and answers true.
bool CTypes::ChoosesStorage(int32_t sqlType) {
  switch (sqlType) {
    case 3: case 4: case 9: case 11: case 12: case 103: case 104: return true;
    default: return false;
  }
}

// The result depends on the table in use: 0x0167 gives 19 in the main table and 20 in the legacy
// one. 0 means either an unknown code or a row that states no digits.
int32_t CTypes::MaxDigits(int32_t typeCode) const {
  const RecmgrTypeRow* row = rowOfCode(typeCode);
  return row ? row->attribute7 : 0;
}

// For example 255 for 0x000A and 254 for 0x0B68. As with MaxDigits, 0 covers both an unknown code
// and a row without a length.
int32_t CTypes::MaxLength(int32_t typeCode) const {
  const RecmgrTypeRow* row = rowOfCode(typeCode);
  return row ? row->attribute5 : 0;
}

int32_t CTypes::GetTypeInfo(RecmgrTypeInformation* record) const {
  // The record is reused between calls, so the name from the last one is released first; name must
  // therefore be initialised on entry. Clearing both results here means that no failing return
  // leaves a released pointer behind.
  RecmgrRelease(record->name);
  record->name = nullptr;
  record->maxLength = 0;
  if (record->sqlType == -1) return kRecmgrValueOutOfRange;
  for (int32_t i = 0; i < m_count; ++i) {
    const RecmgrTypeRow& row = m_rows[i];
    if (sqlTypeOf(row) != record->sqlType) continue;
    // A manager type of -1 accepts the first row of the SQL type. In the main table SQL type 4
    // with -1 gives INTEGER, and with 15 it gives IDENTITY, the earlier of the two 0x0F04 rows.
    if (record->managerType != -1 && managerTypeOf(row) != record->managerType) continue;
    const size_t length = std::strlen(row.name);
    try {
      record->name = static_cast<char*>(RecmgrAllocate(length + 1));
    } catch (const std::bad_alloc&) {
      // Turns the allocator's exception into a status, so the caller sees a return code, with name
      // still null.
      return kRecmgrNoMemory;
    }
    // One byte more than the length, to bring the terminating zero along. The record keeps this
    // copy until the next call releases it.
    std::memcpy(record->name, row.name, length + 1);
    record->maxLength = row.attribute5;
    return 0;
  }
  return kRecmgrValueOutOfRange;
}

const CTypes& RecmgrSessionTypes(CSession* session) {
  // Built once, on the first call, and shared by callers with no session or a session without
  // types of its own. Being const, it can serve the lookups but not Move, so no cursor position is
  // shared.
  static const CTypes mainTable(false, nullptr);
  const CTypes* own = session ? session->types() : nullptr;
  return own ? *own : mainTable;
}

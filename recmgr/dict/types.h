// CTypes: the type catalogue, a cursor (kind 4) over one of two fixed tables of the
// data types a column may have: the main table (59 rows, named mostly after SQL types)
// or, when the session's "Legacy" option is set as the catalogue is made, the
// alternate one (42 rows, named after the record-manager types). A row's code is its
// record-manager type shifted left by 8, OR its SQL type number: a column's type code.
//
// The look-ups answer the library's own questions on the chosen table: may a type hold
// nulls, which record-manager type an SQL type takes, a type's digits and length.
//
// The tables are constant; a catalogue object is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recmgr/dict/table.h"

class CSession;
struct RecmgrCursorInformation;
struct RecmgrTypeInformation;

// One fixed row; the attributes are numbered as the cursor's columns.
struct RecmgrTypeRow {
  int32_t code;
  const char* name;
  int32_t attribute3;
  int32_t attribute4;  // 0x1: the type cannot hold nulls
  int32_t attribute5;  // maximum length
  int16_t attribute6;
  int32_t attribute7;  // maximum digits
  const char* attribute8;
};

class CTypes final : public CTable {
 public:
  static constexpr int32_t kNoNulls = 0x1;

  // The table the session's "Legacy" option chooses now; `session` is the owner.
  explicit CTypes(CSession* session);
  CTypes(bool legacy, void* owner);

  int32_t Move(uint32_t code, intptr_t further1, intptr_t further2) override;
  // Columns 1-8: code, name, attributes 3-5 (32-bit), 6 (16-bit), 7 (32-bit), 8 (name);
  // any other number writes nothing and answers 0; no current row: -1603.
  int32_t RetrieveColumn(int32_t column, void* buffer, int32_t bufferLength, int32_t* returnedLength,
                         intptr_t further) override;
  int32_t GetCount() override { return m_count; }

  // The handle and columns 1 to 8 from offset 12; offset 8 stays as it was.
  void Describe(RecmgrCursorInformation* record, uint32_t handle) const;

  bool AllowsNull(int32_t typeCode) const;
  bool AllowsNullForType(int32_t managerType) const;
  // The record-manager type of the first row of that SQL type; -1 when none.
  int32_t TypeForSqlType(int32_t sqlType) const;
  bool HasRow(int32_t sqlType, int32_t managerType) const;
  static bool ChoosesStorage(int32_t sqlType);
  int32_t MaxDigits(int32_t typeCode) const;
  int32_t MaxLength(int32_t typeCode) const;
  // Frees the record's name, then the first row of its SQL type (and its record-manager
  // type unless -1) gives a copy of its name and its maximum length; 0, 6006 when none,
  // -1011 without memory for the name.
  int32_t GetTypeInfo(RecmgrTypeInformation* record) const;

  const RecmgrTypeRow* rows() const { return m_rows; }

 private:
  const RecmgrTypeRow* rowOfCode(int32_t typeCode) const;

  const RecmgrTypeRow* m_rows;
  int32_t m_count;
};

// The session's own catalogue; the main table without a session (or without memory
// for its catalogue).
const CTypes& RecmgrSessionTypes(CSession* session);

// COccursRedefinesTable: a child table of a main table, standing for an OCCURS group
// (a repeated part of the record, linked to its main record by a mapping index) or a
// REDEFINES area (another view of one stretch of the record, selected by a table
// filter). Holds the parent table's name, the mapping index (OCCURS only), the
// starting offset, the count (1 for REDEFINES), the occurs length, the table filter
// and the OCCURS flag. A copy copies every value and shares the field list (see
// CSchemaTable). One thread at a time.
#pragma once

#include <cstdint>

#include "classlib/object.h"
#include "classlib/string.h"
#include "copybook/model/schema_table.h"

class COccursRedefinesTable : public CSchemaTable, public vq::Object {
 public:
  COccursRedefinesTable() = default;
  COccursRedefinesTable(const COccursRedefinesTable& other) = default;
  COccursRedefinesTable& operator=(const COccursRedefinesTable& other) = default;
  ~COccursRedefinesTable() override;

  void setOccurs(int16_t flag) { m_occurs = flag; }
  int16_t isOccurs() const { return m_occurs; }

  // 0 and no change when the parent name is not empty while the offset and length
  // are both 0. Else parent name, length and offset are stored; then an OCCURS table
  // without a mapping index answers 0 keeping its count and mapping index, an OCCURS
  // table with one stores it and the count, and a REDEFINES table stores the mapping
  // index as given and the count 1. Answers 1 then.
  int16_t setRelation(const vq::String& parentName, int32_t startingOffset, int32_t occursLength, int32_t count,
                      const vq::String& mappingIndex);
  // The mapping index is written only when the table has one.
  void getRelation(vq::String& mappingIndex, int32_t& startingOffset, int32_t& count, int32_t& occursLength) const;
  const vq::String& getParentTableName() const { return m_parentTableName; }

  // 0 and no change for an empty filter, else stored and 1.
  int16_t setTableFilter(const vq::String& filter);
  vq::String getTableFilter() const { return m_tableFilter; }

 private:
  vq::String m_parentTableName;
  vq::String m_mappingIndex;
  int32_t m_startingOffset = 0;
  int32_t m_count = 0;
  int32_t m_occursLength = 0;
  vq::String m_tableFilter;
  int16_t m_occurs = 0;
};

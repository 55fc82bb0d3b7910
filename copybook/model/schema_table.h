// CSchemaTable: what every table of the schema model has: a name (empty until set)
// and its fields in document order.
//
// Holds one reference to its field list; a copy of a table takes a further reference
// to the same list (tables are copied only while their lists are still empty). The
// last release frees the list and its fields. Fields are added through addField
// only, which also keeps their names in a name set shared the same way: hasField
// asks that set, as the parse asks for every new field whether the table has it
// already, and a walk of the list would make that quadratic in the table's size.
// One thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "classlib/collections/typed_collections.h"
#include "classlib/string.h"
#include "copybook/model/field.h"

namespace copybook::model {
class NameSet;
}

class CSchemaTable {
 public:
  CSchemaTable();
  CSchemaTable(const CSchemaTable& other) = default;
  CSchemaTable& operator=(const CSchemaTable& other) = default;
  virtual ~CSchemaTable();

  // 0 and no change for an empty name, else stored and 1.
  int16_t setName(const vq::String& name);
  const vq::String& getName() const { return m_name; }

  // 0 and nothing added for a field without a name; else a copy is appended and the
  // answer is the list's (1 when added).
  int16_t addField(const FIELD& field);
  // 1 when a field has the name without regard to case.
  int16_t hasField(const vq::String& name) const;
  const CVQObjectList<FIELD>& getFields() const { return m_fields; }

 private:
  vq::String m_name;
  CVQObjectList<FIELD> m_fields;
  std::shared_ptr<copybook::model::NameSet> m_fieldNames;  // the names of m_fields
};

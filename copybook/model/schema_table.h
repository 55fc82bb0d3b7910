// CSchemaTable: what every table of the schema model has: a name (empty until set)
// and its fields in document order.
//
// Holds one reference to its field list; a copy of a table takes a further reference
// to the same list (tables are copied only while their lists are still empty). The
// last release frees the list and its fields. Fields are added through addField
// only, which also keeps their names in a plain array shared the same way: hasField
// walks that array, as a walk of the counted elements costs a reference and a cast
// per element (a table of 1,000 fields is walked half a million times). One thread
// at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "classlib/collections/typed_collections.h"
#include "classlib/string.h"
#include "copybook/model/field.h"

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
  std::shared_ptr<std::vector<std::u16string>> m_fieldNames;  // in list order
};

#include "copybook/model/schema_table.h"

#include "classlib/collections/array_list.h"
#include "copybook/model/named_lookup.h"

CSchemaTable::CSchemaTable() : m_fields(new vq::collections::pcom::ArrayList) {}

CSchemaTable::~CSchemaTable() = default;

int16_t CSchemaTable::setName(const vq::String& name) {
  if (name.getLength() == 0) return 0;
  m_name = name;
  return 1;
}

int16_t CSchemaTable::addField(const FIELD& field) {
  if (field.getName().getLength() == 0) return 0;
  vq::Reference<FIELD> copy(new FIELD(field));
  return m_fields.add(copy.get()) ? 1 : 0;
}

int16_t CSchemaTable::hasField(const vq::String& name) const { return copybook::model::hasNamed(m_fields, name); }

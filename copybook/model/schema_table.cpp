/*
 * Gives a table its name and its fields, kept as a list for order and as a name set for look-ups.
 * addField writes both, and takes the name back when the list refuses the field or throws.
 */
#include "copybook/model/schema_table.h"

#include "copybook/model/model_list.h"
#include "copybook/model/name_set.h"

CSchemaTable::CSchemaTable()
    : m_fields(copybook::model::newModelList()), m_fieldNames(std::make_shared<copybook::model::NameSet>()) {}

CSchemaTable::~CSchemaTable() = default;

int16_t CSchemaTable::setName(const vq::String& name) {
  if (name.getLength() == 0) return 0;
  m_name = name;
  return 1;
}

int16_t CSchemaTable::addField(const FIELD& field) {
  const vq::String& name = field.getName();
  if (name.getLength() == 0) return 0;
  vq::Reference<FIELD> copy(new FIELD(field));
  // The name first, so the two stay in step whichever of them fails.
  const std::u16string_view text(name.getData(), static_cast<size_t>(name.getLength()));
  const bool newName = m_fieldNames->add(text);
  try {
    if (m_fields.add(copy.get())) return 1;
  } catch (...) {
    if (newName) m_fieldNames->remove(text);
    throw;
  }
  // For a duplicate newName is false: after "Key", a refused "KEY" must leave the set alone, or
  // the first field's name would be lost.
  if (newName) m_fieldNames->remove(text);
  return 0;
}

int16_t CSchemaTable::hasField(const vq::String& name) const {
  return m_fieldNames->contains(std::u16string_view(name.getData(), static_cast<size_t>(name.getLength()))) ? 1 : 0;
}

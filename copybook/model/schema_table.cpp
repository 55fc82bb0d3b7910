#include "copybook/model/schema_table.h"

#include "copybook/model/model_list.h"
#include "copybook/model/named_lookup.h"

CSchemaTable::CSchemaTable()
    : m_fields(copybook::model::newModelList()), m_fieldNames(std::make_shared<std::vector<std::u16string>>()) {}

CSchemaTable::~CSchemaTable() = default;

int16_t CSchemaTable::setName(const vq::String& name) {
  if (name.getLength() == 0) return 0;
  m_name = name;
  return 1;
}

int16_t CSchemaTable::addField(const FIELD& field) {
  if (field.getName().getLength() == 0) return 0;
  vq::Reference<FIELD> copy(new FIELD(field));
  // The name first, so the two stay in step whichever of them fails.
  m_fieldNames->emplace_back(field.getName().getData(), static_cast<size_t>(field.getName().getLength()));
  try {
    if (m_fields.add(copy.get())) return 1;
  } catch (...) {
    m_fieldNames->pop_back();
    throw;
  }
  m_fieldNames->pop_back();
  return 0;
}

int16_t CSchemaTable::hasField(const vq::String& name) const {
  const char16_t* data = name.getData();
  const size_t length = static_cast<size_t>(name.getLength());
  for (const std::u16string& stored : *m_fieldNames) {
    if (stored.size() == length && copybook::model::sameName(stored.data(), data, static_cast<int32_t>(length))) return 1;
  }
  return 0;
}

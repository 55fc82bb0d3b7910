#include "copybook/model/parent_table.h"

#include "copybook/model/model_list.h"
#include "copybook/model/named_lookup.h"

CParentTable::CParentTable()
    : m_childTables(copybook::model::newModelList()), m_indexes(copybook::model::newModelList()) {}

CParentTable::~CParentTable() = default;

bool CParentTable::addChildTable(const COccursRedefinesTable& child) {
  vq::Reference<COccursRedefinesTable> copy(new COccursRedefinesTable(child));
  const bool added = m_childTables.add(copy.get());
  if (added) m_lastChild = copy;
  return added;
}

int16_t CParentTable::hasChildTable(const vq::String& name) const {
  return copybook::model::hasNamed(m_childTables, name);
}

bool CParentTable::addIndex(INDEX* index) { return m_indexes.add(index); }

int16_t CParentTable::hasIndex(const vq::String& name) const { return copybook::model::hasNamed(m_indexes, name); }

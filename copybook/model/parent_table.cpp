/*
 * Keeps each child table and index twice: in a counted list that holds a reference and in a plain
 * pointer vector that the name look-ups walk. Both adds push the pointer only once the list has
 * accepted the element, so the two hold the same elements in the same order.
 */
#include "copybook/model/parent_table.h"

#include "copybook/model/model_list.h"
#include "copybook/model/named_lookup.h"

CParentTable::CParentTable()
    : m_childTables(copybook::model::newModelList()),
      m_indexes(copybook::model::newModelList()),
      m_childPointers(std::make_shared<std::vector<const COccursRedefinesTable*>>()),
      m_indexPointers(std::make_shared<std::vector<const INDEX*>>()) {}

CParentTable::~CParentTable() = default;

bool CParentTable::addChildTable(const COccursRedefinesTable& child) {
  vq::Reference<COccursRedefinesTable> copy(new COccursRedefinesTable(child));
  m_childPointers->reserve(m_childPointers->size() + 1);  // the push below cannot fail then
  const bool added = m_childTables.add(copy.get());
  if (added) {
    m_childPointers->push_back(copy.get());
    // The same object the list holds, so changes made through getLastChildTable show there too.
    m_lastChild = copy;
  }
  return added;
}

int16_t CParentTable::hasChildTable(const vq::String& name) const {
  return copybook::model::hasNamed(*m_childPointers, name);
}

bool CParentTable::addIndex(INDEX* index) {
  m_indexPointers->reserve(m_indexPointers->size() + 1);
  const bool added = m_indexes.add(index);
  if (added) m_indexPointers->push_back(index);
  return added;
}

int16_t CParentTable::hasIndex(const vq::String& name) const { return copybook::model::hasNamed(*m_indexPointers, name); }

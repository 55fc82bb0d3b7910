/*
 * Stores how a child table hangs on its parent record, and the filter that selects it. setRelation
 * branches on the OCCURS flag, so setOccurs has to run first.
 */
#include "copybook/model/occurs_redefines_table.h"

COccursRedefinesTable::~COccursRedefinesTable() = default;

int16_t COccursRedefinesTable::setRelation(const vq::String& parentName, int32_t startingOffset, int32_t occursLength,
                                           int32_t count, const vq::String& mappingIndex) {
  // A named parent with offset 0 and length 0 is refused; with offset 4 and length 0, or with no
  // parent name at all, the call goes on.
  if (parentName.getLength() != 0 && startingOffset == 0 && occursLength == 0) return 0;
  m_parentTableName = parentName;
  m_occursLength = occursLength;
  m_startingOffset = startingOffset;
  if (m_occurs) {
    if (mappingIndex.getLength() == 0) return 0;
    m_mappingIndex = mappingIndex;
    m_count = count;
  } else {
    m_mappingIndex = mappingIndex;
    m_count = 1;
  }
  return 1;
}

void COccursRedefinesTable::getRelation(vq::String& mappingIndex, int32_t& startingOffset, int32_t& count,
                                        int32_t& occursLength) const {
  if (m_mappingIndex.getLength() != 0) mappingIndex = m_mappingIndex;
  startingOffset = m_startingOffset;
  count = m_count;
  occursLength = m_occursLength;
}

int16_t COccursRedefinesTable::setTableFilter(const vq::String& filter) {
  if (filter.getLength() == 0) return 0;
  m_tableFilter = filter;
  return 1;
}

// CParentTable: a main table, or the table of a variant record: a CSchemaTable with
// its child tables (OCCURS and REDEFINES, in document order), its indexes (document
// order) and the child table added last.
//
// Holds one reference to each list, and each list one to each element; the last
// release frees them. A copy takes a further reference to the same lists and the same
// last child, so a variant table copied into its record list and the table it was
// copied from see each other's children and indexes; the elements are freed once,
// when the last of them lets go. One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "classlib/collections/typed_collections.h"
#include "classlib/reference.h"
#include "classlib/string.h"
#include "copybook/model/index.h"
#include "copybook/model/occurs_redefines_table.h"
#include "copybook/model/schema_table.h"

class CParentTable : public CSchemaTable {
 public:
  CParentTable();
  CParentTable(const CParentTable& other) = default;
  CParentTable& operator=(const CParentTable& other) = default;
  ~CParentTable() override;

  // Appends a copy of the child table, which becomes the last child; the list's answer.
  bool addChildTable(const COccursRedefinesTable& child);
  // The copy added last, or null.
  COccursRedefinesTable* getLastChildTable() const { return m_lastChild.get(); }
  // 1 when a child table has the name without regard to case.
  int16_t hasChildTable(const vq::String& name) const;
  const CVQObjectList<COccursRedefinesTable>& getChildTables() const { return m_childTables; }

  // Appends the index itself, which the table holds from then on; the list's answer.
  bool addIndex(INDEX* index);
  // 1 when an index has the name without regard to case.
  int16_t hasIndex(const vq::String& name) const;
  const CVQObjectList<INDEX>& getIndexes() const { return m_indexes; }

 private:
  CVQObjectList<COccursRedefinesTable> m_childTables;
  CVQObjectList<INDEX> m_indexes;
  vq::Reference<COccursRedefinesTable> m_lastChild;
  // The elements of the two lists in list order, shared with the lists: the name
  // look-ups walk these, as a walk of the counted elements costs a reference and a
  // cast per element, for every child table and index the parse adds.
  std::shared_ptr<std::vector<const COccursRedefinesTable*>> m_childPointers;
  std::shared_ptr<std::vector<const INDEX*>> m_indexPointers;
};

// VARIANTRECORD: one variant of a variant-record description: its table (a
// CParentTable held by value) and the table filter that selects its records. A copy
// copies the filter and the table, whose lists it shares (see CParentTable). One
// thread at a time.
#pragma once

#include "classlib/object.h"
#include "classlib/string.h"
#include "copybook/model/parent_table.h"

class VARIANTRECORD : public vq::Object {
 public:
  VARIANTRECORD() = default;
  VARIANTRECORD(const VARIANTRECORD& other) = default;
  ~VARIANTRECORD() override;

  CParentTable& getTable() { return m_table; }
  const CParentTable& getTable() const { return m_table; }
  const vq::String& getTableFilter() const { return m_tableFilter; }
  void setTableFilter(const vq::String& filter) { m_tableFilter = filter; }

 private:
  CParentTable m_table;
  vq::String m_tableFilter;
};

// VariantRecordList: the schema root of a variant-record description: its records in
// document order and the table of the record added last.
//
// Holds one reference to its list, and the list one to each record; destroying the
// holder releases them. One thread at a time.
#pragma once

#include <cstdint>

#include "classlib/collections/typed_collections.h"
#include "classlib/reference.h"
#include "classlib/string.h"
#include "copybook/model/variant_record.h"

class VariantRecordList {
 public:
  VariantRecordList();
  VariantRecordList(const VariantRecordList&) = delete;
  VariantRecordList& operator=(const VariantRecordList&) = delete;
  ~VariantRecordList();

  // Appends a copy of the record; its table becomes the latest variant table. The
  // list's answer.
  bool addVariantRecord(const VARIANTRECORD& record);
  // 1 when a record's table has the name without regard to case.
  int16_t hasVariantTable(const vq::String& name) const;
  // The table of the record added last, or null.
  CParentTable* getLatestVariantTable() const { return m_latest ? &m_latest->getTable() : nullptr; }
  const CVQObjectList<VARIANTRECORD>& getVariantRecords() const { return m_records; }

 private:
  CVQObjectList<VARIANTRECORD> m_records;
  vq::Reference<VARIANTRECORD> m_latest;
};

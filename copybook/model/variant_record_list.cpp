/*
 * Appends copies of variant records and finds one by its table's name, read afresh from each
 * record.
 */
#include "copybook/model/variant_record_list.h"

#include "copybook/model/model_list.h"
#include "copybook/model/named_lookup.h"

VariantRecordList::VariantRecordList() : m_records(copybook::model::newModelList()) {}

VariantRecordList::~VariantRecordList() = default;

bool VariantRecordList::addVariantRecord(const VARIANTRECORD& record) {
  vq::Reference<VARIANTRECORD> copy(new VARIANTRECORD(record));
  const bool added = m_records.add(copy.get());
  // Set only on success, to the object the list holds, so the latest table can still be filled in
  // place.
  if (added) m_latest = copy;
  return added;
}

int16_t VariantRecordList::hasVariantTable(const vq::String& name) const {
  return copybook::model::hasNamed(m_records, name,
                                   [](const VARIANTRECORD& record) -> const vq::String& { return record.getTable().getName(); });
}

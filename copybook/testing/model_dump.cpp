/*
 * Turns a parsed schema model into plain text by walking it from the root down, each level passing
 * a deeper indent to the next. dumpModel picks the root's type from the kind, dumpParent writes a
 * table with its indexes and children, and dumpFields serves both main and child tables. Items
 * come in list order, unsorted, so a change of order in the model changes the text.
 */
#include "copybook/testing/model_dump.h"

#include <sstream>

#include "copybook/model/parent_table.h"
#include "copybook/model/variant_record_list.h"

namespace copybook::testing {

namespace {

// Takes the base type CSchemaTable so that a main table and a child table share one format. No
// boolalpha is set on the stream, so a bool prints as 1 or 0.
void dumpFields(std::ostringstream& out, const CSchemaTable& table, const std::string& indent) {
  const CVQObjectList<FIELD>& fields = table.getFields();
  for (int32_t i = 0; i < fields.getSize(); ++i) {
    vq::Reference<FIELD> f = fields.get(i);
    out << indent << "field " << utf8(f->getName()) << " offset=" << f->getOffset() << " precision=" << f->getPrecision()
        << " scale=" << f->getScale() << " type=" << f->getTypeCode() << " casesensitive=" << f->isCaseSensitive()
        << " nullable=" << f->isNullable() << "\n";
  }
}

void dumpParent(std::ostringstream& out, const CParentTable& table, const std::string& indent) {
  out << indent << "table " << utf8(table.getName()) << "\n";
  const std::string inner = indent + "  ";
  dumpFields(out, table, inner);
  const CVQObjectList<INDEX>& indexes = table.getIndexes();
  for (int32_t i = 0; i < indexes.getSize(); ++i) {
    vq::Reference<INDEX> index = indexes.get(i);
    out << inner << "index " << utf8(index->getName()) << " key=" << index->getKeyNumber()
        << " unique=" << index->isUnique() << " modifiable=" << index->isModifiable() << "\n";
    const CVQObjectList<INDEXSEGMENT>& segments = index->getSegments();
    for (int32_t j = 0; j < segments.getSize(); ++j) {
      vq::Reference<INDEXSEGMENT> s = segments.get(j);
      out << inner << "  segment " << utf8(s->getName()) << " casesensitive=" << s->isCaseSensitive()
          << " ascending=" << s->isAscending() << " acs=" << s->getAcs() << "\n";
    }
  }
  const CVQObjectList<COccursRedefinesTable>& children = table.getChildTables();
  for (int32_t i = 0; i < children.getSize(); ++i) {
    vq::Reference<COccursRedefinesTable> child = children.get(i);
    vq::String mapping;
    // getRelation fills these through its parameters; the zeros keep the printed line defined
    // should one be left unset.
    int32_t offset = 0, count = 0, length = 0;
    child->getRelation(mapping, offset, count, length);
    out << inner << (child->isOccurs() ? "occurs " : "redefines ") << utf8(child->getName())
        << " parent=" << utf8(child->getParentTableName()) << " offset=" << offset << " length=" << length
        << " count=" << count << " mapping=\"" << utf8(mapping) << "\" filter=\"" << utf8(child->getTableFilter())
        << "\"\n";
    // A child contributes its relation line and its fields; indexes are written for the parent
    // table alone.
    dumpFields(out, *child, inner + "  ");
  }
}

}  // namespace

std::string utf8(const vq::String& text) { return text.getLength() ? std::string(text.getBytes(u"UTF-8")) : ""; }

std::string dumpModel(const void* root, int32_t kind, const vq::String& fileName) {
  std::ostringstream out;
  out << "kind " << kind << "\nfile " << utf8(fileName) << "\n";
  if (!root) {
    out << "no root\n";
  } else if (kind == 0) {
    // The void pointer carries no type, so `kind` must belong to this root: 0 means a
    // CParentTable, any other value a VariantRecordList. A mismatched pair makes the cast
    // undefined behaviour.
    dumpParent(out, *static_cast<const CParentTable*>(root), "");
  } else {
    const CVQObjectList<VARIANTRECORD>& records = static_cast<const VariantRecordList*>(root)->getVariantRecords();
    for (int32_t i = 0; i < records.getSize(); ++i) {
      vq::Reference<VARIANTRECORD> record = records.get(i);
      out << "variant filter=\"" << utf8(record->getTableFilter()) << "\"\n";
      dumpParent(out, record->getTable(), "  ");
    }
  }
  return out.str();
}

}  // namespace copybook::testing

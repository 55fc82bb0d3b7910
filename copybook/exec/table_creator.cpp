/*
 * Builds the tables in steps that act on the manager's current table. createTables checks the
 * model and the data file, then takes the main-table or the variant path. On both, a table is
 * created, given columns and closed, reopened for its indexes, and closed again before its
 * children are built and linked back to it. Finished variants and children are recorded in a Names
 * list, from which the undo works. Return values follow two conventions: int16_t builders give 1
 * for success and 0 for failure, while int32_t ones give a status where 0 is success.
 */
#include "copybook/exec/table_creator.h"

#include <cstdio>
#include <new>

#include "copybook/model/index.h"
#include "copybook/model/index_segment.h"
#include "copybook/model/named_lookup.h"
#include "copybook/support/logger.h"
#include "copybook/support/message_bundle.h"
#include "core/vq_file.h"

namespace {

// These numbers are looked up with getExecMessage through execText. Statuses that come back from
// the manager go through getStatusMessage instead, so the two kinds of number must not be mixed.
constexpr int32_t kUnknownError = -1;
constexpr int32_t kDataFileMissing = -50;
constexpr int32_t kTableTypeUnknown = -81;

// The kind handed to createTable for each new table. It is a different numbering from m_tableKind:
// there 1 means a list of variant records, here 1 is an OCCURS child and a variant table is 3.
constexpr int32_t kMainTableKind = 0;
constexpr int32_t kOccursKind = 1;
constexpr int32_t kRedefinesKind = 2;
constexpr int32_t kVariantKind = 3;

constexpr int32_t kSegmentLength = 20;
// Set in the column flags when the field is not nullable; a nullable field sends 0.
constexpr uint32_t kNotNullable = 4;
// A constant with static storage, so the pointer put into a ColumnDefinition stays valid after
// columnDefinition returns.
constexpr char kCaseInsensitive[] = "_CASE";

// Which parts of the column record the field's Precision and Scale fill.
enum Fill : uint8_t { kSize = 1, kLength = 2, kScale = 4 };

// One row of the type table: the two codes copied into the column record, and a Fill mask that
// decides both which members Precision and Scale are written to and which ranges checkFields
// enforces. A changed mask therefore changes the check as well.
struct ColumnType {
  uint8_t valueKind;
  uint8_t dataType;
  uint8_t fill;
};

// By data type code 1 to 32 (index 0 unused).
constexpr ColumnType kColumnTypes[33] = {
    {0, 0, 0},
    {3, 15, kSize},             // AUTOINC(2)
    {4, 15, kSize},             // AUTOINC(4)
    {6, 9, kSize},              // BFLOAT(4)
    {7, 9, kSize},              // BFLOAT(8)
    {11, 21, kLength},          // BLOB
    {10, 0, kLength},           // STRING
    {12, 21, kLength},          // CLOB, LVAR, NOTE
    {103, 19, kSize},           // CURRENCY
    {101, 3, kSize},            // DATE
    {103, 5, kSize | kScale},   // DECIMAL
    {6, 2, kSize},              // FLOAT(4)
    {7, 2, kSize},              // FLOAT(8)
    {2, 1, kSize},              // INTEGER(1)
    {3, 1, kSize},              // INTEGER(2)
    {4, 1, kSize},              // INTEGER(4)
    {103, 1, kSize},            // INTEGER(8)
    {103, 8, kSize | kScale},   // NUMERIC
    {103, 18, kSize | kScale},  // NUMERICSA
    {103, 17, kSize | kScale},  // NUMERICSTS
    {102, 4, kSize},            // TIME
    {8, 20, kSize},             // TIMESTAMP
    {2, 14, kSize},             // UNSIGNED(1) BINARY
    {3, 14, kSize},             // UNSIGNED(2) BINARY
    {4, 14, kSize},             // UNSIGNED(4) BINARY
    {103, 14, kSize},           // UNSIGNED(8) BINARY
    {104, 11, kLength | kSize}, // ZSTRING, LSTRING
    {1, 7, kSize},              // LOGICAL
    {107, 27, kSize},           // GUID
    {8, 30, kSize},             // DATETIME
    {103, 28, kSize | kScale},  // NUMERICSLB
    {103, 29, kSize | kScale},  // NUMERICSLS
    {103, 31, kSize | kScale},  // NUMERICSTB
};

// A code outside 1 to 32 gives the all-zero row instead of reading past the table. Its fill is 0,
// so Precision and Scale are then neither checked nor sent.
ColumnType columnType(int32_t code) { return code >= 1 && code <= 32 ? kColumnTypes[code] : kColumnTypes[0]; }

vq::String execText(int32_t number) {
  vq::String text;
  CMessageBundle().getExecMessage(number, text);
  return text;
}

// The size is passed along, so the conversion does not depend on a terminating NUL.
vq::String narrowText(const std::string& bytes) {
  return vq::String(bytes.data(), static_cast<int32_t>(bytes.size()), nullptr);
}

// A data file name names a file in the database's folder only: no folder part, no
// drive, no way up.
bool isPlainFileName(const vq::String& name) {
  // The loop below looks only for separators and colons, so this name needs its own test. Just the
  // exact name is refused: "A..B" passes.
  if (name.equals(vq::String(u".."))) return false;
  for (int32_t i = 0; i < name.getLength(); ++i) {
    const char16_t c = name.getCharAt(i);
    if (c == u'\\' || c == u'/' || c == u':') return false;
  }
  return true;
}

// Copies the list into a vector so that callers can use range-for and index it in step with a
// Names list. Empty references are kept in their places, which is why the callers test each
// element before using it.
template <class T>
std::vector<vq::Reference<T>> elements(const CVQObjectList<T>& list) {
  std::vector<vq::Reference<T>> all;
  const int32_t size = list.getSize();
  all.reserve(static_cast<size_t>(size));
  for (int32_t i = 0; i < size; ++i) all.push_back(list.get(i));
  return all;
}

}  // namespace

// The message is held by reference, so the caller's string must outlive this object. The data file
// name is copied.
CTableCreator::CTableCreator(vq::String& message, const void* root, int32_t tableKind, IExecSession* session,
                             IExecDatabase* database, const vq::String& dataFileName)
    : m_message(message),
      m_root(root),
      m_tableKind(tableKind),
      m_manager(std::make_unique<CRecmgrManager>(session, database)),
      m_dataFileName(dataFileName) {
  m_message.resize(0, 0);
}

CTableCreator::~CTableCreator() = default;

// Empty text is not logged, so clearing the message leaves no blank log entry.
void CTableCreator::logText(const vq::String& text) {
  if (text.getLength() != 0) CLogger::getInstance()->log(text);
}

void CTableCreator::setMessage(const vq::String& text) {
  m_message = text;
  logText(m_message);
}

void CTableCreator::failWithStatus(int32_t status) {
  vq::String text;
  CMessageBundle().getStatusMessage(status, text);
  setMessage(text);
}

// Used where the failing table, column, index or filter is known. With status -5 and the name
// ORDERS the message is the status text followed by " - ORDERS".
void CTableCreator::failWithStatus(int32_t status, const vq::String& name) {
  vq::String text;
  CMessageBundle().getStatusMessage(status, text);
  text += vq::String(u" - ");
  text += name;
  setMessage(text);
}

// The record starts zeroed, and the type's fill mask picks what is set. Type code 10 with
// precision 9 and scale 2 gives value kind 103, data type 5, size 9 and scale 2, and leaves length
// 0; code 6 puts its precision in length and leaves size 0. The narrowing casts rely on
// checkFields having passed the same field first.
ColumnDefinition CTableCreator::columnDefinition(const FIELD& field) {
  ColumnDefinition definition{};
  definition.recordSize = sizeof(ColumnDefinition);
  const ColumnType type = columnType(field.getTypeCode());
  definition.valueKind = type.valueKind;
  definition.dataType = type.dataType;
  if (type.fill & kLength) definition.length = static_cast<uint32_t>(field.getPrecision());
  if (type.fill & kSize) definition.size = static_cast<uint16_t>(field.getPrecision());
  if (type.fill & kScale) definition.scale = static_cast<uint16_t>(field.getScale());
  definition.flags = field.isNullable() ? 0 : kNotNullable;
  definition.offset = static_cast<uint16_t>(field.getOffset());
  definition.collation = field.isCaseSensitive() ? nullptr : kCaseInsensitive;
  return definition;
}

int32_t CTableCreator::indexFlags(const INDEX& index) {
  // The two bits are independent: a unique index that is not modifiable gives 8 | 1 = 9.
  return (index.isModifiable() ? 0 : 8) | (index.isUnique() ? 1 : 0);
}

// Ascending A followed by descending BC gives the 8 bytes "+A", NUL, "-BC", NUL, NUL. With no
// segments the result is a single NUL. Because of the embedded NULs the length must be taken from
// size(), not by scanning for the end.
std::string CTableCreator::segmentList(const INDEX& index) {
  // Grown as needed: 512 bytes, as once fixed, would not hold four segments of
  // 128-character names.
  std::string list;
  for (const vq::Reference<INDEXSEGMENT>& segment : elements(index.getSegments())) {
    if (!segment) continue;
    list += segment->isAscending() ? '+' : '-';
    list += segment->getName().getBytes();
    list += '\0';
  }
  list += '\0';
  return list;
}

// ---------------------------------------------------------------------------------------
// The model check.

bool CTableCreator::checkRange(const vq::String& tableName, const vq::String& element, const char16_t* attribute,
                               int64_t value, int64_t low, int64_t high) {
  // Both bounds are inclusive. The value arrives as 64 bits so that it is compared before any
  // narrowing: an offset of 70000 is refused here, where a cast to 16 bits would have turned it
  // into 4464.
  if (value >= low && value <= high) return true;
  // The message is assigned directly, not through setMessage, so that the log gets one line, the
  // detailed one built below, while the caller sees only the general text.
  m_message = execText(kUnknownError);
  vq::String line = m_message;
  line += vq::String(u" - table ");
  line += tableName;
  line += vq::String(u", ");
  line += element;
  line += vq::String(u", ");
  line += vq::String(attribute);
  line += vq::String(u" = ");
  line += vq::String(std::to_string(value).c_str(), -1, nullptr);
  logText(line);
  return false;
}

bool CTableCreator::checkFields(const vq::String& tableName, const CSchemaTable& table) {
  for (const vq::Reference<FIELD>& field : elements(table.getFields())) {
    if (!field) continue;
    const vq::String& name = field->getName();
    const ColumnType type = columnType(field->getTypeCode());
    if (!checkRange(tableName, name, u"Offset", field->getOffset(), 0, UINT16_MAX)) return false;
    // Precision is tested against the members it will fill. A type that fills only length accepts
    // 70000; one that fills size, or both, is held to 65535.
    if ((type.fill & kSize) && !checkRange(tableName, name, u"Precision", field->getPrecision(), 0, UINT16_MAX)) {
      return false;
    }
    // The lower bound matters for the unsigned length member, where -1 would become 4294967295.
    if ((type.fill & kLength) && !checkRange(tableName, name, u"Precision", field->getPrecision(), 0, INT32_MAX)) {
      return false;
    }
    if ((type.fill & kScale) && !checkRange(tableName, name, u"Scale", field->getScale(), 0, UINT16_MAX)) {
      return false;
    }
  }
  return true;
}

// Covers the table, its index key numbers and its child tables in one pass, and stops at the first
// value out of range. buildChildTables and writeLink later cast these same relation values without
// testing them again.
bool CTableCreator::checkTable(const CParentTable& table) {
  const vq::String& name = table.getName();
  if (!checkFields(name, table)) return false;
  for (const vq::Reference<INDEX>& index : elements(table.getIndexes())) {
    // createIndex takes the key number as 16 bits, signed: 40000 would reach it as -25536.
    if (index && !checkRange(name, index->getName(), u"TAVRIN_KEY_NUM", index->getKeyNumber(), INT16_MIN, INT16_MAX)) {
      return false;
    }
  }
  for (const vq::Reference<COccursRedefinesTable>& child : elements(table.getChildTables())) {
    if (!child) continue;
    vq::String mapping;
    int32_t start = 0;
    int32_t count = 0;
    int32_t length = 0;
    child->getRelation(mapping, start, count, length);
    const vq::String& childName = child->getName();
    if (!checkRange(name, childName, u"StartingOffset", start, 0, UINT16_MAX) ||
        !checkRange(name, childName, u"OccursCount", count, 0, UINT16_MAX) ||
        !checkRange(name, childName, u"OccursLength", length, 0, UINT16_MAX) || !checkFields(childName, *child)) {
      return false;
    }
  }
  return true;
}

bool CTableCreator::checkModel() {
  // The kind is the only record of what the untyped root points to, so it must match the pointer
  // given to the constructor. Any other kind is read as a variant list here, which is why
  // createTables refuses unknown kinds before calling this.
  if (m_tableKind == 0) return checkTable(*static_cast<const CParentTable*>(m_root));
  for (const vq::Reference<VARIANTRECORD>& record : elements(*static_cast<const CVQObjectList<VARIANTRECORD>*>(m_root))) {
    if (record && !checkTable(record->getTable())) return false;
  }
  return true;
}

bool CTableCreator::checkDataFile() {
  std::string location;
  m_manager->getDatabaseLocation(location);
  const vq::String folder = narrowText(location);
  bool found = false;
  // A name that is not plain never reaches VQFileOpen; it ends in the same message as a file that
  // could not be opened.
  if (isPlainFileName(m_dataFileName)) {
    vq::String path = folder;
    path += vq::String(u"\\");
    path += m_dataFileName;
    VQHANDLE file = VQ_NO_HANDLE;
    // A result of zero or more counts as opened. The handle is closed at once, so this check does
    // not hold the file while the tables are made.
    if (VQFileOpen(path.getData(), VQ_FILE_READ, 0, &file) >= 0) {
      VQFileClose(file);
      found = true;
    }
  }
  if (found) return true;
  vq::String text;
  text.format(execText(kDataFileMissing), {m_dataFileName.getData(), folder.getData()});
  setMessage(text);
  return false;
}

// ---------------------------------------------------------------------------------------

int16_t CTableCreator::createTables() {
  // The null test and the kind test come first because the steps below cast and dereference the
  // root.
  if ((m_tableKind != 0 && m_tableKind != 1) || !m_root) {
    // Only a reader that broke the schema's rules can leave such a model.
    m_message = execText(kUnknownError);
    logText(m_message + execText(kTableTypeUnknown));
    return 0;
  }
  // The model check makes no manager call, so a model that fails it ends the run before the
  // database's location is even asked for.
  if (!checkModel()) return 0;
  if (!checkDataFile()) return 0;
  if (m_tableKind == 0) return createMainTable(*static_cast<const CParentTable*>(m_root));
  return createVariantTables(*static_cast<const CVQObjectList<VARIANTRECORD>*>(m_root));
}

int16_t CTableCreator::createMainTable(const CParentTable& table) {
  // Nothing to undo here: buildTable has already dealt with its own failure. Once it succeeds,
  // this method owns the removal of the table.
  if (!buildTable(table, kMainTableKind)) return 0;
  if (!addIndexes(table)) {
    m_manager->deleteTable(table.getName());
    return 0;
  }
  // By now buildChildren has dropped the children it recorded, so only the main table is left to
  // delete. The status text set here replaces a more detailed message, which remains in the log.
  if (const int32_t status = buildChildren(table); status != 0) {
    failWithStatus(status);
    m_manager->deleteTable(table.getName());
    return 0;
  }
  return 1;
}

int16_t CTableCreator::createVariantTables(const CVQObjectList<VARIANTRECORD>& records) {
  const std::vector<vq::Reference<VARIANTRECORD>> all = elements(records);
  // Runs parallel to the records. A slot is filled only once its table has been built, so an empty
  // slot tells the undo that there is nothing of this run to drop.
  Names names(all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    if (!all[i]) continue;
    const CParentTable& table = all[i]->getTable();
    const vq::String& name = table.getName();
    if (!buildTable(table, kVariantKind)) {
      undoVariants(names, i);
      return 0;
    }
    // Recorded before the indexes, so that a failure in any later step for this variant drops its
    // table too. If the second variant's indexes fail, slots 0 and 1 are both set and both tables
    // go.
    names[i] = name;
    if (!addIndexes(table)) {
      undoVariants(names, i);
      return 0;
    }
    if (const int32_t status = m_manager->openCurrentTable(name); status != 0) {
      failWithStatus(status, name);
      undoVariants(names, i);
      return 0;
    }
    // The filter applies to the current table, so it has to come between the open and the close.
    // setVariantFilter leaves the table open on failure, hence the close before the undo. It is
    // passed on even when empty, unlike the filter of a REDEFINES child.
    if (!setVariantFilter(all[i]->getTableFilter())) {
      m_manager->closeCurrentTable();
      undoVariants(names, i);
      return 0;
    }
    if (const int32_t status = m_manager->closeCurrentTable(); status != 0) {
      failWithStatus(status, name);
      undoVariants(names, i);
      return 0;
    }
    if (const int32_t status = buildChildren(table); status != 0) {
      failWithStatus(status);
      undoVariants(names, i);
      return 0;
    }
  }
  return 1;
}

int16_t CTableCreator::buildTable(const CParentTable& table, int32_t kind) {
  const vq::String& name = table.getName();
  if (const int32_t status = m_manager->createTable(name, m_dataFileName, kind); status != 0) {
    failWithStatus(status, name);
    return 0;
  }
  // A table whose columns failed stays in place, open; the caller's database decides
  // what that means.
  if (addColumns(table) != 0) return 0;
  if (m_manager->closeCurrentTable() != 0) {
    m_manager->dropTable(name);
    return 0;
  }
  return 1;
}

// Like buildTable, but it returns the status so that it can travel up to the parent's builder, and
// it drops nothing when the close fails.
int32_t CTableCreator::buildChildTable(const COccursRedefinesTable& table, int32_t kind) {
  const vq::String& name = table.getName();
  if (const int32_t status = m_manager->createTable(name, m_dataFileName, kind); status != 0) {
    failWithStatus(status, name);
    return status;
  }
  if (const int32_t status = addColumns(table); status != 0) return status;
  if (const int32_t status = m_manager->closeCurrentTable(); status != 0) {
    failWithStatus(status, name);
    return status;
  }
  return 0;
}

int32_t CTableCreator::addColumns(const CSchemaTable& table) {
  for (const vq::Reference<FIELD>& field : elements(table.getFields())) {
    if (!field) continue;
    const ColumnDefinition definition = columnDefinition(*field);
    void* out = nullptr;
    // The first column that is refused ends the loop. Earlier columns stay in the table, which is
    // still the current one.
    if (const int32_t status = m_manager->addColumn(table.getName(), field->getName(), definition, &out); status != 0) {
      failWithStatus(status, field->getName());
      return status;
    }
  }
  return 0;
}

int16_t CTableCreator::addIndexes(const CParentTable& table) {
  const vq::String& name = table.getName();
  // Opened and closed even when the table has no indexes, in which case the result is still 1.
  if (const int32_t status = m_manager->openCurrentTable(name); status != 0) {
    failWithStatus(status, name);
    return 0;
  }
  for (const vq::Reference<INDEX>& index : elements(table.getIndexes())) {
    if (!index) continue;
    std::string list;
    try {
      list = segmentList(*index);
    } catch (const std::bad_alloc&) {
      // As the executor always has: the message stays as it was, the table open.
      std::fputs("Out of memory", stdout);
      return 0;
    }
    // The list goes with its explicit size and must stay alive for the call. The key number fits
    // because checkTable has tested it.
    const int32_t status =
        m_manager->createIndex(name, index->getName(), indexFlags(*index), list.data(), static_cast<int32_t>(list.size()),
                               kSegmentLength, static_cast<int16_t>(index->getKeyNumber()));
    if (status != 0) {
      failWithStatus(status, index->getName());
      // The table is closed before returning because the callers go on to delete it.
      m_manager->closeCurrentTable();
      return 0;
    }
  }
  return m_manager->closeCurrentTable() == 0 ? 1 : 0;
}

int32_t CTableCreator::buildChildren(const CParentTable& parent) {
  return buildChildTables(parent.getChildTables(), parent);
}

int32_t CTableCreator::buildChildTables(const CVQObjectList<COccursRedefinesTable>& children,
                                        const CParentTable& parent) {
  const std::vector<vq::Reference<COccursRedefinesTable>> all = elements(children);
  Names names(all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    if (!all[i]) continue;
    const COccursRedefinesTable& child = *all[i];
    const vq::String& name = child.getName();
    const bool occurs = child.isOccurs() != 0;
    // On failure slot i is still empty, so the undo reaches only the children before this one. If
    // the third child fails, the tables in slots 0 and 1 are dropped.
    if (const int32_t status = buildChildTable(child, occurs ? kOccursKind : kRedefinesKind); status != 0) {
      dropTables(names, i);
      return status;
    }
    names[i] = name;
    vq::String mappingIndex;
    int32_t startingOffset = 0;
    int32_t count = 0;
    int32_t occursLength = 0;
    child.getRelation(mappingIndex, startingOffset, count, occursLength);
    // Only one of these two is filled: the parent's table ID for REDEFINES, the index ID for
    // OCCURS. writeLink sends 0 for the other.
    int32_t parentId = 0;
    int32_t mapping = 0;
    const int32_t linked =
        occurs ? linkOccurs(parent, child, mappingIndex, mapping) : linkRedefines(parent, child, parentId);
    if (linked != 0) {
      failWithStatus(linked);
      dropTables(names, i);
      return linked;
    }
    // The child must be the current table before writeLink, which takes the link's table from the
    // manager. The parent was looked up through a separate handle that is already closed again.
    if (const int32_t status = m_manager->openCurrentTable(name); status != 0) {
      failWithStatus(status, name);
      dropTables(names, i);
      return status;
    }
    // writeLink closes the current table itself when it fails, so no close is needed here; the
    // filter step below has to do its own.
    if (const int32_t status = writeLink(child, startingOffset, occursLength, count, parentId, mapping); status != 0) {
      dropTables(names, i);
      return status;
    }
    if (!occurs) {
      const vq::String filter = child.getTableFilter();
      if (filter.getLength() != 0) {
        if (const int32_t status = m_manager->setFilter(filter); status != 0) {
          m_manager->closeCurrentTable();
          failWithStatus(status, filter);
          dropTables(names, i);
          return status;
        }
      }
    }
    if (const int32_t status = m_manager->closeCurrentTable(); status != 0) {
      failWithStatus(status, name);
      dropTables(names, i);
      return status;
    }
  }
  return 0;
}

int32_t CTableCreator::linkRedefines(const CParentTable& parent, const COccursRedefinesTable& child,
                                     int32_t& parentId) {
  IExecTable* table = nullptr;
  int32_t status = m_manager->openTable(parent.getName(), table);
  if (status != 0) {
    m_manager->deleteTable(child.getName());
    logText(vq::String(u"Unable to open the parent table to get the ID"));
    failWithStatus(status);
    return status;
  }
  status = m_manager->getTableId(table, parentId);
  const int32_t closed = m_manager->closeTable(table);
  // The parent is closed whether or not the ID was obtained, and the earlier error wins. A failed
  // close counts as a failure only when the ID came through.
  return status != 0 ? status : closed;
}

int32_t CTableCreator::linkOccurs(const CParentTable& parent, const COccursRedefinesTable& child,
                                  const vq::String& mappingIndex, int32_t& mapping) {
  // Stays 0 when no index of the parent has the mapping name; otherwise the first match supplies
  // the number. The lookup below is made either way, with both the name and this number.
  int16_t keyNumber = 0;
  for (const vq::Reference<INDEX>& index : elements(parent.getIndexes())) {
    // Exactly, with case: an index that matches only without case gets key 0.
    if (index && index->getName().equals(mappingIndex)) {
      keyNumber = static_cast<int16_t>(index->getKeyNumber());
      break;
    }
  }
  IExecTable* table = nullptr;
  int32_t status = m_manager->openTable(parent.getName(), table);
  if (status != 0) {
    m_manager->deleteTable(child.getName());
    failWithStatus(status, parent.getName());
    return status;
  }
  status = m_manager->getIndexId(table, mappingIndex, keyNumber, mapping);
  const int32_t closed = m_manager->closeTable(table);
  return status != 0 ? status : closed;
}

int32_t CTableCreator::writeLink(const COccursRedefinesTable& child, int32_t startingOffset, int32_t occursLength,
                                 int32_t count, int32_t parentId, int32_t mapping) {
  const bool occurs = child.isOccurs() != 0;
  TableLink link{};
  link.startingOffset = static_cast<uint16_t>(startingOffset);
  // A REDEFINES child is sent with a count of 1 whatever its relation says: a relation count of 5
  // still goes out as 1. The start and length are passed on for both kinds.
  link.count = static_cast<uint16_t>(occurs ? count : 1);
  link.length = static_cast<uint16_t>(occursLength);
  link.table = m_manager->getCurrentTable();
  link.parentId = occurs ? 0 : static_cast<uint32_t>(parentId);
  link.mapping = occurs ? static_cast<uint32_t>(mapping) : 0;
  link.kind = occurs ? 1 : 2;
  const int32_t status = m_manager->setLink(link);
  if (status != 0) {
    m_manager->closeCurrentTable();
    failWithStatus(status);
  }
  return status;
}

// Reports the failure with the filter text but leaves the table open; the caller closes it.
int16_t CTableCreator::setVariantFilter(const vq::String& filter) {
  if (const int32_t status = m_manager->setFilter(filter); status != 0) {
    failWithStatus(status, filter);
    return 0;
  }
  return 1;
}

// `last` is included, because the failing child may already be recorded. With slots A, empty, C
// and last = 2, A and C are dropped. Results are ignored, so one failed drop does not stop the
// rest.
void CTableCreator::dropTables(const Names& names, size_t last) {
  // Only recorded names: a slot whose table failed in its own creation is empty.
  for (size_t i = 0; i <= last && i < names.size(); ++i) {
    if (names[i]) m_manager->dropTable(*names[i]);
  }
}

void CTableCreator::undoVariants(const Names& names, size_t last) {
  for (size_t i = 0; i <= last && i < names.size(); ++i) {
    // A variant whose drop fails is tried again after its child tables are gone. A drop that
    // succeeds leaves those children alone.
    if (names[i] && m_manager->dropTable(*names[i]) != 0) dropVariantChildren(*names[i]);
  }
}

// Reads the root as a variant list, so it may be called only on the variant path. The children
// come from the model, not from a record of what was made, so a drop may name a table that does
// not exist; the results are ignored. The loop does not stop at the first match, since several
// records can carry the same name.
void CTableCreator::dropVariantChildren(const vq::String& name) {
  for (const vq::Reference<VARIANTRECORD>& record : elements(*static_cast<const CVQObjectList<VARIANTRECORD>*>(m_root))) {
    if (!record || !copybook::model::sameName(record->getTable().getName(), name)) continue;
    for (const vq::Reference<COccursRedefinesTable>& child : elements(record->getTable().getChildTables())) {
      if (child) m_manager->dropTable(child->getName());
    }
  }
  m_manager->dropTable(name);
}

// CTableCreator: turns a parsed description into tables of the caller's database:
// the main table or each variant-record table, its columns and indexes, and its
// OCCURS and REDEFINES child tables linked to it, all mapped onto the description's
// one data file. Every outside call goes through the owned CRecmgrManager; the first
// failure ends the creation with its text in the run's message (also logged) and
// undoes what this run made in the same group of tables.
//
// Before the first outside call the model is checked for values that a record or call
// cannot hold (a 16-bit offset, size, scale, count or key number out of range, a
// negative length); such a model makes nothing. Used once per run, on one thread; the
// calls block as the caller's objects do.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "classlib/collections/typed_collections.h"
#include "classlib/object.h"
#include "classlib/string.h"
#include "copybook/dataaccess/exec_interfaces.h"
#include "copybook/dataaccess/recmgr_manager.h"
#include "copybook/model/occurs_redefines_table.h"
#include "copybook/model/parent_table.h"
#include "copybook/model/variant_record.h"

class CTableCreator : public vq::Object {
 public:
  // `root`: the CParentTable of a main-table description (kind 0) or the list of its
  // VARIANTRECORD objects (kind 1), not owned and kept valid by the caller until
  // creation ends. `message` is the run's; it is emptied here.
  CTableCreator(vq::String& message, const void* root, int32_t tableKind, IExecSession* session,
                IExecDatabase* database, const vq::String& dataFileName);
  ~CTableCreator() override;

  // 1 when every table was made, 0 otherwise (the message then holds the last text).
  int16_t createTables();

  // The column record of a field (unset parts zero).
  static ColumnDefinition columnDefinition(const FIELD& field);
  // The index flags: 1, 0, 9 or 8 from ISMODIFIABLE and ISUNIQUE.
  static int32_t indexFlags(const INDEX& index);
  // The segment list: for each segment '+' (ascending) or '-', its name and a NUL;
  // then one more NUL.
  static std::string segmentList(const INDEX& index);

 private:
  using Names = std::vector<std::optional<vq::String>>;

  // The model's values that no record or call can hold; false (N1, logged with the
  // table, element, attribute and value) for the first one found.
  bool checkModel();
  bool checkTable(const CParentTable& table);
  bool checkFields(const vq::String& tableName, const CSchemaTable& table);
  bool checkRange(const vq::String& tableName, const vq::String& element, const char16_t* attribute, int64_t value,
                  int64_t low, int64_t high);
  // The data file at the database's location, opened and closed again; N50 when it
  // cannot be (or names anything but a file in that folder).
  bool checkDataFile();
  int16_t createMainTable(const CParentTable& table);
  int16_t createVariantTables(const CVQObjectList<VARIANTRECORD>& records);

  int16_t buildTable(const CParentTable& table, int32_t kind);
  int32_t buildChildTable(const COccursRedefinesTable& table, int32_t kind);
  int32_t addColumns(const CSchemaTable& table);
  int16_t addIndexes(const CParentTable& table);
  int32_t buildChildren(const CParentTable& parent);
  int32_t buildChildTables(const CVQObjectList<COccursRedefinesTable>& children, const CParentTable& parent);
  int32_t linkRedefines(const CParentTable& parent, const COccursRedefinesTable& child, int32_t& parentId);
  int32_t linkOccurs(const CParentTable& parent, const COccursRedefinesTable& child, const vq::String& mappingIndex,
                     int32_t& mapping);
  int32_t writeLink(const COccursRedefinesTable& child, int32_t startingOffset, int32_t occursLength, int32_t count,
                    int32_t parentId, int32_t mapping);
  int16_t setVariantFilter(const vq::String& filter);
  void undoVariants(const Names& names, size_t last);
  void dropVariantChildren(const vq::String& name);
  void dropTables(const Names& names, size_t last);

  // The message set to the status text, or to it, " - " and `name`; logged.
  void failWithStatus(int32_t status);
  void failWithStatus(int32_t status, const vq::String& name);
  void setMessage(const vq::String& text);
  static void logText(const vq::String& text);

  vq::String& m_message;
  const void* m_root;
  int32_t m_tableKind;
  std::unique_ptr<CRecmgrManager> m_manager;
  vq::String m_dataFileName;
};

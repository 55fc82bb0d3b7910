// The described result columns of an ODBC statement (unit Sqlmisc): one TSQLColumnInfo
// per column with its SQL and C types, the sizes of its data area and converted value
// and its offsets in the record buffer of either layout, and the type table between
// ODBC's SQL types and the data layer's field types.
//
// Cached layout (ctCached): per column a null-flag byte and its data area.
// Bound layout (ctDynamic): the bookmark (SQL_BOOKMARK_SIZE bytes), its length slot and
// a spare byte, then per column the null flag, the data area and the column's length
// slot (an SQLLEN) behind it. Long columns have a one-byte area; their values live in
// BlobList (cached rows) or in the dataset's BLOB cache (bound rows).
// Not synchronised: a collection belongs to one dataset.
#pragma once

#include <cstdint>
#include <vector>

#include "components/sql/sql_api.h"
#include "platform/vcl/classes/collection.h"
#include "platform/vcl/db/db_types.h"
#include "platform/vcl/rtl/variant.h"

namespace vcl {
class TComponent;
}
namespace vl {
enum TVlCursorType : uint8_t;  // components/core/data_set.h
}

namespace vlsql {

inline constexpr uint32_t SQL_BOOKMARK_SIZE = 4;
// The width of SQLLEN, the length/indicator type of the build.
inline constexpr uint32_t kLengthSlotSize = 8;

// The base of the unit's collections: Filled, and the checks that raise the engine
// error for the collection's owner.
class VLSQL_API TSQLAbstractCollection : public vcl::TCollection {
 public:
  using inherited = vcl::TCollection;

  void Create(vcl::TComponent* owner, vcl::TCollectionItemClass item_class);
  vcl::TPersistent* GetOwner() override;
  vcl::TComponent* OwnerComponent() const { return FOwner; }

  bool Filled() const { return FFilled; }
  void SetFilled(bool value) { FFilled = value; }
  // Raise EVlSqlEngineError on a statement (Check) or connection (CheckDBHandle) for
  // any code but success (with info).
  void Check(int16_t odbs_ret_val, void* handle);
  void CheckDBHandle(int16_t odbs_ret_val, void* handle);
  void Clear();

 private:
  vcl::TComponent* FOwner = nullptr;
  bool FFilled = false;
};

// The typed forms of the collection operations, for a collection of `Item`s.
template <class Item>
class VLSQL_API TSQLTypedCollection : public TSQLAbstractCollection {
 public:
  void Create(vcl::TComponent* owner) { TSQLAbstractCollection::Create(owner, vcl::ItemClass<Item>); }
  Item* Add() { return static_cast<Item*>(vcl::TCollection::Add()); }
  Item* Insert(int32_t index) { return static_cast<Item*>(vcl::TCollection::Insert(index)); }
  Item* GetItem(int32_t index) const { return static_cast<Item*>(vcl::TCollection::GetItem(index)); }
  Item* Items(int32_t index) const { return GetItem(index); }
  void SetItem(int32_t index, Item* value) { vcl::TCollection::SetItem(index, value); }
  Item* FindItemID(int32_t id) const { return static_cast<Item*>(vcl::TCollection::FindItemID(id)); }
};

class VLSQL_API TSQLColumnInfo : public vcl::TCollectionItem {
 public:
  using inherited = vcl::TCollectionItem;

  vcl::AnsiString ColumnName;
  int16_t ColTyp = 0;
  uint32_t cbMax = 0;
  int16_t Scale = 0;
  uint32_t BufferMax = 0;
  uint32_t RealDataSize = 0;
  uint32_t IsNotNullOffset = 0;
  uint32_t DataOffset = 0;
  uint32_t Precision = 0;
  int16_t AutoInc = 0;
  int16_t Updatable = 0;
  int16_t Nullable = 0;
  // One entry per cached row: the value, or an empty entry when it was not read at
  // fetch time (a value read is never empty: a text keeps its terminating zero).
  std::vector<std::vector<uint8_t>> BlobList;
  // One entry per fetched row: the value's length (never negative).
  std::vector<int32_t> BlobSize;
  vcl::Variant OldValue;
  bool IsSigned = true;
};

class VLSQL_API TSQLColumnInfoCollection : public TSQLTypedCollection<TSQLColumnInfo> {
 public:
  using inherited = TSQLTypedCollection<TSQLColumnInfo>;

  // Add and GetItem are traced.
  TSQLColumnInfo* Add();
  TSQLColumnInfo* GetItem(int32_t index) const;
  TSQLColumnInfo* Items(int32_t index) const { return GetItem(index); }
  // Frees every column's BLOB values and sizes with the columns.
  void Clear();

  // Describes every result column of the prepared or executed statement and lays the
  // columns out for `cursor_type`; raises EVlSqlEngineError on an ODBC failure (the
  // collection is then partly filled and not Filled).
  void SetColumnInfo(void* hstmt, vl::TVlCursorType cursor_type);

  // Each raises "Collection not filled" while the collection is not filled.
  bool CanModify() const;
  uint32_t RecordSize() const;
  uint32_t BindRecordSize() const;
  uint32_t GetBindRecordSize() const { return BindRecordSize(); }
  uint32_t MaxColumnSize() const { return FMaxColumnSize; }

  // One more than the longest BLOB length seen; 0 after the description.
  uint32_t MaxBlobSize = 0;

 private:
  void CheckFilled() const;
  // Asks the table name of a read-only column; an empty one makes it writable.
  void CheckReadOnly(void* hstmt, uint16_t number, TSQLColumnInfo* column);

  uint32_t FMaxColumnSize = 0;
};

// The type table: the field type and C type of an SQL type (the first for signed
// columns), the SQL type of a field type, the long columns.
VLSQL_API vcl::TFieldType SetDataType(int16_t sql_type, bool is_signed);
VLSQL_API int16_t SetCDataType(int16_t sql_type, bool is_signed);
VLSQL_API int16_t SetSQLDataType(vcl::TFieldType field_type);
VLSQL_API bool IsBlobColumn(const TSQLColumnInfo* column);
// The same as SetCDataType and IsBlobColumn without the trace, for the per-row paths.
VLSQL_API int16_t CDataTypeOf(int16_t sql_type, bool is_signed);
VLSQL_API bool IsLongType(int16_t sql_type);

// BufferMax and RealDataSize of `column` from its ColTyp and cbMax.
VLSQL_API void SetColumnSizes(TSQLColumnInfo* column);

}  // namespace vlsql

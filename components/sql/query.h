// TVlQuery (unit Sqldataset): the query component, an SQL dataset whose statement is
// an SQL text with ":name" parameters. The text is parsed to the "?" form ODBC
// prepares (Text), prepared on the query's own statement with the attributes its cursor
// type and RequestLive ask for, its parameters bound before each execution, and either
// opened as a dataset or executed for its row count (ExecSQL).
//
// Database flags: 1 while explicitly prepared (Prepare), 2 while ExecSQL runs; when the
// last flag goes, the statement is unprepared, so an ExecSQL on a query that was not
// prepared frees its statement and keeps the row count. One thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/sql/sql_dataset.h"
#include "components/sql/sql_errors.h"
#include "components/sql/vlodbc.h"
#include "platform/vcl/db/data_link.h"

namespace vcl {
class PropertyTable;
class TIndexDef;
class TDataSource;
class TFiler;
class TList;
class TParam;
class TParams;
class TStringList;
}  // namespace vcl

namespace vlsql {

// The ODBC side of one parameter: its value block and length cell (both handed to the
// driver, so both stay where they are until the descriptor goes) and the marker's
// description.
struct VLSQL_API TParamsDesc {
  std::unique_ptr<uint8_t[]> ValuePtr;
  int16_t SqlDataType = 0;
  int16_t SubType = 0;
  int32_t ParamSize = 0;
  int16_t DecimalDigits = 0;
  int32_t BufferLength = 0;
  std::unique_ptr<SQLLEN> LenOrIndPtr;
};

// How a stored procedure's parameters are matched; binding is by position either way.
enum TParamBindMode : uint8_t { pbByName, pbByNumber };

// The size of the value block of a parameter of `field_type` whose native data takes
// `data_size` bytes.
VLSQL_API int32_t ParamBufferLength(vcl::TFieldType field_type, int32_t data_size);
// Gives `desc` a zeroed value block for `param`'s value (and a length cell when it has
// none).
VLSQL_API void AllocParamBlock(const vcl::TParam* param, TParamsDesc& desc);
// Writes `param`'s value into `desc`'s block in ODBC form and sets its length cell from
// the described SQL type. The block must hold the native data.
VLSQL_API void FillParamValue(const vcl::TParam* param, TParamsDesc& desc);

class TVlQuery;

// The link to a query's master: a move of the master re-executes the query.
class VLSQL_API TVlQueryDataLink : public vcl::TDataLink {
 public:
  using inherited = vcl::TDataLink;

  void Create(TVlQuery* query);

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void RecordChanged(vcl::TField* field) override;

 private:
  TVlQuery* FQuery = nullptr;
};

class VLSQL_API TVlQuery : public TVlSQLDataSet, public ISqlQueryOfDatabase {
 public:
  using inherited = TVlSQLDataSet;

  void Create(vcl::TComponent* owner);
  void Destroy() override;

  vcl::TStrings* SQL() const;
  void SetSQL(vcl::TStrings* value);
  vcl::TParams* Params() const { return FParams; }
  void SetParams(vcl::TParams* value);
  vcl::TParam* ParamByName(std::u16string_view name) const;
  uint16_t ParamCount() const;
  const vcl::AnsiString& Text() const { return FText; }
  bool Local() const { return FLocal; }
  int32_t RowsAffected();
  bool RequestLive() const { return FRequestLive; }
  void SetRequestLive(bool value) { FRequestLive = value; }
  bool ParamCheck() const { return FParamCheck; }
  void SetParamCheck(bool value) { FParamCheck = value; }
  bool PassThrough() const { return FPassThrough; }
  void SetPassThrough(bool value);
  bool UniDirectional() const { return FUniDirectional; }
  void SetUniDirectional(bool value) { FUniDirectional = value; }
  bool Constrained() const { return FConstrained; }
  void SetConstrained(bool value) { FConstrained = value; }
  const std::vector<uint8_t>& SQLBinary() const { return FSQLBinary; }
  void SetSQLBinary(const std::vector<uint8_t>& value) { FSQLBinary = value; }
  void SetLoadBlobOnOpen(bool value) { FLoadBlobOnOpen = value; }
  vcl::TParams* GetParams() const { return FParams; }
  vcl::TDataSource* DataSource() const;
  // SCircularDataLink when the query is already linked to `value`.
  void SetDataSource(vcl::TDataSource* value);
  vcl::TDataSource* GetDataSource() override { return DataSource(); }
  // The master's fields named by parameters, and the query's fields of those names.
  void GetDetailLinkFields(vcl::TList* master_fields, vcl::TList* detail_fields) override;

  bool Prepared() const { return FPrepared; }
  void SetPreparedProperty(bool value) { value ? Prepare() : UnPrepare(); }
  void Prepare();
  void UnPrepare();
  void ExecSQL();

  // The descriptors of the bound parameters; none before the first binding.
  const std::optional<std::vector<TParamsDesc>>& ParamsDesc() const { return FParamsDesc; }

  void DescribePublished(vcl::PropertyTable& table) override;
  // "Data": the SQLBinary bytes, stored only when there are any.
  void DefineProperties(vcl::TFiler& filer) override;

  // Provider support.
  void PSExecute() override { ExecSQL(); }
  vcl::TParams* PSGetParams() override { return FParams; }
  // Copies `params` when there are any, then closes.
  void PSSetParams(vcl::TParams* params) override;
  // A text that is not empty replaces the SQL.
  void PSSetCommandText(const vcl::String& text) override;
  vcl::String PSGetTableName() override;
  // The base's order, else the SQL text's ORDER BY.
  vcl::TIndexDef* PSGetDefaultOrder() override;

  std::string WriteBackSqlText() override;
  // The database in use, or the one of its name in its session (also while that one
  // connects).
  vl::TVlAbsDatabase* QueryDatabase() override;
  void Disconnect() override;
  bool SetDBFlag(int32_t flag, bool value) override;

 protected:
  void* CreateHandle() override;
  void DestroyHandle() override;

 private:
  friend class TVlQueryDataLink;

  void QueryChanged(vcl::TObject* sender);
  // Re-executes the open query with the master's values and stands on its first row.
  void RefreshParams();
  // The master's values into the parameters not set by hand.
  void SetParamsFromCursor();
  // Binds and executes the prepared statement.
  void RunStatement(bool want_cursor);
  // `text` as it is prepared; with `create`, `list` is made anew from its markers.
  vcl::String ParseText(vcl::TParams* list, const vcl::String& text, bool create) const;
  void SetPrepared(bool value);
  void PrepareStatement();
  void SetCursorAttributes();
  void* CreateCursor(bool want_handle);
  void BindParams();
  void DescribeParam(int32_t index, TParamsDesc& desc);
  void FreeParamsDesc() { FParamsDesc.reset(); }

  vcl::TStringList* FSQL = nullptr;
  vcl::TParams* FParams = nullptr;
  std::optional<std::vector<TParamsDesc>> FParamsDesc;
  vcl::AnsiString FText;
  TVlQueryDataLink* FDataLink = nullptr;
  bool FLocal = false;
  int32_t FRowsAffected = -1;
  bool FUniDirectional = false;
  bool FRequestLive = false;
  std::vector<uint8_t> FSQLBinary;
  bool FConstrained = false;
  bool FParamCheck = true;
  bool FCheckRowsAffected = false;
  bool FPassThrough = false;
};

}  // namespace vlsql

// The package's SQL errors (unit Vlsqltables).
//
// EVlSqlEngineError carries the diagnostic records of a failing ODBC call: one TVlSqlError
// per record (SQLSTATE, native error, text); its message is the records' distinct texts
// and the context of the component in trouble (moreErrInfo). EVlSqlInstallerEngineError
// does the same for the ODBC installer's records; EVlOwnSqlInstallerEngineError carries
// one of the package's own data-source errors.
//
// The records are read through a callable that answers one record at a time, so that
// every answer a reader may give can be tried; the plain constructors read the driver
// manager (SQLGetDiagRec) and the installer (SQLInstallerError).
//
// Exceptions belong to one thread at a time; copies share their entries.
#pragma once

#include <cstdint>
#include <functional>

#include "components/core/db_errors.h"
#include "components/sql/sql_api.h"
#include "platform/vcl/rtl/types.h"

namespace vcl {
class TComponent;
}

namespace vl {
class TVlAbsDatabase;
}

namespace vlsql {

// The room for one diagnostic record: a five-character state and a message of up to
// 4,095 bytes, each ended by NUL.
struct DiagRecord {
  char state[6];
  int32_t native_error;
  char message[4096];
};

// Answers record `number` (from 1) into `record`: an ODBC return code.
using DiagRecordReader = std::function<int16_t(int16_t number, DiagRecord& record)>;

// Implemented by a query component: the database this query uses. The context of an
// error on a temporary database without datasets names the query found through it.
class ISqlQueryOfDatabase {
 public:
  virtual vl::TVlAbsDatabase* QueryDatabase() = 0;

 protected:
  ~ISqlQueryOfDatabase() = default;
};

// The status's text, then the sentences that name `component` (may be nil): "Session
// name is ..", "Component is .., owned by ..", joined with maybePeriod; always begins ". ".
VLSQL_API vcl::String moreErrInfo(int16_t error_code, vcl::TComponent* component);

class VLSQL_API TVlSqlError : public vl::TVlDBError {
 public:
  using inherited = vl::TVlDBError;

  void Create(vl::EVlDBEngineError* owner, const char* sql_state, int32_t native_error, const char* message);

  const vcl::AnsiString& SqlState() const { return FSqlState; }

 private:
  vcl::AnsiString FSqlState;
};

class VLSQL_API EVlSqlEngineError : public vcl::ExceptionClass<EVlSqlEngineError, vl::EVlDBEngineError> {
 public:
  // Reads the records of `handle` (nil: none) with SQLGetDiagRec.
  EVlSqlEngineError(vcl::TComponent* owner, void* handle, int16_t handle_type, int16_t odbs_ret_val);
  // Reads them with `reader`.
  EVlSqlEngineError(vcl::TComponent* owner, void* handle, int16_t handle_type, int16_t odbs_ret_val,
                    const DiagRecordReader& reader);

  int16_t ErrorCode() const { return FErrorCode; }

 private:
  int16_t FErrorCode = 0;
};

class VLSQL_API EVlSqlInstallerEngineError
    : public vcl::ExceptionClass<EVlSqlInstallerEngineError, vl::EVlDbAdminEngineError> {
 public:
  // Reads the installer's records with SQLInstallerError.
  explicit EVlSqlInstallerEngineError(vcl::TComponent* owner);
  // Reads them with `reader` (the state of a record is not used).
  EVlSqlInstallerEngineError(vcl::TComponent* owner, const DiagRecordReader& reader);
  // Reads none; the second argument is not used.
  EVlSqlInstallerEngineError(vcl::TComponent* owner, int32_t);
};

class VLSQL_API EVlOwnSqlInstallerEngineError
    : public vcl::ExceptionClass<EVlOwnSqlInstallerEngineError, EVlSqlInstallerEngineError> {
 public:
  EVlOwnSqlInstallerEngineError(vcl::TComponent* owner, int32_t error_code, const vcl::String& mess);
};

}  // namespace vlsql

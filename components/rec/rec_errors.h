// The record-level package's engine errors (unit Tvntables).
//
// EVlRecmgrEngineError is raised for a failing record-access status: one TVlRecmgrError
// entry with the status, the engine status behind it (ExtractTarvinErrorCode) and the
// library's extended text; the message is that text (or "KORDB error <status>"), the
// status's fixed text and the context of the component in trouble (moreErrInfo).
//
// IRecErrorSubject lets the table and database components tell moreErrInfo what only
// they know: a table's name and database name, and which component a database's error
// describes. Components that do not implement it describe themselves.
//
// Exceptions belong to one thread at a time; copies share their entries.
#pragma once

#include <cstdint>
#include <string_view>

#include "components/core/db_errors.h"
#include "components/rec/rec_api.h"
#include "platform/vcl/rtl/types.h"

namespace vcl {
class TComponent;
}

namespace vlrec {

class IRecErrorSubject {
 public:
  // True for a table component.
  virtual bool IsRecTable() const = 0;
  // A table component's TableName and DatabaseName; empty for others.
  virtual vcl::String RecTableName() const = 0;
  virtual vcl::String RecDatabaseName() const = 0;
  // The component whose context an error of this one gives: a temporary database
  // answers its first dataset, else FindRecTableOfDatabase of its Name, else itself;
  // every other component answers itself.
  virtual vcl::TComponent* RecDescribedComponent() = 0;

 protected:
  ~IRecErrorSubject() = default;
};

// The table component under the application's owned components, searched from the
// last to the first (each component that is no table searched the same way through its
// own components first), whose DatabaseName is exactly `database_name`; nil when none.
VLREC_API vcl::TComponent* FindRecTableOfDatabase(std::u16string_view database_name);

// The fixed text of `status` followed by the context of `component` (may be nil):
// "Table name is ..", "Session name is ..", "Component is .., owned by ..", joined
// with maybePeriod.
VLREC_API vcl::String moreErrInfo(int32_t status, vcl::TComponent* component);

class VLREC_API TVlRecmgrError : public vl::TVlDBError {
 public:
  using inherited = vl::TVlDBError;

  void Create(vl::EVlDBEngineError* owner, int32_t error_code, int32_t native_error, const char* message);

  int32_t ErrorCode() const { return FErrorCode; }

 private:
  int32_t FErrorCode = 0;
};

class VLREC_API EVlRecmgrEngineError : public vcl::ExceptionClass<EVlRecmgrEngineError, vl::EVlDBEngineError> {
 public:
  // `ses_id` is the session whose text is asked for (0: none); `reserv` is not used.
  EVlRecmgrEngineError(vcl::TComponent* owner, int32_t error_code, int32_t ses_id, int32_t reserv);

  int32_t ErrorCode() const { return FErrorCode; }

  // The engine status behind a record-access status.
  static int32_t ExtractTarvinErrorCode(int32_t code);

 private:
  int32_t FErrorCode = 0;
};

}  // namespace vlrec

#include "components/sql/sql_errors.h"

#include <algorithm>
#include <cstring>

#include "components/core/data_set.h"
#include "components/core/vlconst.h"
#include "components/sql/sql_database.h"
#include "components/sql/sql_session.h"
#include "components/sql/vlodbc.h"
#include "platform/vcl/classes/component.h"
#include "platform/vcl/classes/string_list.h"
#include "platform/vcl/db/data_set.h"
#include "platform/vcl/forms/application.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/format.h"
#include "platform/vcl/rtl/text.h"

namespace vlsql {
namespace {

void Append(vcl::String& text, const vcl::String& item) { text += vl::maybePeriod(text) + item; }

void Describe(vcl::String& text, vcl::TComponent* component) {
  if (component == nullptr) return;
  if (auto* session = dynamic_cast<TVlSqlSession*>(component); session != nullptr && !session->SessionName().empty()) {
    Append(text, vcl::Format(vcl::LoadResString(vl::SErrSessionName), {vcl::FromAnsi(session->SessionName())}));
  }
  Append(text, vl::nameAndOwnerName(component));
}

// The query under `parent` that uses `database`, the components searched from the
// last to the first, each one's own components before its previous sibling; what a
// query owns is not searched.
vcl::TComponent* FindQueryOf(const vcl::TComponent* parent, const vl::TVlAbsDatabase* database) {
  for (int32_t i = parent->ComponentCount() - 1; i >= 0; --i) {
    vcl::TComponent* child = parent->Components(i);
    if (auto* query = dynamic_cast<ISqlQueryOfDatabase*>(child)) {
      if (query->QueryDatabase() == database) return child;
      continue;
    }
    if (vcl::TComponent* found = FindQueryOf(child, database)) return found;
  }
  return nullptr;
}

// Line feeds, carriage returns, blanks and periods go from the end.
template <class Text>
void TrimEnd(Text& text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
}

// Each entry followed by CR LF.
vcl::String JoinLines(const std::vector<vcl::String>& lines) {
  vcl::String text;
  for (const vcl::String& line : lines) text += line + u"\r\n";
  return text;
}

// The entries' distinct messages, then `extra` unless empty or among them; each
// followed by CR LF, in the order read.
vcl::AnsiString DistinctMessages(const vl::EVlDBEngineError& error, const vcl::AnsiString& extra) {
  const int32_t count = error.ErrorCount();
  size_t size = extra.size() + 2;
  for (int32_t i = 0; i < count; ++i) size += error.Errors(i)->Message().size() + 2;
  vcl::AnsiString text;
  text.reserve(size);
  auto seen = [&](const vcl::AnsiString& line, int32_t before) {
    for (int32_t j = 0; j < before; ++j) {
      if (error.Errors(j)->Message() == line) return true;
    }
    return false;
  };
  for (int32_t i = 0; i < count; ++i) {
    const vcl::AnsiString& line = error.Errors(i)->Message();
    if (seen(line, i)) continue;
    text += line;
    text += "\r\n";
  }
  if (!extra.empty() && !seen(extra, count)) {
    text += extra;
    text += "\r\n";
  }
  return text;
}

void AddOnce(std::vector<vcl::String>& lines, const vcl::String& line) {
  if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(line);
}

// A record starts empty: a reader that writes nothing leaves empty texts. Readers end
// the texts they write (SQLGetDiagRec and SQLInstallerError do).
void StartRecord(DiagRecord& record) {
  record.state[0] = '\0';
  record.native_error = 0;
  record.message[0] = '\0';
}

// A reader's record is ended where its buffers end, whatever it wrote.
void EndRecord(DiagRecord& record) {
  record.state[sizeof record.state - 1] = '\0';
  record.message[sizeof record.message - 1] = '\0';
}

}  // namespace

vcl::String moreErrInfo(int16_t error_code, vcl::TComponent* component) {
  vcl::String result = u". " + errDescript(error_code);
  auto* database = dynamic_cast<TVlSqlDatabase*>(component);
  if (database == nullptr || !database->Temporary()) {
    Describe(result, component);
  } else if (database->DataSetCount() > 0) {
    Describe(result, database->DataSets(0));
  } else if (vcl::TComponent* query = FindQueryOf(vcl::Application(), database)) {
    Describe(result, query);
  } else {
    Describe(result, database);
  }
  return result;
}

void TVlSqlError::Create(vl::EVlDBEngineError* owner, const char* sql_state, int32_t native_error,
                         const char* message) {
  inherited::Create(owner, native_error, message);
  FSqlState = sql_state == nullptr ? vcl::AnsiString() : vcl::AnsiString(sql_state);
}

EVlSqlEngineError::EVlSqlEngineError(vcl::TComponent* owner, void* handle, int16_t handle_type, int16_t odbs_ret_val)
    : EVlSqlEngineError(owner, handle, handle_type, odbs_ret_val, [&](int16_t number, DiagRecord& record) {
        SQLSMALLINT length = 0;
        return SQLGetDiagRec(handle_type, handle, number, reinterpret_cast<SQLCHAR*>(record.state),
                             &record.native_error, reinterpret_cast<SQLCHAR*>(record.message),
                             sizeof record.message, &length);
      }) {}

EVlSqlEngineError::EVlSqlEngineError(vcl::TComponent* owner, void* handle, int16_t handle_type, int16_t odbs_ret_val,
                                     const DiagRecordReader& reader)
    : ExceptionClass(owner), FErrorCode(odbs_ret_val) {
  vcl::String message;
  if (handle != nullptr) {
    // The entries keep the driver's texts; the message joins the distinct ones, in 8-bit
    // text until it is whole, so that it is converted once.
    vcl::AnsiString trouble;  // the line of a reader's answer other than a record or the end
    DiagRecord record;  // 4 KB: started per record, not zeroed
    for (int16_t number = 1;; ++number) {
      StartRecord(record);
      const int16_t answer = reader(number, record);
      EndRecord(record);
      if (SQL_SUCCEEDED(answer)) {
        vcl::New<TVlSqlError>(this, record.state, record.native_error, record.message);
        if (number == INT16_MAX) break;
        continue;
      }
      if (answer == SQL_INVALID_HANDLE) {
        trouble = vcl::ToAnsi(vcl::Format(vcl::LoadResString(vl::SVlODBCInvalidHandle),
                                          {int32_t(handle_type), static_cast<const void*>(handle)}));
      } else if (answer != SQL_NO_DATA) {
        trouble = vcl::ToAnsi(
            vcl::Format(vcl::LoadResString(vl::SVlODBCUnknownErrorFromSqlGetDiagRec), {int32_t(answer)}));
      }
      break;
    }
    vcl::AnsiString text = DistinctMessages(*this, trouble);
    TrimEnd(text);
    message = vcl::FromAnsi(text);
  }
  if (message.empty()) message = vcl::Format(vcl::LoadResString(vl::SVlODBCErrOr), {int32_t(odbs_ret_val)});
  SetMessage(message + moreErrInfo(odbs_ret_val, owner));
}

EVlSqlInstallerEngineError::EVlSqlInstallerEngineError(vcl::TComponent* owner)
    : EVlSqlInstallerEngineError(owner, [](int16_t number, DiagRecord& record) {
        DWORD code = 0;
        WORD length = 0;
        const RETCODE answer = SQLInstallerError(number, &code, record.message, sizeof record.message, &length);
        record.native_error = int32_t(code);
        return int16_t(answer);
      }) {}

EVlSqlInstallerEngineError::EVlSqlInstallerEngineError(vcl::TComponent* owner, const DiagRecordReader& reader)
    : ExceptionClass(owner) {
  error_type_ = vl::dbmeLocalSql;
  std::vector<vcl::String> lines;
  DiagRecord record{};
  int16_t answer = SQL_NO_DATA;
  for (int16_t number = 1;; ++number) {
    StartRecord(record);
    answer = reader(number, record);
    EndRecord(record);
    if (!SQL_SUCCEEDED(answer)) break;
    vcl::New<vl::TVlDBError>(this, record.native_error, record.message);
    AddOnce(lines, vcl::Trim(vcl::FromAnsi(record.message)));
    if (number == INT16_MAX) break;
  }
  if (answer != SQL_NO_DATA && !SQL_SUCCEEDED(answer)) {
    AddOnce(lines, vcl::Format(vcl::LoadResString(vl::SVlODBCUnknownErrorFromSQLInstallerError), {int32_t(answer)}));
  }
  vcl::String message = JoinLines(lines);
  if (message.empty()) message = vcl::LoadResString(vl::SVlODBCInstallerError);
  // The inner line break of the last record stays: only the end after the context goes.
  message += moreErrInfo(answer, owner);
  TrimEnd(message);
  SetMessage(message);
}

EVlSqlInstallerEngineError::EVlSqlInstallerEngineError(vcl::TComponent* owner, int32_t) : ExceptionClass(owner) {
  error_type_ = vl::dbmeLocalSql;
}

EVlOwnSqlInstallerEngineError::EVlOwnSqlInstallerEngineError(vcl::TComponent* owner, int32_t error_code,
                                                             const vcl::String& mess)
    : ExceptionClass(owner, 0) {
  vcl::New<vl::TVlDBError>(this, error_code, vcl::ToAnsi(mess).c_str());
  vcl::String message = Message().empty() ? vcl::LoadResString(vl::SVlODBCInstallerError) : mess;
  message += moreErrInfo(int16_t(error_code), owner);
  TrimEnd(message);
  SetMessage(message);
}

}  // namespace vlsql

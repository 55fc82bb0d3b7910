// Connection strings of the SQL database: the built forms and the cut of the login parts
// out of an application's string. Values go in through AppendAttr only, so that a value
// holding ";" (a password "x;DATABASE=y") cannot add a part of its own.
#pragma once

#include <string>
#include <string_view>

#include "components/sql/sql_api.h"

namespace vcl {
class TStrings;
}

namespace vlsql {

// Appends "key=value", after a ";" unless `text` is empty: the value plain when it has
// none of ";{}" and no blank at either end, else in braces with each "}" doubled.
VLSQL_API void AppendAttr(std::string& text, std::string_view key, std::string_view value);

// "DSN=<name>" for a local data source.
VLSQL_API std::string LocalConnectionString(std::string_view data_source);
// The client driver's string for data source `server_dsn` on `server`.
VLSQL_API std::string RemoteConnectionString(std::string_view server, std::string_view server_dsn);

// Cuts the parts "UID=..." and "PWD=..." (blanks allowed before "=") out of `text`
// into `params`' "USER NAME" and "PASSWORD"; a braced value is read to its closing "}"
// ("}}" standing for one) and stored without braces. Other parts stay as written.
VLSQL_API void ExtractLoginFromConnectionString(std::string& text, vcl::TStrings* params);

}  // namespace vlsql

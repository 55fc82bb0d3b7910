// DetermineWhereClause (unit Sqlmisc): where the condition of a SELECT statement's
// WHERE clause lies, for the datasets that add conditions of their own.
#pragma once

#include <cstdint>
#include <string_view>

#include "components/sql/sql_api.h"

namespace vlsql {

// True for a SELECT that is not a union; `where_start` and `where_end` get the 1-based
// byte positions of the condition's first and last characters, or both -1 when there is
// no condition (or the statement is not understood). Never raises.
VLSQL_API bool DetermineWhereClause(std::string_view sql, int32_t& where_start, int32_t& where_end);

}  // namespace vlsql

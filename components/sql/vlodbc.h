// The package's ODBC declarations (unit Vlodbc): the date, time, interval and numeric
// structures, SQL_SUCCEEDED, the list splitter of installer answers, the status text
// and the names of the SQL type codes. The package includes ODBC only through here.
//
// unixODBC declares structures of the same names globally; these are the package's own,
// in vlsql, packed. The date, time, time-stamp and numeric forms are handed to the
// driver manager, so they match unixODBC's layout; the interval form holds both of its
// parts side by side and is never handed to ODBC.
#pragma once

#include <cstddef>
#include <cstdint>

#include "components/sql/sql_api.h"
#include "platform/odbc/odbc_api.h"
#include "platform/vcl/rtl/types.h"

// unixODBC's macro would shadow the package's function.
#undef SQL_SUCCEEDED

namespace vcl {
class TStringList;
}

namespace vlsql {

#pragma pack(push, 1)
struct DATE_STRUCT {
  int16_t year;
  uint16_t month;
  uint16_t day;
};
struct TIME_STRUCT {
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
};
struct TIMESTAMP_STRUCT {
  int16_t year;
  uint16_t month;
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint32_t fraction;
};
struct SQL_YEAR_MONTH_STRUCT {
  uint32_t year;
  uint32_t month;
};
struct SQL_DAY_SECOND_STRUCT {
  uint32_t day;
  uint32_t hour;
  uint32_t minute;
  uint32_t second;
  uint32_t fraction;
};
struct SQL_NUMERIC_STRUCT {
  uint8_t precision;
  int8_t scale;
  uint8_t sign;
  uint8_t val[16];
};
struct SQL_INTERVAL_STRUCT {
  int32_t interval_type;
  int16_t interval_sign;
  SQL_YEAR_MONTH_STRUCT year_month;
  SQL_DAY_SECOND_STRUCT day_second;
};
#pragma pack(pop)

static_assert(sizeof(DATE_STRUCT) == 6 && offsetof(DATE_STRUCT, month) == 2 && offsetof(DATE_STRUCT, day) == 4);
static_assert(sizeof(TIME_STRUCT) == 6 && offsetof(TIME_STRUCT, minute) == 2 && offsetof(TIME_STRUCT, second) == 4);
static_assert(sizeof(TIMESTAMP_STRUCT) == 16 && offsetof(TIMESTAMP_STRUCT, month) == 2 &&
              offsetof(TIMESTAMP_STRUCT, day) == 4 && offsetof(TIMESTAMP_STRUCT, hour) == 6 &&
              offsetof(TIMESTAMP_STRUCT, minute) == 8 && offsetof(TIMESTAMP_STRUCT, second) == 10 &&
              offsetof(TIMESTAMP_STRUCT, fraction) == 12);
static_assert(sizeof(SQL_YEAR_MONTH_STRUCT) == 8 && offsetof(SQL_YEAR_MONTH_STRUCT, month) == 4);
static_assert(sizeof(SQL_DAY_SECOND_STRUCT) == 20 && offsetof(SQL_DAY_SECOND_STRUCT, hour) == 4 &&
              offsetof(SQL_DAY_SECOND_STRUCT, minute) == 8 && offsetof(SQL_DAY_SECOND_STRUCT, second) == 12 &&
              offsetof(SQL_DAY_SECOND_STRUCT, fraction) == 16);
static_assert(sizeof(SQL_NUMERIC_STRUCT) == 19 && offsetof(SQL_NUMERIC_STRUCT, scale) == 1 &&
              offsetof(SQL_NUMERIC_STRUCT, sign) == 2 && offsetof(SQL_NUMERIC_STRUCT, val) == 3);
static_assert(sizeof(SQL_INTERVAL_STRUCT) == 34 && offsetof(SQL_INTERVAL_STRUCT, interval_sign) == 4 &&
              offsetof(SQL_INTERVAL_STRUCT, year_month) == 6 && offsetof(SQL_INTERVAL_STRUCT, day_second) == 14);

// The buffers exchanged with the driver manager have its layout.
static_assert(sizeof(DATE_STRUCT) == sizeof(::DATE_STRUCT) &&
              offsetof(DATE_STRUCT, month) == offsetof(::DATE_STRUCT, month) &&
              offsetof(DATE_STRUCT, day) == offsetof(::DATE_STRUCT, day));
static_assert(sizeof(TIME_STRUCT) == sizeof(::TIME_STRUCT) &&
              offsetof(TIME_STRUCT, minute) == offsetof(::TIME_STRUCT, minute) &&
              offsetof(TIME_STRUCT, second) == offsetof(::TIME_STRUCT, second));
static_assert(sizeof(TIMESTAMP_STRUCT) == sizeof(::TIMESTAMP_STRUCT) &&
              offsetof(TIMESTAMP_STRUCT, month) == offsetof(::TIMESTAMP_STRUCT, month) &&
              offsetof(TIMESTAMP_STRUCT, day) == offsetof(::TIMESTAMP_STRUCT, day) &&
              offsetof(TIMESTAMP_STRUCT, hour) == offsetof(::TIMESTAMP_STRUCT, hour) &&
              offsetof(TIMESTAMP_STRUCT, minute) == offsetof(::TIMESTAMP_STRUCT, minute) &&
              offsetof(TIMESTAMP_STRUCT, second) == offsetof(::TIMESTAMP_STRUCT, second) &&
              offsetof(TIMESTAMP_STRUCT, fraction) == offsetof(::TIMESTAMP_STRUCT, fraction));
static_assert(sizeof(SQL_NUMERIC_STRUCT) == sizeof(::SQL_NUMERIC_STRUCT) &&
              offsetof(SQL_NUMERIC_STRUCT, scale) == offsetof(::SQL_NUMERIC_STRUCT, scale) &&
              offsetof(SQL_NUMERIC_STRUCT, sign) == offsetof(::SQL_NUMERIC_STRUCT, sign) &&
              offsetof(SQL_NUMERIC_STRUCT, val) == offsetof(::SQL_NUMERIC_STRUCT, val));

using PDATE_STRUCT = DATE_STRUCT*;
using PTIME_STRUCT = TIME_STRUCT*;
using PTIMESTAMP_STRUCT = TIMESTAMP_STRUCT*;
using PSQL_NUMERIC_STRUCT = SQL_NUMERIC_STRUCT*;
using PSQL_INTERVAL_STRUCT = SQL_INTERVAL_STRUCT*;

// True for SQL_SUCCESS and SQL_SUCCESS_WITH_INFO.
constexpr bool SQL_SUCCEEDED(int16_t ret) { return ret == SQL_SUCCESS || ret == SQL_SUCCESS_WITH_INFO; }

// Splits a NUL-separated list ended by two NULs into `list` (cleared first), reading at
// most count + 1 units of `buffer`.
VLSQL_API void CharSetToList(const char16_t* buffer, int32_t count, vcl::TStringList* list);

// The status's own text: none for any status.
VLSQL_API vcl::String errDescript(int16_t status);

// The names of the SQL type codes 0 to 12.
VLSQL_API extern const char* const SQL_Data_Type[13];

}  // namespace vlsql

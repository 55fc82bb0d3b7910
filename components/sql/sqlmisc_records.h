// Record buffers of the SQL datasets (unit Sqlmisc): completing and converting a
// fetched row in place, converting a bound row back before it is sent, field access,
// parameter buffers towards ODBC, and a column value as SQL literal text or a variant.
//
// The conversions are functions of a column and the bytes of its record, so that they
// work without a driver; none of them reads or writes outside the column's null flag,
// data area (BufferMax bytes) and, in the bound layout, its length slot.
// Not synchronised: a record belongs to one dataset.
#pragma once

#include <cstdint>
#include <span>

#include "components/sql/sql_api.h"
#include "components/sql/sqlmisc_columns.h"
#include "platform/vcl/db/db_types.h"
#include "platform/vcl/rtl/types.h"
#include "platform/vcl/rtl/variant.h"

namespace vcl {
class TComponent;
}
namespace vl {
class TBlobStore;
}

namespace vlsql {

// After a fetch: the conversion of the column's type, in place, when its null flag is 1
// (an impossible date, time or time stamp sets the flag to 0).
VLSQL_API void ConvertFetchedColumn(const TSQLColumnInfo& column, uint8_t* record);
// Before a bound row is sent: the column in ODBC form, when its null flag is 1 (the
// text's length into the column's length slot). A conversion that fails leaves a zero
// first byte.
VLSQL_API void ConvertColumnToODBC(const TSQLColumnInfo& column, uint8_t* record);

// Completes the row just fetched into `buffer` (a record of `cursor_type`'s layout) and
// converts it; answers the code of the last read, which the caller checks. In the
// bound layout the long values go into `store` and their handles into the slots of the
// BLOB cache at `blob_cache_offset`; `long_values_off` leaves the long columns as they
// stand.
VLSQL_API int16_t SQLMiscGetRecord(void* hstmt, TSQLColumnInfoCollection* columns, uint8_t* buffer, bool load_blobs,
                                   uint16_t blob_cache_offset, bool load_all_blobs, vl::TVlCursorType cursor_type,
                                   vl::TBlobStore* store = nullptr, bool long_values_off = false);
// Converts a bound row in place before it is sent; the last four arguments are not used.
VLSQL_API int16_t SQLMiscRecordToODBC(TSQLColumnInfoCollection* columns, uint8_t* buffer, bool load_blobs = false,
                                      uint16_t blob_cache_offset = 0, bool load_all_blobs = false,
                                      vl::TVlCursorType cursor_type = vl::TVlCursorType{});

// Field `field_no` (from 1) of `rec_buf` into `buffer`: at most BufferMax bytes of the
// data area, or with `value_only` RealDataSize bytes of `rec_buf` itself. `is_blank`
// gets all bits for NULL, 0 otherwise (always 0 with `value_only`).
VLSQL_API void SQLMiscGetField(vcl::TComponent* owner, TSQLColumnInfoCollection* columns, uint16_t field_no,
                               const uint8_t* rec_buf, std::span<uint8_t> buffer, int32_t& is_blank, bool value_only);
// Stores `buffer` (RealDataSize bytes) as field `field_no`, or makes it NULL when empty.
VLSQL_API void SQLMiscPutField(vcl::TComponent* owner, TSQLColumnInfoCollection* columns, uint16_t field_no,
                               uint8_t* rec_buf, std::span<const uint8_t> buffer);

// A parameter value of the data layer's native form into ODBC form, in place.
VLSQL_API void ConvertToODBC(uint8_t* buffer, uint32_t size, vcl::TFieldType field_type);

// The converted value at `value` (the column's data area) as SQL literal text, or as
// a variant.
VLSQL_API vcl::AnsiString ColumnAsString(const TSQLColumnInfo& column, const uint8_t* value);
VLSQL_API vcl::Variant ColumnAsVariant(const TSQLColumnInfo& column, const uint8_t* value);

}  // namespace vlsql

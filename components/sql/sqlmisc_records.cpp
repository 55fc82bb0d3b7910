// Completing, converting and rendering the values of SQL record buffers.
#include "components/sql/sqlmisc_records.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "components/core/blob_store.h"
#include "components/core/data_set.h"
#include "components/core/db_errors.h"
#include "components/core/trace.h"
#include "components/sql/record_bytes.h"
#include "components/sql/vlodbc.h"
#include "platform/vcl/db/db_errors.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/bcd.h"
#include "platform/vcl/rtl/date_time.h"
#include "platform/vcl/rtl/exceptions.h"
#include "platform/vcl/rtl/format_settings.h"
#include "platform/vcl/rtl/numbers.h"

namespace vlsql {
namespace {

// A cached row reads this much of a long text at once: enough to tell a short value
// (kept at fetch time) from a long one.
constexpr uint32_t kShortBlob = 1024;
// Later pieces of a long value are read in chunks of at most this many bytes, so that a
// driver's size never decides an allocation.
constexpr uint32_t kChunk = 65'536;


// The length of the text at `data`, within `size` bytes.
size_t TextLength(const uint8_t* data, size_t size) {
  // The search is bounded by `size`, so a value that fills its buffer without a terminator is
  // taken whole and nothing after it is read.
  const void* end = std::memchr(data, 0, size);
  return end == nullptr ? size : static_cast<const uint8_t*>(end) - data;
}

std::string WithSeparator(std::string text, char from, char to) {
  std::replace(text.begin(), text.end(), from, to);
  return text;
}

char LocaleSeparator() { return static_cast<char>(vcl::FormatSettings().DecimalSeparator); }

// Days since 1 January of year 1, plus one; false when the date cannot be encoded.
// Per fetched row: the encoded date is a whole day count, so its time stamp's date is
// that count moved to the time stamp's epoch, without the round trip through one.
bool DateNumber(const DATE_STRUCT& date, int32_t& number) {
  vcl::TDateTime value = 0;
  // The year is signed in ODBC's structure. Without the first test a year of -1 would become 65535
  // in the cast.
  if (date.year < 0 || !vcl::TryEncodeDate(uint16_t(date.year), date.month, date.day, value)) return false;
  number = static_cast<int32_t>(value) + vcl::DateDelta;
  return true;
}

// The ranges TryEncodeTime accepts, without its conversion to a fraction of a day.
bool TimeMSecs(uint16_t hour, uint16_t minute, uint16_t second, uint16_t msec, int32_t& msecs) {
  if (hour > 23 || minute > 59 || second > 59 || msec > 999) return false;
  // 12:34:56 gives ((12 * 60 + 34) * 60 + 56) * 1000 = 45,296,000. The largest accepted time,
  // 23:59:59.999, gives 86,399,999, which fits an int32_t.
  msecs = ((hour * 60 + minute) * 60 + second) * 1000 + msec;
  return true;
}

DATE_STRUCT DateOf(int32_t number) {
  uint16_t year = 0, month = 0, day = 0;
  // The time stamp's first member is the time and its second the date, so the day number goes in
  // with a time of midnight.
  vcl::DecodeDate(vcl::TimeStampToDateTime({0, number}), year, month, day);
  return {int16_t(year), month, day};
}

TIME_STRUCT TimeOf(int32_t msecs) {
  // Exactly one day is already out of range. Callers that convert in place go through Guarded,
  // which catches this; ColumnAsString calls it unguarded, so there the exception reaches its
  // caller.
  if (msecs < 0 || msecs >= vcl::MSecsPerDay) throw vcl::EConvertError(u"Invalid time");
  const int32_t seconds = msecs / 1000;
  // 45,296,000 ms are 45,296 s: 45,296 / 3600 = 12 hours, 754 % 60 = 34 minutes and 56 seconds.
  // Milliseconds are dropped here; TimeStampOf adds them back itself.
  return {uint16_t(seconds / 3600), uint16_t(seconds / 60 % 60), uint16_t(seconds % 60)};
}

TIMESTAMP_STRUCT TimeStampOf(double msecs) {
  const vcl::TTimeStamp stamp = vcl::MSecsToTimeStamp(msecs);
  const DATE_STRUCT date = DateOf(stamp.Date);
  const TIME_STRUCT time = TimeOf(stamp.Time);
  return {date.year, date.month, date.day, time.hour, time.minute, time.second,
          uint32_t(stamp.Time % 1000) * 1'000'000u};
}

void ZeroFrom(uint8_t* data, uint32_t from, uint32_t to) {
  // The test matters because the difference is unsigned: with `from` above `to` it would wrap to a
  // huge length.
  if (to > from) std::memset(data + from, 0, to - from);
}

// The BCD value as ODBC's text (full stop), zero-terminated in `size` bytes; raises
// when the value is not a number or its text does not fit.
void BcdToODBC(uint8_t* data, uint32_t size) {
  const std::string text =
      WithSeparator(vcl::ToAnsi(vcl::BcdToStr(LoadAt<vcl::TBcd>(data))), LocaleSeparator(), '.');
  // The extra byte is the terminator. The check runs before the buffer is touched, and the text
  // was built first because it is read from the same bytes that are cleared next.
  if (text.size() + 1 > size) throw vcl::EConvertError(u"Numeric text too long");
  std::memset(data, 0, size);
  std::memcpy(data, text.data(), text.size());
}

// A conversion towards ODBC; one that raises leaves a zero first byte.
template <class Body>
void Guarded(uint8_t* data, uint32_t size, Body&& body) {
  try {
    body();
  } catch (const vcl::Exception&) {
    // Only exceptions derived from vcl::Exception are absorbed. The zero byte makes the value read
    // as empty text, so a half-converted value is not taken for a text.
    if (size > 0) data[0] = 0;
  }
}

// The native value at `data` (a date number, the milliseconds of a day, a time stamp)
// as ODBC's structure, the rest of the first `tail` bytes zeroed.
template <class Native, class Struct>
void NativeToODBC(uint8_t* data, uint32_t size, uint32_t tail, Struct (*convert)(Native)) {
  // The conversion is done in place, so the buffer has to hold the larger of both forms: a date
  // number takes 4 bytes but DATE_STRUCT takes 6. A smaller buffer is left as it is.
  if (size < std::max(sizeof(Native), sizeof(Struct))) return;
  Guarded(data, size, [&] {
    StoreAt(data, convert(LoadAt<Native>(data)));
    ZeroFrom(data, sizeof(Struct), tail);
  });
}

// The rest of a value after what is already in `bytes`, in chunks of `chunk` bytes;
// answers the code of the last read (an end by SQL_NO_DATA counts as success).
SQLRETURN ReadRest(void* hstmt, uint16_t number, int16_t c_type, uint32_t chunk, std::vector<uint8_t>& bytes) {
  const uint32_t terminator = c_type == SQL_C_CHAR ? 1 : 0;
  // Text needs room for one character besides the terminator. With a chunk of 1, each read would
  // deliver nothing and the loop would make no progress.
  chunk = std::max(chunk, terminator + 1);
  for (;;) {
    const size_t had = bytes.size();
    bytes.resize(had + chunk);
    SQLLEN length = 0;
    const SQLRETURN rc = SQLGetData(hstmt, number, c_type, bytes.data() + had, chunk, &length);
    if (rc == SQL_NO_DATA) {
      bytes.resize(had);
      return SQL_SUCCESS;
    }
    // The bytes added for this read are removed again, but pieces from earlier reads stay in
    // `bytes`, and the caller gets the code.
    if (!SQL_SUCCEEDED(rc) || length == SQL_NULL_DATA) {
      bytes.resize(had);
      return rc;
    }
    const uint32_t room = chunk - terminator;
    // The length ODBC reports is what was left before this read, not what was delivered. With a
    // text chunk of 65,536 and 70,000 bytes left, 65,535 are kept and the driver's terminator is
    // cut off.
    bytes.resize(had + (length == SQL_NO_TOTAL || length > SQLLEN(room) ? room : size_t(length)));
    // SQL_SUCCESS marks the last piece. SQL_SUCCESS_WITH_INFO means truncation, so the loop reads
    // on from where the driver stopped.
    if (rc == SQL_SUCCESS) return rc;
  }
}

void NoteBlobSize(TSQLColumnInfoCollection* columns, TSQLColumnInfo* column, SQLLEN length) {
  const int32_t size = length < 0 ? 0 : int32_t(std::min<SQLLEN>(length, INT32_MAX));
  column->BlobSize.push_back(size);
  // The maximum leaves one byte for a terminator. The addition is done unsigned because INT32_MAX
  // + 1 would overflow an int32_t; a negative length, null or unknown, was already counted as 0.
  if (uint32_t(size) + 1 > columns->MaxBlobSize) columns->MaxBlobSize = uint32_t(size) + 1;
}

// One column of a cached row: read, null flag, conversion, and a long value's entry.
SQLRETURN CompleteCachedColumn(void* hstmt, uint16_t number, TSQLColumnInfoCollection* columns,
                               TSQLColumnInfo* column, uint8_t* buffer, bool load_blobs, bool load_all_blobs) {
  const int16_t c_type = CDataTypeOf(column->ColTyp, column->IsSigned);
  uint8_t* null_flag = buffer + column->IsNotNullOffset;
  uint8_t* data = buffer + column->DataOffset;
  const bool text_blob = column->ColTyp == SQL_LONGVARCHAR;
  const bool blob = IsLongType(column->ColTyp);
  uint8_t scratch[kShortBlob + 1];
  // The sum is made in 64 bits so that the largest cbMax does not wrap to 0. A column with a cbMax
  // of 50 reads into 51 bytes, and longer ones into at most 1025.
  const size_t scratch_size = std::min<uint64_t>(uint64_t(column->cbMax) + 1, sizeof scratch);
  SQLLEN length = 0;
  SQLRETURN rc;
  if (text_blob) {
    scratch[0] = 0;
    rc = SQLGetData(hstmt, number, c_type, scratch, SQLLEN(scratch_size), &length);
    // The record holds only the first byte of a long text; the text itself stays in `scratch`
    // until it is copied into the block.
    if (column->BufferMax > 0) data[0] = scratch[0];
  } else {
    rc = SQLGetData(hstmt, number, c_type, data, column->BufferMax, &length);
  }
  // A failed read leaves before the flag is written and before an entry is added to BlobList or
  // BlobSize.
  if (!SQL_SUCCEEDED(rc)) return rc;
  if (length == SQL_NULL_DATA) {
    *null_flag = 0;
    // A null long column goes on, because its row still needs an entry in the column's lists; an
    // ordinary null column is finished here.
    if (!blob) return rc;
  } else {
    *null_flag = 1;
    // Empty long values count as null in a cached row: a binary one by its length of 0, a text by
    // a zero first byte.
    if (blob && !text_blob && length == 0) *null_flag = 0;
    if (text_blob && scratch[0] == 0) *null_flag = 0;
  }
  if (!blob) {
    ConvertFetchedColumn(*column, buffer);
    return rc;
  }
  if (load_blobs) {
    // An entry is added for each row, even when it stays empty, so that the list's positions keep
    // matching the rows that were read with `load_blobs` set.
    std::vector<uint8_t>& block = column->BlobList.emplace_back();
    const bool known = length >= 0;
    // A length of up to 1024 is kept at fetch time, a longer one only with `load_all_blobs`. An
    // empty text passes too and is stored as its lone terminator, while an empty binary value
    // leaves the block empty.
    if (known && (length <= SQLLEN(kShortBlob) || load_all_blobs) && (text_blob || length > 0)) {
      const uint32_t chunk = std::min(column->cbMax, kChunk);
      if (text_blob) {
        const size_t read = TextLength(scratch, scratch_size);
        block.reserve(read + 1);
        block.assign(scratch, scratch + read);
        // Truncation means the driver holds more than `scratch` could take. ReadRest appends the
        // remainder, and the terminator is added only after it, so that it ends the whole text.
        if (rc == SQL_SUCCESS_WITH_INFO) rc = ReadRest(hstmt, number, c_type, chunk, block);
        block.push_back(0);
      } else {
        // The first SQLGetData already consumed this byte, and the driver does not deliver it
        // again. For a value of 5 bytes, ReadRest fetches the other 4.
        block.push_back(data[0]);
        if (length > 1 || rc == SQL_SUCCESS_WITH_INFO) rc = ReadRest(hstmt, number, c_type, chunk, block);
      }
    }
  }
  NoteBlobSize(columns, column, length);
  return rc;
}

// One long column of a bound row, read whole into the BLOB store.
SQLRETURN ReadBoundBlob(void* hstmt, uint16_t number, TSQLColumnInfoCollection* columns, TSQLColumnInfo* column,
                        uint8_t* buffer, uint8_t* slot, vl::TBlobStore* store) {
  const int16_t c_type = CDataTypeOf(column->ColTyp, column->IsSigned);
  const uint32_t terminator = c_type == SQL_C_CHAR ? 1 : 0;
  uint8_t* null_flag = buffer + column->IsNotNullOffset;
  uint8_t probe = 0;
  SQLLEN length = SQL_NULL_DATA;
  // A zero-length read asks only for the size. The return code is not examined: if the driver sets
  // no length, it keeps its initial SQL_NULL_DATA and the value is treated as null.
  SQLGetData(hstmt, number, c_type, &probe, 0, &length);
  std::vector<uint8_t> bytes;
  bool null = length < 0;
  SQLRETURN rc = SQL_SUCCESS;
  if (!null) {
    // The first read is sized to take a short value in one go: a text of 300 bytes gets 301.
    // Longer values begin with 65,536 bytes plus the terminator and go on in pieces of `later`.
    uint32_t chunk = uint32_t(std::min<SQLLEN>(length, kChunk)) + terminator;
    const uint32_t later = std::max(std::min(column->cbMax, kChunk), terminator + 1);
    for (;;) {
      const size_t had = bytes.size();
      bytes.resize(had + chunk);
      SQLLEN got = 0;
      rc = SQLGetData(hstmt, number, c_type, bytes.data() + had, chunk, &got);
      // This test has to come before the general end-of-data one. `got` starts at 0, so a driver
      // that leaves it alone on SQL_NO_DATA ends up below, where the bytes read so far are kept.
      if (rc == SQL_NO_DATA && got == SQL_NULL_DATA) {
        null = true;
        bytes.clear();
        rc = SQL_SUCCESS;
        break;
      }
      // A successful read of 0 bytes ends the loop too. If it is the first read, the value is
      // empty but not null, and its flag becomes 1.
      if (rc == SQL_NO_DATA || (SQL_SUCCEEDED(rc) && got == 0)) {
        bytes.resize(had);
        rc = SQL_SUCCESS;
        break;
      }
      if (SQL_SUCCEEDED(rc) && got == SQL_NULL_DATA) {
        null = true;
        bytes.clear();
        rc = SQL_SUCCESS;
        break;
      }
      // On an error the earlier pieces are kept and still stored under a handle; the code is
      // returned to the caller.
      if (!SQL_SUCCEEDED(rc)) {
        bytes.resize(had);
        break;
      }
      const uint32_t room = chunk - terminator;
      bytes.resize(had + (got == SQL_NO_TOTAL || got > SQLLEN(room) ? room : size_t(got)));
      if (rc != SQL_SUCCESS_WITH_INFO) break;
      chunk = later;
    }
  }
  *null_flag = null ? 0 : 1;
  // The store takes over the bytes, and the record carries just the handle. Handle 0 stands for a
  // null value or for a call without a store.
  const uint64_t handle = null || store == nullptr ? 0 : store->Add(std::move(bytes));
  StoreAt(slot, handle);
  NoteBlobSize(columns, column, null ? 0 : length);
  return rc;
}

}  // namespace

// Turns the driver's form of a value into the native form, in place. The null flag has to be set
// beforehand, since null values are skipped, and dates or times that cannot be encoded clear it.
// It must run once per fetch: a second pass would read native bytes as the driver's. Types without
// a case keep their bytes.
void ConvertFetchedColumn(const TSQLColumnInfo& column, uint8_t* record) {
  uint8_t* null_flag = record + column.IsNotNullOffset;
  if (*null_flag == 0) return;
  uint8_t* data = record + column.DataOffset;
  const uint32_t size = column.BufferMax;
  switch (column.ColTyp) {
    case SQL_CHAR:
    case SQL_VARCHAR: {
      const uint32_t real = std::min(column.RealDataSize, size);
      if (real == 0) break;
      // The scan begins before the last byte, which is kept for the terminator. With 11 bytes,
      // "ab" and eight blanks, indexes 9 down to 2 are zeroed. It stops at the first other byte,
      // so blanks in front of an earlier terminator stay. The signed index lets a size of 1 skip
      // the loop.
      for (int64_t i = int64_t(real) - 2; i >= 0 && data[i] == ' '; --i) data[i] = 0;
      data[real - 1] = 0;
      break;
    }
    case SQL_NUMERIC:
    case SQL_DECIMAL: {
      if (size < sizeof(vcl::TBcd)) break;
      // Numeric text is ASCII: anything else does not parse, so no conversion is needed.
      char16_t text[128];
      const size_t length = TextLength(data, size);
      bool ascii = length < std::size(text);
      const char16_t separator = vcl::FormatSettings().DecimalSeparator;
      for (size_t i = 0; ascii && i < length; ++i) {
        ascii = data[i] < 0x80;
        // ODBC delivers a full stop, but the parser expects the locale's separator: with a comma
        // locale, "12.50" is parsed as "12,50".
        text[i] = data[i] == '.' ? separator : char16_t(data[i]);
      }
      vcl::TBcd value;
      // The order of the tests matters: when the text was too long or not ASCII, `text` is not
      // completely filled and must not be parsed.
      if (!ascii || !vcl::TryStrToBcd(std::u16string_view(text, length), value)) {
        value = vcl::TBcd{};
        // An unreadable number becomes a value of 64 nines instead of null, so the null flag stays
        // 1.
        value.Precision = 64;
        std::memset(value.Fraction, 0x99, sizeof value.Fraction);
      }
      StoreAt(data, value);
      break;
    }
    case SQL_INTEGER:
    case SQL_SMALLINT: ZeroFrom(data, column.RealDataSize, size); break;
    case SQL_TINYINT: {
      if (size < 2) break;
      const uint8_t byte = data[0];
      ZeroFrom(data, column.RealDataSize, size);
      // The single byte is widened to 16 bits: 0xFF becomes -1 in a signed column and 255 in an
      // unsigned one. It is saved first because the clearing may overwrite it.
      StoreAt(data, column.IsSigned ? int16_t(int8_t(byte)) : int16_t(byte));
      break;
    }
    case SQL_BIT: {
      if (size < 2) break;
      const uint8_t byte = data[0];
      ZeroFrom(data, 1, size);
      // The native true is a 16-bit -1, with all bits set; ConvertToODBC turns it back into 1 for
      // a parameter.
      StoreAt(data, int16_t(byte == 0 ? 0 : -1));
      break;
    }
    case SQL_REAL:
      if (size >= sizeof(double)) StoreAt(data, double(LoadAt<float>(data)));
      break;
    case SQL_TYPE_DATE: {
      if (size < sizeof(DATE_STRUCT)) break;
      const DATE_STRUCT date = LoadAt<DATE_STRUCT>(data);
      int32_t number = 0;
      // A date of all zeros is treated as null, as is one that cannot be encoded, such as 30
      // February.
      if ((date.year == 0 && date.month == 0 && date.day == 0) || !DateNumber(date, number)) {
        *null_flag = 0;
      } else {
        StoreAt(data, number);
      }
      break;
    }
    case SQL_TYPE_TIME: {
      if (size < sizeof(TIME_STRUCT)) break;
      const TIME_STRUCT time = LoadAt<TIME_STRUCT>(data);
      int32_t msecs = 0;
      if (!TimeMSecs(time.hour, time.minute, time.second, 0, msecs)) {
        *null_flag = 0;
      } else {
        StoreAt(data, msecs);
      }
      break;
    }
    case SQL_TYPE_TIMESTAMP: {
      if (size < sizeof(TIMESTAMP_STRUCT)) break;
      const TIMESTAMP_STRUCT stamp = LoadAt<TIMESTAMP_STRUCT>(data);
      int32_t number = 0;
      int32_t msecs = 0;
      // Billionths become milliseconds, and the rest is cut off: 123,456,789 gives 123.
      const uint32_t fraction = stamp.fraction / 1'000'000;
      if ((stamp.year == 0 && stamp.month == 0 && stamp.day == 0 && stamp.hour == 0 && stamp.minute == 0 &&
           stamp.second == 0 && stamp.fraction == 0) ||
          !DateNumber({stamp.year, stamp.month, stamp.day}, number) || fraction > 999 ||
          !TimeMSecs(stamp.hour, stamp.minute, stamp.second, uint16_t(fraction), msecs)) {
        *null_flag = 0;
      } else {
        // The native form is one double that counts milliseconds, with date and time combined;
        // TimeStampOf takes it apart again.
        StoreAt(data, vcl::TimeStampToMSecs({msecs, number}));
      }
      break;
    }
    default: break;
  }
}

// The way back from ConvertFetchedColumn, for a record about to be handed to the driver. Null
// values are left alone. Afterwards the converted columns no longer hold native values, so the
// functions that read fields must not be used on them.
void ConvertColumnToODBC(const TSQLColumnInfo& column, uint8_t* record) {
  if (record[column.IsNotNullOffset] == 0) return;
  uint8_t* data = record + column.DataOffset;
  const uint32_t size = column.BufferMax;
  const uint32_t tail = std::min(column.cbMax, size);
  switch (column.ColTyp) {
    case SQL_TYPE_DATE: NativeToODBC(data, size, tail, DateOf); break;
    case SQL_TYPE_TIME: NativeToODBC(data, size, tail, TimeOf); break;
    case SQL_TYPE_TIMESTAMP: NativeToODBC(data, size, tail, TimeStampOf); break;
    case SQL_CHAR:
    // The text length goes directly behind the data, where SQLMiscGetRecord looks for the null
    // indicator. The record therefore needs the bound layout; in the cached one the next column's
    // flag starts there.
    case SQL_VARCHAR: StoreAt(data + size, SQLLEN(TextLength(data, size))); break;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
      if (size < sizeof(vcl::TBcd)) break;
      Guarded(data, size, [&] { BcdToODBC(data, size); });
      break;
    case SQL_REAL:
      if (size >= sizeof(double)) StoreAt(data, float(LoadAt<double>(data)));
      break;
    default: break;
  }
}

// Completes one fetched row. For a cached cursor each column is read here with SQLGetData, in
// order, and the first failure ends the row. For other cursors the ordinary values are already in
// the record, so only their flags and conversions remain, and long values are read into the store.
int16_t SQLMiscGetRecord(void* hstmt, TSQLColumnInfoCollection* columns, uint8_t* buffer, bool load_blobs,
                         uint16_t blob_cache_offset, bool load_all_blobs, vl::TVlCursorType cursor_type,
                         vl::TBlobStore* store, bool long_values_off) {
  vl::OpenPathTrace trace(u"SQLMiscGetRecord");
  SQLRETURN result = SQL_SUCCESS;
  uint32_t blob_number = 0;
  for (int32_t i = 0; i < columns->Count(); ++i) {
    TSQLColumnInfo* column = columns->TSQLTypedCollection<TSQLColumnInfo>::GetItem(i);
    const uint16_t number = uint16_t(i + 1);
    if (cursor_type == vl::ctCached) {
      result = CompleteCachedColumn(hstmt, number, columns, column, buffer, load_blobs, load_all_blobs);
      if (!SQL_SUCCEEDED(result)) return result;
      continue;
    }
    if (IsLongType(column->ColTyp)) {
      ++blob_number;
      // Skipped long columns keep their flag, slot and size list as they were.
      if (long_values_off) continue;
      // Handles lie side by side from `blob_cache_offset`, numbered by long column and not by
      // column: the second long column's handle is at offset + 8.
      uint8_t* slot = buffer + blob_cache_offset + (blob_number - 1) * sizeof(uint64_t);
      result = ReadBoundBlob(hstmt, number, columns, column, buffer, slot, store);
      continue;
    }
    // The driver's indicator behind the data becomes the flag byte. This has to precede the
    // conversion, which looks at the flag and may clear it.
    buffer[column->IsNotNullOffset] = LoadAt<SQLLEN>(buffer + column->DataOffset + column->BufferMax) == SQL_NULL_DATA ? 0 : 1;
    ConvertFetchedColumn(*column, buffer);
  }
  return result;
}

int16_t SQLMiscRecordToODBC(TSQLColumnInfoCollection* columns, uint8_t* buffer, bool, uint16_t, bool,
                            vl::TVlCursorType) {
  for (int32_t i = 0; i < columns->Count(); ++i) ConvertColumnToODBC(*columns->GetItem(i), buffer);
  return 0;
}

namespace {

TSQLColumnInfo* FieldColumn(vcl::TComponent* owner, TSQLColumnInfoCollection* columns, uint16_t field_no) {
  // Field numbers start at 1, so 0 and anything above Count are errors, while the collection
  // itself counts from 0.
  if (field_no == 0 || field_no > columns->Count()) vl::VlDatabaseError(owner, vcl::SFieldIndexError);
  return columns->GetItem(field_no - 1);
}

}  // namespace

// With `value_only`, `rec_buf` points at the value itself and not at a record, so there is no flag
// to look at and the field is reported as not blank. Otherwise a null field gives -1. An empty
// `buffer` asks only for the blank state. A null field's bytes are still copied, so callers have
// to check `is_blank`.
void SQLMiscGetField(vcl::TComponent* owner, TSQLColumnInfoCollection* columns, uint16_t field_no,
                     const uint8_t* rec_buf, std::span<uint8_t> buffer, int32_t& is_blank, bool value_only) {
  const TSQLColumnInfo* column = FieldColumn(owner, columns, field_no);
  if (!buffer.empty()) {
    if (value_only) {
      std::memcpy(buffer.data(), rec_buf, std::min<size_t>(buffer.size(), column->RealDataSize));
    } else {
      std::memcpy(buffer.data(), rec_buf + column->DataOffset, std::min<size_t>(buffer.size(), column->BufferMax));
    }
  }
  is_blank = !value_only && rec_buf[column->IsNotNullOffset] == 0 ? -1 : 0;
}

void SQLMiscPutField(vcl::TComponent* owner, TSQLColumnInfoCollection* columns, uint16_t field_no, uint8_t* rec_buf,
                     std::span<const uint8_t> buffer) {
  const TSQLColumnInfo* column = FieldColumn(owner, columns, field_no);
  // An empty buffer is how a caller sets a field to null; the old data bytes remain behind the
  // cleared flag.
  if (buffer.empty()) {
    rec_buf[column->IsNotNullOffset] = 0;
    return;
  }
  std::memcpy(rec_buf + column->DataOffset, buffer.data(),
              std::min<size_t>({buffer.size(), column->RealDataSize, column->BufferMax}));
  rec_buf[column->IsNotNullOffset] = 1;
}

// Does for a single parameter value what ConvertColumnToODBC does for a record, chosen by field
// type instead of SQL type. There is no null flag here, so the buffer must hold a native value.
void ConvertToODBC(uint8_t* buffer, uint32_t size, vcl::TFieldType field_type) {
  switch (field_type) {
    case vcl::ftBCD:
      if (size < sizeof(vcl::TBcd)) break;
      Guarded(buffer, size, [&] { BcdToODBC(buffer, size); });
      break;
    case vcl::ftDate: NativeToODBC(buffer, size, size, DateOf); break;
    case vcl::ftTime: NativeToODBC(buffer, size, size, TimeOf); break;
    case vcl::ftDateTime: NativeToODBC(buffer, size, size, TimeStampOf); break;
    case vcl::ftLargeint:
      // Bound as text: its decimal form, NUL-ended.
      if (size >= sizeof(int64_t)) {
        const std::string text = std::to_string(LoadAt<int64_t>(buffer));
        // The text needs its terminator as well. The smallest int64_t has 20 characters, so 21
        // bytes are enough for each value; when the text does not fit, the buffer stays unchanged.
        if (text.size() + 1 > size) break;
        std::memset(buffer, 0, size);
        std::memcpy(buffer, text.data(), text.size());
      }
      break;
    case vcl::ftBoolean:
      // A bit parameter takes 0 or 1, never the native -1.
      if (size >= sizeof(int16_t)) {
        // The value is taken before its two bytes are cleared. Any nonzero value counts as true.
        const bool value = LoadAt<int16_t>(buffer) != 0;
        std::memset(buffer, 0, sizeof(int16_t));
        buffer[0] = value ? 1 : 0;
      }
      break;
    default: break;
  }
}

namespace {

std::string Printf(const char* format, int a, int b, int c) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

std::string TextOf(const TSQLColumnInfo& column, const uint8_t* value) {
  return std::string(reinterpret_cast<const char*>(value), TextLength(value, column.BufferMax));
}

}  // namespace

// Renders a native value, as ConvertFetchedColumn leaves it, as text with a full stop whatever the
// locale. Null is not tested, because only the value is passed in and not its flag. Texts, dates
// and times are put in single quotes, numbers are not.
vcl::AnsiString ColumnAsString(const TSQLColumnInfo& column, const uint8_t* value) {
  switch (column.ColTyp) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_BINARY: return "'" + TextOf(column, value) + "'";
    case SQL_NUMERIC:
    case SQL_DECIMAL:
      return WithSeparator(vcl::ToAnsi(vcl::BcdToStr(LoadAt<vcl::TBcd>(value))), LocaleSeparator(), '.');
    case SQL_INTEGER:
      return column.IsSigned ? std::to_string(LoadAt<int32_t>(value)) : std::to_string(LoadAt<uint32_t>(value));
    case SQL_SMALLINT:
      return column.IsSigned ? std::to_string(LoadAt<int16_t>(value)) : std::to_string(LoadAt<uint16_t>(value));
    // The fetch conversion already widened the byte to 16 bits with the right sign, so 255 from an
    // unsigned column prints as 255 without looking at IsSigned.
    case SQL_TINYINT: return std::to_string(LoadAt<int16_t>(value));
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
      // SQL_REAL can be read as a double because the fetch conversion widened it from a float.
      return WithSeparator(vcl::ToAnsi(vcl::FloatToStr(LoadAt<double>(value))), LocaleSeparator(), '.');
    case SQL_TYPE_DATE: {
      const DATE_STRUCT date = DateOf(LoadAt<int32_t>(value));
      return Printf("'%.4d-%.2d-%.2d'", date.year, date.month, date.day);
    }
    case SQL_TYPE_TIME: {
      const TIME_STRUCT time = TimeOf(LoadAt<int32_t>(value));
      return Printf("'%.2d:%.2d:%.2d'", time.hour, time.minute, time.second);
    }
    case SQL_TYPE_TIMESTAMP: {
      const TIMESTAMP_STRUCT stamp = TimeStampOf(LoadAt<double>(value));
      // Two calls, because Printf takes three numbers; the first opens the quote and the second
      // closes it. The fraction is left out, so 12:34:56.789 ends in 56.
      return Printf("'%.4d-%.2d-%.2d", stamp.year, stamp.month, stamp.day) +
             Printf(" %.2d:%.2d:%.2d'", stamp.hour, stamp.minute, stamp.second);
    }
    case SQL_BIT: return value[0] != 0 ? "1" : "0";
    default: return TextOf(column, value);
  }
}

// Expects a native, non-null value, like ColumnAsString, but keeps numbers and dates typed.
// Decimals become currency values, which hold four decimal places.
vcl::Variant ColumnAsVariant(const TSQLColumnInfo& column, const uint8_t* value) {
  switch (column.ColTyp) {
    case SQL_NUMERIC:
    case SQL_DECIMAL: return vcl::Variant(vcl::BcdToCurr(LoadAt<vcl::TBcd>(value)));
    case SQL_INTEGER: return vcl::Variant(LoadAt<int32_t>(value));
    case SQL_SMALLINT:
    case SQL_TINYINT: return vcl::Variant(LoadAt<int16_t>(value));
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE: return vcl::Variant(LoadAt<double>(value));
    case SQL_TYPE_DATE: return vcl::VarFromDateTime(vcl::TimeStampToDateTime({0, LoadAt<int32_t>(value)}));
    // A time is a fraction of a day: 43,200,000 ms divided by 86,400,000 gives 0.5, which is noon.
    case SQL_TYPE_TIME: return vcl::VarFromDateTime(vcl::TDateTime(LoadAt<int32_t>(value)) / vcl::MSecsPerDay);
    case SQL_TYPE_TIMESTAMP:
      return vcl::VarFromDateTime(vcl::TimeStampToDateTime(vcl::MSecsToTimeStamp(LoadAt<double>(value))));
    case SQL_BIT: return vcl::Variant(vcl::AnsiString(value[0] != 0 ? "1" : "0"));
    default: {
      // The smaller of both sizes bounds the search for the terminator, so text that fills its
      // field is not read past its end.
      const size_t size = std::min(column.RealDataSize, column.BufferMax);
      return vcl::Variant(vcl::AnsiString(reinterpret_cast<const char*>(value), TextLength(value, size)));
    }
  }
}

}  // namespace vlsql

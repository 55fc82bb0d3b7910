/*
 * Checks the record routines at three levels: single columns converted in hand-built records, long
 * values read through a scripted mock driver, and a whole table read back through SQLite's ODBC
 * driver. A conversion test writes a value in the driver's or the native form, converts it in
 * place and compares the bytes, including those behind the value. The long-value tests open a
 * script, fetch row by row, and look either at the columns' cached lists or at the handles in the
 * record's last 16 bytes. Buffers start with a filler so that bytes a conversion should clear or
 * leave alone can be told apart.
 */
#include "components/sql/sqlmisc_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "components/core/blob_store.h"
#include "components/core/data_set.h"
#include "components/core/db_errors.h"
#include "components/sql/record_bytes.h"
#include "components/sql/testing/mock_statement.h"
#include "components/sql/testing/package_environment.h"
#include "components/sql/vlodbc.h"
#include "platform/vcl/rtl/bcd.h"
#include "platform/vcl/rtl/date_time.h"
#include "platform/vcl/rtl/format_settings.h"
#include "platform/win32/odbc_ini_file.h"

namespace vlsql {
namespace {

using testing::MockColumn;
using testing::MockScript;
using testing::MockStatement;
using testing::MockValue;

// Data areas start at odd offsets such as 1, where reading through a cast pointer would be
// misaligned, so typed reads go through LoadAt and writes through StoreAt.
template <class T>
T Load(const uint8_t* at) {
  return LoadAt<T>(at);
}
template <class T>
void Put(uint8_t* at, const T& value) {
  StoreAt(at, value);
}

// One column of the cached layout at offset 0 (data at 1), in a record of its own
// with room for the bound layout's length slot behind the data area.
class OneColumn {
 public:
  // SetColumnSizes has to run after the type, size and sign are set and before the record is
  // allocated, because BufferMax, which it derives, gives the record its length.
  OneColumn(int16_t col_typ, uint32_t cb_max, bool is_signed = true) {
    columns_ = vcl::NewScoped<TSQLColumnInfoCollection>(nullptr);
    column_ = columns_->Add();
    column_->ColTyp = col_typ;
    column_->cbMax = cb_max;
    column_->IsSigned = is_signed;
    SetColumnSizes(column_);
    column_->IsNotNullOffset = 0;
    column_->DataOffset = 1;
    // The 0xEE filler makes cleared bytes provable: a zero behind a short value can only have been
    // written by the conversion.
    record_.assign(1 + column_->BufferMax + kLengthSlotSize, 0xEE);
    // The column starts as not NULL, since the conversions act only on a flag of 1; a flag of 0
    // afterwards therefore means that the value was rejected.
    record_[0] = 1;
  }
  uint8_t* Data() { return record_.data() + 1; }
  bool Null() const { return record_[0] == 0; }
  // The argument's type decides how many bytes are written, so callers must pass the exact form
  // they mean: 3.5f stores four bytes as a driver would, 1.25 stores the eight of the converted
  // form.
  template <class T>
  void Set(const T& value) {
    Put(Data(), value);
  }
  // Copies the terminator too, so the text plus one byte must fit into the data area; nothing here
  // checks it.
  void SetText(const std::string& text) { std::memcpy(Data(), text.c_str(), text.size() + 1); }
  void Fetched() { ConvertFetchedColumn(*column_, record_.data()); }
  void ToODBC() { ConvertColumnToODBC(*column_, record_.data()); }
  std::string AsString() const { return ColumnAsString(*column_, record_.data() + 1); }
  const TSQLColumnInfo& Column() const { return *column_; }
  TSQLColumnInfoCollection* Columns() const { return columns_.get(); }
  std::vector<uint8_t>& Record() { return record_; }

 private:
  vcl::Scoped<TSQLColumnInfoCollection> columns_;
  TSQLColumnInfo* column_ = nullptr;
  std::vector<uint8_t> record_;
};

// The day number that a converted date column holds as an int32, and that forms the day part of a
// converted time stamp once multiplied by MSecsPerDay.
int32_t DateNumber(uint16_t y, uint16_t m, uint16_t d) {
  return vcl::DateTimeToTimeStamp(vcl::EncodeDate(y, m, d)).Date;
}

// The separator is shared state outside the fixture, so TearDown sets the point again; otherwise
// later tests that format or parse numbers would run with a comma.
class DecimalComma : public ::testing::Test {
 protected:
  void SetUp() override { vcl::FormatSettings().DecimalSeparator = u','; }
  void TearDown() override { vcl::FormatSettings().DecimalSeparator = u'.'; }
};

TEST(SqlConversionsTest, DatesAndTimesBothWays) {
  // Covers the all-zero date, a day that does not exist, a valid leap day and a negative year;
  // only the leap day may keep its flag.
  const struct {
    DATE_STRUCT date;
    bool null;
  } dates[] = {{{0, 0, 0}, true}, {{2012, 2, 30}, true}, {{2012, 2, 29}, false}, {{-1, 1, 1}, true}};
  for (const auto& d : dates) {
    OneColumn c(SQL_TYPE_DATE, 10);
    c.Set(d.date);
    c.Fetched();
    EXPECT_EQ(c.Null(), d.null) << d.date.year << "-" << d.date.month << "-" << d.date.day;
    if (!d.null) {
      EXPECT_EQ(Load<int32_t>(c.Data()), DateNumber(2012, 2, 29));
    }
  }
  // An all-zero time is valid, unlike an all-zero date or time stamp, so the flag must stay 1 and
  // the value becomes 0 milliseconds.
  OneColumn midnight(SQL_TYPE_TIME, 8);
  midnight.Set(TIME_STRUCT{0, 0, 0});
  midnight.Fetched();
  EXPECT_FALSE(midnight.Null()) << "midnight is a time";
  EXPECT_EQ(Load<int32_t>(midnight.Data()), 0);

  OneColumn stamp(SQL_TYPE_TIMESTAMP, 26);
  // The fraction is in nanoseconds and is cut, not rounded: 999,999,999 gives 999 ms. Rounding
  // would give 1,000 ms and move the stamp to second 16.
  stamp.Set(TIMESTAMP_STRUCT{2012, 2, 29, 13, 14, 15, 999'999'999});
  stamp.Fetched();
  ASSERT_FALSE(stamp.Null());
  const double msecs = Load<double>(stamp.Data());
  EXPECT_EQ(msecs, double(DateNumber(2012, 2, 29)) * vcl::MSecsPerDay + ((13 * 60 + 14) * 60 + 15) * 1000.0 + 999);
  // The literal text carries whole seconds, so the 999 ms are dropped without changing the 15.
  EXPECT_EQ(stamp.AsString(), "'2012-02-29 13:14:15'");
  Put(stamp.Data(), msecs - 876);  // 123 ms
  stamp.ToODBC();
  const auto sent = Load<TIMESTAMP_STRUCT>(stamp.Data());
  EXPECT_EQ(sent.fraction, 123'000'000u);
  EXPECT_EQ(sent.second, 15);
  // The structure takes 16 bytes of the 26-byte column; the ten behind it must be zero.
  for (size_t i = sizeof(TIMESTAMP_STRUCT); i < 26; ++i) EXPECT_EQ(stamp.Data()[i], 0) << i;

  OneColumn zero_stamp(SQL_TYPE_TIMESTAMP, 26);
  zero_stamp.Set(TIMESTAMP_STRUCT{});
  zero_stamp.Fetched();
  EXPECT_TRUE(zero_stamp.Null());

  OneColumn date(SQL_TYPE_DATE, 10);
  date.Set(DateNumber(1999, 12, 31));
  date.ToODBC();
  EXPECT_EQ(Load<DATE_STRUCT>(date.Data()).year, 1999);
  // DATE_STRUCT is six bytes long, so byte 6 is the first one behind it and would still hold 0xEE
  // if the rest were not cleared.
  EXPECT_EQ(date.Data()[6], 0);
  // The first byte of -3 is 0xFD in memory, so the zero found below must come from the failed
  // conversion and not from the input.
  date.Set(int32_t{-3});  // before the first day: the conversion raises
  date.ToODBC();
  EXPECT_EQ(date.Data()[0], 0) << "a failed conversion leaves a zero first byte";
}

// Drivers and SQL text use a point whatever the locale says. The same value therefore has to show
// as "12,5" through BcdToStr but as "12.5" in the literal and in the text sent back.
TEST_F(DecimalComma, NumericTextUnderAnotherSeparator) {
  OneColumn c(SQL_NUMERIC, 12);
  c.SetText("12.50");
  c.Fetched();
  EXPECT_EQ(vcl::BcdToStr(Load<vcl::TBcd>(c.Data())), u"12,5");
  EXPECT_EQ(c.AsString(), "12.5");
  EXPECT_EQ(ColumnAsVariant(c.Column(), c.Data()).Type(), vcl::varCurrency);
  c.ToODBC();
  EXPECT_STREQ(reinterpret_cast<const char*>(c.Data()), "12.5");
  // "12.5" fills bytes 0 to 3; from the terminator at 4 up to cbMax the area must be zero, which
  // also removes what is left of the longer BCD value.
  for (uint32_t i = 4; i < c.Column().cbMax; ++i) EXPECT_EQ(c.Data()[i], 0) << i;

  // Text that is no number becomes a marker instead of NULL: precision 64, a zero second byte and
  // 32 bytes of 0x99, that is, 64 nines filling the whole 34-byte TBcd.
  OneColumn bad(SQL_NUMERIC, 12);
  bad.SetText("abc");
  bad.Fetched();
  EXPECT_EQ(bad.Data()[0], 64);
  EXPECT_EQ(bad.Data()[1], 0);
  for (int i = 2; i < 34; ++i) EXPECT_EQ(bad.Data()[i], 0x99) << i;
  bad.ToODBC();
  EXPECT_EQ(bad.Data()[0], 0) << "the marker is no number";

  // Set is given a double because that is the converted form of a real column; the comma setting
  // must not reach this literal either.
  OneColumn real(SQL_REAL, 11);
  real.Set(1.25);
  EXPECT_EQ(real.AsString(), "1.25");
}

TEST(SqlConversionsTest, TextsAndIntegers) {
  // Trailing blanks are removed on fetch. Byte 4 is the last of the three blanks, so checking it
  // shows that the blanks themselves are cleared and not just cut off by a terminator at byte 2.
  OneColumn text(SQL_CHAR, 5);
  text.SetText("ab   ");
  text.Fetched();
  EXPECT_STREQ(reinterpret_cast<const char*>(text.Data()), "ab");
  EXPECT_EQ(text.Data()[4], 0);
  text.ToODBC();
  // The slot lies directly behind the BufferMax bytes of data, and the length 2 does not count the
  // terminator.
  EXPECT_EQ(Load<SQLLEN>(text.Data() + text.Column().BufferMax), 2) << "the length goes into the column's slot";

  OneColumn integer(SQL_INTEGER, 10);
  integer.Set(int32_t{-7});
  integer.Fetched();
  EXPECT_EQ(Load<int32_t>(integer.Data()), -7);
  for (int i = 4; i < 10; ++i) EXPECT_EQ(integer.Data()[i], 0) << i;
  EXPECT_EQ(integer.AsString(), "-7");

  // One fetched byte is widened to 16 bits, and IsSigned decides how: 0xFF is extended to -1 when
  // signed and becomes 255 when not.
  for (bool is_signed : {true, false}) {
    OneColumn tiny(SQL_TINYINT, 3, is_signed);
    tiny.Data()[0] = 0xFF;
    tiny.Fetched();
    EXPECT_EQ(Load<int16_t>(tiny.Data()), is_signed ? -1 : 255);
  }
  // A set bit becomes a 16-bit -1, the native form of true with all bits set, yet its SQL literal
  // has to be 1.
  OneColumn bit(SQL_BIT, 1);
  bit.Data()[0] = 0x01;
  bit.Fetched();
  EXPECT_EQ(Load<int16_t>(bit.Data()), -1);
  EXPECT_EQ(bit.AsString(), "1");

  // The driver's four-byte float is widened in place to a double and narrowed again before
  // sending; 3.5 is exact in both forms, so plain equality holds.
  OneColumn real(SQL_REAL, 11);
  real.Set(3.5f);
  real.Fetched();
  EXPECT_EQ(Load<double>(real.Data()), 3.5);
  real.ToODBC();
  EXPECT_EQ(Load<float>(real.Data()), 3.5f);

  // At 300 characters the text is longer than a length byte could count, so the literal must not
  // be cut at 255.
  OneColumn long_text(SQL_VARCHAR, 300);
  long_text.SetText(std::string(300, 'x'));
  EXPECT_EQ(long_text.AsString(), "'" + std::string(300, 'x') + "'");
}

TEST(SqlFieldAccessTest, CopiesWithinTheColumn) {
  vcl::Scoped<TSQLColumnInfoCollection> columns = vcl::NewScoped<TSQLColumnInfoCollection>(nullptr);
  for (int i = 0; i < 2; ++i) {
    TSQLColumnInfo* column = columns->Add();
    column->ColTyp = SQL_BINARY;
    column->cbMax = 10;
    SetColumnSizes(column);
    // Each column takes 11 bytes, a flag and ten of data: the flags lie at 0 and 11, the data at 1
    // to 10 and 12 to 21.
    column->IsNotNullOffset = i * 11;
    column->DataOffset = i * 11 + 1;
  }
  std::vector<uint8_t> record(22, 0xAB);
  record[0] = 1;
  std::vector<uint8_t> buffer(100, 0);
  // Starts at 7, which is neither of the two possible answers, so the call has to write the result
  // itself.
  int32_t blank = 7;
  try {
    // Field numbers count from 1, so with two columns 3 is the first number past the end.
    SQLMiscGetField(nullptr, columns.get(), 3, record.data(), buffer, blank, false);
    FAIL() << "nothing raised";
  } catch (const vl::EVlDatabaseError& error) {
    EXPECT_EQ(error.Message(), u"Field index out of range");
  }
  SQLMiscGetField(nullptr, columns.get(), 1, record.data(), buffer, blank, false);
  EXPECT_EQ(blank, 0);
  EXPECT_EQ(buffer[9], 0xAB);
  // The target has room for 100 bytes. Copying one byte too many would bring in record[11], which
  // still holds 0xAB at this point.
  EXPECT_EQ(buffer[10], 0) << "never more than the column's area";
  record[11] = 0;
  SQLMiscGetField(nullptr, columns.get(), 2, record.data(), buffer, blank, false);
  EXPECT_EQ(blank, -1);
  std::fill(buffer.begin(), buffer.end(), 0);
  // This buffer is the bare value, without a flag or a preceding column. Using field 2's usual
  // data offset of 12 would read past its ten bytes.
  std::vector<uint8_t> value_only(10, 0x5A);
  SQLMiscGetField(nullptr, columns.get(), 2, value_only.data(), buffer, blank, true);
  EXPECT_EQ(blank, 0) << "the verification state reads the value itself";
  EXPECT_EQ(buffer[9], 0x5A);
  EXPECT_EQ(buffer[10], 0) << "RealDataSize bytes";

  // An empty span clears the flag, and the value stored next has to set it to 1 again as well as
  // fill bytes 12 to 21.
  SQLMiscPutField(nullptr, columns.get(), 2, record.data(), {});
  EXPECT_EQ(record[11], 0);
  const std::vector<uint8_t> value(10, 0x11);
  SQLMiscPutField(nullptr, columns.get(), 2, record.data(), value);
  EXPECT_EQ(record[11], 1);
  EXPECT_EQ(record[21], 0x11);
}

TEST(SqlParameterConversionTest, NativeFormsToODBC) {
  std::vector<uint8_t> buffer(20, 0xEE);
  // 3,723,123 ms is 3,600,000 + 120,000 + 3,000 + 123, hence 01:02:03 and a fraction of
  // 123,000,000 ns.
  Put(buffer.data(), double(DateNumber(2000, 1, 2)) * vcl::MSecsPerDay + 3723123.0);
  ConvertToODBC(buffer.data(), 20, vcl::ftDateTime);
  const auto stamp = Load<TIMESTAMP_STRUCT>(buffer.data());
  EXPECT_EQ(stamp.year, 2000);
  EXPECT_EQ(stamp.hour, 1);
  EXPECT_EQ(stamp.minute, 2);
  EXPECT_EQ(stamp.second, 3);
  EXPECT_EQ(stamp.fraction, 123'000'000u);
  EXPECT_EQ(buffer[19], 0);
  // A negative time of day cannot be converted, so the first byte is zeroed, as for a column whose
  // conversion fails.
  Put(buffer.data(), int32_t{-5});
  ConvertToODBC(buffer.data(), 20, vcl::ftTime);
  EXPECT_EQ(buffer[0], 0);
  Put(buffer.data(), int32_t{7});
  ConvertToODBC(buffer.data(), 20, vcl::ftInteger);
  EXPECT_EQ(Load<int32_t>(buffer.data()), 7) << "other types stay";
}

// Long values through the mock: a memo and a binary column in the cached layout, the
// same in the bound layout with the dataset's BLOB store.
class SqlLongValuesTest : public ::testing::Test {
 protected:
  // The memo is column 0 and the picture column 1 throughout the fixture. The memo's size is what
  // the driver reports in its description and need not match the values.
  static MockScript Script(const std::vector<std::vector<MockValue>>& rows, uint64_t memo_size = 8190) {
    MockScript script;
    script.Result("select *")
        .Column({"memo", SQL_LONGVARCHAR, memo_size, 0, 1})
        .Column({"pic", SQL_LONGVARBINARY, 100, 0, 1});
    for (const auto& row : rows) script.Row(row);
    return script;
  }
  // Replaces the statement, columns and record but keeps store_, so handles taken from an earlier
  // script still refer to their values after a second Open.
  void Open(const MockScript& script, vl::TVlCursorType type) {
    statement_ = std::make_unique<MockStatement>(script);
    ASSERT_TRUE(SQL_SUCCEEDED(statement_->Execute("select *")));
    columns_ = vcl::NewScoped<TSQLColumnInfoCollection>(nullptr);
    columns_->SetColumnInfo(statement_->get(), type);
    type_ = type;
    // The dataset's record: the layout, then its BLOB cache of two slots.
    record_.assign((type == vl::ctCached ? columns_->RecordSize() : columns_->BindRecordSize()) + 16, 0);
  }
  // One row as a dataset reads it: fetch, then completion into the record. The offset passed for
  // the BLOB cache is that of the 16 bytes Open appended, and it must fit into 16 bits.
  int16_t Next(bool load_all = false, bool load = true) {
    EXPECT_TRUE(SQL_SUCCEEDED(SQLFetch(statement_->get())));
    if (type_ == vl::ctDynamic) {
      for (int i = 0; i < 2; ++i) {  // as the fetch leaves the slots of unbound columns
        const TSQLColumnInfo* column = columns_->GetItem(i);
        Put(record_.data() + column->DataOffset + column->BufferMax, SQLLEN{0});
      }
    }
    return SQLMiscGetRecord(statement_->get(), columns_.get(), record_.data(), load,
                            uint16_t(record_.size() - 16), load_all, type_, &store_);
  }
  bool Null(int column) const { return record_[columns_->GetItem(column)->IsNotNullOffset] == 0; }
  // An empty entry means that the row's value was not cached. A cached empty memo still differs
  // from it, because its terminator makes the entry one byte long. A row without an entry raises
  // through at().
  const std::vector<uint8_t>* Cached(int column, size_t row) const {
    const std::vector<uint8_t>& entry = columns_->GetItem(column)->BlobList.at(row);
    return entry.empty() ? nullptr : &entry;
  }
  uint64_t Slot(int k) const { return Load<uint64_t>(record_.data() + record_.size() - 16 + 8 * k); }

  std::unique_ptr<MockStatement> statement_;
  vcl::Scoped<TSQLColumnInfoCollection> columns_;
  vl::TVlCursorType type_ = vl::ctCached;
  std::vector<uint8_t> record_;
  vl::TBlobStore store_;
};

TEST_F(SqlLongValuesTest, CachedRowsKeepShortValuesOnly) {
  // The two memos sit on either side of the limit: 1,024 characters are cached with the row, 1,025
  // are left out unless all values are asked for.
  const std::string short_memo(1024, 'm');
  const std::string long_memo(1025, 'l');
  for (bool load_all : {false, true}) {
    Open(Script({{"", ""}, {short_memo, "\x01\x02"}, {long_memo, std::string(2000, 'p')}}), vl::ctCached);
    ASSERT_EQ(Next(load_all), SQL_SUCCESS);
    EXPECT_TRUE(Null(0)) << "an empty text reads as NULL here";
    EXPECT_TRUE(Null(1)) << "so does an empty binary value";
    ASSERT_NE(Cached(0, 0), nullptr) << "a text of length 0 still gets its terminator";
    EXPECT_EQ(*Cached(0, 0), std::vector<uint8_t>{0});
    EXPECT_EQ(Cached(1, 0), nullptr);
    ASSERT_TRUE(SQL_SUCCEEDED(Next(load_all)));
    ASSERT_NE(Cached(0, 1), nullptr);
    EXPECT_EQ(std::string(Cached(0, 1)->begin(), Cached(0, 1)->end()), short_memo + '\0');
    ASSERT_NE(Cached(1, 1), nullptr);
    EXPECT_EQ(*Cached(1, 1), (std::vector<uint8_t>{1, 2}));
    ASSERT_TRUE(SQL_SUCCEEDED(Next(load_all)));
    if (load_all) {
      ASSERT_NE(Cached(0, 2), nullptr);
      // The cached text is 1,025 characters plus a terminator, while binary values get none and
      // stay at 2,000 bytes.
      EXPECT_EQ(Cached(0, 2)->size(), 1026u);
      ASSERT_NE(Cached(1, 2), nullptr);
      EXPECT_EQ(Cached(1, 2)->size(), 2000u);
    } else {
      EXPECT_EQ(Cached(0, 2), nullptr) << "a long value is read when a field asks";
      EXPECT_EQ(Cached(1, 2), nullptr);
    }
    // Lengths are recorded for every row without the terminator, even where the value itself was
    // not read; MaxBlobSize is one more than the longest value, the 2,000-byte picture.
    EXPECT_EQ(columns_->GetItem(0)->BlobSize, (std::vector<int32_t>{0, 1024, 1025}));
    EXPECT_EQ(columns_->MaxBlobSize, 2001u);
  }
}

// In the bound layout an empty text keeps a handle to an empty value, whereas NULL and a length
// that cannot be told leave no value; stored texts have no terminator.
TEST_F(SqlLongValuesTest, BoundRowsGoToTheStore) {
  Open(Script({{"", MockValue::Long("unknown")}, {"hello", "\x07"}, {MockValue::Null(), std::string(70'000, 'q')}}),
       vl::ctDynamic);
  ASSERT_EQ(Next(), SQL_SUCCESS);
  EXPECT_FALSE(Null(0)) << "an empty text stays a value in this layout";
  ASSERT_NE(Slot(0), 0u);
  EXPECT_TRUE(store_.Get(Slot(0)).empty());
  EXPECT_TRUE(Null(1)) << "a length the driver cannot tell";
  EXPECT_EQ(Slot(1), 0u);
  ASSERT_EQ(Next(), SQL_SUCCESS);
  const std::vector<uint8_t>& hello = store_.Get(Slot(0));
  EXPECT_EQ(std::string(hello.begin(), hello.end()), "hello");
  EXPECT_EQ(store_.Get(Slot(1)), (std::vector<uint8_t>{7}));
  // The 70,000 bytes arrive although load_all is false, so the cached layout's limit does not
  // apply here. A length cut to 16 bits would show up as 4,464.
  ASSERT_EQ(Next(), SQL_SUCCESS);
  EXPECT_TRUE(Null(0));
  EXPECT_EQ(store_.Get(Slot(1)).size(), 70'000u);
  EXPECT_EQ(columns_->GetItem(1)->BlobSize.back(), 70'000);

  // With the long values off the slots stay as they are.
  const uint64_t before = Slot(1);
  // Open zeroes the record, so the old handle is put back into the second slot. The fetch and the
  // call are written out because Next has no way to turn the long values off.
  Open(Script({{"a", "b"}}), vl::ctDynamic);
  Put(record_.data() + record_.size() - 8, before);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(statement_->get())));
  SQLMiscGetRecord(statement_->get(), columns_.get(), record_.data(), true, uint16_t(record_.size() - 16), false,
                   vl::ctDynamic, &store_, true);
  EXPECT_EQ(Slot(1), before);
  EXPECT_TRUE(columns_->GetItem(1)->BlobSize.empty());
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocation hook (its runtime's own entry; GCC ships no header for it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                          void (*)(const volatile void*));
#endif

std::atomic<size_t> largest_allocation{0};
// The hook sees allocations of the whole process once installed, so this switch limits the
// measurement to the call under test.
std::atomic<bool> counting{false};
// Keeps a running maximum without a lock: a failed exchange reloads `seen`, and the loop ends once
// the stored size is at least this one. It must not allocate, since that would enter the hook
// again.
void CountAllocation(const volatile void*, size_t size) {
  if (!counting) return;
  size_t seen = largest_allocation;
  while (size > seen && !largest_allocation.compare_exchange_weak(seen, size)) {
  }
}
// The hooks are installed as a pair, so the free side needs a function even though nothing is
// measured there.
void IgnoreFree(const volatile void*) {}

// A driver that reports a huge size for a long column does not make the row allocate it.
TEST_F(SqlLongValuesTest, AReportedSizeDecidesNoAllocation) {
#if defined(__SANITIZE_ADDRESS__)
  // Static, so that repeating the test in one process does not install the hook a second time.
  static const int installed = __sanitizer_install_malloc_and_free_hooks(CountAllocation, IgnoreFree);
  ASSERT_NE(installed, 0);
#else
  GTEST_SKIP() << "allocations are counted by the sanitizer's hook";
#endif
  for (vl::TVlCursorType type : {vl::ctCached, vl::ctDynamic}) {
    Open(Script({{"0123456789", "0123456789"}}, 2'147'483'647), type);
    // Reset after Open, whose own allocations do not count, and before counting starts. Loading
    // all values forces the ten-byte memo to be read despite its reported size of 2,147,483,647.
    largest_allocation = 0;
    counting = true;
    const int16_t rc = Next(true);
    counting = false;
    EXPECT_EQ(rc, SQL_SUCCESS);
    EXPECT_LE(largest_allocation.load(), 65'536u + 1'025u) << int(type);
  }
}

}  // namespace
}  // namespace vlsql

namespace vlsql {
namespace {

// SQLite ODBC through raw handles: its descriptions and values through the routines.
TEST(SqliteRecordsTest, DateTimeBitAndCharReadBackAsInserted) {
  const std::string file = testing::MockOdbcEnvironment::NextFile("lite") + ".db";
  testing::MockOdbcEnvironment::Files().add_data_source("VQLITE",
                                                         {{"Driver", vqodbc::testing::kSqliteDriver}, {"Database", file}});
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
  // The version has to be set before a connection handle can be allocated, and ODBC 3 is what
  // makes drivers report the SQL_TYPE_DATE and SQL_TYPE_TIME codes.
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)));
  SQLCHAR dsn[] = "DSN=VQLITE";
  ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, dsn, SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)));
  // All statements share one handle, so its cursor is closed between them; executing over an open
  // cursor is an error in ODBC.
  const auto exec = [&](const char* sql) {
    EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS)))
        << sql;
  };
  exec("CREATE TABLE x (d date, t time, b bit, c char(5))");
  SQLFreeStmt(stmt, SQL_CLOSE);
  exec("INSERT INTO x VALUES ('2024-01-02', '10:11:12', 1, 'ab')");
  SQLFreeStmt(stmt, SQL_CLOSE);
  exec("INSERT INTO x VALUES (NULL, NULL, 0, NULL)");
  SQLFreeStmt(stmt, SQL_CLOSE);
  exec("SELECT d, t, b, c FROM x");
  vcl::Scoped<TSQLColumnInfoCollection> columns = vcl::NewScoped<TSQLColumnInfoCollection>(nullptr);
  // The columns can be described once the SELECT has run, and the record is sized from that
  // description.
  columns->SetColumnInfo(stmt, vl::ctCached);
  ASSERT_EQ(columns->Count(), 4);
  // SQLite has no storage type for dates, times or bits, so these kinds depend on what the driver
  // reports for the declared column types.
  EXPECT_EQ(SetDataType(columns->GetItem(0)->ColTyp, true), vcl::ftDate);
  EXPECT_EQ(SetDataType(columns->GetItem(1)->ColTyp, true), vcl::ftTime);
  EXPECT_EQ(SetDataType(columns->GetItem(2)->ColTyp, true), vcl::ftBoolean);
  EXPECT_EQ(SetDataType(columns->GetItem(3)->ColTyp, true), vcl::ftString);
  std::vector<uint8_t> record(columns->RecordSize(), 0xEE);
  const auto data = [&](int i) { return record.data() + columns->GetItem(i)->DataOffset; };
  const auto null = [&](int i) { return record[columns->GetItem(i)->IsNotNullOffset] == 0; };
  ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt)));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLMiscGetRecord(stmt, columns.get(), record.data(), true, 0, false, vl::ctCached)));
  EXPECT_EQ(Load<int32_t>(data(0)), DateNumber(2024, 1, 2));
  // 10:11:12 is 36,672 seconds, so the field holds 36,672,000 ms since midnight.
  EXPECT_EQ(Load<int32_t>(data(1)), ((10 * 60 + 11) * 60 + 12) * 1000);
  EXPECT_EQ(Load<int16_t>(data(2)), -1);
  EXPECT_STREQ(reinterpret_cast<const char*>(data(3)), "ab");
  EXPECT_EQ(ColumnAsString(*columns->GetItem(0), data(0)), "'2024-01-02'");
  EXPECT_EQ(ColumnAsString(*columns->GetItem(1), data(1)), "'10:11:12'");
  // The second row goes into the same record, so the flags and the bit must overwrite the first
  // row's values; a bit of 0 is a value and not NULL.
  ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt)));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLMiscGetRecord(stmt, columns.get(), record.data(), true, 0, false, vl::ctCached)));
  EXPECT_TRUE(null(0));
  EXPECT_TRUE(null(1));
  EXPECT_FALSE(null(2));
  EXPECT_EQ(Load<int16_t>(data(2)), 0);
  EXPECT_TRUE(null(3));
  EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
  // Handles are released from the inside out: ODBC refuses to free a connection that is still
  // open, or an environment that still has one.
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  // Takes the data source out of the shared ini file again, so that it does not outlive the test.
  const std::vector<vqwin::OdbcIniChange> drop = {{"VQLITE", std::nullopt, std::nullopt}};
  vqwin::write_odbc_ini(testing::MockOdbcEnvironment::Files().system_file(), drop);
}

}  // namespace
}  // namespace vlsql

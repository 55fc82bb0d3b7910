// The native formats of the field classes: what each writes into a record buffer and
// reads back as each kind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

#include "platform/vcl/db/binary_fields.h"
#include "platform/vcl/db/db_errors.h"
#include "platform/vcl/db/field.h"
#include "platform/vcl/db/field_defs.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/bcd.h"
#include "platform/vcl/rtl/date_time.h"
#include "platform/vcl/rtl/exceptions.h"
#include "platform/vcl/testing/field_host.h"

namespace vcl {
namespace {

using testing::FieldHost;

// A host whose conversions are counted.
class CountingHost : public FieldHost {
 public:
  // Counts the conversion under its direction and then passes it on, so the stored bytes and the
  // values read back are still those of the real host.
  void DataConvert(TField* field, const void* source, void* dest, bool to_native) override {
    ++(to_native ? to_native_calls : from_native_calls);
    inherited::DataConvert(field, source, dest, to_native);
  }
  int to_native_calls = 0;
  int from_native_calls = 0;
};

// Owns the host through the scoped pointer. The field is a borrowed pointer looked up by name in
// that host, so keep the whole struct alive while the field is in use.
struct Hosted {
  Scoped<CountingHost> host;
  TField* field = nullptr;
};

// Builds a host with a single field F. The definition has to exist before CreateFields turns it
// into a field object, and the field can only be looked up by name after that.
Hosted Make(TFieldType type, int32_t size = 0) {
  Hosted h{NewScoped<CountingHost>(nullptr)};
  h.host->FieldDefs()->Add(u"F", type, size);
  h.host->CreateFields();
  h.host->Prepare();
  h.field = h.host->FieldByName(u"F");
  return h;
}

// Gives the double in the machine's own byte order. On a little-endian machine this agrees with
// the byte lists written out in the cases, where 1.5 ends in 0xF8, 0x3F.
TBytes DoubleBytes(double value) {
  TBytes bytes(8);
  std::memcpy(bytes.data(), &value, 8);
  return bytes;
}

// Copies the whole TBcd object, digits that the number doesn't use included, so a comparison with
// it also covers what the field left in the unused part of the buffer.
TBytes BcdBytes(const char16_t* text) {
  const TBcd bcd = StrToBcd(text);
  const auto* p = reinterpret_cast<const uint8_t*>(&bcd);
  return TBytes(p, p + sizeof bcd);
}

// The whole part of a date value is the day and the fraction is the time, so kDay + kTime is
// 2024-01-02 13:05:07 as one number.
const TDateTime kDay = EncodeDate(2024, 1, 2);
const TDateTime kTime = EncodeTime(13, 5, 7, 0);

// One write and all that must be seen after it. An empty optional means that the reader is not
// tried for the case; it does not say that the reader raises.
struct FormatCase {
  const char* what;
  TFieldType type;
  int32_t size;
  std::function<void(TField&)> write;
  TBytes native;
  String as_string;
  TVarType var_type;
  std::optional<int32_t> as_integer;
  std::optional<double> as_float;
  std::optional<bool> as_boolean;
};

// Writes through one setter, compares the raw record bytes, then reads the same buffer back
// through the getters. A mistake made alike in writing and reading would cancel out in the values
// but still shows in the bytes.
TEST(FieldFormatsTest, EachClassWritesItsNativeBytesAndReadsThemBackAsEachKind) {
  // Numbers are little-endian. The date 0x0B4647 is 738887, the days counted from 0001-01-01 as
  // day 1, and the time 0x02CECBB8 is 47107000 milliseconds since midnight. The combined form is a
  // double of milliseconds: 738887 * 86400000 + 47107000 = 63839883907000. Strings hold their size
  // plus a terminator, two bytes per unit when wide. Var bytes start with a two-byte length. In
  // the size 2 string, the accented letter needs more than the one byte left after "a", so it is
  // dropped whole.
  const FormatCase cases[] = {
      {"integer", ftInteger, 0, [](TField& f) { f.SetAsInteger(7); }, {7, 0, 0, 0}, u"7", varInteger, 7, 7.0, {}},
      {"autoinc", ftAutoInc, 0, [](TField& f) { f.SetValue(5); }, {5, 0, 0, 0}, u"5", varInteger, 5, 5.0, {}},
      {"smallint", ftSmallint, 0, [](TField& f) { f.SetAsInteger(-2); }, {0xFE, 0xFF}, u"-2", varInteger, -2, -2.0, {}},
      {"word", ftWord, 0, [](TField& f) { f.SetAsInteger(65535); }, {0xFF, 0xFF}, u"65535", varInteger, 65535, 65535.0,
       {}},
      {"largeint", ftLargeint, 0, [](TField& f) { f.SetValue(int64_t{1} << 40); }, {0, 0, 0, 0, 0, 1, 0, 0},
       u"1099511627776", varInt64, {}, 1099511627776.0, {}},
      {"boolean true", ftBoolean, 0, [](TField& f) { f.SetAsBoolean(true); }, {0xFF, 0xFF}, u"True", varBoolean, {},
       {}, true},
      {"boolean from text", ftBoolean, 0, [](TField& f) { f.SetAsString(u"false"); }, {0, 0}, u"False", varBoolean, {},
       {}, false},
      {"float", ftFloat, 0, [](TField& f) { f.SetAsFloat(1.5); }, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}, u"1.5", varDouble, 2,
       1.5, {}},
      {"currency", ftCurrency, 0, [](TField& f) { f.SetAsCurrency(Currency(2.25)); }, DoubleBytes(2.25), u"2.25",
       varDouble, 2, 2.25, {}},
      {"bcd", ftBCD, 2, [](TField& f) { f.SetAsCurrency(Currency(1.5)); }, BcdBytes(u"1.5"), u"1.5", varCurrency, 2,
       1.5, {}},
      {"date", ftDate, 0, [](TField& f) { f.SetAsDateTime(kDay); }, {0x47, 0x46, 0x0B, 0x00}, u"2024-01-02", varDate,
       {}, kDay, {}},
      {"time", ftTime, 0, [](TField& f) { f.SetAsDateTime(kTime); }, {0xB8, 0xCB, 0xCE, 0x02}, u"13:05:07", varDate,
       {}, kTime, {}},
      {"date and time", ftDateTime, 0, [](TField& f) { f.SetAsDateTime(kDay + kTime); }, DoubleBytes(63839883907000.0),
       u"2024-01-02 13:05:07", varDate, {}, kDay + kTime, {}},
      {"date of a date and time", ftDate, 0, [](TField& f) { f.SetAsDateTime(kDay + kTime); },
       {0x47, 0x46, 0x0B, 0x00}, u"2024-01-02", varDate, {}, kDay, {}},
      {"string cut at size", ftString, 5, [](TField& f) { f.SetAsString(u"abcdefg"); },
       {0x61, 0x62, 0x63, 0x64, 0x65, 0x00}, u"abcde", varUString, {}, {}, {}},
      {"string cut on a whole character", ftString, 2, [](TField& f) { f.SetAsString(u"a\u00e9"); }, {0x61, 0, 0}, u"a",
       varUString, {}, {}, {}},
      {"fixed char", ftFixedChar, 3, [](TField& f) { f.SetValue(u"xyz"); }, {0x78, 0x79, 0x7A, 0}, u"xyz", varUString,
       {}, {}, {}},
      {"numeric text", ftString, 4, [](TField& f) { f.SetAsInteger(42); }, {0x34, 0x32, 0, 0, 0}, u"42", varUString, 42,
       42.0, {}},
      {"wide string", ftWideString, 3, [](TField& f) { f.SetAsString(u"a\u00e9"); }, {0x61, 0, 0xE9, 0, 0, 0, 0, 0},
       u"a\u00e9", varUString, {}, {}, {}},
      {"bytes", ftBytes, 3, [](TField& f) { f.SetAsString(u"ab"); }, {0x61, 0x62, 0}, String(u"ab\0", 3), varString, {},
       {}, {}},
      {"var bytes", ftVarBytes, 4, [](TField& f) { f.SetValue(AnsiString("\x01\x02")); }, {2, 0, 1, 2, 0, 0},
       u"\u0001\u0002", varString, {}, {}, {}},
  };
  // A new host for each case keeps the count of writes and the buffer free of what an earlier case
  // left.
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.what);
    Hosted h = Make(c.type, c.size);
    c.write(*h.field);
    EXPECT_EQ(h.host->Stored(h.field), c.native);
    // This is fatal because more than one write, or none, means that the setter took another path,
    // and the readers below would then say little about the format.
    ASSERT_EQ(h.host->Writes().size(), 1u);
    EXPECT_EQ(h.field->AsString(), c.as_string);
    EXPECT_EQ(VarType(h.field->Value()), c.var_type);
    EXPECT_FALSE(h.field->IsNull());
    if (c.as_integer) {
      EXPECT_EQ(h.field->AsInteger(), *c.as_integer);
    }
    // Dates come back through division into fractions of a day, so they may differ in the last
    // bits. As a part of a day, 1e-9 is less than a tenth of a millisecond.
    if (c.as_float) {
      EXPECT_NEAR(h.field->AsFloat(), *c.as_float, 1e-9);
    }
    if (c.as_boolean) {
      EXPECT_EQ(h.field->AsBoolean(), *c.as_boolean);
    }
  }
}

TEST(FieldFormatsTest, RawVarBytesKeepTheBytesWithoutTheirLength) {
  for (bool raw : {true, false}) {
    SCOPED_TRACE(raw ? "raw" : "with length");
    // Make is not used here because the raw mode has to be chosen between CreateFields and
    // Prepare.
    Hosted h{NewScoped<CountingHost>(nullptr)};
    h.host->FieldDefs()->Add(u"F", ftVarBytes, 4);
    h.host->CreateFields();
    // Raw and SetRaw belong to the var bytes class, so the cast also proves that ftVarBytes
    // creates that class.
    auto* field = dynamic_cast<TVarBytesField*>(h.host->FieldByName(u"F"));
    ASSERT_NE(field, nullptr);
    EXPECT_FALSE(field->Raw());
    field->SetRaw(raw);
    h.host->Prepare();
    // With size 4, the two extra bytes are the length in front of the data: 4 + 2 = 6.
    EXPECT_EQ(field->DataSize(), raw ? 4 : 6);
    field->SetValue(AnsiString("\x01\x02\x03\x04"));
    EXPECT_EQ(h.host->Stored(field), (raw ? TBytes{1, 2, 3, 4} : TBytes{4, 0, 1, 2, 3, 4}));
    EXPECT_EQ(VarToAnsiStr(field->Value()), AnsiString("\x01\x02\x03\x04"));
    // A raw value has no length of its own: a short one fills up with zeros.
    field->SetValue(AnsiString("\x05"));
    // The bytes 2, 3 and 4 of the longer value before must be gone. With a length the result is 1,
    // 0 for the count, then 5 and three zeros.
    EXPECT_EQ(h.host->Stored(field), (raw ? TBytes{5, 0, 0, 0} : TBytes{1, 0, 5, 0, 0, 0}));
  }
}

TEST(FieldFormatsTest, ValuesReadBackAsTheirOwnKind) {
  Hosted large = Make(ftLargeint);
  large.field->SetValue(int64_t{1} << 40);
  EXPECT_EQ(VarToInt64(large.field->Value()), int64_t{1} << 40);
  // 2^40 doesn't fit in 32 bits, and its low 32 bits are all zero, so a plain cast would quietly
  // give 0. The reader must raise instead.
  EXPECT_THROW(large.field->AsInteger(), EDatabaseError);

  Hosted date = Make(ftDateTime);
  date.field->SetAsString(u"2024-01-02 13:05:07");
  // The text passes through the stored milliseconds before it becomes a date again, so the
  // comparison allows a few units in the last place.
  EXPECT_DOUBLE_EQ(VarToDateTime(date.field->Value()), kDay + kTime);
}

// The counters show that a write converts once to the native form and that reading Value converts
// once back. Looking at the stored bytes adds no conversion, which is why the second count is
// still 1 after Stored.
TEST(FieldFormatsTest, BcdGoesThroughDataConvertBothWays) {
  Hosted h = Make(ftBCD, 2);
  h.field->SetAsCurrency(Currency(1.5));
  EXPECT_EQ(h.host->to_native_calls, 1);
  EXPECT_EQ(h.host->Stored(h.field), BcdBytes(u"1.5"));
  const Variant value = h.field->Value();
  EXPECT_EQ(h.host->from_native_calls, 1);
  EXPECT_EQ(VarType(value), varCurrency);
  EXPECT_EQ(VarToCurrency(value), Currency(1.5));
}

TEST(FieldFormatsTest, ABooleanIsTrueForAnyNonZeroWord) {
  Hosted h = Make(ftBoolean);
  const TBytes one = {0x01, 0x00};
  // Put places the bytes in the record without going through the setter. The field itself writes
  // 0xFFFF for true, so the word 0x0001 can only be tested this way.
  h.host->Put(h.field, &one);
  EXPECT_TRUE(h.field->AsBoolean());
  EXPECT_EQ(h.field->AsString(), u"True");
}

// Splits failures into two kinds: a number that the field cannot hold raises EDatabaseError with
// the field's name, and a text that cannot be parsed raises EConvertError. In both, the value must
// be refused before the dataset is reached.
TEST(FieldFormatsTest, ValuesOutsideTheRangeOrUnreadableTextsRaise) {
  struct Case {
    const char* what;
    TFieldType type;
    std::function<void(TField&)> write;
    bool range;  // EDatabaseError naming the field, else EConvertError
  };
  // Several numbers lie just past an end: -32769 is one below the smallint range, 65536 one above
  // the word range and 2^31 one above the integer range. NaN is there because comparisons with it
  // are false, so a check written as "too small or too large" would let it through.
  const Case cases[] = {
      {"smallint 40000", ftSmallint, [](TField& f) { f.SetAsInteger(40000); }, true},
      {"smallint -32769", ftSmallint, [](TField& f) { f.SetAsInteger(-32769); }, true},
      {"word -1", ftWord, [](TField& f) { f.SetAsInteger(-1); }, true},
      {"word 65536", ftWord, [](TField& f) { f.SetValue(65536); }, true},
      {"integer 2^31", ftInteger, [](TField& f) { f.SetValue(int64_t{1} << 31); }, true},
      {"integer 1e30", ftInteger, [](TField& f) { f.SetAsFloat(1e30); }, true},
      {"integer NaN", ftInteger, [](TField& f) { f.SetAsFloat(std::nan("")); }, true},
      {"integer 12x", ftInteger, [](TField& f) { f.SetAsString(u"12x"); }, false},
      {"date 2024-02-30", ftDate, [](TField& f) { f.SetAsString(u"2024-02-30"); }, false},
      {"boolean maybe", ftBoolean, [](TField& f) { f.SetAsString(u"maybe"); }, false},
      {"float 1.2.3", ftFloat, [](TField& f) { f.SetAsString(u"1.2.3"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Hosted h = Make(c.type);
    if (c.range) {
      // EXPECT_THROW checks only the type, so the exception is caught by hand to look for the
      // quoted field name in its message.
      try {
        c.write(*h.field);
        ADD_FAILURE() << "no error";
      } catch (const EDatabaseError& e) {
        EXPECT_NE(e.Message().find(u"'F'"), String::npos) << e.what();
      }
    } else {
      EXPECT_THROW(c.write(*h.field), EConvertError);
    }
    // No write was recorded and the field is still null, so a failed setter leaves nothing half
    // stored.
    EXPECT_TRUE(h.host->Writes().empty());
    EXPECT_TRUE(h.field->IsNull());
  }
}

// The message names the kind that the caller asked for, not the field's own kind. Reading and
// writing give the same form of message, so the cases mix getters and setters.
TEST(FieldFormatsTest, AKindTheClassDoesNotHaveRaisesTheAccessError) {
  struct Case {
    TFieldType type;
    std::function<void(TField&)> use;
    const char16_t* message;
  };
  const Case cases[] = {
      {ftInteger, [](TField& f) { f.AsBoolean(); }, u"Cannot access field 'F' as type Boolean"},
      {ftBoolean, [](TField& f) { f.SetAsInteger(1); }, u"Cannot access field 'F' as type Integer"},
      {ftDate, [](TField& f) { f.AsCurrency(); }, u"Cannot access field 'F' as type Currency"},
      {ftBytes, [](TField& f) { f.SetAsDateTime(1.0); }, u"Cannot access field 'F' as type DateTime"},
  };
  for (const Case& c : cases) {
    // A bytes field gets a size of 4; the other classes here have a fixed width and take 0.
    Hosted h = Make(c.type, c.type == ftBytes ? 4 : 0);
    try {
      c.use(*h.field);
      ADD_FAILURE() << "no error for " << ToAnsi(Name(c.type));
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

}  // namespace
}  // namespace vcl

// Field values at and past each limit: each gives a value or an exception, and the
// sanitizers see no access past a buffer.
#include <gtest/gtest.h>

#include <functional>

#include "platform/vcl/db/binary_fields.h"
#include "platform/vcl/db/db_errors.h"
#include "platform/vcl/db/field.h"
#include "platform/vcl/db/field_defs.h"
#include "platform/vcl/db/string_fields.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/exception.h"
#include "platform/vcl/testing/field_host.h"

namespace vcl {
namespace {

using testing::FieldHost;

// The list includes the blob kinds, which keep their data in streams, so tests that loop over it
// must ask IsBlob before they use the record buffer directly.
constexpr TFieldType kTypes[] = {ftString,  ftFixedChar, ftWideString, ftSmallint, ftWord,   ftInteger,
                                 ftAutoInc, ftLargeint,  ftBoolean,    ftFloat,    ftCurrency, ftBCD,
                                 ftDate,    ftTime,      ftDateTime,   ftBytes,    ftVarBytes, ftBlob,
                                 ftMemo,    ftGraphic,   ftFmtMemo,    ftTypedBinary};

// True for the types whose size is a length in characters or bytes. ftBCD also takes a size but
// answers false, so the caller gives it one separately.
bool HasSize(TFieldType type) {
  return type == ftString || type == ftFixedChar || type == ftWideString || type == ftBytes || type == ftVarBytes;
}

// Runs `use` and answers whether it ended in a value (true) or a framework exception.
bool ValueOrException(const std::function<void()>& use) {
  // Only the framework's own exceptions count as an expected end. Anything else, such as a
  // standard library exception, passes through and fails the test.
  try {
    use();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

TEST(FieldLimitsTest, SizesAtAndPastTheLimits) {
  struct Case {
    int32_t size;
    bool allowed;
  };
  for (TFieldType type : {ftString, ftWideString, ftBytes, ftVarBytes}) {
    // 8192 is the largest size accepted, and 0 is allowed too. 8193 and -1 are the nearest refused
    // values on either side.
    for (const Case c : {Case{0, true}, Case{8192, true}, Case{8193, false}, Case{-1, false}}) {
      SCOPED_TRACE(ToAnsi(Name(type)) + " " + std::to_string(c.size));
      Scoped<FieldHost> host(New<FieldHost>(nullptr));
      host->FieldDefs()->Add(u"F", type, c.size);
      if (!c.allowed) {
        // Adding the definition accepts any size; the limit is enforced when the fields are
        // created.
        EXPECT_THROW(host->CreateFields(), EDatabaseError);
        continue;
      }
      host->CreateFields();
      host->Prepare();
      TField* f = host->FieldByName(u"F");
      const String long_text(1 << 20, u'\u00e9');
      f->SetAsString(long_text);
      // The text is far longer than any allowed size. This is an upper bound and not an exact
      // length, because a character of several bytes can fill a byte string with fewer characters
      // than its size.
      EXPECT_LE(f->AsString().size(), static_cast<size_t>(c.size));
      f->SetAsString(u"");
      // A bytes field has no length of its own, so an empty text is stored as zeros and reads back
      // at full size: size 8192 gives 8192 zero characters. The other three come back empty.
      EXPECT_EQ(f->AsString(), type == ftBytes ? String(static_cast<size_t>(c.size), u'\0') : String());
    }
  }
}

TEST(FieldLimitsTest, EveryClassTakesANilBufferAndLongTexts) {
  const String mebibyte(1 << 20, u'7');
  for (TFieldType type : kTypes) {
    SCOPED_TRACE(ToAnsi(Name(type)));
    Scoped<FieldHost> host(New<FieldHost>(nullptr));
    host->FieldDefs()->Add(u"F", type, HasSize(type) ? 8 : (type == ftBCD ? 4 : 0));
    host->CreateFields();
    host->Prepare();
    TField* f = host->FieldByName(u"F");
    // A blob has no value in the record buffer to set, so the nil buffer is tried only on the
    // other kinds, with and without conversion to the native form.
    if (!f->IsBlob()) {
      f->SetData(nullptr);
      EXPECT_TRUE(f->IsNull());
      f->SetData(nullptr, false);
      EXPECT_TRUE(f->IsNull());
    }
    EXPECT_TRUE(VarIsNull(f->Value()) || f->IsBlob());
    // The texts are an empty one, a number of a mebibyte of digits, a lone half of a surrogate
    // pair and a negative zero. Whether each is accepted depends on the class, so the answer is
    // ignored; only a foreign exception or a sanitizer report fails here.
    for (const String& text : {String(), mebibyte, String(u"\xD800"), String(u"-0")}) {
      ValueOrException([&] { f->SetAsString(text); });
      ValueOrException([&] { f->AsString(); });
      ValueOrException([&] { f->Value(); });
    }
  }
}

TEST(FieldLimitsTest, ADamagedVarBytesLengthRaisesInsteadOfReadingPastTheValue) {
  Scoped<FieldHost> host(New<FieldHost>(nullptr));
  host->FieldDefs()->Add(u"F", ftVarBytes, 4);
  host->CreateFields();
  host->Prepare();
  TField* f = host->FieldByName(u"F");
  // The length reads as 0xFFFF = 65535 while only 4 bytes of data follow. Trusting it would read
  // far past the record.
  const TBytes damaged = {0xFF, 0xFF, 1, 2, 3, 4};
  host->Put(f, &damaged);
  EXPECT_THROW(f->Value(), EDatabaseError);
  EXPECT_THROW(f->AsString(), EDatabaseError);
  // A length equal to the size is the largest valid one and must still be read.
  const TBytes full = {4, 0, 1, 2, 3, 4};
  host->Put(f, &full);
  EXPECT_EQ(VarToAnsiStr(f->Value()), AnsiString("\x01\x02\x03\x04"));
}

TEST(FieldLimitsTest, UnendedTextsAndDamagedNativeValuesStayInsideTheirBuffers) {
  Scoped<FieldHost> host(New<FieldHost>(nullptr));
  host->FieldDefs()->Add(u"S", ftString, 3);
  host->FieldDefs()->Add(u"W", ftWideString, 2);
  host->FieldDefs()->Add(u"D", ftDate);
  host->FieldDefs()->Add(u"T", ftDateTime);
  host->FieldDefs()->Add(u"B", ftBCD, 2);
  host->CreateFields();
  host->Prepare();
  // Four characters fill the size 3 field and the place of its terminator. The reader must stop
  // after 3 by itself, and after 2 units in the wide case below.
  const TBytes no_nul = {'a', 'b', 'c', 'd'};
  host->Put(host->FieldByName(u"S"), &no_nul);
  EXPECT_EQ(host->FieldByName(u"S")->AsString(), u"abc");
  const TBytes wide_no_nul = {'x', 0, 'y', 0, 'z', 0};
  host->Put(host->FieldByName(u"W"), &wide_no_nul);
  EXPECT_EQ(host->FieldByName(u"W")->AsString(), u"xy");
  // Days are counted from 1, so day number 0 is no date and must raise.
  const TBytes zeros(8, 0);
  host->Put(host->FieldByName(u"D"), &zeros);
  EXPECT_FALSE(ValueOrException([&] { host->FieldByName(u"D")->AsDateTime(); }));
  // These are the little-endian bytes of a quiet NaN, which has no place in a calendar.
  const TBytes nan = {0, 0, 0, 0, 0, 0, 0xF8, 0x7F};
  host->Put(host->FieldByName(u"T"), &nan);
  EXPECT_FALSE(ValueOrException([&] { host->FieldByName(u"T")->Value(); }));
  TBytes bad_bcd(34, 0x99);
  bad_bcd[0] = 64;
  host->Put(host->FieldByName(u"B"), &bad_bcd);
  EXPECT_FALSE(ValueOrException([&] { host->FieldByName(u"B")->AsCurrency(); }));
}

}  // namespace
}  // namespace vcl

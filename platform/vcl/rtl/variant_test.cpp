/*
 * Exercises Variant through tables of named rows and direct assertions: the kind each constructor
 * gives, arrays, operators, comparison and the conversions out. The operator tables store each
 * computation as a callable that the loop runs inside a try block, so a raised exception is
 * matched to its row by name. The other tables hold finished values and compare them directly.
 * Expected texts with a decimal point rely on the format settings shared by the whole program,
 * which one conversion test changes under a scoped guard.
 */
#include "platform/vcl/rtl/variant.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "platform/vcl/rtl/date_time.h"
#include "platform/vcl/rtl/exceptions.h"
#include "platform/vcl/testing/scoped_format_settings.h"

namespace vcl {
namespace {

// The expected kinds are mostly written as plain numbers, so renumbering a kind fails here even
// when all code using the names still agrees with itself. The rows also pin that narrow and wide
// literals take the same kinds as AnsiString and String.
TEST(VariantTest, EachConstructorHasItsKind) {
  struct Case {
    const char* name;
    Variant value;
    TVarType type;
  };
  const Case cases[] = {
      {"default", Variant(), varEmpty},
      {"unassigned", Unassigned(), varEmpty},
      {"null", Null(), varNull},
      {"int16", Variant(int16_t{1}), 2},
      {"int32", Variant(1), 3},
      {"float", Variant(1.5f), 4},
      {"double", Variant(1.5), 5},
      {"currency", Variant(Currency(1.5)), 6},
      {"date", VarFromDateTime(45293), 7},
      {"bool", Variant(true), 11},
      {"int8", Variant(int8_t{1}), 16},
      {"uint8", Variant(uint8_t{1}), 17},
      {"uint16", Variant(uint16_t{1}), 18},
      {"uint32", Variant(uint32_t{1}), 19},
      {"int64", Variant(int64_t{1}), 20},
      {"8-bit text", Variant(AnsiString("a")), 0x100},
      {"8-bit literal", Variant("a"), 0x100},
      {"text", Variant(String(u"a")), 0x102},
      {"text literal", Variant(u"a"), 0x102},
      {"array", VarArrayOf({1, u"a"}), 0x200C},
  };
  for (const auto& c : cases) EXPECT_EQ(VarType(c.value), c.type) << c.name;
  EXPECT_TRUE(VarIsNull(Null()));
  EXPECT_TRUE(VarIsEmpty(Variant()));
  // An array without elements is still of an array kind, not Empty.
  EXPECT_TRUE(VarIsArray(VarArrayOf({})));
  EXPECT_FALSE(VarIsArray(Variant(1)));
}

// Bounds are zero-based and inclusive, and the second argument of the bound functions is a
// dimension counted from 1. Two elements therefore give 0 and 1.
TEST(VariantTest, ArraysHoldTheirElements) {
  const Variant array = VarArrayOf({1, u"a"});
  EXPECT_EQ(VarArrayLowBound(array, 1), 0);
  EXPECT_EQ(VarArrayHighBound(array, 1), 1);
  EXPECT_EQ(VarToInt32(array[0]), 1);
  EXPECT_EQ(VarToStr(array[1]), u"a");
  const Variant copy = array;
  EXPECT_EQ(VarToStr(copy[1]), u"a");
  // With the low bound at 0, no elements means a high bound of -1, so a loop from low to high runs
  // zero times.
  EXPECT_EQ(VarArrayHighBound(VarArrayOf({}), 1), -1);
  // One exception class covers an index past either end, indexing a value that is no array, a
  // dimension other than 1 and asking a non-array for its bounds.
  EXPECT_THROW(array[2], EVariantTypeCastError);
  EXPECT_THROW(array[-1], EVariantTypeCastError);
  EXPECT_THROW(Variant(1)[0], EVariantTypeCastError);
  EXPECT_THROW(VarArrayHighBound(array, 2), EVariantTypeCastError);
  EXPECT_THROW(VarArrayLowBound(Variant(u"x"), 1), EVariantTypeCastError);
}

// One row of the operator table: the result's kind and its text, or the exception.
struct OperationCase {
  const char* name;
  // Deferred so that the operator runs inside the loop's try block. Computed while the table is
  // being built, one exception would end the test before any row was checked.
  std::function<Variant()> compute;
  TVarType type;
  const char16_t* text;  // VarToStr of the result
};

// Real division by zero is kZeroDivide, while div and mod by zero are kDivByZero. The two are kept
// apart because `/` works on reals even for integer operands.
enum class Raises { kTypeCast, kZeroDivide, kDivByZero, kOverflow };

struct RaisingCase {
  const char* name;
  std::function<Variant()> compute;
  Raises raises;
};

// Kind and text are both checked because neither is enough alone: "2" is the text of a varInteger,
// a varInt64 and a varDouble row here.
TEST(VariantOperatorTest, KindsAndResults) {
  const Variant date = VarFromDateTime(EncodeDate(2024, 1, 2));
  // Several results follow from True counting as -1: True + 1 is 0, -True is 1, and 6 or True is
  // -1 because all bits are set. Div rounds real operands first, so 7.6 div 2 is 8 div 2 = 4. Null
  // wins even over a zero divisor, whereas Empty acts as 0 beside a number and as no text beside a
  // text. An Int32 result that does not fit widens, so 2147483647 + 1 is an Int64. Negating date
  // 1.5 gives -1.5, whose fraction still counts forward: day -1 is 1899-12-29, at 12:00.
  const OperationCase cases[] = {
      {"integer + double", [] { return Variant(5) + Variant(1.5); }, varDouble, u"6.5"},
      {"text + text joins", [] { return Variant(u"a") + Variant(u"b"); }, varUString, u"ab"},
      {"8-bit + 8-bit stays 8-bit", [] { return Variant("a") + Variant("b"); }, varString, u"ab"},
      {"8-bit + text", [] { return Variant("a") + Variant(u"\u00e9"); }, varUString, u"a\u00e9"},
      {"number text + integer adds", [] { return Variant(u"1") + Variant(2); }, varInteger, u"3"},
      {"real text + integer", [] { return Variant(u"1.5") + Variant(2); }, varDouble, u"3.5"},
      {"date + 1 is the next day", [=] { return date + Variant(1); }, varDate, u"2024-01-03"},
      {"1 + date", [=] { return Variant(1) + date; }, varDate, u"2024-01-03"},
      {"date - 0.5", [=] { return date - Variant(0.5); }, varDate, u"2024-01-01 12:00:00"},
      {"date - date is days", [=] { return date - VarFromDateTime(EncodeDate(2023, 12, 31)); }, varDouble, u"2"},
      {"7 mod 2", [] { return Variant(7) % Variant(2); }, varInteger, u"1"},
      {"-7 mod 2", [] { return Variant(-7) % Variant(2); }, varInteger, u"-1"},
      {"7 div 2", [] { return VarIntDiv(Variant(7), Variant(2)); }, varInteger, u"3"},
      {"7.6 div 2 rounds first", [] { return VarIntDiv(Variant(7.6), Variant(2)); }, varInteger, u"4"},
      {"1 / 4 is real", [] { return Variant(1) / Variant(4); }, varDouble, u"0.25"},
      {"not 5", [] { return VarNot(Variant(5)); }, varInteger, u"-6"},
      {"not of a byte stays a byte", [] { return VarNot(Variant(uint8_t{5})); }, varByte, u"250"},
      {"not True", [] { return VarNot(Variant(true)); }, varBoolean, u"False"},
      {"not Empty", [] { return VarNot(Variant()); }, varInteger, u"-1"},
      {"True and False", [] { return VarAnd(Variant(true), Variant(false)); }, varBoolean, u"False"},
      {"True or False", [] { return VarOr(Variant(true), Variant(false)); }, varBoolean, u"True"},
      {"True and 'true'", [] { return VarAnd(Variant(true), Variant(u"true")); }, varBoolean, u"True"},
      {"6 and 3 bitwise", [] { return VarAnd(Variant(6), Variant(3)); }, varInteger, u"2"},
      {"6 or True bitwise", [] { return VarOr(Variant(6), Variant(true)); }, varInteger, u"-1"},
      {"Null + 1", [] { return Null() + Variant(1); }, varNull, u""},
      {"1 - Null", [] { return Variant(1) - Null(); }, varNull, u""},
      {"Null and True", [] { return VarAnd(Null(), Variant(true)); }, varNull, u""},
      {"False or Null", [] { return VarOr(Variant(false), Null()); }, varNull, u""},
      {"not Null", [] { return VarNot(Null()); }, varNull, u""},
      {"-Null", [] { return -Null(); }, varNull, u""},
      {"Null / 0", [] { return Null() / Variant(0); }, varNull, u""},
      {"Null mod 0", [] { return Null() % Variant(0); }, varNull, u""},
      {"Empty + 1", [] { return Variant() + Variant(1); }, varInteger, u"1"},
      {"Empty + text", [] { return Variant() + Variant(u"a"); }, varUString, u"a"},
      {"Empty + Empty", [] { return Variant() + Variant(); }, varEmpty, u""},
      {"True + 1", [] { return Variant(true) + Variant(1); }, varInteger, u"0"},
      {"-True", [] { return -Variant(true); }, varInteger, u"1"},
      {"-date stays a date kind", [] { return -VarFromDateTime(1.5); }, varDate, u"1899-12-29 12:00:00"},
      {"int32 overflow goes to Int64", [] { return Variant(2147483647) + Variant(1); }, varInt64, u"2147483648"},
      {"Int64 operand keeps Int64", [] { return Variant(int64_t{1}) + Variant(1); }, varInt64, u"2"},
      {"-int32 lowest", [] { return -Variant(-2147483647 - 1); }, varInt64, u"2147483648"},
      {"currency * integer", [] { return Variant(Currency(1.25)) * Variant(3); }, varCurrency, u"3.75"},
      {"currency + double", [] { return Variant(Currency(1.25)) + Variant(0.5); }, varDouble, u"1.75"},
      {"single to text", [] { return Variant(0.1f); }, varSingle, u"0.1"},
      {"smallint + smallint", [] { return Variant(int16_t{30000}) + Variant(int16_t{30000}); }, varInteger, u"60000"},
      {"lowest Int64 mod -1", [] { return Variant(std::numeric_limits<int64_t>::min()) % Variant(-1); }, varInt64, u"0"},
  };
  for (const auto& c : cases) {
    try {
      const Variant result = c.compute();
      EXPECT_EQ(VarType(result), c.type) << c.name;
      // The conversion to text is inside the try block too, so an exception from it is also
      // reported under the row's name and the next row still runs.
      EXPECT_EQ(VarToStr(result), c.text) << c.name;
    } catch (const Exception& e) {
      ADD_FAILURE() << c.name << " raised " << e.what();
    }
  }
}

TEST(VariantOperatorTest, FailuresRaiseTheirClass) {
  // Int64 has no wider kind to move to, so its overflow raises. The lowest Int64 div -1 would be
  // 9223372036854775808, one above the maximum, although mod of the same operands gives 0 in the
  // table above. An array operand raises even beside Null, which otherwise makes the result Null.
  // The divisor 0.4 is rounded before the zero check, so it counts as 0.
  const RaisingCase cases[] = {
      {"text that is no number + 2", [] { return Variant(u"a") + Variant(2); }, Raises::kTypeCast},
      {"text - text", [] { return Variant(u"a") - Variant(u"b"); }, Raises::kTypeCast},
      {"array + 1", [] { return VarArrayOf({1}) + Variant(1); }, Raises::kTypeCast},
      {"array + Null", [] { return VarArrayOf({1}) + Null(); }, Raises::kTypeCast},
      {"not of a word", [] { return VarNot(Variant(u"maybe")); }, Raises::kTypeCast},
      {"1 / 0", [] { return Variant(1) / Variant(0); }, Raises::kZeroDivide},
      {"0 / 0.0", [] { return Variant(0) / Variant(0.0); }, Raises::kZeroDivide},
      {"1 div 0", [] { return VarIntDiv(Variant(1), Variant(0)); }, Raises::kDivByZero},
      {"1 mod 0", [] { return Variant(1) % Variant(0); }, Raises::kDivByZero},
      {"1 mod 0.4 rounds to 0", [] { return Variant(1) % Variant(0.4); }, Raises::kDivByZero},
      {"Int64 overflow", [] { return Variant(std::numeric_limits<int64_t>::max()) + Variant(1); }, Raises::kOverflow},
      {"lowest Int64 div -1",
       [] { return VarIntDiv(Variant(std::numeric_limits<int64_t>::min()), Variant(-1)); }, Raises::kOverflow},
      {"currency overflow",
       [] { return Variant(Currency::FromRaw(std::numeric_limits<int64_t>::max())) + Variant(Currency(1)); },
       Raises::kOverflow},
      {"huge real div 1", [] { return VarIntDiv(Variant(1e300), Variant(1)); }, Raises::kOverflow},
  };
  for (const auto& c : cases) {
    try {
      c.compute();
      // Reached only when compute returns; without it, a row that stopped raising would pass
      // unnoticed.
      ADD_FAILURE() << c.name << ": nothing raised";
    } catch (const EVariantTypeCastError&) {
      EXPECT_EQ(c.raises, Raises::kTypeCast) << c.name;
    } catch (const EZeroDivide&) {
      EXPECT_EQ(c.raises, Raises::kZeroDivide) << c.name;
    } catch (const EDivByZero&) {
      EXPECT_EQ(c.raises, Raises::kDivByZero) << c.name;
    } catch (const EOverflow&) {
      // An exception of a class not listed in these handlers leaves the loop, so the rows after it
      // are not run.
      EXPECT_EQ(c.raises, Raises::kOverflow) << c.name;
    }
  }
}

TEST(VarCompareValueTest, Relationships) {
  struct Case {
    const char* name;
    Variant a;
    Variant b;
    // How a stands to b, so swapping the operands turns vrLessThan into vrGreaterThan.
    TVariantRelationship relationship;
  };
  // 9007199254740993 is 2^53 + 1, which a double cannot hold; comparing through double would make
  // that row equal. Raw currency 10001 is 1.0001 and so above 1. Two texts compare as texts, where
  // '1' sorts before '9', but a text beside a number is read as a number. 'abc' comes before
  // 'ABC', the reverse of code unit order. Null has no order: it equals Null and is merely
  // vrNotEqual to anything else here, as NaN is even to itself.
  const Case cases[] = {
      {"Empty below 1", Variant(), Variant(1), vrLessThan},
      {"1 above Empty", Variant(1), Variant(), vrGreaterThan},
      {"Empty below a text", Variant(), Variant(u""), vrLessThan},
      {"Empty equals Empty", Variant(), Variant(), vrEqual},
      {"'10' above 9 as numbers", Variant(u"10"), Variant(9), vrGreaterThan},
      {"'10' below '9' as texts", Variant(u"10"), Variant(u"9"), vrLessThan},
      {"'abc' against 'ABC'", Variant(u"abc"), Variant(u"ABC"), vrLessThan},
      {"8-bit against text", Variant("abc"), Variant(u"abc"), vrEqual},
      {"True equals -1", Variant(true), Variant(-1), vrEqual},
      {"False equals 0", Variant(false), Variant(0), vrEqual},
      {"True against 'True'", Variant(true), Variant(u"True"), vrEqual},
      {"True below False as numbers", Variant(true), Variant(false), vrLessThan},
      {"Null equals Null", Null(), Null(), vrEqual},
      {"Null against 1", Null(), Variant(1), vrNotEqual},
      {"1 against Null", Variant(1), Null(), vrNotEqual},
      {"Null against Empty", Null(), Variant(), vrNotEqual},
      {"integers exactly", Variant(int64_t{9007199254740993}), Variant(int64_t{9007199254740992}), vrGreaterThan},
      {"integer against double", Variant(2), Variant(1.5), vrGreaterThan},
      {"double against a 64-bit integer", Variant(-1.5), Variant(int64_t{-1}), vrLessThan},
      {"single equals a word", Variant(3.0f), Variant(uint16_t{3}), vrEqual},
      {"currency against integer exactly", Variant(Currency::FromRaw(10001)), Variant(1), vrGreaterThan},
      {"currency equals integer", Variant(Currency(3)), Variant(uint8_t{3}), vrEqual},
      {"date against its text", VarFromDateTime(EncodeDate(2024, 1, 2)), Variant(u"2024-01-02"), vrEqual},
      {"date against a later text", VarFromDateTime(EncodeDate(2024, 1, 2)), Variant(u"2024-01-02 00:00:01"),
       vrLessThan},
      {"date against a number", VarFromDateTime(2), Variant(2), vrEqual},
      {"NaN against itself", Variant(std::numeric_limits<double>::quiet_NaN()),
       Variant(std::numeric_limits<double>::quiet_NaN()), vrNotEqual},
  };
  for (const auto& c : cases) EXPECT_EQ(VarCompareValue(c.a, c.b), c.relationship) << c.name;
  // A text that cannot be read as the other operand's kind raises instead of comparing as unequal,
  // so callers cannot use the comparison as a harmless equality check on mixed values.
  EXPECT_THROW(VarCompareValue(Variant(u"abc"), Variant(1)), EVariantTypeCastError);
  EXPECT_THROW(VarCompareValue(Variant(u"x"), Variant(true)), EVariantTypeCastError);
  EXPECT_THROW(VarCompareValue(VarArrayOf({1}), Variant(1)), EVariantTypeCastError);
}

TEST(VariantConversionTest, ReadsEveryKind) {
  EXPECT_EQ(VarToStr(Null()), u"");
  EXPECT_EQ(VarToStr(Variant()), u"");
  EXPECT_EQ(VarToStr(Variant(true)), u"True");
  // Currency counts in ten-thousandths, so raw -1 is -0.0001.
  EXPECT_EQ(VarToStr(Variant(Currency::FromRaw(-1))), u"-0.0001");
  EXPECT_EQ(VarToStr(Variant(uint32_t{4294967295u})), u"4294967295");
  EXPECT_EQ(VarToStr(VarFromDateTime(EncodeDate(2024, 1, 2) + EncodeTime(13, 5, 7, 0))), u"2024-01-02 13:05:07");
  EXPECT_THROW(VarToStr(VarArrayOf({1})), EVariantTypeCastError);
  EXPECT_THROW(VarToStr(VarFromDateTime(1e300)), EVariantTypeCastError);

  // Null has a text, the empty one, but no integer or Boolean value; Empty reads as 0 and False.
  EXPECT_THROW(VarToInt32(Null()), EVariantTypeCastError);
  EXPECT_EQ(VarToInt32(Variant()), 0);
  EXPECT_EQ(VarToInt32(Variant(true)), -1);
  // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The text "2.5" below rounds the
  // same way.
  EXPECT_EQ(VarToInt32(Variant(2.5)), 2);
  EXPECT_EQ(VarToInt32(Variant(Currency(3.5))), 4);
  EXPECT_EQ(VarToInt32(Variant(u" 42")), 42);
  EXPECT_EQ(VarToInt32(Variant(u"2.5")), 2);
  // One above the Int32 maximum. A conversion out of range raises the type cast class, not the
  // EOverflow that the operators use.
  EXPECT_THROW(VarToInt32(Variant(int64_t{2147483648})), EVariantTypeCastError);
  EXPECT_THROW(VarToInt32(Variant(u"x")), EVariantTypeCastError);
  EXPECT_THROW(VarToInt64(Variant(1e19)), EVariantTypeCastError);
  // The magnitude 9223372036854775808 does not fit Int64, so a reader that parses the digits as a
  // positive Int64 and then negates would fail on this valid value.
  EXPECT_EQ(VarToInt64(Variant(u"-9223372036854775808")), std::numeric_limits<int64_t>::min());

  EXPECT_TRUE(VarToBool(Variant(u"TRUE")));
  EXPECT_FALSE(VarToBool(Variant(u"0")));
  EXPECT_TRUE(VarToBool(Variant(7)));
  EXPECT_FALSE(VarToBool(Variant()));
  EXPECT_THROW(VarToBool(Null()), EVariantTypeCastError);
  EXPECT_THROW(VarToBool(Variant(u"maybe")), EVariantTypeCastError);

  EXPECT_EQ(VarToDateTime(Variant(u"2024-01-02")), EncodeDate(2024, 1, 2));
  EXPECT_EQ(VarToDateTime(Variant(3)), 3);
  EXPECT_THROW(VarToDateTime(Variant(u"2024-13-01")), EVariantTypeCastError);
  // A Boolean is refused as a date although it converts to the integer -1.
  EXPECT_THROW(VarToDateTime(Variant(true)), EVariantTypeCastError);

  // 1.23455 is 12345.5 ten-thousandths, which rounds to 12346.
  EXPECT_EQ(VarToCurrency(Variant(u"1.23455")).Raw(), 12346);
  EXPECT_EQ(VarToCurrency(Variant(1.5)).Raw(), 15000);
  EXPECT_THROW(VarToCurrency(Variant(1e300)), EVariantTypeCastError);
  EXPECT_THROW(VarToCurrency(Variant(u"1e300")), EVariantTypeCastError);

  EXPECT_EQ(VarToDouble(Variant(Currency(1.5))), 1.5);
  EXPECT_THROW(VarToDouble(Variant(u"1,5")), EVariantTypeCastError);
}

TEST(VariantConversionTest, TextIsReadWithTheFormatSettings) {
  // Declared before the separator changes, because the settings are shared and the other tests
  // expect a point.
  testing::ScopedFormatSettings keep;
  FormatSettings().DecimalSeparator = u',';
  EXPECT_EQ(VarToDouble(Variant(u"1,5")), 1.5);
  EXPECT_EQ(VarToStr(Variant(1.5)), u"1,5");
  EXPECT_EQ(VarToCurrency(Variant("2,25")).Raw(), 22500);
  // The comma replaces the point rather than joining it: "1.5" is now refused, just as "1,5" is in
  // the test above.
  EXPECT_THROW(VarToDouble(Variant(u"1.5")), EVariantTypeCastError);
}

TEST(VariantConversionTest, EightBitTextKeepsItsBytes) {
  // Neither byte is valid UTF-8, so a detour through wide text would lose them; equality after
  // storing and copying shows that none takes place.
  const AnsiString bytes("\x80\xff", 2);
  const Variant v(bytes);
  EXPECT_EQ(VarToAnsiStr(v), bytes);
  const Variant copy = v;
  EXPECT_EQ(VarToAnsiStr(copy), bytes);
  // Each undecodable byte becomes one U+FFFD, so this direction cannot be undone.
  EXPECT_EQ(VarToStr(v), u"\uFFFD\uFFFD") << "as text it reads in the ANSI code page";
  EXPECT_EQ(VarToAnsiStr(Variant(u"\u00e9")), "\xc3\xa9");
  EXPECT_EQ(VarToAnsiStr(Null()), "");
}

}  // namespace
}  // namespace vcl

// The boxed numbers: the conversion chain, text in and out, ordering (also between
// kinds and at the 32-bit extremes), hashing, the failures for objects that are no
// number, the component face, the registered classes, and the "C" locale.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "classlib/class.h"
#include "classlib/class_registry.h"
#include "classlib/double.h"
#include "classlib/exceptions.h"
#include "classlib/float.h"
#include "classlib/integer16.h"
#include "classlib/integer32.h"
#include "classlib/integer64.h"
#include "classlib/integer8.h"
#include "classlib/number.h"
#include "classlib/reference.h"
#include "classlib/signed_integer.h"
#include "classlib/string.h"
#include "classlib/testing/decimal_comma_locale.h"
#include "classlib/testing/library_environment.h"
#include "classlib/uinteger16.h"
#include "classlib/uinteger32.h"
#include "classlib/uinteger64.h"
#include "classlib/uinteger8.h"
#include "classlib/unsigned_integer.h"

namespace {

// Registered by a namespace-scope initialiser so that it is in place before the test run starts;
// GoogleTest then sets the environment up before the first test and takes ownership of the object.
// The pointer itself is not used again.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

using vq::Integer32;
using vq::Number;
using vq::Reference;
using vq::UInteger16;
using vq::UInteger32;

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// Copies by length rather than up to a terminator, so a stray zero character inside the text would
// make a comparison fail instead of being cut off.
std::u16string text(const vq::String& s) { return std::u16string(s.getData(), s.getLength()); }

// A new number held by a reference, so every test object is released (and freed
// through the core allocator) however the test ends.
Reference<Number> i32(int32_t v) { return Reference<Number>(new Integer32(v)); }
Reference<Number> u16(uint16_t v) { return Reference<Number>(new UInteger16(v)); }
Reference<Number> u32(uint32_t v) { return Reference<Number>(new UInteger32(v)); }

// One number and the result expected from each conversion. The row holds a function that makes the
// number, not the number itself: the table is initialised before the tests start, while the
// library environment is set up only once they run. Tables local to a test can hold references
// directly.
struct ConversionCase {
  const char* label;
  Reference<Number> (*make)();
  int64_t longValue;
  double doubleValue;
  int8_t int8;
  int16_t int16;
  int32_t int32;
  uint8_t uint8;
  uint16_t uint16;
  uint32_t uint32;
  uint64_t uint64;
};

// The rows are chosen for the bits that a cut keeps or drops. UInteger16 0x8001 shows both: the
// low byte 0x01 gives int8 1, while all 16 bits read as signed give 32769 - 65536 = -32767. In 32
// bits the top bit is clear again, so int32 stays 32769.
const ConversionCase kConversions[] = {
    {"Integer32 0", [] { return i32(0); }, 0, 0.0, 0, 0, 0, 0, 0, 0, 0},
    {"Integer32 -1", [] { return i32(-1); }, -1, -1.0, -1, -1, -1, 0xFF, 0xFFFF, 0xFFFFFFFFu,
     0xFFFFFFFFFFFFFFFFull},
    {"Integer32 0x12345678", [] { return i32(0x12345678); }, 0x12345678, 305419896.0, 0x78, 0x5678, 0x12345678,
     0x78, 0x5678, 0x12345678u, 0x12345678ull},
    // The low byte and half-word have their top bit set: the signed cuts are negative.
    {"Integer32 0x8080", [] { return i32(0x8080); }, 0x8080, 32896.0, -128, -32640, 0x8080, 0x80, 0x8080,
     0x8080u, 0x8080ull},
    {"Integer32 min", [] { return i32(kMin); }, kMin, -2147483648.0, 0, 0, kMin, 0, 0, 0x80000000u,
     0xFFFFFFFF80000000ull},
    {"Integer32 max", [] { return i32(kMax); }, kMax, 2147483647.0, -1, -1, kMax, 0xFF, 0xFFFF, 0x7FFFFFFFu,
     0x7FFFFFFFull},
    {"UInteger16 0xFFFF", [] { return u16(0xFFFF); }, 65535, 65535.0, -1, -1, 65535, 0xFF, 0xFFFF, 0xFFFFu,
     0xFFFFull},
    {"UInteger16 0x8001", [] { return u16(0x8001); }, 0x8001, 32769.0, 1, -32767, 0x8001, 0x01, 0x8001, 0x8001u,
     0x8001ull},
    // Zero-extended: the 64-bit value is positive although int32Value is -1.
    {"UInteger32 0xFFFFFFFF", [] { return u32(0xFFFFFFFFu); }, 4294967295ll, 4294967295.0, -1, -1, -1, 0xFF,
     0xFFFF, 0xFFFFFFFFu, 0xFFFFFFFFull},
    {"UInteger32 0x80000000", [] { return u32(0x80000000u); }, 2147483648ll, 2147483648.0, 0, 0, kMin, 0, 0,
     0x80000000u, 0x80000000ull},
};

// Runs every row through the whole set of integer and floating-point conversions. A new number
// class joins the check by adding rows with its own maker function.
TEST(NumberTest, ConversionsFollowTheChainFromLongValue) {
  for (const auto& c : kConversions) {
    SCOPED_TRACE(c.label);
    Reference<Number> n = c.make();
    EXPECT_EQ(n->longValue(), c.longValue);
    // Exact comparison is right here, since a double holds every 32-bit integer without rounding.
    EXPECT_EQ(n->doubleValue(), c.doubleValue);
    EXPECT_EQ(n->int8Value(), c.int8);
    EXPECT_EQ(n->int16Value(), c.int16);
    EXPECT_EQ(n->int32Value(), c.int32);
    EXPECT_EQ(n->uint8Value(), c.uint8);
    EXPECT_EQ(n->uint16Value(), c.uint16);
    EXPECT_EQ(n->uint32Value(), c.uint32);
    EXPECT_EQ(n->uint64Value(), c.uint64);
    // The C-style names are the fixed-width ones; "long" is 32 bits.
    EXPECT_EQ(n->charValue(), c.int8);
    EXPECT_EQ(n->shortValue(), c.int16);
    EXPECT_EQ(n->intValue(), c.int32);
    EXPECT_EQ(n->longIntValue(), c.int32);
    EXPECT_EQ(n->unsignedCharValue(), c.uint8);
    EXPECT_EQ(n->unsignedShortValue(), c.uint16);
    EXPECT_EQ(n->unsignedIntValue(), c.uint32);
    EXPECT_EQ(n->unsignedLongValue(), c.uint32);
    // The expected value uses the same cast as the default floatValue, so this shows only that
    // floatValue follows doubleValue. The rounding itself is checked against literals in the next
    // test.
    EXPECT_EQ(n->floatValue(), static_cast<float>(c.doubleValue));
    // The hash is the 32-bit unsigned value, so Integer32 -1 and UInteger32 0xFFFFFFFF share the
    // hash 0xFFFFFFFF. They also compare equal, as objects with equal hashes may but equal objects
    // of these two kinds must.
    EXPECT_EQ(n->hashCode(), c.uint32);
  }
  // The calls are unevaluated operands, so no object is needed; a return type widened to 64 bits
  // stops the build.
  static_assert(sizeof(std::declval<Number&>().longIntValue()) == 4);
  static_assert(sizeof(std::declval<Number&>().unsignedLongValue()) == 4);
}

TEST(NumberTest, FloatValueRoundsToTheNearestFloat) {
  // 2^24 + 1 has no float; the nearest (ties to even) is 2^24.
  EXPECT_EQ(i32((1 << 24) + 1)->floatValue(), 16777216.0f);
  // Floats in this range are 2 apart, so 16777219 lies midway between 16777218 and 16777220. The
  // tie goes to the even significand, this time upwards.
  EXPECT_EQ(i32((1 << 24) + 3)->floatValue(), 16777220.0f);
  // Near 2^32 the floats below it are 256 apart, so the value rounds up to 2^32 itself, which is
  // beyond the uint32_t range.
  EXPECT_EQ(u32(0xFFFFFFFFu)->floatValue(), 4294967296.0f);
}

TEST(NumberTest, ToStringIsTheDecimalText) {
  // The same 32 bits print differently by class: 0x80000000 is -2147483648 as Integer32 and
  // 2147483648 as UInteger32.
  const struct {
    Reference<Number> number;
    const char16_t* expected;
  } cases[] = {
      {i32(0), u"0"},
      {i32(-1), u"-1"},
      {i32(42), u"42"},
      {i32(kMin), u"-2147483648"},
      {i32(kMax), u"2147483647"},
      {u16(0), u"0"},
      {u16(65535), u"65535"},
      {u32(0), u"0"},
      {u32(0x80000000u), u"2147483648"},
      {u32(0xFFFFFFFFu), u"4294967295"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(c.number->toString()), c.expected);
  }
}

TEST(NumberTest, ParseUInt32ReadsAsTheCoreRuntimeDoes) {
  // Expected values are literals, so the table records the reading rules and not just agreement
  // between overloads. In radix 36 the digit z is 35, so zz is 35 * 36 + 35 = 1295; in radix 0 the
  // leading 0 of 017 selects octal, giving 8 + 7 = 15.
  const struct {
    const char16_t* text;
    int32_t radix;
    uint32_t expected;
  } cases[] = {
      {u"0", 10, 0},
      {u"4294967295", 10, 0xFFFFFFFFu},
      {u"4294967296", 10, 0xFFFFFFFFu},  // overflow saturates
      {u"99999999999999999999", 10, 0xFFFFFFFFu},
      {u"  \t42", 10, 42},               // leading white space
      {u"+7", 10, 7},
      {u"-1", 10, 0xFFFFFFFFu},          // a minus sign negates in 32 bits
      {u"42abc", 10, 42},                // stops at the first non-digit
      {u"1.5", 10, 1},
      {u"1,234", 10, 1},                 // no thousands grouping in any locale
      {u"abc", 10, 0},                   // no leading digit
      {u"", 10, 0},
      {nullptr, 10, 0},
      {u"ff", 16, 255},
      {u"0xFF", 16, 255},
      {u"0x10", 10, 0},                  // the prefix is only read in radix 16 and 0
      {u"101", 2, 5},
      {u"zz", 36, 1295},
      {u"0x1f", 0, 31},
      {u"017", 0, 15},
      {u"17", 0, 17},
      {u"12", 37, 0},                    // radix out of range
      {u"12", 1, 0},
  };
  for (const auto& c : cases) {
    // The texts in this table are ASCII, so copying each char16_t into a char loses nothing in the
    // trace.
    SCOPED_TRACE(c.text ? std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)) : "null");
    EXPECT_EQ(Number::parseUInt32(c.text, c.radix), c.expected) << "radix " << c.radix;
    // The String overload must agree with the pointer overload; the null row applies to the
    // pointer overload alone.
    if (c.text) {
      EXPECT_EQ(Number::parseUInt32(vq::String(c.text), c.radix), c.expected);
    }
  }
}

// The constructor is stricter than parseInt32: it refuses +5, which parseInt32 accepts. Sending it
// through parseInt32 would therefore widen what Integer32 takes.
TEST(NumberTest, Integer32FromTextTakesAnOptionalMinusAndDigitsWithinRange) {
  const std::pair<const char16_t*, int32_t> accepted[] = {
      {u"0", 0}, {u"-0", 0}, {u"42", 42}, {u"007", 7}, {u"-17", -17},
      {u"2147483647", kMax}, {u"-2147483648", kMin}, {u"0000000000002147483647", kMax},
  };
  for (const auto& [input, value] : accepted) {
    EXPECT_EQ(Integer32(vq::String(input)).int32Value(), value) << vq::String(input).getBytes();
  }
  // Covers missing digits, blanks on either side, other notations and the first value beyond each
  // end of the range. Nothing is cut or saturated here: 2147483648 throws, whereas UInteger16
  // keeps the low bits of a value too large for it.
  const char16_t* const refused[] = {u"",   u"-",  u"+5",    u" 5",         u"5 ",          u"1e3", u"0x10",
                                     u"--1", u"5-", u"1.0",  u"2147483648", u"-2147483649", u"99999999999",
                                     u"\x0661"};  // an Arabic-Indic digit is no ASCII digit
  for (const char16_t* input : refused) {
    EXPECT_THROW(Integer32{vq::String(input)}, vq::Exception) << vq::String(input).getBytes();
  }
}

TEST(NumberTest, ParseInt32TakesAnOptionalSignAndDigitsWithinRange) {
  const std::pair<const char16_t*, int32_t> accepted[] = {
      {u"0", 0}, {u"+5", 5}, {u"-17", -17}, {u"3351", 3351}, {u"2147483647", kMax}, {u"-2147483648", kMin},
  };
  for (const auto& [input, value] : accepted) EXPECT_EQ(Number::parseInt32(vq::String(input)), value);
  // +-1 is refused because only one sign is skipped; the minus sign is then met where a digit is
  // required.
  const char16_t* const refused[] = {u"", u"+", u"-", u"+-1", u" 5", u"5 ", u"abc", u"2147483648", u"-2147483649"};
  for (const char16_t* input : refused) {
    // A plain try is used because the exception's result code is examined as well as its type. The
    // failure after the call is reached only when nothing was thrown.
    try {
      Number::parseInt32(vq::String(input));
      ADD_FAILURE() << vq::String(input).getBytes();
    } catch (const vq::Exception& e) {
      // 0x80004005 is E_FAIL, written out so that the test fixes the number callers see.
      EXPECT_EQ(e.getResult(), static_cast<HRESULT>(0x80004005));
    }
  }
}

TEST(NumberTest, UInteger16FromTextKeepsTheLow16Bits) {
  // Text is read as 32 bits first and then cut to 16, which explains the large inputs: 70000 -
  // 65536 = 4464, and 65536 leaves 0. No text in this table makes the constructor throw.
  const struct {
    const char16_t* text;
    uint16_t expected;
  } cases[] = {
      {u"0", 0},
      {u"65535", 65535},
      {u"65536", 0},
      {u"70000", 4464},
      {u"4294967295", 0xFFFF},
      {u"99999999999", 0xFFFF},  // saturates to 0xFFFFFFFF first
      {u"-1", 0xFFFF},
      {u" 123x", 123},
      {u"0x20", 0},              // decimal only
      {u"", 0},
      {u"text", 0},
  };
  for (const auto& c : cases) {
    Reference<Number> n(new UInteger16(vq::String(c.text)));
    EXPECT_EQ(n->uint16Value(), c.expected) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    // The 16 bits are zero-extended, so text -1 gives a longValue of 65535 and not -1.
    EXPECT_EQ(n->longValue(), c.expected);
  }
}

// compareTo reads the other number through the receiver's own view: Integer32 by
// int32Value, UInteger16 by uint16Value, UInteger32 by uint32Value.
TEST(NumberTest, CompareToIsTheDifferenceClampedToTheInt32Range) {
  // left is the receiver, so swapping a mixed pair can change the answer: UInteger16 65535 sees
  // Integer32 -1 as 65535 and answers 0, while Integer32 -1 sees 65535 and answers -1 - 65535 =
  // -65536. Some rows reach a limit without clamping, such as 2^31 - 1 = kMax, and so test the
  // exact edge beside rows that go past it.
  const struct {
    const char* label;
    Reference<Number> left;
    Reference<Number> right;
    int32_t expected;
  } cases[] = {
      {"5 vs 3", i32(5), i32(3), 2},
      {"3 vs 5", i32(3), i32(5), -2},
      {"equal", i32(-7), i32(-7), 0},
      {"-1 vs 1", i32(-1), i32(1), -2},
      {"max vs max-1", i32(kMax), i32(kMax - 1), 1},
      // More than 2^31 apart: a 32-bit difference would wrap and give the wrong sign.
      {"max vs min", i32(kMax), i32(kMin), kMax},
      {"min vs max", i32(kMin), i32(kMax), kMin},
      {"max vs -1", i32(kMax), i32(-1), kMax},
      {"min vs 1", i32(kMin), i32(1), kMin},
      {"min vs 0", i32(kMin), i32(0), kMin},
      {"-1 vs max", i32(-1), i32(kMax), kMin},
      {"u32 5 vs 3", u32(5), u32(3), 2},
      {"u32 3 vs 5", u32(3), u32(5), -2},
      {"u32 all ones vs 0", u32(0xFFFFFFFFu), u32(0), kMax},
      {"u32 0 vs all ones", u32(0), u32(0xFFFFFFFFu), kMin},
      {"u32 2^31 vs 0", u32(0x80000000u), u32(0), kMax},
      {"u32 2^31-1 vs 0", u32(0x7FFFFFFFu), u32(0), kMax},
      {"u32 0 vs 2^31", u32(0), u32(0x80000000u), kMin},
      {"u32 2^31 vs 1", u32(0x80000000u), u32(1), kMax},
      {"u32 0 vs 2^31-1", u32(0), u32(0x7FFFFFFFu), -kMax},
      {"u16 0 vs 65535", u16(0), u16(65535), -65535},
      {"u16 65535 vs 0", u16(65535), u16(0), 65535},
      {"u16 7 vs 7", u16(7), u16(7), 0},
      // Across kinds.
      {"i32 5 vs u32 5", i32(5), u32(5), 0},
      {"u32 5 vs i32 5", u32(5), i32(5), 0},
      {"i32 -1 vs u32 all ones", i32(-1), u32(0xFFFFFFFFu), 0},
      {"u32 all ones vs i32 -1", u32(0xFFFFFFFFu), i32(-1), 0},
      {"i32 0 vs u32 2^31", i32(0), u32(0x80000000u), kMax},  // by its int32Value, kMin
      {"u32 0 vs i32 -1", u32(0), i32(-1), kMin},             // by its uint32Value
      {"i32 5 vs u16 3", i32(5), u16(3), 2},
      {"u16 3 vs i32 5", u16(3), i32(5), -2},
      {"u16 65535 vs i32 -1", u16(65535), i32(-1), 0},         // by its uint16Value, 65535
      {"i32 -1 vs u16 65535", i32(-1), u16(65535), -65536},
      {"u16 4464 vs u32 70000", u16(4464), u32(70000), 0},      // 70000 seen as 16 bits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.left->compareTo(c.right.get()), c.expected);
    // Equality is asked of the same receiver, so it must match the sign test above even for mixed
    // kinds.
    EXPECT_EQ(c.left->equals(c.right.get()), c.expected == 0);
  }
}

TEST(NumberTest, TheSameObjectComparesEqual) {
  for (auto n : {i32(kMin), u16(1), u32(0xFFFFFFFFu)}) {
    EXPECT_EQ(n->compareTo(n.get()), 0);
    EXPECT_TRUE(n->equals(n.get()));
  }
}

TEST(NumberTest, AnObjectThatIsNoNumberFailsTheCast) {
  // The string holds the digits of the very value it is compared with, which shows that the type
  // decides and text is not converted.
  Reference<vq::Object> others[] = {
      Reference<vq::Object>(new vq::String(u"5")),
      Reference<vq::Object>(new vq::Object()),
      Reference<vq::Object>(new vq::Exception()),
  };
  for (auto n : {i32(5), u16(5), u32(5)}) {
    for (const auto& other : others) {
      EXPECT_THROW(n->compareTo(other.get()), vq::CastFailedException);
      EXPECT_THROW(n->equals(other.get()), vq::CastFailedException);
    }
    // Null is refused in the same way as a wrong type; in particular equals(nullptr) throws rather
    // than answering false.
    EXPECT_THROW(n->compareTo(nullptr), vq::CastFailedException);
    EXPECT_THROW(n->equals(nullptr), vq::CastFailedException);
  }
  // And the other way round: a string refuses a number.
  vq::String five(u"5");
  EXPECT_THROW(five.compareTo(i32(5).get()), vq::CastFailedException);
}

TEST(NumberTest, TheComparableFaceAnswersCodes) {
  Reference<Number> big = u32(0xFFFFFFFFu);
  Reference<Number> small = u32(1);
  Reference<IVQComparable> comparable;
  // An assertion, not an expectation, because the calls below go through the pointer this query
  // fills in.
  ASSERT_EQ(big->QueryInterface(IID_IVQComparable, comparable.putVoid()), S_OK);

  // Starts at a value that neither call should produce, so a result that was never written is
  // noticed.
  int32_t result = 99;
  // The true difference is 4294967295 - 1 = 4294967294, which is clamped to kMax.
  EXPECT_EQ(comparable->CompareTo(static_cast<vq::ComObject*>(small.get()), &result), S_OK);
  EXPECT_EQ(result, kMax);
  uint32_t hash = 0;
  EXPECT_EQ(comparable->HashCode(&hash), S_OK);
  EXPECT_EQ(hash, 0xFFFFFFFFu);

  // A string is no number: the barrier answers the exception's code, result 0.
  Reference<vq::String> other(new vq::String(u"1"));
  // Set again so that the 0 expected below must have been written by the failing call.
  result = 99;
  EXPECT_EQ(comparable->CompareTo(static_cast<vq::ComObject*>(other.get()), &result), E_FAIL);
  EXPECT_EQ(result, 0);
}

TEST(NumberTest, NumbersDoNotClone) {
  // The Reference would take hold of a clone if one were returned, so the object is not left
  // without an owner when the test fails.
  EXPECT_THROW(Reference<vq::Object>(i32(1)->clone()), vq::CloneNotSupportedException);
}

TEST(NumberTest, EveryNumberClassIsRegisteredWithoutCreator) {
  // Names and types are paired by hand, so a class registered under another class's name or type
  // fails here. The list includes the abstract Number, which has a type to register although no
  // object can be made of it.
  const struct {
    const char16_t* name;
    const std::type_info& type;
  } rows[] = {
      {u"CVQDouble", typeid(vq::Double)},
      {u"CVQFloat", typeid(vq::Float)},
      {u"CVQInteger16", typeid(vq::Integer16)},
      {u"CVQInteger32", typeid(vq::Integer32)},
      {u"CVQInteger64", typeid(vq::Integer64)},
      {u"CVQInteger8", typeid(vq::Integer8)},
      {u"CVQNumber", typeid(vq::Number)},
      {u"CVQSignedInteger", typeid(vq::SignedInteger)},
      {u"CVQUInteger16", typeid(vq::UInteger16)},
      {u"CVQUInteger32", typeid(vq::UInteger32)},
      {u"CVQUInteger64", typeid(vq::UInteger64)},
      {u"CVQUInteger8", typeid(vq::UInteger8)},
      {u"CVQUnsignedInteger", typeid(vq::UnsignedInteger)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name, row.name + std::char_traits<char16_t>::length(row.name)));
    vq::Class* byName = nullptr;
    // Must stop the test on failure, since byName would still be null and is dereferenced below.
    ASSERT_NO_THROW(byName = vq::ClassRegistry::forName(row.name));
    // Both lookups must lead to the same Class object, not merely to equal ones: the pointers are
    // compared.
    EXPECT_EQ(vq::ClassRegistry::forType(row.type), byName);
    EXPECT_TRUE(byName->getType() == row.type);
    EXPECT_THROW(byName->newInstance(), vq::IllegalAccessException);
  }

  Reference<Number> n = i32(1);
  // Asked through a Number reference, yet the answer names the concrete class of the object.
  EXPECT_EQ(std::u16string(n->getClass()->getName()), u"CVQInteger32");
  EXPECT_TRUE(vq::ClassRegistry::forName(u"CVQInteger32")->isInstance(n.get()));
  // Fixes that an Integer32 does not count as an instance of CVQSignedInteger, so code that sorts
  // numbers with isInstance cannot use that name to find one.
  EXPECT_FALSE(vq::ClassRegistry::forName(u"CVQSignedInteger")->isInstance(n.get()));
  EXPECT_EQ(std::u16string(u16(1)->getClass()->getName()), u"CVQUInteger16");
  EXPECT_EQ(std::u16string(u32(1)->getClass()->getName()), u"CVQUInteger32");
}


TEST(NumberTest, TextDoesNotFollowTheProcessLocale) {
  vq::testing::DecimalCommaLocale german;
  // A non-empty text means the locale could not be entered. The test is then skipped with that
  // text as the reason, because its checks would prove nothing under another locale.
  std::string missing = german.enter();
  if (!missing.empty()) GTEST_SKIP() << missing;

  // Values with more than three digits are used because grouping separators would show only there.
  EXPECT_EQ(text(i32(-1234567)->toString()), u"-1234567");
  EXPECT_EQ(text(i32(kMin)->toString()), u"-2147483648");
  EXPECT_EQ(text(u16(65535)->toString()), u"65535");
  EXPECT_EQ(text(u32(4000000000u)->toString()), u"4000000000");
  // A period is the German thousands separator, yet it still ends the number.
  EXPECT_EQ(Reference<Number>(new UInteger16(vq::String(u"1.234")))->uint16Value(), 1);
  // The same digits without the period give the full value, so the 1 above comes from the period
  // alone.
  EXPECT_EQ(Reference<Number>(new UInteger16(vq::String(u"1234")))->uint16Value(), 1234);
  EXPECT_EQ(Number::parseUInt32(u" 4096", 10), 4096u);
}

}  // namespace

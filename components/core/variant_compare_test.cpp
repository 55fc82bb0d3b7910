/*
 * Pins down the three-way results kind by kind: undefined sides, numbers, texts, dates and the
 * left kinds that are refused. Each test builds its own variants and shares nothing, so the order
 * of the tests does not matter. The constant for an undefined result lies in the implementation's
 * unnamed namespace, so -100 is written out here.
 */
#include "components/core/variant_compare.h"

#include <gtest/gtest.h>

#include "components/core/db_errors.h"
#include "components/core/testing/package_environment.h"
#include "platform/vcl/rtl/currency.h"
#include "platform/vcl/rtl/date_time.h"

namespace vl {
namespace {

using vcl::Variant;

TEST(VariantCompare, NullOrAnUnassignedLeftIsUndefined) {
  EXPECT_EQ(VariantCompare(vcl::Null(), Variant(1)), -100);
  EXPECT_EQ(VariantCompare(Variant(1), vcl::Null()), -100);
  EXPECT_EQ(VariantCompare(vcl::Unassigned(), Variant(1)), -100);
  EXPECT_EQ(VariantCompare(vcl::Unassigned(), vcl::Null()), -100);
  EXPECT_EQ(VariantCompareCase(Variant(u"a"), vcl::Null(), false), -100);
}

TEST(VariantCompare, NumbersGoToThePlatformsComparison) {
  struct Case {
    const char* what;
    Variant left;
    Variant right;
    int32_t result;
  };
  // Some rows need a second look. 0.1f widened to double is about 0.1000000015, above 0.1, hence
  // 1. True counts as -1 in the platform's variants, so true against false gives -1. An unassigned
  // right value ranks below 5.
  const Case cases[] = {
      {"integers equal", Variant(5), Variant(5), 0},
      {"integer below", Variant(4), Variant(5), -1},
      {"integer above", Variant(6), Variant(5.5), 1},
      {"smallint", Variant(int16_t{-3}), Variant(-3), 0},
      {"byte", Variant(uint8_t{200}), Variant(100), 1},
      {"word", Variant(uint16_t{65535}), Variant(65535), 0},
      {"single against double", Variant(0.1f), Variant(0.1), 1},
      {"double", Variant(2.5), Variant(2.5), 0},
      {"currency", Variant(vcl::Currency(1.25)), Variant(1.25), 0},
      {"boolean", Variant(true), Variant(false), -1},
      {"int64 on the right", Variant(5), Variant(int64_t{5}), 0},
      {"integer against an unassigned right", Variant(5), vcl::Unassigned(), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(VariantCompare(c.left, c.right), c.result) << c.what;
}

TEST(VariantCompare, TextsByTheLocaleWithOrWithoutCase) {
  // Only inequality is asked for, as which case sorts first is up to the locale's rules.
  EXPECT_NE(VariantCompare(Variant(u"abc"), Variant(u"ABC")), 0);
  EXPECT_EQ(VariantCompareCase(Variant(u"abc"), Variant(u"ABC"), false), 0);
  EXPECT_EQ(VariantCompare(Variant(u"abc"), Variant(u"abd")), -1);
  EXPECT_EQ(VariantCompare(Variant("b"), Variant(u"a")), 1);  // 8-bit text too
  EXPECT_EQ(VariantCompare(Variant(u"12"), Variant(12)), 0);   // the right side read as text
  EXPECT_EQ(VariantCompare(Variant(u""), vcl::Unassigned()), 0);
}

TEST(VariantCompare, DatesAsDayNumbers) {
  const Variant day = vcl::VarFromDateTime(vcl::EncodeDate(2024, 1, 2));
  // A day number holds the time as a fraction, so noon is the same day plus 0.5 and ranks above
  // it.
  const Variant noon = vcl::VarFromDateTime(vcl::EncodeDate(2024, 1, 2) + vcl::EncodeTime(12, 0, 0, 0));
  EXPECT_EQ(VariantCompare(day, noon), -1);
  EXPECT_EQ(VariantCompare(noon, day), 1);
  EXPECT_EQ(VariantCompare(day, vcl::VarFromDateTime(vcl::EncodeDate(2024, 1, 2))), 0);
  // This text is no number, so the conversion throws and CompareDates answers -1.
  EXPECT_EQ(VariantCompare(day, Variant(u"abc")), -1);
  EXPECT_EQ(VariantCompare(day, Variant(vcl::EncodeDate(2024, 1, 1))), 1);
}

TEST(VariantCompare, OtherLeftKindsRaiseAPlainBadVariantType) {
  const Variant lefts[] = {Variant(int64_t{5}), Variant(int8_t{5}), Variant(uint32_t{5}),
                           vcl::VarArrayOf({Variant(1)})};
  for (const Variant& left : lefts) {
    try {
      VariantCompare(left, Variant(5));
      ADD_FAILURE() << "no exception for kind " << left.Type();
    } catch (const EVlDatabaseError&) {
      ADD_FAILURE() << "a database error for kind " << left.Type();
    } catch (const vcl::Exception& e) {
      EXPECT_EQ(e.Message(), u"Bad variant type");
      // The class name is checked too, since a catch by base reference would also accept a derived
      // exception.
      EXPECT_EQ(e.ClassName(), u"Exception");
    }
  }
}

}  // namespace
}  // namespace vl

/*
 * Walks the big numbers' class-table rows up to the one with a null type, and checks that each
 * creator makes a zero of exactly the run-time type its row names.
 */
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "classlib/class_registry.h"
#include "classlib/math/big_decimal.h"
#include "classlib/math/big_integer.h"

namespace vq {
extern const ClassTableEntry kMathClassRows[];
}

namespace {

TEST(MathClassRowsTest, RowsMakeZeros) {
  int rows = 0;
  for (const vq::ClassTableEntry* row = vq::kMathClassRows; row->type != nullptr; ++row, ++rows) {
    ASSERT_NE(row->creator, nullptr);
    // The creator returns a new object that nothing else holds, so the test deletes it.
    vq::Object* made = row->creator();
    const auto* number = dynamic_cast<vq::Number*>(made);
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(*row->type, typeid(*made));
    EXPECT_EQ(number->longValue(), 0);
    delete made;
  }
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(std::u16string(vq::kMathClassRows[0].name), u"CVQBigDecimal");
  EXPECT_EQ(std::u16string(vq::kMathClassRows[1].name), u"CVQBigInteger");
}

}  // namespace
